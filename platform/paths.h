// File-name helpers. Names in the data directory come from Windows: they may
// use backslashes and any letter case, so lookups fold ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace dbs::platform {

// Turns backslashes into slashes so that "c_pfad\\X.DBF" works on Linux.
std::string NormalizeSeparators(std::string_view path);
std::string JoinPath(std::string_view dir, std::string_view name);
// A path as this platform shows it to the user: one kind of separator
// throughout (slashes here, where "dir\\X.DBF" would read as one odd name).
std::string DisplayPath(std::string_view path);
// Directory part without trailing slash ("" when there is none).
std::string DirName(std::string_view path);
// Last component.
std::string BaseName(std::string_view path);
// Extension of the last component including the dot ("" when none).
std::string Extension(std::string_view path);
// `path` without the extension of its last component.
std::string StripExtension(std::string_view path);
// Adds `ext` (".dbf") when the last component has no extension.
std::string WithDefaultExtension(std::string_view path, std::string_view ext);
// Replaces the extension of the last component.
std::string ReplaceExtension(std::string_view path, std::string_view ext);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);

// Finds the existing file each component of `path` names, ignoring ASCII
// letter case where no exact match exists. Components that match nothing are
// kept as given, so the result is usable for creating a new file too.
std::string ResolveCaseInsensitive(std::string_view path);

}  // namespace dbs::platform

/*
 * Pure string helpers that never touch the file system. Components are split on this platform's
 * separators: only the slash on Linux, and both slashes on Windows. DirName, BaseName and
 * Extension all look at the last component. StripExtension, WithDefaultExtension and
 * ReplaceExtension all build on Extension, so they agree on what counts as an extension. The case
 * helpers fold ASCII letters only and pass every other byte, such as UTF-8 sequences, through
 * unchanged.
 */
#include "platform/paths.h"

namespace dbs::platform {

namespace {

// Windows takes both slashes as separators; on Linux a backslash is an
// ordinary character of a name, and NormalizeSeparators turns it into a slash.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

}  // namespace

std::string NormalizeSeparators(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string DisplayPath(std::string_view path) {
#ifdef _WIN32
  std::string s(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
#else
  return NormalizeSeparators(path);
#endif
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string s(dir);
  // A trailing backslash counts as a separator only on Windows, so "C:\\" joined with "X" gives
  // "C:\\X" there, with no slash added.
  if (!IsSeparator(s.back())) s += '/';
  s += name;
  return s;
}

std::string DirName(std::string_view path) {
  auto p = path.find_last_of(kSeparators);
  if (p == std::string_view::npos) return "";
  // A separator at position 0 means the root, so DirName("/x") returns "/" rather than "".
  if (p == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, p));
}

std::string BaseName(std::string_view path) {
  auto p = path.find_last_of(kSeparators);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string Extension(std::string_view path) {
  std::string base = BaseName(path);
  auto p = base.find_last_of('.');
  // A dot at position 0, as in ".cfg", starts a name, not an extension. Dots in directory parts
  // are never seen, because only BaseName is searched: "a.b/c" gives "".
  if (p == std::string::npos || p == 0) return "";
  return base.substr(p);
}

std::string StripExtension(std::string_view path) {
  std::string ext = Extension(path);
  // The extension is always a suffix of `path`, so cutting its length removes exactly it:
  // "dir/X.DBF" minus ".DBF" gives "dir/X".
  return std::string(path.substr(0, path.size() - ext.size()));
}

std::string WithDefaultExtension(std::string_view path, std::string_view ext) {
  if (!Extension(path).empty()) return std::string(path);
  return std::string(path) + std::string(ext);
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  return StripExtension(path) + std::string(ext);
}

// In ASCII, lower-case letters lie 32 above upper-case ones ('a' is 97, 'A' is 65).
static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string ToUpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

std::string ToLowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

}  // namespace dbs::platform

// Windows-1252 <-> UTF-8. Table data is Windows-1252 bytes and passes through
// the engine unchanged; these conversions are for display and JSON only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dbs::platform {

// Every byte maps to a code point. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// value, so that the mapping is lossless in both directions.
std::string Cp1252ToUtf8(std::string_view bytes);
// The inverse; nullopt when the text holds a character outside Windows-1252
// or is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
// The Windows-1252 byte of one code point, or -1 when it has none.
int Cp1252FromCodePoint(char32_t cp);

}  // namespace dbs::platform

// Dates as Julian day numbers (0 = the empty date) and their text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbs {

int32_t JulianFromYmd(int year, int month, int day);  // 0 when not a valid date
void YmdFromJulian(int32_t julian, int* year, int* month, int* day);
// "YYYYMMDD", or eight blanks for the empty date.
std::string Dtos(int32_t julian);
// Reads "YYYYMMDD"; blanks or an invalid date give 0.
int32_t JulianFromDtos(std::string_view s);
// The date in the program's date format (settings): each run of D, M and Y
// letters is replaced by the digits; the empty date keeps the separators and
// blanks the digit positions.
std::string Dtoc(int32_t julian);
std::string DtocWithFormat(int32_t julian, std::string_view format);
// Whether `format` is a date format that both directions read alike: one
// run each of DD, MM and YY or YYYY (letter case ignored), with nothing
// between them but single separators that are neither letters, digits nor
// blanks ("DD.MM.YYYY", "MM/DD/YY", "YYYY-MM-DD", "YYYYMMDD").
bool IsDatePattern(std::string_view format);
// Reads a date in the program's date format; two-digit years follow the epoch.
int32_t CtodWithFormat(std::string_view text, std::string_view format, int epoch);
// Today's date by the local clock.
int32_t Today();

}  // namespace dbs

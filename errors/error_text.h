// Texts of the error reporter: the one-line error message, the short value
// texts of the log, and the number layouts the log uses.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/error.h"
#include "engine/core/value.h"

namespace dbs {

// "(DOS Error 32) DBFCDX/1001  Open error: X.DBF", "Error BASE/1002  Alias
// does not exist: KUNDEN", "Warning ...".
std::string ERRORMESSAGE(const ErrorRecord& e);

// The value in the log's variable list: text in double quotes, an array as
// "Len: " and its length in 4 places, anything else as its value text.
std::string CGETINFO(const Value& v);

// The processor name: "ProcessorNameString" of the first processor in the
// registry on Windows, "model name" of /proc/cpuinfo on Linux.
std::string GETCPU();

namespace errtext {

// `n` right-aligned in `width` characters; wider numbers are written in full.
std::string Num(int64_t n, int width);
// `s` padded with blanks to `width`; longer texts are kept whole.
std::string PadRight(const std::string& s, size_t width);
// A byte count in the picture "9,999,999 bytes": digit groups of three
// separated by commas, right-aligned in 9 places, then " bytes". Counts that
// need more places are written in full.
std::string BytesPicture(uint64_t n);
// "H hours M mins S secs " for a duration in milliseconds.
std::string Elapsed(uint64_t ms);

}  // namespace errtext
}  // namespace dbs

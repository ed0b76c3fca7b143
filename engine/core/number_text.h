// The program's number-to-text rule written into a caller's buffer: the value
// rounded half away from zero to `decimals`, "-" for negatives, right-aligned
// in exactly `length` characters; asterisks when it does not fit. STR, numeric
// field writes and dbtool's JSON input all go through here, so that a number
// has one stored form whichever way it arrives.
#pragma once

#include <cstdint>

namespace dbs {

// Writes exactly `length` characters (length >= 0) at `out`. Returns false,
// with `out` full of asterisks, when the text does not fit.
bool FormatNumber(double value, int length, int decimals, char* out);
bool FormatInteger(int64_t value, int length, char* out);

// The same rule through printf. FormatNumber takes a shortcut for values whose
// rounded digits stay below 2^52 and uses this for every other value; tests
// hold the two against each other.
bool FormatNumberGeneral(double value, int length, int decimals, char* out);

}  // namespace dbs

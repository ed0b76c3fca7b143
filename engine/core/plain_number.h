// Numbers in the plain text form a numeric field usually holds
// ("[blanks][-]digits[.digits]"), read and rendered without the general
// conversion through double text (strtod, printf). Every function here gives
// exactly what the general path gives, or declines.
#pragma once

#include <cstdint>

namespace dbs {

// The value the table layer decodes from the `len` bytes of a numeric field
// text, when the text is blanks, or "[blanks][+|-]digits[.digits]" with at
// most 15 digits filling the field to its end. False for any other form.
bool ReadPlainNumber(const uint8_t* p, int len, double* out);

// The `len` bytes the general path writes into a numeric field of length
// `len` with `dec` decimals for the value `p` (the same length and decimals)
// holds: the bytes themselves when they are that text already (right-aligned,
// no leading zeros, exactly `dec` decimals, no negative zero, at most 14
// digits), the text of zero for blanks. False for any other form.
bool PlainNumberText(const uint8_t* p, int len, int dec, uint8_t* out);

}  // namespace dbs

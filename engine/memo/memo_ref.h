// The reference a memo field holds in the data file's record: where the memo
// lives in the memo file (and, in SMT tables, its type and length).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbs::memo {

struct MemoRef {
  uint32_t block = 0;   // 0: no memo
  uint16_t type = 0;    // SMT tables only
  uint32_t length = 0;  // SMT tables only
  bool empty() const { return block == 0; }
};

enum class RefState { kValid, kInvalid };

// Decodes the field bytes. Length 10: the block number as decimal digits,
// right-aligned; blanks, or a first byte 0x00, mean no memo; blanks are
// allowed only before the first non-zero digit, anything else (and a number
// beyond 32 bits) makes the reference invalid. Length 4: the block number,
// 32-bit little-endian. SMT tables, length 10: type (16 bits, two blanks for
// no memo), length and block (32 bits each), all little-endian. Other lengths
// are invalid.
RefState DecodeRef(const uint8_t* field, size_t len, bool smt, MemoRef* ref);

// Writes `ref` into the field bytes in the same layouts; no memo is blanks in
// a 10-byte field and zero in a 4-byte one.
void EncodeRef(const MemoRef& ref, uint8_t* field, size_t len, bool smt);

}  // namespace dbs::memo

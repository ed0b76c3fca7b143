/*
 * Converts memo field bytes to and from a MemoRef in three layouts, chosen by field length and the
 * SMT flag: a 4-byte binary block number, ten right-aligned decimal digits, or SMT's type, length
 * and block. DecodeRef resets the output first, so a blank field yields block 0.
 */
#include "engine/memo/memo_ref.h"

#include <cstring>

#include "engine/memo/memo_bytes.h"

namespace dbs::memo {

RefState DecodeRef(const uint8_t* f, size_t len, bool smt, MemoRef* ref) {
  *ref = MemoRef{};
  if (len == 4 && !smt) {
    ref->block = GetLe32(f);
    return RefState::kValid;
  }
  if (len != 10) return RefState::kInvalid;
  if (smt) {
    if (f[0] == ' ' && f[1] == ' ') return RefState::kValid;
    ref->type = GetLe16(f);
    ref->length = GetLe32(f + 2);
    ref->block = GetLe32(f + 6);
    return RefState::kValid;
  }
  if (f[0] == 0) return RefState::kValid;
  uint64_t block = 0;
  bool significant = false;  // a non-zero digit was seen
  // Example: six blanks followed by "1234" give block 1234. Ten digits cannot overflow 64 bits, so
  // the 32-bit limit is checked after the loop.
  for (size_t i = 0; i < len; ++i) {
    uint8_t c = f[i];
    if (c == ' ' && !significant) continue;
    if (c < '0' || c > '9') return RefState::kInvalid;
    if (c != '0') significant = true;
    block = block * 10 + static_cast<uint64_t>(c - '0');
  }
  if (block > 0xFFFFFFFFull) return RefState::kInvalid;
  ref->block = static_cast<uint32_t>(block);
  return RefState::kValid;
}

void EncodeRef(const MemoRef& ref, uint8_t* f, size_t len, bool smt) {
  if (len == 4 && !smt) {
    PutLe32(f, ref.block);
    return;
  }
  std::memset(f, ' ', len);
  if (ref.block == 0 || len < 10) return;
  if (smt) {
    PutLe16(f, ref.type);
    PutLe32(f + 2, ref.length);
    PutLe32(f + 6, ref.block);
    return;
  }
  uint32_t b = ref.block;
  for (size_t i = len; i-- > 0 && b != 0;) {
    f[i] = static_cast<uint8_t>('0' + b % 10);
    b /= 10;
  }
}

}  // namespace dbs::memo

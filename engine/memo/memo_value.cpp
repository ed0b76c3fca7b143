/*
 * Turns program values into the block type and data bytes a memo file stores, and turns memo
 * blocks back into values. EncodeValue stores character values as text in every file and passes
 * other values to EncodeFlex or EncodeSix by memo type and version. DecodeValue switches on the
 * stored block type. Multi-byte numbers are little-endian whatever the host's byte order.
 */
#include "engine/memo/memo_value.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_format.h"

namespace dbs::memo {

namespace {

std::string Le32Bytes(uint32_t v) {
  std::string s(4, '\0');
  PutLe32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// Copies the double's bit pattern and writes it lowest byte first. DoubleFrom rebuilds it from the
// highest byte down, so the two functions undo each other.
std::string DoubleBytes(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * i));
  return s;
}

double DoubleFrom(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A number that is held as a whole number and not as a double.
bool WholeNumber(const Value& v, int64_t* out) {
  // A double with a whole value, such as 3.0, is not accepted here and is stored as a double.
  if (!v.is_integer()) return false;
  *out = v.integer();
  return true;
}

bool EncodeFlex(const Value& v, StoredItem* out) {
  out->data.clear();
  switch (v.type()) {
    case Value::Type::kNil: out->type = blk::kFlexNil; return true;
    case Value::Type::kLogical: out->type = v.logical() ? blk::kFlexTrue : blk::kFlexFalse; return true;
    case Value::Type::kDate:
      out->type = blk::kFlexDate;
      // The date is stored as its Julian day number in 32 bits.
      out->data = Le32Bytes(static_cast<uint32_t>(v.julian()));
      return true;
    case Value::Type::kNumber: {
      int64_t i = 0;
      if (WholeNumber(v, &i)) {
        // The narrowest signed width that holds the value is used: 100 takes one byte, 1000 two
        // and 100000 four. A whole number beyond 32 bits falls through to a double.
        if (i >= -128 && i <= 127) {
          out->type = blk::kFlexInt8;
          out->data.assign(1, static_cast<char>(static_cast<int8_t>(i)));
          return true;
        }
        if (i >= -32768 && i <= 32767) {
          out->type = blk::kFlexInt16;
          out->data.assign(2, '\0');
          PutLe16(reinterpret_cast<uint8_t*>(out->data.data()), static_cast<uint16_t>(i));
          return true;
        }
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
          out->type = blk::kFlexInt32;
          out->data = Le32Bytes(static_cast<uint32_t>(i));
          return true;
        }
      }
      out->type = blk::kFlexDouble;
      out->data = DoubleBytes(v.number());
      return true;
    }
    default: return false;
  }
}

bool EncodeSix(const Value& v, StoredItem* out) {
  out->data.clear();
  switch (v.type()) {
    case Value::Type::kNil: out->type = blk::kPicture; return true;  // no data: the memo is cleared
    case Value::Type::kLogical:
      out->type = blk::kSixLogical;
      out->data.assign(1, v.logical() ? '\1' : '\0');
      return true;
    case Value::Type::kDate:
      out->type = blk::kSixDate;
      out->data = Le32Bytes(static_cast<uint32_t>(v.julian()));
      return true;
    case Value::Type::kNumber: {
      int64_t i = 0;
      // Only whole numbers within 32 signed bits take the integer form; everything else becomes a
      // double.
      if (WholeNumber(v, &i) && i >= std::numeric_limits<int32_t>::min() &&
          i <= std::numeric_limits<int32_t>::max()) {
        out->type = blk::kSixInt;
        out->data = Le32Bytes(static_cast<uint32_t>(i));
        return true;
      }
      out->type = blk::kSixDouble;
      out->data = DoubleBytes(v.number());
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool EncodeValue(const Value& v, MemoType type, int version, StoredItem* out) {
  // Character values go in as text for every memo type, DBT included, before the type is checked.
  if (v.IsChar()) {
    out->type = blk::kText;
    out->data = v.str();
    return true;
  }
  if (type == MemoType::kSmt) return EncodeSix(v, out);
  // Apart from SMT, only FPT files of the FlexFile or SIx version store non-text values; every
  // other combination returns false.
  if (type != MemoType::kFpt) return false;
  if (version == kVersionFlex) return EncodeFlex(v, out);
  if (version == kVersionSix) return EncodeSix(v, out);
  return false;
}

Value DecodeValue(MemoType type, uint32_t block_type, std::string data, bool vfp_table) {
  // DBT blocks carry no type, so their data is always text.
  if (type == MemoType::kDbt || block_type == blk::kText) return Value::Char(std::move(data), true);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  switch (block_type) {
    case blk::kPicture: return Value::Char(std::move(data));
    // kSixInt and kObject share one value, so vfp_table decides between them: when it is set, the
    // raw bytes come back as text.
    case blk::kSixInt:  // == kObject
      if (vfp_table) return Value::Char(std::move(data));
      // Each typed case needs enough data bytes for its width. A shorter block decodes to nil
      // instead of reading past the data.
      if (n >= 4) return Value::Integer(static_cast<int32_t>(GetLe32(p)));
      return Value::Nil();
    case blk::kSixDouble:
      if (n >= 8) return Value::Number(DoubleFrom(p));
      return Value::Nil();
    case blk::kSixDate:
      if (n >= 4) return Value::Date(static_cast<int32_t>(GetLe32(p)));
      return Value::Nil();
    case blk::kSixLogical:
      if (n >= 1) return Value::Logical(p[0] != 0);
      return Value::Nil();
    case blk::kSixChar: return Value::Char(std::move(data));
    case blk::kFlexTrue: return Value::Logical(true);
    case blk::kFlexFalse: return Value::Logical(false);
    case blk::kFlexDate:
      if (n >= 4) return Value::Date(static_cast<int32_t>(GetLe32(p)));
      return Value::Nil();
    case blk::kFlexInt8:
      // Signed forms are cast to their signed width first, so byte 0xFF gives -1 here but 255 as
      // kFlexUInt8.
      if (n >= 1) return Value::Integer(static_cast<int8_t>(p[0]));
      return Value::Nil();
    case blk::kFlexUInt8:
      if (n >= 1) return Value::Integer(p[0]);
      return Value::Nil();
    case blk::kFlexInt16:
      if (n >= 2) return Value::Integer(static_cast<int16_t>(GetLe16(p)));
      return Value::Nil();
    case blk::kFlexUInt16:
      if (n >= 2) return Value::Integer(GetLe16(p));
      return Value::Nil();
    case blk::kFlexInt32:
      if (n >= 4) return Value::Integer(static_cast<int32_t>(GetLe32(p)));
      return Value::Nil();
    case blk::kFlexUInt32:
      if (n >= 4) return Value::Integer(GetLe32(p));
      return Value::Nil();
    case blk::kFlexDouble:
      if (n >= 8) return Value::Number(DoubleFrom(p));
      return Value::Nil();
    // kFlexZero needs no data; its value is always 0.
    case blk::kFlexZero: return Value::Integer(0);
    default: return Value::Nil();  // arrays (1002, 0x8000) and anything unknown
  }
}

}  // namespace dbs::memo

/*
 * Converts between the 32-byte field descriptors of a table header and FieldDef, fixes field
 * lengths before a table is created, and turns the bytes of a non-memo field into a Value and
 * back. A header is read with ParseDescriptor; a new one is written by NormalizeForCreate followed
 * by BuildDescriptor. DecodeFieldBytes and EncodeFieldBytes work on one field's slice of a record,
 * exactly f.len bytes from `p`. Binary integers, binary dates and timestamps are little-endian,
 * while N and F fields hold decimal text. No function here keeps state between calls.
 */
#include "engine/dbf/field_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/date.h"

namespace dbs {

// Byte 0 is the least significant, so bytes 01 02 00 00 read as 0x0201 = 513.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A 3-byte field may end the record: never touch a fourth byte.
static uint32_t ReadLe24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// Builds the value from the highest byte down, then sign-extends when the top bit of the last byte
// is set. For example, n=2 with bytes FE FF gives 0xFFFE, the top bit is set, and the result is
// -2. `n` must be 1 to 8.
static int64_t ReadLeSigned(const uint8_t* p, int n) {
  uint64_t u = 0;
  for (int i = n - 1; i >= 0; --i) u = u << 8 | p[i];
  if (n < 8 && (p[n - 1] & 0x80)) u |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(u);
}

// Keeps only the low n bytes of the two's-complement value. EncodeFieldBytes range-checks before
// calling it.
static void WriteLeSigned(uint8_t* p, int n, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// M, G, P and W are always memo references. V is a memo only outside vfp and at 6 bytes or more;
// the 3- and 4-byte V forms are decoded in place by DecodeFieldBytes.
bool IsMemoType(char type, uint16_t len, bool vfp) {
  switch (type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W': return true;
    case 'V': return !vfp && len >= 6;
    default: return false;
  }
}

bool ParseDescriptor(const uint8_t* d, bool vfp, FieldDef* f) {
  char name[11];
  std::memcpy(name, d, 10);
  name[10] = '\0';
  f->name = name;  // stops at the first zero byte; byte 10 always ends it
  f->type = static_cast<char>(d[11]);
  f->flags = vfp ? d[18] : 0;
  uint8_t b16 = d[16], b17 = d[17];
  f->dec = 0;
  switch (f->type) {
    case 'C': f->len = static_cast<uint16_t>(b16 + 256 * b17); break;
    case 'N':
    case 'F':
      f->len = b16;
      f->dec = b17;
      break;
    // A 3- or 4-byte D is a binary day number; any other stored length is read as 8 characters of
    // text.
    case 'D': f->len = (b16 == 3 || b16 == 4) ? b16 : 8; break;
    case 'L': f->len = 1; break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 'Q':
    case 'V': f->len = b16; break;
    case 'I':
      f->len = (b16 == 1 || b16 == 2 || b16 == 3 || b16 == 4 || b16 == 8) ? b16 : 4;
      f->dec = b17;
      break;
    case 'Y':
      f->len = (b16 == 1 || b16 == 2 || b16 == 3 || b16 == 4 || b16 == 8) ? b16 : 8;
      f->dec = b17;
      break;
    case 'B':
    case '8':
      if (b16 != 8) return false;
      f->len = 8;
      f->dec = b17;
      break;
    case 'T':
      if (b16 != 8 && b16 != 4) return false;
      f->len = b16;
      break;
    case '@':
    case '=':
    case '^':
      if (b16 != 8) return false;
      f->len = 8;
      break;
    case '+':
      if (b16 != 4) return false;
      f->len = 4;
      break;
    case '0':
      if (f->name != "_NullFlags") return false;
      f->len = b16;
      break;
    default: return false;
  }
  return true;
}

// Forces each length into a form that ParseDescriptor and DecodeFieldBytes accept. N and F are
// left exactly as given.
bool NormalizeForCreate(FieldDef* f, bool vfp, bool smt_memo) {
  switch (f->type) {
    case 'C': f->dec = 0; break;
    case 'N':
    case 'F': break;
    case 'D':
      if (f->len != 3 && f->len != 4) f->len = 8;
      f->dec = 0;
      break;
    case 'L':
      f->len = 1;
      f->dec = 0;
      break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      // A memo stays 4 bytes only when 4 was asked for and smt_memo is false, so len 4 with
      // smt_memo gives 10. G, P and W also get flag 4.
      f->len = (f->len == 4 && !smt_memo) ? 4 : 10;
      f->dec = 0;
      if (f->type != 'M') f->flags |= 4;
      break;
    case 'I':
      if (f->len != 1 && f->len != 2 && f->len != 3 && f->len != 4 && f->len != 8) f->len = 4;
      break;
    case 'Y':
      if (!(vfp && f->len == 8 && f->dec == 4)) {
        f->type = 'I';
        if (f->len != 1 && f->len != 2 && f->len != 3 && f->len != 4 && f->len != 8) f->len = 4;
      }
      break;
    case 'B':
    case '8': f->len = 8; break;
    case 'T':
      if (f->len != 4) f->len = 8;
      f->dec = 0;
      break;
    case '@':
    case '=':
    case '^':
      f->len = 8;
      f->dec = 0;
      break;
    case '+':
      f->len = 4;
      f->dec = 0;
      break;
    case 'Q': f->flags |= 4; break;
    case 'V':
      // Lengths below 3, and exactly 5, become 6: 2 becomes 6 and 5 becomes 6, while 3, 4 and 6 or
      // more are kept.
      if (f->len < 3 || f->len == 5) f->len = 6;
      break;
    default: return false;
  }
  return true;
}

// The 32-byte zero fill plus the 10-byte cap on the name keep byte 10 zero, which is what ends the
// name in ParseDescriptor. The C length is split across bytes 16 and 17 exactly as ParseDescriptor
// joins it.
void BuildDescriptor(const FieldDef& f, bool vfp, uint8_t* d) {
  std::memset(d, 0, 32);
  std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
  d[11] = static_cast<uint8_t>(f.type);
  if (vfp) WriteLe16(d + 12, f.offset);
  if (f.type == 'C') {
    d[16] = static_cast<uint8_t>(f.len & 0xFF);
    d[17] = static_cast<uint8_t>(f.len >> 8);
  } else {
    d[16] = static_cast<uint8_t>(f.len);
    d[17] = static_cast<uint8_t>(f.dec);
  }
  d[18] = f.flags;
  if (f.type == '+') d[23] = 1;  // step
}

// Text forms are blanked with spaces and binary forms with zeros. So D(8) gets spaces but D(3) and
// D(4) get zeros, and a 10-byte memo reference gets spaces but a 4-byte one gets zeros.
void BlankField(const FieldDef& f, uint8_t* p) {
  bool spaces = false;
  switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L': spaces = true; break;
    case 'D': spaces = f.len == 8; break;
    case 'M':
    case 'G':
    case 'P':
    case 'W': spaces = f.len == 10; break;
    default: break;
  }
  std::memset(p, spaces ? ' ' : 0, f.len);
}

// Reads the decimal text of a numeric field: leading blanks skipped, blanks
// alone are 0, reading stops at the first byte that cannot continue a number.
static bool ParseNumericText(const uint8_t* p, int len, bool* is_int, int64_t* ival, double* dval) {
  // Collects an optional sign, digits and the first dot into `s`. "  -12.5*" yields -12.5 as a
  // double, "  42" yields integer 42, and "1.2.3" stops after "1.2".
  std::string s;
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  if (i < len && (p[i] == '-' || p[i] == '+')) s += static_cast<char>(p[i++]);
  bool dot = false, digits = false;
  for (; i < len; ++i) {
    char c = static_cast<char>(p[i]);
    if (c >= '0' && c <= '9') {
      s += c;
      digits = true;
    } else if (c == '.' && !dot) {
      s += c;
      dot = true;
    } else {
      break;
    }
  }
  // Blanks, a lone sign or a lone dot count as integer 0.
  if (!digits) {
    *is_int = true;
    *ival = 0;
    *dval = 0;
    return true;
  }
  *dval = std::strtod(s.c_str(), nullptr);
  *is_int = false;
  // Text without a dot becomes an integer only if strtoll leaves errno at zero. A value too large
  // for int64 is kept as the double alone.
  if (!dot) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0) {
      *is_int = true;
      *ival = v;
    }
  }
  return true;
}

// Reads exactly f.len bytes from `p`. C keeps its trailing spaces.
bool DecodeFieldBytes(const FieldDef& f, const uint8_t* p, bool vfp, Value* out) {
  switch (f.type) {
    case 'C':
      *out = Value::Char(std::string(reinterpret_cast<const char*>(p), f.len));
      return true;
    case 'L': {
      // Only T, t, Y and y read as true; a space, '?' or any other byte is false.
      char c = static_cast<char>(p[0]);
      *out = Value::Logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
      return true;
    }
    case 'D':
      if (f.len == 8) {
        *out = Value::Date(JulianFromDtos(std::string_view(reinterpret_cast<const char*>(p), 8)));
      } else {
        *out = Value::Date(static_cast<int32_t>(f.len == 3 ? ReadLe24(p) : ReadLe32(p)));
      }
      return true;
    case 'N':
    case 'F': {
      bool is_int;
      int64_t iv;
      double dv;
      ParseNumericText(p, f.len, &is_int, &iv, &dv);
      // With decimals the width passed is len - dec - 1, so N(10,2) passes 7 and 2. Without
      // decimals, integer text becomes an Integer of width len, and text with a dot becomes a
      // Number.
      if (f.dec > 0) {
        *out = Value::Number(is_int ? static_cast<double>(iv) : dv, f.len - f.dec - 1, f.dec);
      } else if (is_int) {
        *out = Value::Integer(iv, f.len);
      } else {
        *out = Value::Number(dv, f.len, 0);
      }
      return true;
    }
    case 'I':
    case 'Y': {
      int64_t v = ReadLeSigned(p, f.len);
      static const int kWidth[9] = {0, 4, 6, 10, 10, 0, 0, 0, 20};
      int w = kWidth[f.len];
      // Decimals scale the stored integer, so 12345 with dec 2 reads as 123.45.
      if (f.dec > 0)
        *out = Value::Number(static_cast<double>(v) / std::pow(10.0, f.dec), w, f.dec);
      else
        *out = Value::Integer(v, w);
      return true;
    }
    case 'B':
    case '8': {
      double d;
      std::memcpy(&d, p, 8);
      *out = Value::Number(d, 20 - (f.dec > 0 ? f.dec + 1 : 0), f.dec);
      return true;
    }
    case 'T':
      // A 4-byte T holds milliseconds and is shown as text: 3723004 gives "01:02:03.004". The
      // hours are kept to two digits by % 100.
      if (f.len == 4) {
        uint32_t ms = ReadLe32(p);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", ms / 3600000 % 100, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        *out = Value::Char(buf);
        return true;
      }
      // An 8-byte T shares the @ and = layout: a day number in bytes 0 to 3 and milliseconds in
      // bytes 4 to 7.
      [[fallthrough]];
    case '@':
    case '=':
      *out = Value::Timestamp(static_cast<int32_t>(ReadLe32(p)), static_cast<int32_t>(ReadLe32(p + 4)));
      return true;
    case '^': {
      uint64_t u = 0;
      for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
      *out = Value::Integer(static_cast<int64_t>(u), 20);
      return true;
    }
    case '+': *out = Value::Integer(static_cast<int32_t>(ReadLe32(p)), 10); return true;
    case 'Q': *out = Value::Char(std::string(reinterpret_cast<const char*>(p), f.len)); return true;
    // Under vfp a V is text. Otherwise, 3 bytes are a date and 4 bytes an int32; longer V fields
    // are memo references (IsMemoType), so they get false here.
    case 'V':
      if (vfp) {
        *out = Value::Char(std::string(reinterpret_cast<const char*>(p), f.len));
        return true;
      }
      if (f.len == 3) {
        *out = Value::Date(static_cast<int32_t>(ReadLe24(p)));
        return true;
      }
      if (f.len == 4) {
        *out = Value::Integer(static_cast<int32_t>(ReadLe32(p)), 10);
        return true;
      }
      return false;
    default: return false;
  }
}

// Each case checks the Value's kind before writing, so kTypeMismatch leaves `p` untouched. Success
// writes exactly f.len bytes.
EncodeResult EncodeFieldBytes(const FieldDef& f, const Value& v, uint8_t* p) {
  switch (f.type) {
    case 'C': {
      if (!v.IsChar()) return EncodeResult::kTypeMismatch;
      const std::string& s = v.str();
      // Long strings are cut and short ones space-padded: "AB" in C(4) becomes "AB  ".
      size_t n = std::min<size_t>(s.size(), f.len);
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', f.len - n);
      return EncodeResult::kOk;
    }
    case 'N':
    case 'F': {
      if (!v.IsNumber()) return EncodeResult::kTypeMismatch;
      std::string text;
      // Only an integer value in a field without decimals takes the integer path. The text is
      // copied even when it does not fit, and the result is then kWidth.
      bool fits = (v.is_integer() && f.dec == 0) ? IntegerToText(v.integer(), f.len, &text)
                                                 : NumberToText(v.number(), f.len, f.dec, &text);
      std::memcpy(p, text.data(), f.len);
      return fits ? EncodeResult::kOk : EncodeResult::kWidth;
    }
    case 'I':
    case 'Y': {
      if (!v.IsNumber()) return EncodeResult::kTypeMismatch;
      // Scales by 10^dec and rounds: 123.456 with dec 2 becomes 12346. The bound is signed n
      // bytes, so len 2 accepts -32768 to 32767.
      double scaled = v.number() * std::pow(10.0, f.dec);
      double r = std::round(scaled);
      int bits = f.len * 8;
      double lim = std::ldexp(1.0, bits - 1);
      if (!(r >= -lim && r < lim)) return EncodeResult::kWidth;
      // Integer values with no decimals are written from the int64 itself, not from the rounded
      // double.
      int64_t iv = (v.is_integer() && f.dec == 0) ? v.integer() : static_cast<int64_t>(r);
      WriteLeSigned(p, f.len, iv);
      return EncodeResult::kOk;
    }
    case 'B':
    case '8': {
      if (!v.IsNumber()) return EncodeResult::kTypeMismatch;
      double d = v.number();
      std::memcpy(p, &d, 8);
      return EncodeResult::kOk;
    }
    case 'L':
      if (!v.IsLogical()) return EncodeResult::kTypeMismatch;
      p[0] = v.logical() ? 'T' : 'F';
      return EncodeResult::kOk;
    case 'D':
      if (!v.IsDate()) return EncodeResult::kTypeMismatch;
      // D(8) is written as Dtos text. D(3) and D(4) take the low len bytes of the little-endian
      // day number.
      if (f.len == 8) {
        std::string s = Dtos(v.julian());
        std::memcpy(p, s.data(), 8);
      } else {
        uint8_t b[4];
        WriteLe32(b, static_cast<uint32_t>(v.julian()));
        std::memcpy(p, b, f.len);
      }
      return EncodeResult::kOk;
    case 'T':
    case '@':
      // Only 8-byte forms are written here, and a plain date gets 0 milliseconds. A 4-byte T gets
      // kTypeMismatch.
      if (f.len == 8 && (v.IsDate() || v.IsTimestamp())) {
        WriteLe32(p, static_cast<uint32_t>(v.julian()));
        WriteLe32(p + 4, static_cast<uint32_t>(v.IsTimestamp() ? v.millis() : 0));
        return EncodeResult::kOk;
      }
      return EncodeResult::kTypeMismatch;
    case 'V':
      if (f.len == 4 && v.IsNumber()) {
        double d = v.number();
        // Only whole numbers in the int32 range fit: 2.5 or 3e9 give kWidth.
        if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return EncodeResult::kWidth;
        WriteLe32(p, static_cast<uint32_t>(static_cast<int32_t>(d)));
        return EncodeResult::kOk;
      }
      if (f.len == 3 && v.IsDate()) {
        uint8_t b[4];
        WriteLe32(b, static_cast<uint32_t>(v.julian()));
        std::memcpy(p, b, 3);
        return EncodeResult::kOk;
      }
      return EncodeResult::kTypeMismatch;
    default: return EncodeResult::kTypeMismatch;
  }
}

}  // namespace dbs

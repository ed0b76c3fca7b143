/*
 * Builds DBF file bytes from a RawDbf description and reads header values back from a byte string.
 * BuildDbf writes the 32-byte header, one 32-byte descriptor per field, the 0x0D terminator, the
 * records as given, then the optional end mark and trailing bytes. Le and Record produce the field
 * and record contents it takes.
 */
#include "tests/support/dbf_bytes.h"

#include <algorithm>
#include <cstring>

namespace dbs::test {

// Lowest byte first: Le(0x0102, 2) gives "\x02\x01".
std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Copies the double's 8 bytes into an integer and writes that integer little-endian.
std::string DoubleLe(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return Le(u, 8);
}

std::string Record(char flag, const std::vector<std::string>& fields) {
  std::string r(1, flag);
  for (const std::string& f : fields) r += f;
  return r;
}

std::string BuildDbf(const RawDbf& t) {
  size_t n = t.fields.size();
  uint32_t reclen = 1;
  // Starts at 1 for the deletion flag. For C fields, dec is the high byte of the length, so len 44
  // and dec 1 give 44 + 256 = 300.
  for (const RawField& f : t.fields) reclen += f.type == 'C' ? f.len + 256u * f.dec : f.len;
  // For 2 fields with the extra zero: 32 + 64 + 2 = 98.
  uint32_t hdrlen = static_cast<uint32_t>(32 + 32 * n + (t.zero_after_terminator ? 2 : 1));
  std::string h(32, '\0');
  h[0] = static_cast<char>(t.version);
  h[1] = 124;  // 2024-06-15
  h[2] = 6;
  h[3] = 15;
  // header_count lets a test write a count that disagrees with the records actually stored.
  uint32_t count = t.header_count.value_or(static_cast<uint32_t>(t.records.size()));
  std::string c = Le(count, 4);
  h.replace(4, 4, c);
  h.replace(8, 2, Le(hdrlen, 2));
  h.replace(10, 2, Le(reclen, 2));
  h[28] = static_cast<char>(t.table_flags);
  std::string out = h;
  for (const RawField& f : t.fields) {
    std::string d(32, '\0');
    // Names are cut at 11 bytes; the rest of the descriptor stays zero.
    d.replace(0, std::min<size_t>(f.name.size(), 11), f.name.substr(0, 11));
    d[11] = f.type;
    d[16] = static_cast<char>(f.len);
    d[17] = static_cast<char>(f.dec);
    d[18] = static_cast<char>(f.flags);
    out += d;
  }
  out += '\x0D';
  if (t.zero_after_terminator) out += '\0';
  for (const std::string& r : t.records) out += r;
  if (t.eof_mark) out += '\x1A';
  out += t.trailing;
  return out;
}

uint32_t HeaderRecordCount(std::string_view f) {
  uint32_t v = 0;
  // Walks bytes 7 down to 4, shifting so that byte 4 ends up lowest.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(f[4 + static_cast<size_t>(i)]);
  return v;
}

uint16_t HeaderLength(std::string_view f) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[8]) | static_cast<uint8_t>(f[9]) << 8);
}

uint16_t HeaderRecordLength(std::string_view f) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[10]) | static_cast<uint8_t>(f[11]) << 8);
}

}  // namespace dbs::test

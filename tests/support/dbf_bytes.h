// Hand-made DBF files for tests that read what other programs wrote, or
// damaged files: the bytes are put together here without the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbs::test {

struct RawField {
  std::string name;  // up to 10 characters
  char type = 'C';
  uint8_t len = 0;   // byte 16
  uint8_t dec = 0;   // byte 17 (high byte of the length for long C fields)
  uint8_t flags = 0; // byte 18
};

struct RawDbf {
  uint8_t version = 0x03;
  std::vector<RawField> fields;
  // Complete records, deletion flag included (see Record()).
  std::vector<std::string> records;
  // Record count written into the header; the number of records when unset.
  std::optional<uint32_t> header_count;
  // 0x00 after the terminator 0x0D (this engine's layout) or not (others).
  bool zero_after_terminator = true;
  bool eof_mark = true;
  uint8_t table_flags = 0;  // header byte 28
  // Bytes appended at the very end (after the end-of-file mark, if any).
  std::string trailing;
};

// The file bytes: header, descriptors, terminator, records, end mark.
std::string BuildDbf(const RawDbf& t);
// A record: the deletion flag followed by the field bytes.
std::string Record(char flag, const std::vector<std::string>& fields);
// Little-endian helpers for binary field contents.
std::string Le(uint64_t v, int bytes);
std::string DoubleLe(double d);

// Offsets of a DBF file's header fields.
uint32_t HeaderRecordCount(std::string_view file);
uint16_t HeaderLength(std::string_view file);
uint16_t HeaderRecordLength(std::string_view file);

}  // namespace dbs::test

// Reads a JSON object of field values against one table's fields and checks
// every value completely -- kind, width, Windows-1252 text, dates -- before
// anything is written: {"NAME":"Müller","ANZ":5,"DATUM":"20071223"}.
//
// Keys are field names (as FieldPos finds them); "_deleted" (true or false)
// and "_recno" are the record's own keys, any other key starting with "_" is
// refused. When a key repeats, its last value counts, in the place of its
// first appearance, as in a JSON object read into a document. Values are
// converted straight into the stored form of their field, so that writing
// them is a copy.
//
// The parser is made once per table and reused for every object; it serves
// appending records as well as changing existing ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/dbf/dbf_area.h"
#include "tools/dbtool/json/json_lexer.h"

namespace dbtool {

// The "_recno" key of an object, when it has one.
struct RecnoKey {
  bool present = false;
  bool whole = false;  // the value is a whole number (then in `value`)
  int64_t value = 0;
};

// The checked values of one object, one after the other. It grows without
// clearing the bytes it hands out (they are written right after).
class Arena {
 public:
  size_t size() const { return size_; }
  char* at(size_t offset) { return buf_.get() + offset; }
  const char* at(size_t offset) const { return buf_.get() + offset; }
  // Room for `n` more bytes at the end; returns where it starts.
  size_t Extend(size_t n) {
    if (cap_ - size_ < n) Grow(n);
    size_t at = size_;
    size_ += n;
    return at;
  }
  void Append(const char* p, size_t n) { std::memcpy(at(Extend(n)), p, n); }
  void Clear() { size_ = 0; }

 private:
  void Grow(size_t n);
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

class RecordParser {
 public:
  explicit RecordParser(dbs::DbfArea* table);

  // Reads one JSON text holding one object. False, with a message, when the
  // text is not JSON ("not JSON: ..."), not an object, or a key or value does
  // not fit the table; the table is not touched either way.
  bool Parse(std::string_view text, std::string* error);

  // After a successful Parse: the "_deleted" and "_recno" keys.
  std::optional<bool> deleted() const { return deleted_; }
  const RecnoKey& recno() const { return recno_; }
  // Puts the values into the current record of the table (memo texts
  // through the memo layer), in the order of the object. False when the
  // engine refused a field (it has reported why; `error` names the field).
  bool Apply(std::string* error);

 private:
  // What a field accepts and how it is stored.
  enum class Accepts : uint8_t { kText, kMemo, kNumeric, kBinary, kLogical, kDate, kNothing };
  struct Column {
    Accepts accepts = Accepts::kNothing;
    std::string name;  // UTF-8, for messages
  };
  // Special targets of a key besides field positions.
  static constexpr int kUnknownField = 0;
  static constexpr int kDeletedKey = -1;
  static constexpr int kRecnoKey = -2;
  static constexpr int kUnknownKey = -3;

  struct Entry {
    bool named = false;  // the key is the field's name (canonical_), else `key`
    std::string key;
    int target = kUnknownField;
    size_t offset = 0;  // the checked value in arena_
    size_t size = 0;
    bool flag = false;   // "_deleted": its value; "_recno": whether it is whole
    int64_t number = 0;  // "_recno": its value when whole
    std::string error;  // why the value does not fit, empty when it does
  };

  int Resolve(const std::string& key);
  std::string_view KeyOf(const Entry& e) const;
  // The entry of the current object with the same key and target, if any.
  Entry* Same(int target, std::string_view key);
  bool Object();
  // Reads the value of `e` and checks it for its target.
  bool Value(Entry& e);
  bool TextValue(Entry& e, const dbs::FieldDef& f, const Column& c);
  bool NumberValue(Entry& e, const dbs::FieldDef& f, const Column& c);
  void Bad(Entry& e, const Column& c, const std::string& why);

  dbs::DbfArea* table_;
  std::vector<Column> columns_;  // by field position (0 unused)
  // Keys seen so far and their targets; the names of the fields to start.
  std::unordered_map<std::string, int> targets_;
  std::vector<std::string> canonical_;  // by position: the key that surely names it

  JsonLexer lex_;
  std::vector<Entry> entries_;
  size_t used_ = 0;  // entries of the current object
  std::vector<uint32_t> seen_;  // by position: the object that last named it
  uint32_t generation_ = 0;
  Arena arena_;
  std::string key_;
  std::vector<dbs::FieldBytes> puts_;
  std::string scratch_;
  bool not_object_ = false;
  std::optional<bool> deleted_;
  RecnoKey recno_;
};

}  // namespace dbtool

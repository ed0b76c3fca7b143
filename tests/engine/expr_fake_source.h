// A table-less field source for key expression tests: a list of field
// definitions and one current record, decoded the way the table layer hands
// fields to expressions.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/value.h"
#include "engine/expr/field_source.h"

namespace dbs::test {

struct FakeField {
  std::string name;
  char type;
  int len;
  int dec;
};

class FakeSource : public FieldSource {
 public:
  FakeSource(std::string alias, std::vector<FakeField> fields) : alias_(std::move(alias)), fields_(std::move(fields)) {
    Blank();
  }

  // Makes the current record the blank record.
  void Blank() {
    values_.clear();
    for (const FakeField& f : fields_) {
      switch (f.type) {
        case 'C': values_.push_back(Value::Char(std::string(static_cast<size_t>(f.len), ' '))); break;
        case 'M': values_.push_back(Value::Char("", true)); break;
        case 'N': values_.push_back(Value::Number(0)); break;
        case 'D': values_.push_back(Value::Date(0)); break;
        case 'L': values_.push_back(Value::Logical(false)); break;
        default: values_.push_back(Value()); break;
      }
    }
  }

  // Character fields are stored padded (or cut) to the field's width, as a
  // DBF record holds them.
  void SetChar(std::string_view name, std::string text) {
    const FakeField& f = fields_[Index(name)];
    text.resize(static_cast<size_t>(f.len), ' ');
    values_[Index(name)] = Value::Char(std::move(text));
  }
  void SetNumber(std::string_view name, double v) { values_[Index(name)] = Value::Number(v); }
  void SetDate(std::string_view name, int32_t julian) { values_[Index(name)] = Value::Date(julian); }
  void SetLogical(std::string_view name, bool v) { values_[Index(name)] = Value::Logical(v); }

  void AddField(FakeField f) {
    fields_.push_back(std::move(f));
    values_.push_back(Value());
    Blank();
  }

  int FieldPos(std::string_view name) const override {
    ++lookups;
    size_t b = 0, e = name.size();
    while (b < e && name[b] == ' ') ++b;
    while (e > b && name[e - 1] == ' ') --e;
    std::string key = Upper(name.substr(b, e - b));
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == key) return static_cast<int>(i) + 1;
    return 0;
  }

  Value GetField(int pos) override {
    const FakeField& f = fields_[static_cast<size_t>(pos - 1)];
    const Value& v = values_[static_cast<size_t>(pos - 1)];
    if (f.type == 'N') {
      // The table layer's numbers: width n (no decimals) or n - d - 1 with d
      // decimals, so that STR renders exactly n characters.
      return Value::Number(v.number(), f.dec == 0 ? f.len : f.len - f.dec - 1, f.dec);
    }
    return v;
  }

  std::string AliasName() const override { return alias_; }
  char FieldType(int pos) const override { return fields_[static_cast<size_t>(pos - 1)].type; }
  int FieldLength(int pos) const override { return fields_[static_cast<size_t>(pos - 1)].len; }
  int FieldDecimals(int pos) const override { return fields_[static_cast<size_t>(pos - 1)].dec; }

  mutable int lookups = 0;

 private:
  static std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }
  size_t Index(std::string_view name) const { return static_cast<size_t>(FieldPos(name) - 1); }

  std::string alias_;
  std::vector<FakeField> fields_;
  std::vector<Value> values_;
};

}  // namespace dbs::test

// Copying fields from record to record: the byte copy of fields whose value
// carries over unchanged writes the table file the general way (GetValue,
// PutValue) writes, and raises the same errors, for every field type and
// stored form, deleted records and memo fields included.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "engine/workarea/workarea.h"
#include "tests/engine/cdx_test_util.h"

namespace dbs {
namespace {

using cdx::testing::ReadFileBytes;
using cdx::testing::TempDir;

class Recorder : public ErrorHandler {
 public:
  Recorder() { prev_ = SetErrorHandler(this); }
  ~Recorder() override { SetErrorHandler(prev_); }
  ErrorAnswer Handle(const ErrorRecord& e) override {
    seen.push_back(std::to_string(e.gen_code) + "/" + std::to_string(e.sub_code));
    return ErrorAnswer::Default();
  }
  std::vector<std::string> seen;

 private:
  ErrorHandler* prev_;
};

const std::vector<FieldSpec> kSource = {
    {"NAME", "C", 8, 0}, {"NR", "N", 5, 0},   {"BETRAG", "N", 8, 2}, {"DATUM", "D", 8, 0}, {"OK", "L", 1, 0},
    {"NOTIZ", "M", 10, 0}, {"KURZ", "C", 6, 0}, {"WERT", "N", 6, 1}, {"GROSS", "N", 18, 0},
};
// The target: same shapes, a narrower text, a number with more decimals in
// which values of 100 and more do not fit, a field the source lacks.
const std::vector<FieldSpec> kTarget = {
    {"NAME", "C", 8, 0},  {"NR", "N", 5, 0},  {"BETRAG", "N", 8, 2}, {"DATUM", "D", 8, 0}, {"OK", "L", 1, 0},
    {"NOTIZ", "M", 10, 0}, {"KURZ", "C", 3, 0}, {"WERT", "N", 5, 2}, {"GROSS", "N", 18, 0}, {"NEU", "C", 4, 0},
};

class CopyFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    source_ = dir_.File("QUELLE.DBF");
    ASSERT_TRUE(DBCREATE(source_, kSource, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", source_, "", false));
    std::mt19937 rng(9);
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Char("Name" + std::to_string(rng() % 1000)));
      FIELDPUT(2, Value::Integer(static_cast<int64_t>(rng() % 20000) - 10000));
      FIELDPUT(3, Value::Number(static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100.0, 5, 2));
      if (rng() % 4) FIELDPUT(4, Value::Date(2450000 + static_cast<int32_t>(rng() % 4000)));
      FIELDPUT(5, Value::Logical(rng() % 2 == 0));
      if (rng() % 3 == 0) FIELDPUT(6, Value::Char("Notiz " + std::to_string(i)));
      FIELDPUT(7, Value::Char("K" + std::to_string(rng() % 100000)));
      FIELDPUT(8, Value::Number(static_cast<double>(rng() % 9999) / 10.0, 4, 1));
      FIELDPUT(9, Value::Integer(static_cast<int64_t>(rng() % 1000000000)));
      if (rng() % 6 == 0) DBDELETE();
    }
    DBCLOSEALL();
    // Stored forms the table layer does not write itself.
    const std::vector<std::pair<int, std::string>> odd = {
        {2, "     "},    {2, "00042"},    {2, "42   "},    {2, "  +42"},       {2, "*****"},    {2, "   -0"},
        {3, "        "}, {3, "   -0.00"}, {3, "  012.50"}, {3, "12.5    "},    {3, "     .50"}, {4, "        "},
        {4, "20070230"}, {4, "2007 1 1"}, {5, "t"},        {5, "?"},           {5, " "},        {8, "      "},
        {9, "1234567890123456"}, {9, "  -0"}, {2, "99999"},
    };
    std::fstream f(source_, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t head[12];
    f.read(reinterpret_cast<char*>(head), 12);
    const uint32_t header_len = head[8] | head[9] << 8;
    const uint32_t record_len = head[10] | head[11] << 8;
    std::vector<int> offset = {0};
    int off = 1;
    for (const FieldSpec& s : kSource) {
      offset.push_back(off);
      off += s.len;
    }
    for (size_t i = 0; i < odd.size() * 8; ++i) {
      const auto& [field, text] = odd[i % odd.size()];
      uint32_t rec = static_cast<uint32_t>(rng() % 400);
      f.seekp(static_cast<std::streamoff>(header_len + rec * record_len + static_cast<uint32_t>(offset[static_cast<size_t>(field)])));
      f.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
  }

  // Copies every record into a new target table by field name, as the
  // structure step does; returns the target's bytes and the errors raised.
  std::vector<uint8_t> Copy(bool bytes, const std::string& name, std::vector<std::string>* errors) {
    std::string target = dir_.File(name + ".DBF");
    EXPECT_TRUE(DBCREATE(target, kTarget, "DBFCDX"));
    DBCLOSEALL();
    DBSELECTAREA(1);
    EXPECT_TRUE(DBUSEAREA(false, "DBFCDX", source_, "", true));
    WorkArea* src = CurrentWorkArea();
    DBSELECTAREA(2);
    EXPECT_TRUE(DBUSEAREA(false, "DBFCDX", target, "", true));
    WorkArea* dst = CurrentWorkArea();
    std::vector<int> from;
    for (const FieldSpec& f : kTarget) from.push_back(src->FieldPos(f.name));
    Recorder rec;
    int copied = 0;
    src->GoTop();
    while (!src->Eof()) {
      EXPECT_TRUE(DBAPPEND());
      EXPECT_TRUE(RLOCK());
      Value v;
      for (size_t i = 0; i < from.size(); ++i) {
        if (from[i] == 0) continue;
        int pos = static_cast<int>(i) + 1;
        if (bytes && dst->CopyFieldBytes(pos, *src, from[i])) {
          ++copied;
          continue;
        }
        src->GetValue(from[i], &v);
        dst->PutValue(pos, v);
      }
      DBUNLOCK();
      src->Skip(1);
    }
    DBCLOSEALL();
    *errors = rec.seen;
    if (bytes) {
      EXPECT_GT(copied, 400 * 5);  // most fields went the byte way
    }
    std::vector<uint8_t> out = ReadFileBytes(target);
    std::vector<uint8_t> memo = ReadFileBytes(dir_.File(name + ".FPT"));
    out.insert(out.end(), memo.begin(), memo.end());
    return out;
  }

  TempDir dir_;
  std::string source_;
};

TEST_F(CopyFields, ByteCopyWritesTheFilesAndRaisesTheErrorsOfTheGeneralCopy) {
  std::vector<std::string> general_errors, byte_errors;
  std::vector<uint8_t> general = Copy(false, "ALLG", &general_errors);
  std::vector<uint8_t> bytes = Copy(true, "BYTE", &byte_errors);
  EXPECT_EQ(bytes, general);
  EXPECT_EQ(byte_errors, general_errors);
  // WERT values of 100 and more raise the width error, in both copies.
  EXPECT_FALSE(general_errors.empty());
}

}  // namespace
}  // namespace dbs

// The "DBFCDX" driver through the table operations: creating tags, order
// numbering and information, top/bottom/skip/seek in tag order, rebuilds,
// the failure table, and the other engine's files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs {
namespace {

using cdx::testing::FatalCatcher;
using cdx::testing::Findings;
using cdx::testing::ReadFileBytes;
using cdx::testing::TempDir;

class Recorder : public ErrorHandler {
 public:
  Recorder() { prev_ = SetErrorHandler(this); }
  ~Recorder() override { SetErrorHandler(prev_); }
  ErrorAnswer Handle(const ErrorRecord& e) override {
    seen.push_back(e);
    return ErrorAnswer::Default();
  }
  bool Has(int gen_code, int sub_code) const {
    for (const auto& e : seen)
      if (e.gen_code == gen_code && e.sub_code == sub_code) return true;
    return false;
  }
  std::vector<ErrorRecord> seen;

 private:
  ErrorHandler* prev_;
};

class CdxArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    GetSettings().soft_seek = false;
  }
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
  }
  dbs::CdxArea& Area() {
    auto* a = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
    if (!a) throw std::runtime_error("no DBFCDX work area");
    return *a;
  }

  // Creates a table NAME.DBF with the structure and opens it exclusively.
  void Make(const std::string& name, const std::vector<FieldSpec>& fields) {
    path_ = dir_.File(name + ".DBF");
    ASSERT_TRUE(DBCREATE(path_, fields, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  }
  void AddRow(const std::vector<Value>& vals) {
    ASSERT_TRUE(DBAPPEND());
    for (size_t i = 0; i < vals.size(); ++i) FIELDPUT(static_cast<int>(i + 1), vals[i]);
  }
  // Record numbers in the controlling order, top to bottom.
  std::vector<uint32_t> Order() {
    std::vector<uint32_t> out;
    DBGOTOP();
    while (!DBEOF()) {
      out.push_back(RECNO());
      DBSKIP(1);
      if (out.size() > 100000) break;
    }
    return out;
  }
  // Bytes of the open structural bag (the file is held exclusively).
  std::vector<uint8_t> BagBytes() {
    platform::File* f = Area().bags()[0].bag->file();
    uint64_t size = 0;
    (void)f->Size(&size);
    std::vector<uint8_t> b(size);
    if (size) (void)f->ReadExact(0, b.data(), size);
    return b;
  }
  std::vector<cdx::Finding> Check(bool fresh = true) {
    std::vector<cdx::Finding> all;
    dbs::CdxArea& a = Area();
    cdx::RecordKeys rk = a.RecordKeySource();
    cdx::VerifyOptions vo;
    vo.fresh_build = fresh;
    for (const auto& ob : a.bags()) {
      auto f = cdx::VerifyBag(*ob.bag, &rk, vo);
      all.insert(all.end(), f.begin(), f.end());
      f = test::PredecessorReaderFindings(*ob.bag);
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  }

  TempDir dir_;
  std::string path_;
  FatalCatcher fatal_;
};


TEST_F(CdxArea, TagOnEmptyTable) {
  Make("LEER", {{"NAME", "C", 10, 0}});
  ASSERT_TRUE(ORDCREATE("", "NAME", "NAME"));
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(INDEXORD(), 1);
  cdx::Bag& bag = *Area().bags()[0].bag;
  cdx::Tag& tag = *bag.tags()[0];
  bag.LockRead();
  cdx::Page& root = bag.GetPage(tag, tag.root);
  EXPECT_EQ(root.attr, 3);
  EXPECT_TRUE(root.entries.empty());
  bag.UnlockRead();
  EXPECT_TRUE(Check().empty());
}

TEST_F(CdxArea, OrderNumbersNamesAndInformation) {
  Make("PRODUKT", {{"NR", "N", 6, 0}, {"NAME", "C", 20, 0}, {"DATUM", "D", 8, 0}});
  for (int i = 1; i <= 5; ++i) AddRow({Value::Number(6 - i), Value::Char("n" + std::to_string(i)), Value::Date(0)});
  ASSERT_TRUE(ORDCREATE("", "prod1", "NR"));
  ASSERT_TRUE(ORDCREATE("", "PROD2", "UPPER(NAME)  ", nullptr, true));
  EXPECT_EQ(ORDNUMBER("PROD2"), 2);
  EXPECT_EQ(ORDNUMBER("prod1"), 1);
  EXPECT_EQ(ORDNUMBER("NOPE"), 0);
  EXPECT_EQ(ORDBAGNAME(OrderRef::Number(2)), "PRODUKT");
  EXPECT_EQ(ORDBAGNAME(OrderRef::Number(3)), "");
  EXPECT_EQ(ORDNAME(1), "PROD1");
  EXPECT_EQ(ORDNAME(3), "");
  EXPECT_EQ(ORDKEY(OrderRef::Number(2)), "UPPER(NAME)");
  EXPECT_EQ(INDEXKEY(0), "UPPER(NAME)");
  EXPECT_EQ(INDEXORD(), 2);
  EXPECT_TRUE(ORDISUNIQUE(OrderRef::Number(2)));
  EXPECT_FALSE(ORDISUNIQUE(OrderRef::Number(1)));
  EXPECT_FALSE(ORDDESCEND(OrderRef::Number(1)));
  EXPECT_EQ(ORDFOR(OrderRef::Number(1)), "");
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyLength, OrderRef::Number(1)).number(), 8);
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyType, OrderRef::Number(1)).str(), "N");
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyLength, OrderRef::Number(2)).number(), 20);
  EXPECT_EQ(ORDERINFO(OrderItem::kBagCount, OrderRef::Controlling()).number(), 1);
  EXPECT_EQ(ORDERINFO(OrderItem::kOrderCount, OrderRef::Controlling()).number(), 2);
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyCount, OrderRef::Number(1)).number(), 5);
  EXPECT_EQ(ORDSETFOCUS(OrderRef::Name("prod1")), "PROD2");
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(ORDSETFOCUS(OrderRef::Name("nothing")), "PROD1");
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

  // The table header now says it has a structural index.
  DBCLOSEALL();
  std::vector<uint8_t> h = ReadFileBytes(path_);
  EXPECT_EQ(h[28] & 1, 1);
  // Reopened: the structural bag opens with the table, natural order controls.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(ORDNAME(2), "PROD2");
  EXPECT_EQ(ORDKEY(OrderRef::Name("PROD1")), "NR");
  EXPECT_TRUE(Check().empty()) << Findings(Check());
}

TEST_F(CdxArea, CreatingATagAgainReplacesItAndNumbersItLast) {
  Make("ABC", {{"A", "C", 4, 0}, {"B", "N", 4, 0}});
  for (int i = 1; i <= 300; ++i) AddRow({Value::Char(std::to_string(i % 17)), Value::Number(i % 23)});
  ASSERT_TRUE(ORDCREATE("", "A", "A"));
  ASSERT_TRUE(ORDCREATE("", "B", "B"));
  ASSERT_TRUE(ORDCREATE("", "C", "STR(B)+A"));
  uint64_t size_before = BagBytes().size();
  ASSERT_TRUE(ORDCREATE("", "b", "A"));
  EXPECT_EQ(ORDNAME(1), "A");
  EXPECT_EQ(ORDNAME(2), "C");
  EXPECT_EQ(ORDNAME(3), "B");
  EXPECT_EQ(ORDKEY(OrderRef::Number(3)), "A");
  // The old tag's pages were reused: only a header pair was appended.
  EXPECT_EQ(BagBytes().size(), size_before + 1024);
  EXPECT_TRUE(Check().empty()) << Findings(Check());
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  EXPECT_EQ(ORDNAME(3), "B");
  EXPECT_TRUE(Check().empty()) << Findings(Check());
}

TEST_F(CdxArea, UniqueTagKeepsTheFirstRecordOfAKey) {
  Make("UNIQ", {{"K", "C", 3, 0}});
  const char* keys[] = {"a", "b", "x", "c", "d", "e", "x", "f"};
  for (const char* k : keys) AddRow({Value::Char(k)});
  ASSERT_TRUE(ORDCREATE("", "K", "K", nullptr, true));
  std::vector<uint32_t> o = Order();
  EXPECT_EQ(o, (std::vector<uint32_t>{1, 2, 4, 5, 6, 8, 3}));
  EXPECT_TRUE(Check().empty()) << Findings(Check());
}

TEST_F(CdxArea, DescendingDateTag) {
  Make("KUNDEN", {{"RUECKRUF", "D", 8, 0}});
  int32_t dates[] = {JulianFromYmd(2007, 12, 23), JulianFromYmd(2030, 1, 1), 0, JulianFromYmd(1999, 5, 5)};
  for (int32_t d : dates) AddRow({Value::Date(d)});
  OrderCondition c;
  c.descending = true;
  ASSERT_TRUE(ORDCONDSET(c));
  ASSERT_TRUE(ORDCREATE("", "K3", "rueckruf"));
  EXPECT_TRUE(ORDDESCEND(OrderRef::Number(1)));
  DBGOTOP();
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 1, 4, 3}));
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 3u);
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), 4u);
  // Stored ascending: the first leaf entry is the empty date of record 3.
  cdx::Bag& bag = *Area().bags()[0].bag;
  cdx::Tag& tag = *bag.tags()[0];
  bag.LockRead();
  cdx::Tree t(bag, tag);
  ASSERT_TRUE(t.First());
  EXPECT_EQ(t.Current().recno, 3u);
  bag.UnlockRead();
  // The order condition applied to one creation only.
  ASSERT_TRUE(ORDCREATE("", "K4", "rueckruf"));
  EXPECT_FALSE(ORDDESCEND(OrderRef::Number(2)));
  std::vector<uint8_t> b = BagBytes();
  ASSERT_GT(b.size(), 2048u);
  EXPECT_EQ(cdx::Get16(b.data() + 1536 + 502), 1);
  EXPECT_TRUE(Check().empty()) << Findings(Check());
}

TEST_F(CdxArea, SeekRules) {
  Make("SEEKT", {{"K", "C", 5, 0}});
  for (const char* k : {"bcd", "abd", "abc"}) AddRow({Value::Char(k)});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  struct Case {
    const char* key;
    bool soft;
    bool last;
    bool found;
    uint32_t recno;  // 0: end of file
  } cases[] = {
      {"ab", false, false, true, 3},  {"ab", false, true, true, 2},  {"ac", true, false, false, 1},
      {"ac", false, false, false, 0}, {"c", true, false, false, 0},  {"c", false, false, false, 0},
      {"abd", false, false, true, 2}, {"", false, false, true, 3},   {"abc  ", false, false, true, 3},
      {"ac", true, true, false, 2},   {"a", false, true, true, 2},   {"bcd", false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
    bool f = DBSEEK(Value::Char(c.key), c.soft, c.last);
    EXPECT_EQ(f, c.found);
    EXPECT_EQ(FOUND(), c.found);
    if (c.recno == 0) {
      EXPECT_TRUE(DBEOF());
    } else {
      EXPECT_FALSE(DBEOF());
      EXPECT_EQ(RECNO(), c.recno);
    }
  }
  // The program-wide soft-seek setting is the default.
  GetSettings().soft_seek = true;
  EXPECT_FALSE(DBSEEK(Value::Char("ac")));
  EXPECT_EQ(RECNO(), 1u);
}

TEST_F(CdxArea, SeekInDescendingAndNumericTags) {
  Make("NUMT", {{"N", "N", 6, 2}});
  double vals[] = {2, -0.5, 0.5, 0, 7.25, 2};
  for (double v : vals) AddRow({Value::Number(v, 6, 2)});
  ASSERT_TRUE(ORDCREATE("", "N", "N"));
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 4, 3, 1, 6, 5}));
  EXPECT_TRUE(DBSEEK(Value::Number(2)));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_TRUE(DBSEEK(Value::Number(2), false, true));
  EXPECT_EQ(RECNO(), 6u);
  EXPECT_FALSE(DBSEEK(Value::Number(1), true));
  EXPECT_EQ(RECNO(), 1u);
  OrderCondition c;
  c.descending = true;
  ORDCONDSET(c);
  ASSERT_TRUE(ORDCREATE("", "ND", "N"));
  EXPECT_EQ(Order(), (std::vector<uint32_t>{5, 6, 1, 3, 4, 2}));
  // Descending: the first key in reading order not above the search key.
  EXPECT_TRUE(DBSEEK(Value::Number(2)));
  EXPECT_EQ(RECNO(), 6u);
  EXPECT_TRUE(DBSEEK(Value::Number(2), false, true));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(DBSEEK(Value::Number(1), true));
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_FALSE(DBSEEK(Value::Number(-9), true));
  EXPECT_TRUE(DBEOF());
}

TEST_F(CdxArea, SkipAtTheEndsAndFromRecordsWithoutKey) {
  Make("FORTAB", {{"K", "C", 4, 0}, {"ON", "L", 1, 0}});
  const char* keys[] = {"d", "b", "c", "a", "e"};
  bool on[] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) AddRow({Value::Char(keys[i]), Value::Logical(on[i])});
  OrderCondition c;
  c.for_text = "ON";
  ORDCONDSET(c);
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  EXPECT_EQ(ORDFOR(OrderRef::Number(1)), "ON");
  EXPECT_EQ(Order(), (std::vector<uint32_t>{4, 2, 1, 5}));
  EXPECT_TRUE(Check().empty()) << Findings(Check());
  // Record 3 ("c") has no key: one step forward reaches "d", back reaches "b".
  DBGOTO(Value::Number(3));
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 1u);
  DBGOTO(Value::Number(3));
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), 2u);
  DBGOTO(Value::Number(3));
  DBSKIP(2);
  EXPECT_EQ(RECNO(), 5u);
  // Past the last key: end of file; back from there: the last key.
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 5u);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), 5u);
  EXPECT_FALSE(DBEOF());
  // Before the first key: stays on it with BOF set.
  DBGOTOP();
  DBSKIP(-1);
  EXPECT_TRUE(DBBOF());
  EXPECT_EQ(RECNO(), 4u);
  DBGOTOP();
  DBSKIP(-3);
  EXPECT_TRUE(DBBOF());
  EXPECT_EQ(RECNO(), 4u);
  DBGOTOP();
  DBSKIP(3);
  EXPECT_EQ(RECNO(), 5u);
  // Hidden deleted records are passed over in tag order.
  DBGOTO(Value::Number(2));
  DBDELETE();
  GetSettings().deleted = true;
  EXPECT_EQ(Order(), (std::vector<uint32_t>{4, 1, 5}));
  DBGOBOTTOM();
  DBSKIP(-2);
  EXPECT_EQ(RECNO(), 4u);
}

TEST_F(CdxArea, FailureTable) {
  Recorder rec;
  Make("ERRTAB", {{"K", "C", 4, 0}, {"N", "N", 3, 0}});
  AddRow({Value::Char("x"), Value::Number(1)});
  EXPECT_FALSE(DBSEEK(Value::Char("x")));
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.back().gen_code, 36);
  EXPECT_EQ(rec.seen.back().sub_code, 1201);
  EXPECT_EQ(rec.seen.back().description, "Workarea not indexed");
  EXPECT_TRUE(rec.seen.back().can_default);

  // These allow neither retry nor default: the handler's answer ends the
  // program (the test's terminate hook throws instead).
  EXPECT_THROW(ORDCREATE("", "T", "X", [](FieldSource&) { return Value(); }), cdx::testing::Terminated);
  EXPECT_TRUE(rec.Has(gen::kDataType, 1026));
  EXPECT_THROW(ORDCREATE("", "T", "X", [](FieldSource&) { return Value::Char(""); }), cdx::testing::Terminated);
  EXPECT_TRUE(rec.Has(gen::kDataWidth, 1026));
  OrderCondition c;
  c.for_text = "N";
  ORDCONDSET(c);
  EXPECT_THROW(ORDCREATE("", "T", "K"), cdx::testing::Terminated);
  EXPECT_TRUE(rec.Has(gen::kDataType, 1053));
  Area().clear_pending_condition();
  EXPECT_FALSE(ORDCREATE("", "T", "K +"));  // does not compile
  EXPECT_EQ(RECNO(), 1u);
  // The work area has no order after these failures.
  EXPECT_EQ(INDEXORD(), 0);

  // An order bag of 1024 bytes or less cannot be added.
  {
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Create(dir_.File("SMALL.cdx"), platform::Share::kExclusive, &f).ok());
    std::vector<uint8_t> z(1024);
    ASSERT_TRUE(f->WriteAll(0, z.data(), z.size()).ok());
  }
  EXPECT_FALSE(ORDLISTADD(dir_.File("SMALL")));
  EXPECT_TRUE(rec.Has(gen::kCorruption, 1012));
  EXPECT_FALSE(ORDLISTADD(dir_.File("MISSING.cdx")));
  EXPECT_TRUE(rec.Has(gen::kOpen, 1003));

  // Rebuilding a shared table is refused.
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", true));
  EXPECT_THROW(Area().OrderListRebuild(), cdx::testing::Terminated);
  EXPECT_TRUE(rec.Has(gen::kShared, 1023));
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false, true));
  EXPECT_THROW(Area().OrderListRebuild(), cdx::testing::Terminated);
  EXPECT_TRUE(rec.Has(gen::kReadOnly, 1025));
  EXPECT_EQ(rec.seen.back().file_name, path_);
}

TEST_F(CdxArea, MissingStructuralBagOpensWithoutIndex) {
  Make("PLAIN", {{"K", "C", 4, 0}});
  AddRow({Value::Char("a")});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  DBCLOSEALL();
  ASSERT_EQ(platform::Env::Default()->Delete(dir_.File("PLAIN.cdx")).code, 0);
  Recorder rec;
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  EXPECT_TRUE(rec.seen.empty());
  EXPECT_EQ(ORDNAME(1), "");
  EXPECT_EQ(ORDERINFO(OrderItem::kBagCount, OrderRef::Controlling()).number(), 0);
}

TEST_F(CdxArea, BagWithUncompilableKeyIsWrittenAnew) {
  Make("BADTAB", {{"K", "C", 4, 0}});
  AddRow({Value::Char("a")});
  ASSERT_TRUE(ORDCREATE("", "K1", "K"));
  ASSERT_TRUE(ORDCREATE("", "K2", "K"));
  DBCLOSEALL();
  // Spoil the first tag's key text in its header pool.
  {
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Open(dir_.File("BADTAB.cdx"), {}, &f).ok());
    ASSERT_TRUE(f->WriteAll(1536 + 512, "K+(", 3).ok());
  }
  Recorder rec;
  EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  EXPECT_TRUE(rec.Has(gen::kCorruption, 1012));
  // With the bag not opened automatically, the next creation writes it anew.
  GetSettings().auto_open = false;
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  ASSERT_TRUE(ORDCREATE("", "K3", "K"));
  EXPECT_EQ(ORDNAME(1), "K3");
  EXPECT_EQ(ORDNAME(2), "");
  EXPECT_EQ(BagBytes().size(), 3072u);
}

TEST_F(CdxArea, PackAndZapRebuildEveryTag) {
  Make("REBT", {{"K", "C", 6, 0}, {"N", "N", 5, 0}});
  for (int i = 1; i <= 500; ++i) AddRow({Value::Char("k" + std::to_string(i % 50)), Value::Number(i)});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  OrderCondition c;
  c.descending = true;
  ORDCONDSET(c);
  ASSERT_TRUE(ORDCREATE("", "N", "N"));
  for (uint32_t r = 1; r <= 500; r += 3) {
    DBGOTO(Value::Number(r));
    DBDELETE();
  }
  DBCOMMIT();
  ASSERT_TRUE(DBPACK());
  EXPECT_EQ(RECCOUNT(), 333u);
  EXPECT_EQ(ORDNAME(1), "K");
  EXPECT_EQ(ORDNAME(2), "N");
  EXPECT_TRUE(ORDDESCEND(OrderRef::Number(2)));
  EXPECT_EQ(INDEXORD(), 2);
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyCount, OrderRef::Number(1)).number(), 333);
  EXPECT_TRUE(Check().empty()) << Findings(Check());
  DBGOTOP();
  EXPECT_EQ(FIELDGET(2).number(), 500);
  ASSERT_TRUE(DBZAP());
  EXPECT_EQ(ORDERINFO(OrderItem::kKeyCount, OrderRef::Number(1)).number(), 0);
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(BagBytes().size(), 1536u + 2 * 1536u);
  EXPECT_TRUE(Check().empty()) << Findings(Check());
}

TEST_F(CdxArea, OrderListAddAndClear) {
  Make("LISTT", {{"K", "C", 4, 0}});
  for (const char* k : {"c", "a", "b"}) AddRow({Value::Char(k)});
  ASSERT_TRUE(ORDCREATE(dir_.File("EXTRA"), "X", "K"));
  EXPECT_EQ(ORDBAGNAME(OrderRef::Number(1)), "EXTRA");
  ASSERT_TRUE(ORDCREATE("", "S", "K"));
  // Creating into the structural bag closed the other bag.
  EXPECT_EQ(ORDERINFO(OrderItem::kBagCount, OrderRef::Controlling()).number(), 1);
  ORDSETFOCUS(OrderRef::Number(0));
  ASSERT_TRUE(ORDLISTADD(dir_.File("EXTRA")));
  EXPECT_EQ(ORDNAME(2), "X");
  EXPECT_EQ(INDEXORD(), 2);  // no order controlled: the added bag's first tag
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(ORDNAME(1, "EXTRA"), "X");
  ORDLISTCLEAR();
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(ORDNAME(1), "S");
  EXPECT_EQ(ORDNAME(2), "");
}

TEST_F(CdxArea, OldLayoutDriverNeverOpensAnIndex) {
  Make("ALT", {{"K", "C", 4, 0}});
  AddRow({Value::Char("a")});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  DBCLOSEALL();
  Recorder rec;
  ASSERT_TRUE(DBUSEAREA(true, "DBFNTX", path_, "", false));
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(ORDNAME(1), "");
  EXPECT_THROW(ORDLISTADD(dir_.File("ALT.cdx")), cdx::testing::Terminated);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.back().gen_code, gen::kUnsupported);
}

// Writes a table of `n` records with one character field of `len` bytes
// straight to disk.
void WriteBigTable(const std::string& path, uint32_t n, int len, uint32_t seed) {
  std::vector<uint8_t> h(65, 0);
  h[0] = 0x03;
  h[1] = 124;
  h[2] = 1;
  h[3] = 1;
  cdx::Put32(h.data() + 4, n);
  cdx::Put16(h.data() + 8, 65);
  cdx::Put16(h.data() + 10, static_cast<uint16_t>(len + 1));
  std::memcpy(h.data() + 32, "NAME", 4);
  h[43] = 'C';
  h[48] = static_cast<uint8_t>(len);
  h[64] = 0x0D;
  std::unique_ptr<platform::File> f;
  ASSERT_TRUE(platform::Env::Default()->Create(path, platform::Share::kExclusive, &f).ok());
  ASSERT_TRUE(f->WriteAll(0, h.data(), h.size()).ok());
  std::vector<uint8_t> rec(static_cast<size_t>(len + 1) * 4096);
  uint32_t x = seed;
  uint64_t off = 65;
  for (uint32_t done = 0; done < n;) {
    uint32_t k = std::min<uint32_t>(4096, n - done);
    for (uint32_t i = 0; i < k; ++i) {
      uint8_t* r = rec.data() + static_cast<size_t>(i) * (len + 1);
      std::memset(r, ' ', static_cast<size_t>(len + 1));
      for (int j = 0; j < 5; ++j) {
        x = x * 1103515245u + 12345u;
        r[1 + j] = static_cast<uint8_t>('A' + (x >> 16) % 26);
      }
      std::memset(r + 6, 'x', static_cast<size_t>(len - 8));  // long shared middle
      r[len - 1] = static_cast<uint8_t>('0' + (done + i) % 10);
    }
    ASSERT_TRUE(f->WriteAll(off, rec.data(), static_cast<size_t>(k) * (len + 1)).ok());
    off += static_cast<uint64_t>(k) * (len + 1);
    done += k;
  }
}

TEST_F(CdxArea, FullBuildsOfDifferentSizes) {
  struct Case {
    uint32_t n;
    int len;
  } cases[] = {{0, 20}, {1, 20}, {17, 20}, {40000, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string p = dir_.File("T" + std::to_string(c.n) + ".DBF");
    WriteBigTable(p, c.n, c.len, c.n + 1);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", p, "", false));
    ASSERT_TRUE(ORDCREATE("", "NAME", "NAME"));
    ASSERT_TRUE(ORDCREATE("", "DESC", "SUBSTR(NAME,2,4)", nullptr, true));
    auto f = Check();
    EXPECT_TRUE(f.empty()) << Findings(f);
    DBCLOSEAREA();
  }
}

TEST_F(CdxArea, TwoHundredThousandRecordsWithLongKeys) {
  const uint32_t n = 200000;
  std::string p = dir_.File("BIG.DBF");
  WriteBigTable(p, n, 240, 77);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", p, "", false));
  ASSERT_TRUE(ORDCREATE("", "NAME", "NAME"));
  std::vector<cdx::TagSummary> sums;
  cdx::RecordKeys rk = Area().RecordKeySource();
  auto f = cdx::VerifyBag(*Area().bags()[0].bag, &rk, {}, &sums);
  EXPECT_TRUE(f.empty()) << Findings(f);
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].keys, n);
  EXPECT_GE(sums[0].levels, 5);
  // Seek a record beyond 65535 by its full key.
  DBGOTO(Value::Number(150001));
  std::string key = FIELDGET(1).str();
  ASSERT_TRUE(DBSEEK(Value::Char(key)));
  EXPECT_EQ(FIELDGET(1).str(), key);
  DBGOBOTTOM();
  EXPECT_FALSE(DBEOF());
}

TEST_F(CdxArea, IndexPagesThatCannotBeSyncedEndTheProgram) {
  Make("SYNC", {{"K", "C", 10, 0}});
  for (int i = 0; i < 20; ++i) AddRow({Value::Char("key" + std::to_string(i))});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  DBCLOSEALL();
  GetSettings().hard_commit = true;
  platform::FaultEnv env(platform::Env::Default());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  DBGOTO(Value::Number(3));
  FIELDPUT(1, Value::Char("changed"));
  env.FailAlwaysFor(platform::FaultOp::kSync, ".cdx", platform::oserr::kWriteFault);
  // The key pages were written but may not be on the disk: the index can no
  // longer be trusted, like after a failed page write.
  try {
    DBCOMMIT();
    ADD_FAILURE() << "a failed sync of the index file went unreported";
  } catch (const cdx::testing::Terminated& t) {
    EXPECT_EQ(t.number, 1011u);
  }
  env.Clear();
}

// Opens args[0] exclusively and goes to the top of its first tag, with the
// program's own way of ending.
DBS_CHILD_MAIN(GoTopInDamagedTag) {
  platform::SetTerminateHook(nullptr);
  cdx::SetUnrecoverableHook(nullptr);
  if (!DBUSEAREA(true, "DBFCDX", args[0], "", false)) return 3;
  ORDSETFOCUS(OrderRef::Number(1));
  DBGOTOP();
  return 0;
}

TEST_F(CdxArea, CorruptPageEndsTheProgramWithExitCodeOne) {
  Make("KAPUTT", {{"K", "C", 10, 0}});
  for (int i = 0; i < 400; ++i) AddRow({Value::Char("key" + std::to_string(i))});
  ASSERT_TRUE(ORDCREATE("", "K", "K"));
  DBCLOSEALL();
  // Break the root branch's first entry so that it no longer matches its child.
  {
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Open(dir_.File("KAPUTT.cdx"), {}, &f).ok());
    uint8_t b[4];
    ASSERT_TRUE(f->ReadExact(1536, b, 4).ok());
    uint32_t root = cdx::Get32(b);
    uint8_t attr[2];
    ASSERT_TRUE(f->ReadExact(root, attr, 2).ok());
    ASSERT_EQ(attr[0], 1);  // a root branch
    ASSERT_TRUE(f->WriteAll(root + 12, "\x01", 1).ok());
  }
  // In a real process: the default hook writes the text and the program ends with 1.
  test::ChildResult r = test::RunInChild(GoTopInDamagedTag, {path_});
  EXPECT_TRUE(r.exited) << r.Describe();
  EXPECT_EQ(r.exit_code, 1);
  // The hook receives the numbered title and the index file that failed.
  cdx::UnrecoverableError seen;
  auto prev = cdx::SetUnrecoverableHook([&](const cdx::UnrecoverableError& e) { seen = e; });
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  ORDSETFOCUS(OrderRef::Number(1));
  EXPECT_THROW(DBGOTOP(), cdx::testing::Terminated);
  EXPECT_EQ(seen.title, "Unrecoverable error 9201: ");
  EXPECT_EQ(seen.number, 9201u);
  EXPECT_EQ(seen.file, Area().bags()[0].bag->path());
  EXPECT_TRUE(platform::EqualsIgnoreCase(platform::BaseName(seen.file), "KAPUTT.CDX")) << seen.file;
  cdx::SetUnrecoverableHook(prev);
  Area().bags()[0].bag->UnlockRead();  // the failed movement left its lock
}

}  // namespace
}  // namespace dbs

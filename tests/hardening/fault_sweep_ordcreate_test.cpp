// Faults at every file call of a tag creation: a new tag in a bag that
// already holds tags, the first tag of a new bag, and the first tag of a
// table's new structural bag (which also marks the table), exclusively as
// the tag builders open their tables and once shared. The records never
// change. Afterwards the bags either pass the structural check (with or
// without the new tag, with it whenever the creation reported success), or
// the creation did not report success and a rebuild from nothing gives bags
// that pass the check with every key. The table always opens.
#include <gtest/gtest.h>

#include "tests/hardening/fault_sweep.h"

namespace dbs::test::sweep {
namespace {

struct OrdCase {
  const char* name;
  bool shared;
  std::string bag;                // "" for the structural bag
  std::vector<TagSpec> existing;  // tags of the structural bag before
  TagSpec tag;                    // the tag created
};

class OrdCreateSweep : public SweepTest, public ::testing::WithParamInterface<OrdCase> {
 protected:
  std::string Table() const { return Path("KUNDEN.DBF"); }
  std::string BagFile() const { return GetParam().bag.empty() ? Path("KUNDEN.cdx") : Path(GetParam().bag + ".cdx"); }

  // Key counts of the structural bag and of the bag the tag goes into.
  std::map<std::string, int> Keys(std::string* problems) {
    std::map<std::string, int> out;
    for (const std::string& bag : {Path("KUNDEN.cdx"), BagFile()}) {
      if (!FileExists(bag)) continue;
      IndexCheck c = CheckIndex(Table(), bag);
      if (!c.ok()) *problems += bag + ": " + StateName(c.state) + "\n" + c.text;
      for (const auto& [tag, n] : KeyCounts(c.text)) out[tag] = n;
    }
    return out;
  }
};

TEST_P(OrdCreateSweep, CreateATag) {
  const OrdCase& oc = GetParam();
  ASSERT_TRUE(MakeTable(Table(), "DBFCDX", kFields, 40, CustomerValue));
  if (!oc.existing.empty()) {
    ASSERT_TRUE(CreateTags(Table(), "", oc.existing));
  }
  DirImage fixture = TakeImage(dir_.path());
  int errs = 0;
  const Rows rows = ReadRows(Table(), "DBFCDX", &errs);
  ASSERT_EQ(errs, 0);
  std::string problems;
  const std::map<std::string, int> old_keys = Keys(&problems);
  ASSERT_EQ(problems, "");
  std::map<std::string, int> new_keys;
  after_counting_ = [&] {
    std::string p;
    new_keys = Keys(&p);
    EXPECT_EQ(p, "");
    EXPECT_EQ(new_keys.count(oc.tag.name), 1u);
  };
  auto op = [&] {
    bool ok = DBUSEAREA(true, "DBFCDX", Table(), "", oc.shared);
    if (ok && (oc.tag.descending || !oc.tag.for_text.empty())) {
      OrderCondition c;
      c.descending = oc.tag.descending;
      c.for_text = oc.tag.for_text;
      ok = ORDCONDSET(c);
    }
    ok = ok && ORDCREATE(oc.bag.empty() ? "" : Path(oc.bag), oc.tag.name, oc.tag.key);
    DBCLOSEAREA();
    return ok;
  };
  bool dbtool_checked = false;
  Sweep(fixture, op, [&](const Case& c) {
    SCOPED_TRACE(c.Name());
    int e = 0;
    EXPECT_EQ(ReadRows(Table(), "DBFCDX", &e), rows);
    EXPECT_EQ(e, 0);
    std::string p;
    std::map<std::string, int> keys = Keys(&p);
    if (p.empty()) {
      // The new tag is there with all its keys, or not at all.
      EXPECT_TRUE(keys == new_keys || keys == old_keys) << ::testing::PrintToString(keys);
      if (c.run.ending == Ending::kDone) {
        EXPECT_EQ(keys, new_keys) << "success reported, but the tag is missing";
      }
      tally_.Note(keys == new_keys ? "bags ok with the new tag" : "bags ok without the new tag");
    } else {
      EXPECT_NE(EndingName(c.run.ending), EndingName(Ending::kDone)) << "success reported for a damaged bag:\n" << p;
      tally_.Note("bag damaged, rebuilt");
      if (std::getenv("DBS_SWEEP_VERBOSE")) std::printf("%s", p.c_str());
      if (!dbtool_checked && oc.bag.empty()) {
        // The maintenance tool sees the damage too.
        std::string out;
        EXPECT_EQ(DbtoolVerify(Table(), &out), 1) << out;
        dbtool_checked = true;
      }
      // The rebuild the index build of the program makes: the bag deleted,
      // every tag created anew.
      std::vector<TagSpec> tags = oc.bag.empty() ? oc.existing : std::vector<TagSpec>{};
      tags.push_back(oc.tag);
      ASSERT_TRUE(RebuildBag(Table(), BagFile(), oc.bag.empty() ? "" : Path(oc.bag), tags));
      std::string again;
      EXPECT_EQ(Keys(&again), new_keys);
      EXPECT_EQ(again, "");
    }
    // The table opens with its structural bag, as the program opens it.
    ResetEngineState();
    errors_.Clear();
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Table(), "", true)) << "the table no longer opens";
    EXPECT_EQ(errors_.count(), 0u);
    DBCLOSEAREA();
  });
  Report(std::string("ORDCREATE: ") + oc.name);
}

const OrdCase kCases[] = {
    {"a new tag in the structural bag, exclusive", false, "", kTags, {"ORTNAME", "ORT+NAME", "", false}},
    {"a tag with FOR and descending in the structural bag, shared", true, "", kTags,
     {"DATAKTIV", "DTOS(DATUM)", "AKTIV", true}},
    {"the first tag of a new bag beside the structural one, exclusive", false, "EXTRA", kTags,
     {"ORTNAME", "ORT+NAME", "", false}},
    {"the first tag of a new structural bag, exclusive", false, "", {}, {"NAME", "UPPER(NAME)", "", false}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OrdCreateSweep, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace dbs::test::sweep

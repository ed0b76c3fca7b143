// Fixture for tests of the shared-file access layer: the real error handler,
// the scripted toolkit, a virtual clock (FaultEnv: waits advance it at
// once), DBF/FPT/CDX as default driver, tables in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/net_open.h"
#include "access/net_pack.h"
#include "access/net_records.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/errors/error_fixture.h"

namespace dbs::test {

class AccessTest : public ErrorSysTest {
 protected:
  void SetUp() override {
    ErrorSysTest::SetUp();
    RDDSETDEFAULT("DBFCDX");
    tk_.OnBox([this](const ui::BoxRecord& b) { timeline_.push_back(Event(b)); });
  }

  // A table NAME.DBF with fields NR (N 5) and NAME (C 10) and `n` records
  // NR = 1..n, NAME = "n<nr>"; the records in `deleted` are marked deleted.
  std::string MakeTable(const std::string& name, int n, std::vector<int> deleted = {}) {
    std::string path = data_.File(name + ".DBF");
    EXPECT_TRUE(DBCREATE(path, std::vector<FieldSpec>{{"NR", "N", 5, 0}, {"NAME", "C", 10, 0}}, "DBFCDX"));
    int saved = SELECT();
    DBSELECTAREA(200);
    EXPECT_TRUE(DBUSEAREA(false, "DBFCDX", path, "", false));
    for (int i = 1; i <= n; ++i) {
      EXPECT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Integer(i));
      FIELDPUT(2, Value::Char("n" + std::to_string(i)));
    }
    for (int d : deleted) {
      DBGOTO(Value::Integer(d));
      DBDELETE();
    }
    DBCLOSEAREA();
    DBSELECTAREA(saved);
    return path;
  }

  // One entry per box: "ask" for a question, "wait<n>" for a waiting box
  // counting n remaining tries, "msg" otherwise; with the number of file
  // opens (or locks) so far and the virtual time in seconds since the test began.
  std::string Event(const ui::BoxRecord& b) {
    std::string kind = b.kind == ui::BoxKind::kYesNo ? "ask"
                       : b.kind == ui::BoxKind::kMeter ? "wait" + b.text.substr(net_remaining_.size(), 1)
                                                       : "msg";
    return kind + "@" + std::to_string(env_.Count(counted_)) + "/" + std::to_string((env_.NowMillis() - t0_) / 1000);
  }

  void CountOps(platform::FaultOp op) {
    counted_ = op;
    env_.ResetCounts();
    t0_ = env_.NowMillis();
    timeline_.clear();
  }

  std::vector<std::string> timeline_;
  platform::FaultOp counted_ = platform::FaultOp::kOpen;
  uint64_t t0_ = 0;
  const std::string net_remaining_ = "verbleibende Versuche : ";
};

}  // namespace dbs::test

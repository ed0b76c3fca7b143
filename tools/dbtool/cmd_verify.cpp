// verify: the structural check of a table's structural CDX file, every tag
// compared with the keys of the table's records. Read-only.
#include <iostream>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {
namespace {

std::string verify_table;

void RunVerify() {
  // The table opens without its bag, so that a bag that does not load is a
  // finding of its own rather than a table that cannot be opened.
  dbs::GetSettings().auto_open = false;
  dbs::WorkArea* wa = OpenTable(verify_table, OpenMode::kReadOnly);
  auto* area = dynamic_cast<dbs::CdxArea*>(wa);
  if (!area) Fail("verify needs the DBFCDX driver");
  dbs::platform::Env* env = dbs::platform::Env::Default();
  std::string bag_file = dbs::platform::StripExtension(area->file_name()) + ".cdx";
  if (!env->Exists(env->Resolve(bag_file))) Fail(verify_table + " has no structural index file");
  std::string last;
  TakeEngineErrors(&last);
  if (!wa->OrderListAdd(bag_file) || area->bags().empty()) {
    TakeEngineErrors(&last);
    std::cout << "bag " << dbs::platform::Cp1252ToUtf8(dbs::platform::BaseName(bag_file))
              << ": cannot be loaded (" << last << ")\n";
    std::cout << "result: damaged\n";
    Fail("the index of " + verify_table + " is damaged");
  }
  dbs::cdx::Bag& bag = *area->bags()[0].bag;
  dbs::cdx::RecordKeys records = area->RecordKeySource();
  std::vector<dbs::cdx::TagSummary> sums;
  // Under the shared index lock: no other program writes meanwhile.
  bag.LockRead();
  std::vector<dbs::cdx::Finding> findings = dbs::cdx::VerifyBag(bag, &records, {}, &sums);
  bag.UnlockRead();
  int damage = 0, notes = 0;
  for (const auto& f : findings) {
    std::cout << dbs::platform::Cp1252ToUtf8(dbs::cdx::FormatFinding(f)) << "\n";
    (f.note ? notes : damage) += 1;
  }
  for (const auto& s : sums)
    std::cout << "tag " << dbs::platform::Cp1252ToUtf8(s.name) << ": " << s.keys << " keys, " << s.levels
              << " levels, " << s.pages << " pages\n";
  std::cout << "records: " << records.record_count << ", tags: " << sums.size() << "\n";
  if (damage == 0) {
    std::cout << "result: OK" << (notes ? " (" + std::to_string(notes) + " notes)" : std::string()) << "\n";
    return;
  }
  std::cout << "result: " << damage << (damage == 1 ? " problem" : " problems")
            << (notes ? ", " + std::to_string(notes) + " notes" : std::string()) << "\n";
  std::cout.flush();
  Fail("the index of " + verify_table + " is damaged");
}

Registrar verify_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "verify", "Check the structural CDX file of a table: tree structure and every key against its record");
  c->add_option("TABLE", verify_table, "The DBF file")->required();
  c->callback(RunVerify);
});

}  // namespace
}  // namespace dbtool

/*
 * Writes a demo data directory: one table per catalogue structure, and on request old-layout
 * copies under KONVERT (DBFNTX) and two backup copies of group 10 under BACKUP. Generate turns
 * each into a job, and WriteTable creates the table, fills it from a generator stream through
 * AppendRecords, and gives it a structural CDX as CdxStateOf chooses. A stale CDX is made by
 * building the tags partway through the records and then appending the rest and replacing some
 * earlier records, so the index no longer matches the table.
 */
#include "tools/demo/demo_data.h"

#include <chrono>
#include <cstring>

#include "app/program_settings.h"
#include "app/structures.h"
#include "app/tags.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tools/demo/table_writer.h"
#include "tools/demo/tables.h"
#include "tools/demo/world.h"

namespace dbs::demo {

// An unknown name returns false and leaves *mode as it was.
bool ParseCdxMode(std::string_view text, CdxMode* mode) {
  for (CdxMode m : {CdxMode::kMixed, CdxMode::kNone, CdxMode::kStale, CdxMode::kFresh}) {
    if (text == CdxModeName(m)) {
      *mode = m;
      return true;
    }
  }
  return false;
}

std::string_view CdxModeName(CdxMode mode) {
  switch (mode) {
    case CdxMode::kMixed: return "mixed";
    case CdxMode::kNone: return "none";
    case CdxMode::kStale: return "stale";
    case CdxMode::kFresh: return "fresh";
  }
  // Reached only for a value outside the four modes.
  return "mixed";
}

CdxState CdxStateOf(CdxMode mode, const std::string& group) {
  // Without a catalogue tag group the table gets no CDX, whatever the mode.
  if (!app::TagGroupOfGroup(group)) return CdxState::kNone;  // groups 14 to 16 have no tags
  switch (mode) {
    case CdxMode::kNone: return CdxState::kNone;
    case CdxMode::kStale: return CdxState::kStale;
    case CdxMode::kFresh: return CdxState::kFresh;
    case CdxMode::kMixed:
      // TERMIN, FILTER and STATFILT are not asked for by the completeness
      // check: they go without; SYSHILFE and ETIKETT are up to date.
      if (group == "5" || group == "9" || group == "11") return CdxState::kNone;
      if (group == "6" || group == "12") return CdxState::kFresh;
      return CdxState::kStale;
  }
  return CdxState::kNone;
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool EnsureDirectory(const std::string& path, std::string* error) {
  platform::Env* env = platform::Env::Default();
  if (env->Exists(path)) return true;
  if (env->MakeDirectory(path).ok()) return true;
  *error = "cannot create the directory " + path;
  return false;
}

// The path is resolved through Env first, and that resolved name is what is tested and deleted.
void DeleteIfPresent(const std::string& path) {
  platform::Env* env = platform::Env::Default();
  std::string real = env->Resolve(path);
  if (env->Exists(real)) env->Delete(real);
}

// The tags of the group's catalogue entry, created into the table's
// structural CDX as the application's tag builder creates them (exclusive
// open, the program's date format for DTOC keys).
bool BuildTags(const std::string& path, const std::string& group, std::string* error) {
  const app::TagGroup* tg = app::TagGroupOfGroup(group);
  if (!tg) return true;
  // The whole settings are saved and put back after the tags are built, on success and on failure
  // alike.
  Settings saved = GetSettings();
  app::SetProgramSettings(GetSettings());
  bool ok = DBUSEAREA(true, "DBFCDX", path, "", false);
  for (size_t i = 0; ok && i < tg->tags.size(); ++i) {
    const app::TagDef& t = tg->tags[i];
    // The descending condition is set just before the tag it belongs to is created.
    if (t.descending) {
      OrderCondition cond;
      cond.descending = true;
      ORDCONDSET(cond);
    }
    ok = ORDCREATE("", t.name, t.key_text, CompileKeyEvaluator(t.EvaluatorText()), t.unique);
    if (!ok) *error = path + ": cannot create tag " + t.name;
  }
  // This message is used only when no tag creation has already set one, which means the open
  // itself failed.
  if (!ok && error->empty()) *error = path + ": cannot open the table to build its tags";
  // The area is closed whether or not the tags could be created.
  if (USED()) DBCLOSEAREA();
  GetSettings() = saved;
  return ok;
}

struct TableJob {
  std::string group;
  std::string path;
  std::vector<FieldSpec> structure;
  std::string driver;
  std::string stream;
  uint32_t count = 0;
  CdxState cdx = CdxState::kNone;
  bool old_layout = false;
  bool overflow = false;
};

// Appends records from..to (inclusive) made by `gen` to `w`.
bool AppendRecords(TableWriter& w, TableGen& gen, uint32_t from, uint32_t to, const TableJob& job,
                   TableInfo* info) {
  // An of_field of -1 means no record gets the overflow value.
  int of_field = -1;
  int64_t of_value = 0;
  if (job.overflow) {
    const OldLayoutSpec& spec = OldLayoutSpecOf(job.group);
    of_field = w.layout().Find(spec.overflow_field);
    for (const FieldSpec& f : app::StructureOfGroup(job.group)->fields)
      if (f.name == spec.overflow_field) of_value = OverflowValue(f);
    const FieldDef& old = w.layout().fields()[static_cast<size_t>(of_field)];
    // The overflow record is derived from the job's total count, so it is the same record
    // whichever of the two append passes reaches it.
    info->overflow_record = OverflowRecord(job.count);
    info->overflow_field = old.name;
  }
  for (uint32_t r = from; r <= to; ++r) {
    Row& row = w.NewRow();
    gen.Fill(r, row);
    // The value comes from the current structure's field but is written with the old layout
    // field's decimals.
    if (of_field >= 0 && r == info->overflow_record) {
      const FieldDef& old = w.layout().fields()[static_cast<size_t>(of_field)];
      row.Num(of_field, of_value, old.dec);
    }
    // Records the generator marked with '*' in the first byte are counted as deleted.
    if (row.bytes()[0] == '*') ++info->deleted;
    if (!w.Append()) return false;
  }
  return true;
}

bool WriteTable(const World& world, const Options& o, const TableJob& job, TableInfo* info, std::string* error) {
  Clock::time_point t0 = Clock::now();
  info->group = job.group;
  info->path = job.path;
  info->records = job.count;
  info->cdx = job.cdx;
  info->old_layout = job.old_layout;
  DeleteIfPresent(platform::StripExtension(job.path) + ".cdx");
  std::unique_ptr<TableGen> gen = MakeTableGen(job.group, world, o.seed, job.stream);
  TableWriter w;
  auto fail = [&]() {
    *error = w.error().empty() ? job.path + ": cannot write the table" : w.error();
    w.Close();
    return false;
  };
  if (!w.Create(job.path, job.structure, job.driver)) return fail();
  gen->Bind(w.layout());
  // A stale index was built before the last quarter of the records came,
  // and some of the earlier records changed after it.
  uint32_t built_at = job.count;
  // With 100 records the tags are built after 75 and records 76 to 100 come afterwards; with 3
  // records they are built after 2; a table of 1 record is indexed in full.
  if (job.cdx == CdxState::kStale && job.count >= 2) built_at = job.count - std::max<uint32_t>(1, job.count / 4);
  if (!AppendRecords(w, *gen, 1, built_at, job, info)) return fail();
  // Tags are built on the closed table, and the writer reopens it to append the rest.
  if (job.cdx != CdxState::kNone) {
    if (!w.Close()) return fail();
    // BuildTags has set its own message, and the writer is already closed, so fail is not called.
    if (!BuildTags(job.path, job.group, error)) return false;
    if (!w.Reopen(job.path, job.driver)) return fail();
  }
  if (!AppendRecords(w, *gen, built_at + 1, job.count, job, info)) return fail();
  if (job.cdx == CdxState::kStale && built_at > 0) {
    std::unique_ptr<TableGen> revised = MakeTableGen(job.group, world, o.seed, "revised");
    revised->Bind(w.layout());
    // Replaced rows leave their memo fields alone; memo writing is turned back on afterwards.
    w.set_write_memos(false);
    for (uint32_t r = 1; r <= built_at; ++r) {
      Row& row = w.NewRow();
      revised->Fill(r, row);  // every record, so the revised stream stays the same
      // Only record 1 and records 5, 22, 39 and so on (r % 17 == 5) are replaced.
      if (r != 1 && r % 17 != 5) continue;
      if (!w.Replace(r, row)) return fail();
    }
    w.set_write_memos(true);
  }
  info->memos = w.memos_written();
  if (!w.Close()) return fail();
  info->seconds = Since(t0);
  return true;
}

}  // namespace

bool Generate(const std::string& dir, const Options& o, Report* report, std::string* error) {
  Clock::time_point t0 = Clock::now();
  *report = Report{};
  error->clear();
  if (!EnsureDirectory(dir, error)) return false;
  World world(o.seed, o.records);
  std::vector<TableJob> jobs;
  for (const app::TableStructure& s : app::TableStructures()) {
    TableJob j;
    j.group = s.group;
    j.path = dir + "/" + s.file;
    j.structure = s.fields;
    j.driver = "DBFCDX";
    j.stream = "main";
    // A separate record count, when given, applies only to group 3.
    j.count = s.group == "3" && o.faktura ? *o.faktura : o.records;
    j.cdx = CdxStateOf(o.cdx, s.group);
    jobs.push_back(j);
  }
  if (o.konvert) {
    if (!EnsureDirectory(dir + "/KONVERT", error)) return false;
    for (const app::TableStructure& s : app::TableStructures()) {
      TableJob j;
      j.group = s.group;
      j.path = dir + "/KONVERT/" + s.file;
      // Old-layout jobs keep the default CdxState::kNone and get no tags.
      j.structure = OldLayoutOf(s.group);
      j.driver = "DBFNTX";
      j.stream = "main";
      j.count = s.group == "3" && o.faktura ? *o.faktura : o.records;
      j.old_layout = true;
      j.overflow = o.with_overflow;
      jobs.push_back(j);
    }
  }
  if (o.backup) {
    if (!EnsureDirectory(dir + "/BACKUP", error)) return false;
    // The backup of the school authorities: the copy a former structure run
    // left (S_ZEKTR) and the one the next run renames into its place.
    for (const char* name : {"S_ZEKTR", "K_ZEKTR"}) {
      TableJob j;
      j.group = "10";
      j.path = dir + "/BACKUP/" + name + ".DBF";
      j.structure = app::StructureOfGroup("10")->fields;
      j.driver = "DBFCDX";
      // Each backup copy is generated from its own stream name.
      j.stream = std::string("backup ") + name;
      j.count = o.records;
      jobs.push_back(j);
    }
  }
  // Jobs are written in order; the first failure stops the run and leaves the later tables
  // unwritten.
  for (const TableJob& j : jobs) {
    TableInfo info;
    if (!WriteTable(world, o, j, &info, error)) return false;
    report->records += info.records;
    report->tables.push_back(info);
  }
  report->seconds = Since(t0);
  return true;
}

}  // namespace dbs::demo

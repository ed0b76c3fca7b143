// The structural index of one table: checked against the mended table in a
// copy of the process, rebuilt under a temporary name when it fails, put in
// place by renames.
#include <cstdlib>
#include <memory>
#include <sstream>

#include "app/open_guard.h"
#include "app/repair_parts.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "platform/isolated.h"
#include "platform/paths.h"

namespace dbs::app::repair {

namespace {

platform::Env* E() { return platform::Env::Default(); }

constexpr char kSep = '\x1F';
constexpr int kShownProblems = 3;

// Engine errors while a repair opens and builds: recorded, answered with
// the default where the error allows one; any other goes on to the
// program's handler, which ends the program as it would anywhere else.
class Collector final : public ErrorHandler {
 public:
  Collector() : previous_(SetErrorHandler(this)) {}
  ~Collector() override { SetErrorHandler(previous_); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ErrorAnswer Handle(const ErrorRecord& e) override {
    last = FormatErrorMessage(e);
    if (e.can_default) return ErrorAnswer::Default();
    return previous_ ? previous_->Handle(e) : ErrorAnswer::Default();
  }
  std::string last;

 private:
  ErrorHandler* previous_;
};

const TagDef* CatalogueTag(const TagGroup* group, const std::string& name) {
  if (!group) return nullptr;
  for (const TagDef& t : group->tags)
    if (platform::EqualsIgnoreCase(t.name, name)) return &t;
  return nullptr;
}

struct IndexCheck {
  enum class State { kSound, kDamaged, kNotLoaded, kNoTable, kCheckFailed };
  State state = State::kCheckFailed;
  std::string why;
  std::vector<TagPlan> tags;  // the bag's own definitions, when it loaded
};

// The settings keys are computed with (DTOC, CTOD, comparisons), handed to
// the copy: a copy started anew (Windows) begins with the defaults, and keys
// checked in another date format than they were built in all differ.
std::vector<std::string> KeySettings() {
  const Settings& s = GetSettings();
  return {s.date_format, std::to_string(s.epoch), s.century ? "1" : "0", s.exact ? "1" : "0"};
}

void ApplyKeySettings(const std::string* v) {
  Settings& s = GetSettings();
  s.date_format = v[0];
  s.epoch = std::atoi(v[1].c_str());
  s.century = v[2] == "1";
  s.exact = v[3] == "1";
}

// In the copy: opens the table args[0] and the bag args[1] with the key
// settings that follow, writes the bag's tags and the structural check's
// findings to `out`. 0 sound, 1 damaged, 2 the bag does not load, 3 the
// table does not open.
int CheckInCopy(const std::vector<std::string>& args, std::string* out) {
  if (args.size() != 2 + KeySettings().size()) return 3;
  const std::string& dbf = args[0];
  const std::string& cdx = args[1];
  ApplyKeySettings(&args[2]);
  const TagGroup* group = CatalogueGroup(dbf);
  cdx::SetUnrecoverableHook([out](const cdx::UnrecoverableError& e) { *out += "W " + e.title + e.text + "\n"; });
  GetSettings().auto_open = false;
  Collector errors;
  if (!DBUSEAREA(true, "DBFCDX", dbf, "", false, true)) {
    *out += "W the table cannot be opened: " + errors.last + "\n";
    return 3;
  }
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  if (!area) return 3;
  if (!area->OrderListAdd(cdx) || area->bags().empty()) {
    *out += "W it cannot be loaded: " + errors.last + "\n";
    return 2;
  }
  cdx::Bag& bag = *area->bags()[0].bag;
  for (auto& t : bag.tags()) {
    TagPlan p;
    p.name = t->name;
    p.key_text = t->key_text;
    p.for_text = t->for_text;
    p.unique = t->unique;
    p.descending = !t->ascending;
    // A catalogue tag whose keys are built with another expression than the
    // text it stores (TERMIN1) is checked, and rebuilt, with that expression.
    const TagDef* def = CatalogueTag(group, t->name);
    if (def && !def->key_eval.empty() && NormalizeKeyText(def->key_text) == t->key_text) {
      p.key_eval = def->key_eval;
      t->key_eval = CompileKeyEvaluator(def->key_eval);
      t->key_field = 0;
    }
    *out += "T " + p.name + kSep + p.key_text + kSep + p.key_eval + kSep + p.for_text + kSep +
            (p.unique ? "1" : "0") + kSep + (p.descending ? "1" : "0") + "\n";
  }
  cdx::RecordKeys records = area->RecordKeySource();
  int damage = 0;
  for (const cdx::Finding& f : cdx::VerifyBag(bag, &records)) {
    if (f.note) continue;
    if (++damage <= kShownProblems) *out += "W " + cdx::FormatFinding(f) + "\n";
  }
  if (damage > kShownProblems) *out += "W and " + std::to_string(damage - kShownProblems) + " more problems\n";
  return damage ? 1 : 0;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

constexpr const char* kCheckWork = "repair-index-check";
[[maybe_unused]] const bool kCheckRegistered = platform::RegisterIsolatedWork(kCheckWork, &CheckInCopy);

IndexCheck CheckIndex(const std::string& dbf, const std::string& cdx) {
  std::vector<std::string> args = {dbf, cdx};
  for (std::string& v : KeySettings()) args.push_back(std::move(v));
  platform::IsolatedRun run = platform::RunIsolated(kCheckWork, args);
  IndexCheck c;
  std::istringstream lines(run.out);
  std::string line, why;
  while (std::getline(lines, line)) {
    if (line.rfind("W ", 0) == 0) {
      why += (why.empty() ? "" : "; ") + line.substr(2);
    } else if (line.rfind("T ", 0) == 0) {
      std::vector<std::string> f = Split(line.substr(2), kSep);
      if (f.size() == 6) c.tags.push_back({f[0], f[1], f[2], f[3], f[4] == "1", f[5] == "1"});
    }
  }
  c.why = why;
  if (!run.completed) {
    c.state = IndexCheck::State::kCheckFailed;
  } else if (run.terminated) {
    c.state = IndexCheck::State::kNotLoaded;  // ended on a violated index invariant
    c.tags.clear();
  } else {
    switch (run.code) {
      case 0: c.state = IndexCheck::State::kSound; break;
      case 1: c.state = IndexCheck::State::kDamaged; break;
      case 2: c.state = IndexCheck::State::kNotLoaded; break;
      default: c.state = IndexCheck::State::kNoTable; break;
    }
  }
  return c;
}

std::vector<TagPlan> CataloguePlan(const TagGroup& g) {
  std::vector<TagPlan> plan;
  for (const TagDef& t : g.tags) plan.push_back({t.name, t.key_text, t.key_eval, "", t.unique, t.descending});
  return plan;
}

std::string Dir(const std::string& path) {
  std::string d = platform::DirName(path);
  return d.empty() ? "." : d;
}

// Builds the tags into a new bag beside the table and puts it in place of
// `target`: the old index is renamed aside ("T.CDX~o..."), the new one
// ("T.CDX~r...") takes its name, the old one goes. The table stays open
// exclusively throughout, so nobody works with it between build and rename.
bool Rebuild(const std::string& dbf, const std::string& target, const std::vector<TagPlan>& tags, std::string* why) {
  WithoutStructuralIndex no_index;
  Collector errors;
  if (!DBUSEAREA(true, "DBFCDX", dbf, "", false, false)) {
    *why = "the table cannot be opened exclusively: " + errors.last;
    return false;
  }
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  std::string temp;
  std::unique_ptr<platform::File> f;
  if (platform::Status s = E()->CreateTemp(Dir(target), platform::BaseName(target) + "~r", &temp, &f); !s.ok()) {
    DBCLOSEAREA();
    *why = "no temporary file for the new index: " + s.detail;
    return false;
  }
  f.reset();
  bool ok = area != nullptr;
  for (const TagPlan& t : tags) {
    if (!ok) break;
    if (t.descending || !t.for_text.empty()) {
      OrderCondition cond;
      cond.descending = t.descending;
      cond.for_text = t.for_text;
      ORDCONDSET(cond);
    }
    KeyEvaluator eval = t.key_eval.empty() ? KeyEvaluator() : CompileKeyEvaluator(t.key_eval);
    if (!ORDCREATE(temp, t.name, t.key_text, eval, t.unique)) {
      *why = "tag " + t.name + " cannot be built: " + errors.last;
      ok = false;
    }
  }
  ORDLISTCLEAR();
  const std::string aside = platform::JoinPath(Dir(target), platform::BaseName(target) + "~o" +
                                                                temp.substr(temp.size() - 6));
  bool moved_aside = false;
  if (ok && E()->Exists(target)) {
    platform::Status s = E()->Rename(target, aside);
    ok = s.ok();
    moved_aside = ok;
    if (!ok) *why = "the old index cannot be renamed: " + s.detail;
  }
  if (ok) {
    platform::Status s = E()->Rename(temp, target);
    ok = s.ok();
    if (!ok) {
      *why = "the new index cannot be renamed into place: " + s.detail;
      if (moved_aside) (void)E()->Rename(aside, target);
    }
  }
  if (ok) {
    (void)E()->Delete(aside);  // a leftover goes at the next repair
    area->set_has_structural_index(true);
  } else {
    (void)E()->Delete(temp);
  }
  DBCLOSEAREA();
  return ok;
}

}  // namespace

const TagGroup* CatalogueGroup(const std::string& dbf_path) { return TagGroupOfTable(platform::BaseName(dbf_path)); }

void RepairIndex(const std::string& dbf_path, Findings& out) {
  const TagGroup* group = CatalogueGroup(dbf_path);
  const std::string dir = Dir(dbf_path);
  std::string cdx = E()->Resolve(platform::StripExtension(dbf_path) + ".cdx");
  std::vector<TagPlan> plan;
  RepairFinding f;
  f.file = platform::BaseName(cdx);
  f.kind = "index";
  if (!E()->Exists(cdx)) {
    if (!group || group->tags.empty()) return;
    cdx = platform::JoinPath(dir, group->cdx_file);
    f.file = group->cdx_file;
    f.what = "the index file is missing";
    f.action = "built from the catalogue's tag definitions";
    plan = CataloguePlan(*group);
  } else {
    out.Progress(f.file + ": checking the index");
    IndexCheck c = CheckIndex(dbf_path, cdx);
    switch (c.state) {
      case IndexCheck::State::kSound: return;
      case IndexCheck::State::kNoTable:
      case IndexCheck::State::kCheckFailed:
        f.what = "the index cannot be checked" + (c.why.empty() ? std::string() : ": " + c.why);
        out.Add(f);
        return;
      case IndexCheck::State::kDamaged:
        f.what = "the index fails the structural check: " + c.why;
        f.action = "rebuilt from its own tag definitions";
        plan = c.tags;
        break;
      case IndexCheck::State::kNotLoaded:
        f.what = "the index is damaged: " + c.why;
        if (group && !group->tags.empty()) {
          f.action = "rebuilt from the catalogue's tag definitions";
          plan = CataloguePlan(*group);
        }
        break;
    }
  }
  if (plan.empty()) {
    f.what += " (its tag definitions cannot be read and the catalogue has none)";
    f.action.clear();
  }
  if (plan.empty() || out.dry_run()) {
    out.Add(f);
    return;
  }
  out.Progress(f.file + ": building the index anew");
  std::string why;
  if (!Rebuild(dbf_path, cdx, plan, &why)) {
    f.what += "; the rebuild failed (" + why + "), the old index is unchanged";
    f.action.clear();
    out.Add(f);
    return;
  }
  IndexCheck after = CheckIndex(dbf_path, cdx);
  if (after.state != IndexCheck::State::kSound) {
    f.what += "; the rebuilt index still fails the check: " + after.why;
    f.action.clear();
    out.Add(f);
    return;
  }
  f.done = true;
  out.Add(f);
}

void RecoverIndexRebuild(const std::string& dbf_path, Findings& out) {
  const std::string dir = Dir(dbf_path);
  const std::string cdx_base = platform::StripExtension(platform::BaseName(dbf_path)) + ".cdx~";
  std::vector<std::string> names;
  if (!E()->ListDirectory(dir, &names).ok()) return;
  // Old indexes put aside first: whether they go back depends on the index
  // being in place, which the removal of a new one does not change.
  for (char which : {'o', 'r'}) {
    for (const std::string& n : names) {
      if (n.size() != cdx_base.size() + 7 || !platform::EqualsIgnoreCase(n.substr(0, cdx_base.size()), cdx_base) ||
          (n[cdx_base.size()] != which))
        continue;
      const std::string path = platform::JoinPath(dir, n);
      const std::string index = platform::JoinPath(dir, n.substr(0, cdx_base.size() - 1));
      RepairFinding f{n, "interrupted-work", 0, "", "", false};
      if (which == 'r') {
        f.what = "an interrupted index rebuild of a repair left an unfinished index";
        f.action = "removed";
        f.done = !out.dry_run() && E()->Delete(path).ok();
      } else if (E()->Exists(index)) {
        f.what = "an interrupted index rebuild of a repair left the old index beside the new one";
        f.action = "old index removed";
        f.done = !out.dry_run() && E()->Delete(path).ok();
      } else {
        f.what = "an interrupted index rebuild of a repair left the old index under another name";
        f.action = "old index put back in place";
        f.done = !out.dry_run() && E()->Rename(path, index).ok();
      }
      out.Add(f);
    }
  }
}

}  // namespace dbs::app::repair

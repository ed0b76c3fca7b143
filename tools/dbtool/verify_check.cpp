#include "tools/dbtool/verify_check.h"

#include <list>

#include "app/tags.h"
#include "engine/cdx/cdx_area.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The catalogue's definition of `tag` when the catalogue builds its keys with
// an evaluator other than its key text, and the tag is the one the
// catalogue's builder made (the same stored text); nullptr otherwise.
const dbs::app::TagDef* OwnEvaluator(const dbs::app::TagGroup* group, const dbs::cdx::Tag& tag) {
  if (group == nullptr) return nullptr;
  for (const dbs::app::TagDef& d : group->tags) {
    if (!dbs::platform::EqualsIgnoreCase(d.name, tag.name)) continue;
    if (d.key_eval.empty() || TrimRight(d.key_eval) == TrimRight(d.key_text)) return nullptr;
    if (TrimRight(d.key_text) != TrimRight(tag.key_text)) return nullptr;
    return &d;
  }
  return nullptr;
}

// A tag checked against the catalogue's evaluator, and what it computes its
// keys with by its stored text: those keys are accepted too, and the tag
// gets them back once the check is done.
struct Override {
  dbs::cdx::Tag* tag = nullptr;
  dbs::cdx::Tag as_stored;
};

// The table opens without its bag, so that a bag that does not load is a
// finding of its own rather than a table that cannot be opened.
class NoAutoOpen {
 public:
  NoAutoOpen() : saved_(dbs::GetSettings().auto_open) { dbs::GetSettings().auto_open = false; }
  ~NoAutoOpen() { dbs::GetSettings().auto_open = saved_; }
  NoAutoOpen(const NoAutoOpen&) = delete;
  NoAutoOpen& operator=(const NoAutoOpen&) = delete;

 private:
  bool saved_;
};

}  // namespace

TableCheck CheckTable(const std::string& path, const CheckOptions& options) {
  TableCheck c;
  NoAutoOpen no_auto_open;
  dbs::WorkArea* wa = OpenTable(path, OpenMode::kReadOnly);
  auto* area = dynamic_cast<dbs::CdxArea*>(wa);
  if (!area) Fail("verify needs the DBFCDX driver");
  c.table = dbs::platform::BaseName(area->file_name());
  wa->RecordCount(&c.records);
  const dbs::app::TagGroup* group = dbs::app::TagGroupOfTable(c.table);

  dbs::platform::Env* env = dbs::platform::Env::Default();
  std::string bag_file = dbs::platform::StripExtension(area->file_name()) + ".cdx";
  std::string on_disk = env->Resolve(bag_file);
  c.bag_file = dbs::platform::BaseName(on_disk);
  if (!env->Exists(on_disk)) {
    // Whether the catalogue's tables have all their files is the completeness
    // check's question; here only a header that promises the file matters.
    c.result = area->has_structural_index() ? TableCheck::Result::kIndexMissing : TableCheck::Result::kNoIndex;
    dbs::DBCLOSEAREA();
    return c;
  }
  std::string last;
  TakeEngineErrors(&last);
  if (!wa->OrderListAdd(bag_file) || area->bags().empty()) {
    TakeEngineErrors(&last);
    c.result = TableCheck::Result::kBagUnloadable;
    c.load_error = last;
    dbs::DBCLOSEAREA();
    return c;
  }
  dbs::cdx::Bag& bag = *area->bags()[0].bag;

  std::list<Override> overrides;
  for (auto& t : bag.tags()) {
    const dbs::app::TagDef* def = OwnEvaluator(group, *t);
    if (def == nullptr) continue;
    dbs::KeyEvaluator eval = dbs::CompileKeyEvaluator(def->key_eval);
    if (!eval) continue;
    Override& o = overrides.emplace_back();
    o.tag = t.get();
    o.as_stored.name = t->name;
    o.as_stored.key_eval = t->key_eval;
    o.as_stored.for_eval = t->for_eval;
    o.as_stored.key_field = t->key_field;
    o.as_stored.key_type = t->key_type;
    o.as_stored.key_length = t->key_length;
    t->key_eval = std::move(eval);
    t->key_field = 0;
    c.findings.push_back({t->name, 0,
                          "keys checked with the catalogue's key evaluator " + TrimRight(def->key_eval) +
                              "; the stored key text is " + t->key_text,
                          true});
  }

  dbs::cdx::RecordKeys records = area->RecordKeySource();
  records.other_key_of = [&overrides, key_of = records.key_of](const dbs::cdx::Tag& tag, uint32_t recno,
                                                                std::string* key) {
    for (const Override& o : overrides)
      if (o.tag == &tag) return key_of(o.as_stored, recno, key);
    return false;
  };
  dbs::cdx::VerifyOptions vo;
  if (options.progress && c.records >= options.progress_from)
    vo.progress = [&options, &c](double done) { options.progress(c.table, done); };
  // Under the shared index lock: no other program writes meanwhile.
  bag.LockRead();
  std::vector<dbs::cdx::Finding> found = dbs::cdx::VerifyBag(bag, &records, vo, &c.tags);
  bag.UnlockRead();
  for (Override& o : overrides) {
    o.tag->key_eval = o.as_stored.key_eval;
    o.tag->key_field = o.as_stored.key_field;
  }
  c.findings.insert(c.findings.end(), found.begin(), found.end());
  for (const dbs::cdx::Finding& f : c.findings) (f.note ? c.notes : c.problems) += 1;
  c.result = c.problems == 0 ? TableCheck::Result::kSound : TableCheck::Result::kDamaged;
  dbs::DBCLOSEAREA();
  return c;
}

}  // namespace dbtool

#include "app/tag_builders.h"

#include <algorithm>
#include <string>

#include "access/net_open.h"
#include "app/tags.h"
#include "app/open_guard.h"
#include "app/replace.h"
#include "app/texts.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

std::string InDir(const ProgramState& state, const std::string& name) {
  return platform::JoinPath(platform::NormalizeSeparators(state.c_pfad), name);
}

// Records (and again keys) between two dispatches of window messages
// during a build.
constexpr uint32_t kRecordsPerRefresh = 1000;

void SetMeter(ProgramState& state, ui::Meter* meter, int value) {
  state.NPROZENT = value;
  if (meter) meter->Refresh();
}

// Builds the tags of one group; false when the group did not get them all.
// `stop_chain` is set when mode " Komplett" must not go on (a memo file is
// missing: the data directory needs its conversion first).
bool BuildGroup(ProgramState& state, const TagGroup& g, ui::Dialog* dialog, ui::Meter* meter, bool* stop_chain) {
  DBS_PROC(g.builder, state.c_pfad, state.nKomplett);
  // 1: the meter from 0.
  SetMeter(state, meter, 0);
  // 2: the memo file must exist; nothing is touched without it.
  if (g.memo_check && !platform::Env::Default()->Exists(InDir(state, g.memo_file))) {
    ui::MSGALERT(g.missing_memo_text, std::string(kMissingMemoTitle));
    *stop_chain = true;
    return false;
  }
  // 3-4: the table exclusively, then the old index file. Opening first keeps
  // the index of a table that another program holds: nobody can have the
  // index open once the table is ours alone.
  DBS_LINE();
  std::string table = InDir(state, g.table);
  bool opened;
  {
    WithoutStructuralIndex no_index;
    opened = NET_USE(table, 3, 5, false);
  }
  state.TERMARRAY.clear();
  if (!opened) {
    ui::MSGALERT(txt::kDieDatei + g.table + " konnte nicht ge\xF6" "ffnet werden !\r\nDer Index wurde nicht aufgebaut !",
                 txt::kAchtung);
    return false;
  }
  // The marker lives while the new index is being written: a process that
  // dies before the last tag leaves it, and the recovery then removes the
  // half-written index. Without the marker the old index stays as it is.
  std::string failed;
  if (!WriteIndexBuildMarker(state.c_pfad, g.group, &failed)) {
    ui::MSGALERT(txt::kDieDatei + g.cdx_file + " kann nicht neu aufgebaut werden !\r\n( " + failed +
                     " )\r\nDer Index wurde nicht aufgebaut !",
                 txt::kAchtung);
    return false;
  }
  std::string cdx = InDir(state, g.cdx_file);
  platform::Env* env = platform::Env::Default();
  if (env->Exists(cdx)) {
    platform::Status s = env->Delete(cdx);
    if (!s.ok() && env->Exists(cdx)) {
      RemoveIndexBuildMarker(state.c_pfad, g.group);
      ui::MSGALERT(txt::kDieDatei + g.cdx_file + " kann nicht gel\xF6scht werden !\r\nDer Index wurde nicht aufgebaut !",
                   txt::kAchtung);
      return false;
    }
  }
  // 5: the tags, one after the other. Announced first, so that the engine
  // can read the keys of all of them in one pass over the table.
  DBS_LINE();
  std::vector<KeyEvaluator> evals;
  std::vector<OrderCreateParams> plan;
  for (const TagDef& t : g.tags) {
    evals.push_back(t.key_eval.empty() ? KeyEvaluator() : CompileKeyEvaluator(t.key_eval));
    OrderCreateParams p;
    p.tag = t.name;
    p.key_text = t.key_text;
    p.key_eval = evals.back();
    plan.push_back(std::move(p));
  }
  ORDCREATEPLAN(plan);
  bool ok = true;
  for (size_t i = 0; i < g.tags.size(); ++i) {
    const TagDef& t = g.tags[i];
    if (dialog) dialog->SetCaption(t.caption);
    // The build dispatches pending window messages as it goes, as the copy
    // of a structure run does, so that the windows repaint during a build
    // of a large table.
    OrderCondition cond;
    cond.descending = t.descending;
    cond.eval = [] { ui::SYSREFRESH(); };
    cond.every = kRecordsPerRefresh;
    ORDCONDSET(cond);
    if (!ORDCREATE("", t.name, t.key_text, evals[i], t.unique)) ok = false;
    SetMeter(state, meter, t.meter);
  }
  // Every tag is written (a tag that failed was reported by the engine).
  RemoveIndexBuildMarker(state.c_pfad, g.group);
  // 6-7: the report read back from the table.
  FillTagReport(state, static_cast<int>(g.tags.size()));
  ZEIGE_CDX(state);
  return ok;
}

}  // namespace

bool NEU_IND(ProgramState& state, int group, ui::Dialog* dialog, ui::Meter* meter) {
  const TagGroup* g = TagGroupOfGroup(std::to_string(group));
  if (g == nullptr) return false;
  bool stop_chain = false;
  bool ok = BuildGroup(state, *g, dialog, meter, &stop_chain);
  // 8: mode " Komplett" goes on with the next group, unless the data
  // directory needs its conversion first.
  if (state.nKomplett == 2 && group < 13 && !stop_chain) ok = NEU_IND(state, group + 1, dialog, meter) && ok;
  return ok;
}

bool NEU_IND1(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 1, d, m); }
bool NEU_IND2(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 2, d, m); }
bool NEU_IND3(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 3, d, m); }
bool NEU_IND4(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 4, d, m); }
bool NEU_IND5(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 5, d, m); }
bool NEU_IND6(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 6, d, m); }
bool NEU_IND7(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 7, d, m); }
bool NEU_IND8(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 8, d, m); }
bool NEU_IND9(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 9, d, m); }
bool NEU_IND10(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 10, d, m); }
bool NEU_IND11(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 11, d, m); }
bool NEU_IND12(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 12, d, m); }
bool NEU_IND13(ProgramState& s, ui::Dialog* d, ui::Meter* m) { return NEU_IND(s, 13, d, m); }

void FillTagReport(ProgramState& state, int count) {
  state.TERMARRAY.clear();
  for (int n = 1; n <= count; ++n) {
    OrderRef o = OrderRef::Number(n);
    state.TERMARRAY.push_back({std::to_string(n), ORDBAGNAME(o), ORDNAME(n), ORDKEY(o), ORDISUNIQUE(o) ? "UNIQUE" : " ",
                               ORDFOR(o), ORDDESCEND(o) ? "AB" : "AUF"});
  }
}

void ZEIGE_CDX(ProgramState& state) {
  DBS_PROC("ZEIGE_CDX");
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 20, 105);
  spec.caption = txt::kReportCaption;
  spec.centred = true;
  spec.resizable = true;
  std::unique_ptr<ui::Dialog> dlg = ui::GetToolkit().NewDialog(spec);
  ui::Rows rows;
  for (const TagReportRow& r : state.TERMARRAY) {
    std::vector<Value> line;
    for (const std::string& cell : r) line.push_back(Value::Char(cell));
    rows.push_back(std::move(line));
  }
  ui::ArrayBrowseSpec b;
  b.rect = ui::Rect::TextAt(0.5, 0.5, 400, 100);
  b.rows = &rows;
  // The seven columns are almost twice as wide as the browse: without a
  // horizontal scroll bar the last three could not be seen.
  b.horizontal_scroll = true;
  // The key and FOR texts are shown whole: their columns are as wide as
  // their longest text needs.
  for (int i = 0; i < 7; ++i)
    b.columns.push_back(ui::BrowseColumn{kReportHeaders[i], kReportWidths[i], std::nullopt, i == 3 || i == 5});
  ui::ArrayBrowse* browse = dlg->AddArrayBrowse(b);
  ui::Dialog* d = dlg.get();
  ui::PushButtonSpec end;
  end.rect = ui::Rect::TextAt(6.3, 25, 80, 18);
  end.caption = txt::kEnde;
  end.action = [d] { d->End(); };
  ui::PushButton* button = dlg->AddPushButton(end);
  // Every tag of the report in sight: the browse fills the dialog above the
  // button and grows with it.
  dlg->OnResize([browse, button](int width, int height) {
    constexpr int kMargin = 6, kButtonRow = 30;
    browse->Move(ui::Rect::Pixels(kMargin, kMargin, std::max(0, width - 2 * kMargin),
                                  std::max(0, height - kMargin - kButtonRow)));
    button->Move(ui::Rect::Pixels(height - kButtonRow + 6, std::max(0, (width - 80) / 2), 80, 18));
  });
  dlg->Activate([browse, &rows] {
    if (!rows.empty()) browse->GoToRow(1);
  });
}

}  // namespace dbs::app

#include "app/inspect.h"

#include <algorithm>

#include "access/net_open.h"
#include "app/help_text.h"
#include "app/structures.h"
#include "app/open_guard.h"
#include "app/texts.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

// Whether the desktop uses large fonts; the list dialog's margins depend on
// it. The program runs with the normal font size.
constexpr bool kLargeFonts = false;

// Width in pixels of a character of the dialog font (8 point MS Sans Serif):
// digits are 6 pixels wide, a blank 3.
int CharWidth(char c) { return c == ' ' ? 3 : 6; }

std::string PadToWidth(std::string s, int min_px) {
  int w = 0;
  for (char c : s) w += CharWidth(c);
  while (w < min_px) {
    s.insert(s.begin(), ' ');
    w += CharWidth(' ');
  }
  return s;
}

std::string RightAligned(int n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

// Header rows of the groups that have tags; the tag rows follow them.
struct TagRows {
  int header;
  int last;
  const char* table;
};
constexpr TagRows kTagRows[] = {
    {4, 6, "PRODUKT.DBF"},   {8, 15, "ZEKKART.DBF"},  {17, 23, "FAKTURA.DBF"}, {25, 31, "ANGEBOT.DBF"},
    {33, 34, "TERMIN.DBF"},  {36, 38, "SYSHILFE.DBF"}, {40, 49, "SOFTWARE.DBF"}, {51, 54, "ANWENDER.DBF"},
    {56, 58, "FILTER.DBF"},  {60, 64, "ZEKTRAG.DBF"},  {66, 68, "STATFILT.DBF"}, {70, 71, "ETIKETT.DBF"},
    {73, 74, "STATIST.DBF"},
};

}  // namespace

int MSGLIST(const std::vector<std::string>& list, const std::string& caption, double top, double left,
            double bottom, double right, const std::string& button) {
  DBS_PROC("MSGLIST", caption);
  if (list.empty()) {
    ui::MSGSTOP(txt::kMsgListBad);
    return 0;
  }
  int selection = 1;
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(top, left, bottom, right);
  spec.caption = caption;
  spec.font = ui::FontSpec{"", -20};
  spec.resizable = true;
  spec.centred = true;
  std::unique_ptr<ui::Dialog> dlg = ui::GetToolkit().NewDialog(spec);
  ui::Dialog* d = dlg.get();
  ui::ListBoxSpec lb;
  lb.rect = ui::Rect::Pixels(4, 3, 100, 100);
  lb.items = &list;
  lb.selection = &selection;
  lb.on_double_click = [d] { d->End(); };
  ui::ListBox* box = dlg->AddListBox(lb);
  ui::PushButtonSpec pb;
  pb.rect = ui::Rect::Pixels(78, 176, 36, 13);
  pb.caption = button;
  pb.is_default = true;
  pb.action = [d] { d->End(); };
  ui::PushButton* ok = dlg->AddPushButton(pb);
  dlg->OnResize([box, ok](int width, int height) {
    int list_margin = kLargeFonts ? 79 : 69;
    int button_margin = kLargeFonts ? 67 : 57;
    box->Move(ui::Rect::Pixels(4, 3, width - 17, height - list_margin));
    ok->Move(ui::Rect::Pixels(height - button_margin, width - 84, 36, 13));
  });
  dlg->Activate();
  return selection;
}

void TOOL_INFO() {
  DBS_PROC("TOOL_INFO");
  MSGLIST(HelpText(), txt::kHilfeCaption, 20, 20, 55, 110, txt::kEnde);
}

ui::Rows FieldListRows(const std::vector<FieldSpec>& fields) {
  ui::Rows rows;
  for (const FieldSpec& f : fields) {
    rows.push_back({Value::Char(f.name), Value::Char(f.type), Value::Char(PadToWidth(RightAligned(f.len, 3), 20)),
                    Value::Char(PadToWidth(RightAligned(f.dec, 1), 20))});
  }
  return rows;
}

void ZEIGEFELD(ProgramState& st, FieldListView* view) {
  DBS_PROC("ZEIGEFELD", st.flagx);
  // 1
  if (const TableStructure* s = StructureOfGroup(st.flagx)) st.cDATEI = ShownDataPath(st, s->file);
  // 2
  DBCLOSEALL();
  // 3
  std::string file = platform::NormalizeSeparators(st.cDATEI);
  if (st.cDATEI.empty() || !platform::Env::Default()->Exists(file)) {
    ui::MSGALERT(txt::kDieDatei + st.cDATEI + "\r\n" + txt::kNichtVorhanden, txt::kAchtung);
    return;
  }
  // 4-5: the structure is all that is read, so a damaged index does not
  // keep the list from being shown.
  st.FELD_ARRAY.clear();
  DBSELECTAREA(99);
  bool opened;
  {
    WithoutStructuralIndex no_index;
    opened = NET_USE(file, st.C_VERSUCHE, st.C_ZEIT, true);
  }
  if (opened) {
    st.FELD_ARRAY = DBSTRUCT();
    NET_CLOSE(st.C_VERSUCHE, st.C_ZEIT, Value::Logical(true));
  }
  // 6
  if (view) {
    view->rows = FieldListRows(st.FELD_ARRAY);
    if (view->browse) view->browse->Refresh();
  }
}

bool TagRowTarget(int row, std::string* table, int* order) {
  for (const TagRows& t : kTagRows) {
    if (row > t.header && row <= t.last) {
      *table = t.table;
      *order = row - t.header;
      return true;
    }
  }
  return false;
}

bool MIT_INDEX(ProgramState& st) {
  DBS_PROC("MIT_INDEX", st.nPOSIT, st.lINDEX);
  // 1. A tag row must be chosen. After a build in mode " Komplett" lINDEX
  // can still be true while nPOSIT names no row; that is no choice either.
  std::string table;
  int order = 0;
  if (!st.lINDEX || !TagRowTarget(st.nPOSIT, &table, &order)) {
    ui::MSGALERT(txt::kKeinIndex, txt::kAchtung);
    return false;
  }
  // 2-3
  NET_CLOSE(st.C_VERSUCHE, st.C_ZEIT, Value::Logical(true));
  RDDSETDEFAULT("DBFCDX");
  // 4
  DBS_LINE();
  if (!NET_USE(DataPath(st, table), st.C_VERSUCHE, st.C_ZEIT, true))
    return false;
  ORDSETFOCUS(OrderRef::Number(order));
  DBGOTOP();
  return true;
}

void BROWSE3(ProgramState& /*state*/) {
  DBS_PROC("BROWSE3");
  if (!USED()) return;
  // 1-2
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 46, 125);
  spec.caption = txt::kBrowseTitle + ALIAS() + txt::kBrowseIndex + ORDKEY(OrderRef::Controlling());
  spec.centred = false;
  spec.resizable = true;
  std::unique_ptr<ui::Dialog> dlg = ui::GetToolkit().NewDialog(spec);
  ui::Dialog* d = dlg.get();
  // 3
  ui::StaticTextSpec label;
  label.rect = ui::Rect::TextAt(0.1, 1.4, 40, 13);
  label.text = txt::kFelder;
  dlg->AddStaticText(label);
  // 4
  ui::RecordBrowseSpec rb;
  rb.rect = ui::Rect::TextAt(1, 1, 470, 280);
  rb.on_header_click = [](int) { ui::MSGINFO(txt::kColumnAction); };
  ui::RecordBrowse* browse = dlg->AddRecordBrowse(rb);
  // 5
  ui::PushButtonSpec pb;
  pb.rect = ui::Rect::TextAt(17, 40, 50, 20);
  pb.caption = txt::kEnde;
  pb.action = [d] { d->End(); };
  ui::PushButton* end = dlg->AddPushButton(pb);
  // The records fill the dialog below the label and above the button, and
  // grow with it.
  dlg->OnResize([browse, end](int width, int height) {
    constexpr int kMargin = 6, kTop = 18, kButtonRow = 32;
    browse->Move(ui::Rect::Pixels(kTop, kMargin, std::max(0, width - 2 * kMargin),
                                  std::max(0, height - kTop - kButtonRow)));
    end->Move(ui::Rect::Pixels(height - kButtonRow + 6, std::max(0, (width - 50) / 2), 50, 20));
  });
  dlg->Activate();
}

}  // namespace dbs::app

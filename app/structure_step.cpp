#include "app/structure_step.h"

#include "access/net_open.h"
#include "access/net_records.h"
#include "app/replace.h"
#include "app/structures.h"
#include "app/open_guard.h"
#include "app/texts.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

platform::Env* E() { return platform::Env::Default(); }


void Fail(ProgramState& st) { st.lStrukt = false; }


// The copy's error callback, installed for the duration of the loop.
class CopyErrorHandler final : public ErrorHandler {
 public:
  explicit CopyErrorHandler(ProgramState& st) : st_(st) {}
  ErrorAnswer Handle(const ErrorRecord& e) override { return SEEKERRHANDL1(st_, e, true, &leave_); }
  bool leave() const { return leave_; }
  void set_leave() { leave_ = true; }

 private:
  ProgramState& st_;
  bool leave_ = false;
};

// Installs the copy's error callback and puts back the one before it
// (BOLDERR) however the loop ends.
class CopyErrorScope {
 public:
  explicit CopyErrorScope(ProgramState& st) : st_(st), handler_(st) { st_.BOLDERR = SetErrorHandler(&handler_); }
  ~CopyErrorScope() { SetErrorHandler(st_.BOLDERR); }
  CopyErrorScope(const CopyErrorScope&) = delete;
  CopyErrorScope& operator=(const CopyErrorScope&) = delete;
  CopyErrorHandler& handler() { return handler_; }

 private:
  ProgramState& st_;
  CopyErrorHandler handler_;
};

void CopyLoop(ProgramState& st, uint32_t count, ui::Meter& meter, ui::TextLine& text, bool& end) {
  // 1
  text.SetText(txt::kDateiDoppelpunkt);
  meter.SetTotal(count);
  st.SATZNR = 0;
  WorkArea* src = nullptr;
  WorkArea* dst = nullptr;
  DBSELECTAREA(1);
  src = CurrentWorkArea();
  DBSELECTAREA(2);
  dst = CurrentWorkArea();
  if (src == nullptr || dst == nullptr) {
    Fail(st);
    return;
  }
  // The source field of each work-table field, found by name once: the
  // names are matched as names (FIELDPOS), never evaluated, so a name such
  // as LIZ-GRUPPE is copied like any other.
  std::vector<int> from(st.DATEN.size());
  for (size_t i = 0; i < st.DATEN.size(); ++i) from[i] = src->FieldPos(st.DATEN[i]);
  // 2
  CopyErrorScope scope(st);
  CopyErrorHandler& errors = scope.handler();
  // 3: work area 2 stays selected for the access layer; the source is read
  // through its work area directly.
  Value v;
  do {
    if (end) break;
    ++st.SATZNR;
    meter.Set(st.SATZNR);
    text.SetText(txt::kAnpassung + st.cDATEI + " => " + std::to_string(st.SATZNR));
    ui::SYSREFRESH();
    // A record that cannot be appended or locked ends the copy: the values
    // must never land in the record appended before.
    if (!NET_APPEND(st.C_VERSUCHE, st.C_ZEIT) || errors.leave()) {
      errors.set_leave();
      Fail(st);
      break;
    }
    if (!NET_RLOCK(st.C_VERSUCHE, st.C_ZEIT) || errors.leave()) {
      errors.set_leave();
      Fail(st);
      break;
    }
    for (size_t i = 0; i < from.size(); ++i) {
      st.FX = static_cast<int>(i) + 1;
      if (from[i] == 0) continue;
      st.zzz = st.DATEN[i];
      // Fields whose stored form carries over unchanged are copied as bytes.
      if (dst->CopyFieldBytes(st.FX, *src, from[i])) continue;
      src->GetValue(from[i], &v);
      if (errors.leave()) break;
      dst->PutValue(st.FX, v);
      if (errors.leave()) break;
    }
    // A record the user deleted stays deleted: the copy keeps record
    // numbers and order, and with them each record's deletion mark.
    bool deleted = false;
    if (!errors.leave() && src->Deleted(&deleted) && deleted && !errors.leave()) dst->Delete();
    NET_ULOCK();
    if (errors.leave()) break;
    src->Skip(1);
    if (errors.leave()) break;
  } while (!src->Eof());
  // 4: the scope restores the handler; a write still pending goes out under
  // the copy's callback first.
  if (!errors.leave()) dst->Flush();
  if (errors.leave()) Fail(st);
}

void AfterCopy(ProgramState& st, bool end) {
  // 5
  if (end) {
    ui::MSGALERT(txt::kVorgangBeendet, txt::kStrukturAnpassungMixed);
    Fail(st);
  }
}

// STRU_NEU1A and STRU_NEU1B.
void OpenAndCopy(ProgramState& st, bool convert) {
  const TableStructure* s = StructureOfGroup(st.flagx);
  if (s == nullptr) {
    Fail(st);
    return;
  }
  std::string source = DataPath(st, convert ? "KONVERT\\" + s->file : s->file);
  std::string work = DataPath(st, WorkTableOfGroup(st.flagx));
  // 1: the source in work area 1, the conversion's with the old-layout driver.
  DBSELECTAREA(1);
  bool ok;
  {
    WithoutStructuralIndex no_index;
    if (convert) RDDSETDEFAULT("DBFNTX");
    ok = NET_USE(source, 3, 5, true);
    if (convert) RDDSETDEFAULT("DBFCDX");
  }
  // 2: the work table in work area 2.
  if (ok) {
    DBSELECTAREA(2);
    ok = NET_USE(work, 3, 5, true);
  }
  if (!ok) {
    DBCLOSEALL();
    Fail(st);
    return;
  }
  // 3
  DBGOTOP();
  st.FY = FCOUNT();
  st.DATEN.clear();
  for (int i = 1; i <= st.FY; ++i) st.DATEN.push_back(FIELDNAME(i));
  // 4
  DBSELECTAREA(1);
  st.XXX = RECCOUNT();
  DBGOTOP();
  // 5
  bool cancelled = false;
  if (st.XXX > 0) {
    DBS_PROC(convert ? "STRU_NEU2A" : "STRU_NEU2", st.cDATEI, static_cast<long long>(st.XXX));
    uint32_t count = st.XXX;
    bool end = ui::MSGMETER(
        [&st, count, convert](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox& box, bool& end_flag) {
          if (convert)
            STRU_NEU2A(st, box, count, meter, text, end_flag);
          else
            STRU_NEU2(st, box, count, meter, text, end_flag);
        },
        txt::kDateiDoppelpunkt, txt::kEsWerden + std::to_string(st.XXX) + txt::kCdxSaetze);
    AfterCopy(st, end);
    cancelled = end;
  }
  // 6
  DBCLOSEALL();
  RDDSETDEFAULT("DBFCDX");
  // A copy the user cancelled is of no use to anyone, and a large work
  // table must not stay behind in the data directory. (After a copy error
  // the work table stays, so that the record can be looked at.)
  if (cancelled) RemoveWorkTable(ReplacementOfGroup(st.c_pfad, st.flagx));
}

}  // namespace

const std::vector<std::string>& ConversionSources() {
  static const std::vector<std::string> files = {
      "PRODUKT.DBF", "PRODUKT.DBT", "ZEKKART.DBF",  "ZEKKART.DBT",  "FAKTURA.DBF", "FAKTURA.DBT", "ANGEBOT.DBF",
      "ANGEBOT.DBT", "TERMIN.DBF",  "TERMIN.DBT",   "SYSHILFE.DBF", "SOFTWARE.DBF", "ANWENDER.DBF", "FILTER.DBF",
      "ZEKTRAG.DBF", "STATFILT.DBF", "ETIKETT.DBF", "STATIST.DBF",  "USER.DBF",    "STAFFEL.DBF", "SYSINFO.DBF"};
  return files;
}

void STRUKTUR(ProgramState& st, ui::Dialog* /*dialog*/) {
  DBS_PROC("STRUKTUR", st.flagx, st.lKONVERT);
  // 1
  st.DATEN.clear();
  st.FX = 1;
  st.XXX = 0;
  st.SATZNR = 0;
  const TableStructure* s = StructureOfGroup(st.flagx);
  if (s == nullptr) {
    Fail(st);
    return;
  }
  // 2: every source of a conversion must be there.
  if (st.lKONVERT) {
    std::string missing;
    for (const std::string& f : ConversionSources())
      if (!E()->Exists(DataPath(st, "KONVERT\\" + f))) missing += f + "\r\n";
    if (!missing.empty()) {
      ui::MSGALERT(txt::kDieDateien + missing + "\r\n" + txt::kKonvertFehlen, txt::kFehler);
      Fail(st);
      return;
    }
  }
  // 3: an earlier work table goes; then the structure.
  DBS_LINE();
  std::string work = DataPath(st, WorkTableOfGroup(st.flagx));
  E()->Delete(work);
  int g = std::stoi(s->group);
  if (g <= 5) E()->Delete(platform::ReplaceExtension(work, ".FPT"));
  MACHDBF(st);
  // 4: adjustment of a missing table: create it empty when the user wants.
  if (!st.lKONVERT) {
    std::string table = DataPath(st, s->file);
    if (!E()->Exists(table)) {
      if (!ui::MSGYESNO(txt::kDieDatei + "\r\n" + platform::DisplayPath(table) + txt::kNeuErzeugen, txt::kFehlerMixed)) {
        ui::MSGALERT(txt::kVorgangAbgebrochen, txt::kAchtung);
        Fail(st);
        return;
      }
      DBCREATE(table, st.DBFARRAY, "DBFCDX");
      DBCLOSEALL();
      if (!E()->Exists(table)) {
        ui::MSGALERT(txt::kDateianlage + platform::DisplayPath(table) + txt::kKeineBearbeitung, txt::kFehlerMixed);
        Fail(st);
        return;
      }
    }
  }
  // 5: the work table. A work table of an earlier run that could not be
  // deleted must not pass for the new one.
  DBS_LINE();
  bool created = !E()->Exists(work) && DBCREATE(work, st.DBFARRAY, "DBFCDX");
  DBCLOSEALL();
  if (!created || !E()->Exists(work)) {
    ui::MSGALERT(txt::kDateianlage + platform::DisplayPath(work), txt::kFehlerMixed);
    Fail(st);
    return;
  }
  // 6
  if (st.lKONVERT)
    STRU_NEU1B(st);
  else
    STRU_NEU1A(st);
}

void STRU_NEU1A(ProgramState& st) {
  DBS_PROC("STRU_NEU1A", st.flagx);
  OpenAndCopy(st, false);
}

void STRU_NEU1B(ProgramState& st) {
  DBS_PROC("STRU_NEU1B", st.flagx);
  OpenAndCopy(st, true);
}

void STRU_NEU2(ProgramState& st, ui::ProgressBox& /*box*/, uint32_t count, ui::Meter& meter, ui::TextLine& text,
               bool& end) {
  CopyLoop(st, count, meter, text, end);
}

void STRU_NEU2A(ProgramState& st, ui::ProgressBox& /*box*/, uint32_t count, ui::Meter& meter, ui::TextLine& text,
                bool& end) {
  CopyLoop(st, count, meter, text, end);
}

ErrorAnswer SEEKERRHANDL1(ProgramState& st, const ErrorRecord& e, bool show, bool* leave) {
  // A refused open or append lock is an answer for the access layer, which
  // retries and asks; the program's handler turns it into the network-error flag.
  bool network = e.can_default && ((e.gen_code == gen::kOpen && (e.os_code == 32 || e.os_code == 5)) ||
                                   e.gen_code == gen::kAppendLock);
  if (network) {
    if (st.BOLDERR) return st.BOLDERR->Handle(e);
    NETERR(true);
    return ErrorAnswer::Default();
  }
  if (!*leave) {
    if (show)
      ui::MSGALERT(txt::kKopierFehler + std::to_string(st.SATZNR) + "\r\n" + txt::kDateiDoppelpunkt + st.cDATEI,
                   txt::kKopieren);
    st.lStrukt = false;
    *leave = true;
  }
  if (e.can_default) return ErrorAnswer::Default();
  if (e.can_substitute) return ErrorAnswer::Substitute(Value::Nil());
  // A failure that cannot just fail goes to the program's handler, which
  // reports it (and may end the program).
  if (st.BOLDERR) return st.BOLDERR->Handle(e);
  return ErrorAnswer::Default();
}

}  // namespace dbs::app

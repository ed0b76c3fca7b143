/*
 * Packs or zaps a table that other workstations may have open. Maintain optionally asks for
 * confirmation, then closes the table in the given work area when SELECT finds the name open. It
 * reopens the table exclusively through NET_USE or NET_USE1 and runs DBPACK or DBZAP. Finally it
 * reopens the table shared in that area and restores the remembered order. The public NET_PACK and
 * NET_ZAP entries only pick a Variant. NET_INDEX replaces the current table's index list.
 */
#include "access/net_pack.h"

#include "access/net_open.h"
#include "access/net_records.h"
#include "access/net_text.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs {

namespace {

// Selects the procedure name in the frame, whether the work runs inside a progress box (pack) or
// directly (zap), and which final message appears.
enum class Work { kPack, kZap };

// confirm asks before anything is closed; use1 routes both opens through NET_USE1, so the table
// gets the alias TESTDBF and ".dbf" is added when missing.
struct Variant {
  bool confirm;
  bool use1;  // open through NET_USE1
  Work work;
};

bool Open(const Variant& v, const std::string& file, int tries, int seconds, bool shared) {
  return v.use1 ? NET_USE1(file, tries, seconds, shared) : NET_USE(file, tries, seconds, shared);
}

bool Maintain(const std::string& name, int tries, int seconds, int area, const Variant& v) {
  DBS_PROC(v.work == Work::kPack ? "NET_PACK" : "NET_ZAP", name, tries, seconds, area);
  if (v.confirm) {
    std::string q = "Die markierten Daten von " + platform::ToUpperAscii(name) + " wirklich entfernen ?. " + "\r\n" +
                    "Die markierten Daten sind nach diesem Vorgang verloren !";
    if (!ui::MSGYESNO(q, "ACHTUNG !")) {
      ui::NMSGBOX("Der Vorgang wurde abgebrochen !", net::kAttention);
      return false;
    }
  }
  DBS_LINE();
  // A number above 0 means the name is an open alias; only then is the table in `area` closed
  // before the exclusive open.
  const int open = SELECT(name);
  // For example, "produkt" becomes "PRODUKT.DBF", the name passed to both opens and shown in the
  // messages.
  const std::string file = platform::ToUpperAscii(platform::WithDefaultExtension(name, ".dbf"));

  bool closed = true;
  bool restore_order = false;
  int order = 0;
  DBSELECTAREA(area);
  if (open > 0) {
    // The table is closed in the area it is to be reopened in; its order is
    // remembered there, its filter and index list dropped.
    if (USED()) {
      order = NET_ORDER();
      restore_order = true;
      DBCLEARFILTER();
      ORDLISTCLEAR();
    }
    // A refused close keeps closed false, so no exclusive open is tried and result stays false;
    // the pack message still reports the failure.
    if (!NET_CLOSE(tries, seconds)) {
      ui::MSGWAIT("Schlie\xDF" "en der Datei fehlgeschlagen !", "Fehler !!!", 1);
      closed = false;
    }
  }

  bool result = false;
  if (closed) {
    DBS_LINE();
    bool ran = false;
    // Exclusive open (shared false); when the user gives up in the retry dialogue, ran stays false
    // and no work is done.
    if (Open(v, file, tries, seconds, false)) {
      if (v.work == Work::kPack)
        ui::MSGRUN("Die Datei  " + file + " wird aufbereitet !", "Bitte warten.......", [&] { ran = PACK1(); });
      else
        ran = DBZAP();
    }
    DBS_LINE();
    // The shared reopen is tried even after a failed exclusive open or failed work, so the table
    // is back in use where possible.
    bool reopened = Open(v, file, tries, seconds, true);
    if (reopened && restore_order) ORDSETFOCUS(OrderRef::Number(order));
    // The outcome is that of the work itself: a pack that never ran because
    // the exclusive open was given up is a failure, however the reopen went.
    result = ran && reopened;
  }

  // A pack always reports its outcome; a zap reports only a failure.
  if (v.work == Work::kPack) {
    ui::MSGWAIT("L\xF6sch-Vorgang der Datei " + file + " " + (result ? "beendet !" : "fehlgeschlagen !"),
                net::kAttention, 1);
  } else if (!result) {
    ui::MSGWAIT("ZAP-Vorgang der Datei " + file + " " + "fehlgeschlagen !", net::kAttention, 1);
  }
  return result;
}

}  // namespace

bool NET_PACK(const std::string& name, int tries, int seconds, int area) {
  return Maintain(name, tries, seconds, area, {true, false, Work::kPack});
}

bool NET_PACK1(const std::string& name, int tries, int seconds, int area) {
  return Maintain(name, tries, seconds, area, {true, true, Work::kPack});
}

bool NET_PACK2(const std::string& name, int tries, int seconds, int area) {
  return Maintain(name, tries, seconds, area, {false, false, Work::kPack});
}

bool NET_PACK5(const std::string& name, int tries, int seconds, int area) {
  return NET_PACK2(name, tries, seconds, area);
}

bool NET_ZAP(const std::string& name, int tries, int seconds, int area) {
  return Maintain(name, tries, seconds, area, {false, false, Work::kZap});
}

bool NET_ZAP1(const std::string& name, int tries, int seconds, int area) {
  return Maintain(name, tries, seconds, area, {false, true, Work::kZap});
}

// Runs as the body of the pack's progress box; its result becomes ran.
bool PACK1() { return DBPACK(); }

bool NET_INDEX(const std::vector<std::string>& names) {
  DBS_PROC("NET_INDEX");
  // One pass: each file is opened (and, if it cannot be, reported) once.
  ORDLISTCLEAR();
  // Names after the fifteenth are ignored; an empty name is skipped but still counts towards the
  // fifteen.
  for (size_t i = 0; i < names.size() && i < 15; ++i)
    if (!names[i].empty()) ORDLISTADD(names[i]);
  return true;
}

}  // namespace dbs

/*
 * Wraps locks, appends, deletes, recalls and copies on the current work area in WithRetry.
 * WithRetry tries an operation up to `tries` times per cycle and waits `seconds` between tries
 * through NET_WARTEN. It asks after each failed cycle whether to go on and shows a final message
 * when the user stops. NET_DELETE and NET_RECALL change the record only once it is locked. The
 * copy procedures read every field value first, reach the target record by append or DBGOTO, lock
 * it, write the values and release the area's locks.
 */
#include "access/net_records.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "access/net_open.h"
#include "access/net_text.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs {

namespace {

// The shared pattern: cycles of tries with waits between them, a question
// after each failed cycle, the final message when the user gives up.
bool WithRetry(int tries, int seconds, const std::function<bool()>& op, const std::string& question,
               const std::string& final_text) {
  // Tries of 0 or below still give one try per cycle.
  const int cycle = std::max(tries, 1);
  bool done = false;
  for (;;) {
    // With tries 3: try, fail, wait (3, 2); try, fail, wait (3, 1); try, fail, remaining 0 with no
    // wait, then the question.
    for (int remaining = cycle; remaining > 0;) {
      if (op()) {
        done = true;
        break;
      }
      --remaining;
      if (remaining > 0 && seconds > 0) NET_WARTEN(cycle, remaining, seconds);
    }
    // Yes starts a full new cycle with remaining reset; no ends the loop with done false.
    if (done || !ui::MSGYESNO(question, net::kNetworkErrorTitle)) break;
  }
  if (!done) ui::NMSGBOX(final_text, net::kAttention);
  return done;
}

std::string CurrentAlias() { return platform::ToUpperAscii(ALIAS()); }

// Fields are numbered from 1; the vector holds them in field order.
std::vector<Value> CurrentValues() {
  std::vector<Value> values;
  for (int i = 1; i <= FCOUNT(); ++i) values.push_back(FIELDGET(i));
  return values;
}

void PutValues(const std::vector<Value>& values) {
  // Writing stops at the smaller of the two field counts, so extra source values or target fields
  // are left alone; fields are matched by position, not name.
  int n = std::min(FCOUNT(), static_cast<int>(values.size()));
  for (int i = 1; i <= n; ++i) FIELDPUT(i, values[static_cast<size_t>(i - 1)]);
}

const std::string kCopyFailed = "Kopie des aktuellen Datensatzes nicht m\xF6glich !!!";

}  // namespace

bool NET_FLOCK(const std::string& table, int tries, int seconds) {
  DBS_PROC("NET_FLOCK", table, tries, seconds);
  return WithRetry(
      tries, seconds, [] { return FLOCK(); },
      "Sperren der Datenbank " + platform::ToUpperAscii(table) + net::kNotPossible + net::kTryAgain,
      "Die aktuelle Datei konnte nicht gesperrt werden !!!");
}

bool NET_RLOCK(int tries, int seconds) {
  DBS_PROC("NET_RLOCK", tries, seconds);
  return WithRetry(
      tries, seconds, [] { return RLOCK(); },
      "Sperren eines Satzes der Datenbank" + net::kNotPossible + net::kTryAgain,
      "Die Daten der aktuellen Datei wurden nicht gesichert !!!");
}

bool NET_APPEND(int tries, int seconds) {
  DBS_PROC("NET_APPEND", tries, seconds);
  // Another user's append lock shows only in the network-error flag; an
  // append that failed otherwise (reported by the error handler) is no
  // success either.
  return WithRetry(
      tries, seconds, [] { return DBAPPEND(true) && !NETERR(); },
      "Einf\xFCgen eines Satzes der Datenbank " + CurrentAlias() + net::kNotPossible + net::kTryAgain,
      "Der aktuellen Datei wurde kein Datensatz hinzugef\xFCgt !!!");
}

bool NET_DELETE(int tries, int seconds) {
  DBS_PROC("NET_DELETE", tries, seconds);
  bool locked = WithRetry(
      tries, seconds, [] { return RLOCK(); },
      "L\xF6schen eines Satzes der Datenbank " + CurrentAlias() + net::kNotPossible + net::kTryAgain,
      "Der aktuelle Datensatz konnte nicht gel\xF6scht werden !!!");
  if (locked) DBDELETE();
  return locked;
}

bool NET_RECALL(int tries, int seconds) {
  DBS_PROC("NET_RECALL", tries, seconds);
  bool locked = WithRetry(
      tries, seconds, [] { return RLOCK(); },
      "Entl\xF6schen eines Satzes der Datenbank " + CurrentAlias() + net::kNotPossible + net::kTryAgain,
      "Der aktuelle Datensatz konnte nicht entl\xF6scht werden !!!");
  if (locked) DBRECALL();
  return locked;
}

bool NET_ULOCK() {
  // An empty first field name means no table is open in the area, so no unlock is attempted.
  if (!FIELDNAME(1).empty()) DBUNLOCK();
  return false;
}

int NET_ORDER() { return INDEXORD(); }

bool NET_COPY(uint32_t target, int tries, int seconds) {
  DBS_PROC("NET_COPY", target, tries, seconds);
  // The source record, returned to at the end unless an append succeeds.
  uint32_t back = RECNO();
  std::vector<Value> values = CurrentValues();
  bool ok;
  if (target == 0) {
    ok = NET_APPEND(tries, seconds);
    // After an append the new record becomes the place to end on.
    if (ok) back = RECNO();
  } else {
    DBGOTO(Value::Integer(target));
    // A target beyond the last record leaves the table at end of file, so the copy fails before
    // any value is written.
    ok = !DBEOF();
  }
  DBS_LINE();
  // Without the record lock the values are not written: the user has been
  // told that the data were not saved, and the copy fails.
  if (ok) ok = NET_RLOCK(tries, seconds);
  if (ok) {
    PutValues(values);
    NET_ULOCK();
  }
  // The position is restored whether the copy worked or not.
  DBGOTO(Value::Integer(back));
  if (!ok) ui::NMSGBOX(kCopyFailed, net::kAttention);
  return ok;
}

bool NET_COPY1(int tries, int seconds, int source, int target) {
  DBS_PROC("NET_COPY1", tries, seconds, source, target);
  // The values are taken from the source area; the target area is selected from here on and stays
  // selected.
  DBSELECTAREA(source);
  std::vector<Value> values = CurrentValues();
  DBSELECTAREA(target);
  // Short-circuit: no lock is tried when the append was given up, and the failure message follows
  // either way.
  bool ok = NET_APPEND(tries, seconds) && NET_RLOCK(tries, seconds);
  if (ok) {
    PutValues(values);
    NET_ULOCK();
  } else {
    ui::NMSGBOX(kCopyFailed, net::kAttention);
  }
  return ok;
}

}  // namespace dbs

// Opening and closing tables while other workstations may hold them.
//
// An open that another program refuses is repeated a given number of times
// with a waiting box between the tries; the user is asked whether to go on
// at the first refused try of each cycle. A table file that does not exist
// ends the program. The only failure signal read from the engine is the
// network-error flag, which the error handler sets for a refused open.
#pragma once

#include <string>

#include "engine/core/value.h"
#include "ui/toolkit.h"

namespace dbs {

// Opens `file` (full path and extension) into the current work area with
// the default driver and alias, shared or exclusive. True when the table is
// open; false when the user gave up or the open failed otherwise.
bool NET_USE(const std::string& file, int tries, int seconds, bool shared);
// The same for a name that may lack its extension (".dbf" is added); the
// name is upper-cased and the table opened under the alias "TESTDBF".
bool NET_USE1(const std::string& file, int tries, int seconds, bool shared);
// Closes the table of the current work area. True when the close is done,
// false when the user gave up.
bool NET_CLOSE(int tries, int seconds, const Value& ignored = Value());
// The waiting box between two tries: "verbleibende Versuche : n. Versuch...".
void NET_WARTEN(int total, int remaining, int seconds);
// The body of the waiting box: shows remaining of total and waits `seconds`.
void ZEIG_WARTE(int total, int remaining, int seconds, ui::Meter& meter, ui::TextLine& text);

}  // namespace dbs

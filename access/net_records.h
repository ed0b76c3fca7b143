// Locks and record operations of the current work area with bounded
// retries: each operation is tried up to `tries` times with a waiting box
// between the tries (never after the last); when a whole cycle failed the
// user is asked whether to start another; giving up shows a final message
// and returns false.
#pragma once

#include <cstdint>
#include <string>

namespace dbs {

// Locks the whole table; `table` names it in the question.
bool NET_FLOCK(const std::string& table, int tries, int seconds);
// Locks the current record.
bool NET_RLOCK(int tries, int seconds);
// Appends a record; it is then current and, in a shared table, locked.
bool NET_APPEND(int tries, int seconds);
// Locks the current record and marks it deleted; the lock stays.
bool NET_DELETE(int tries, int seconds);
// Locks the current record and clears its deletion mark; the lock stays.
bool NET_RECALL(int tries, int seconds);
// Releases the current area's locks when it holds a table; always false.
bool NET_ULOCK();
// The position of the controlling order, 0 for natural order.
int NET_ORDER();
// Copies the current record's values into record `target` (0: a new
// record). Ends on the new record after an append, else on the source.
bool NET_COPY(uint32_t target, int tries, int seconds);
// Copies the current record of area `source` into a new record of area
// `target`, field by field position; the target area stays selected.
bool NET_COPY1(int tries, int seconds, int source, int target);

}  // namespace dbs

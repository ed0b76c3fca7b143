// Table maintenance through the access layer: packing (removing the records
// marked deleted) and zapping (emptying) need the table exclusively, so the
// procedures close it, reopen it exclusively with the retry dialogue, do the
// work, and reopen it shared in the same work area. And attaching a list of
// index files to the current table.
#pragma once

#include <string>
#include <vector>

namespace dbs {

// `name` is the alias of an open table or a file name (with or without path
// and extension); `area` is the work area to work in. True when the work
// ran and the table is open shared again.
bool NET_PACK(const std::string& name, int tries, int seconds, int area);  // asks first
bool NET_PACK1(const std::string& name, int tries, int seconds, int area);  // asks; opens through NET_USE1
bool NET_PACK2(const std::string& name, int tries, int seconds, int area);  // without asking
bool NET_PACK5(const std::string& name, int tries, int seconds, int area);  // the same as NET_PACK2
bool NET_ZAP(const std::string& name, int tries, int seconds, int area);
bool NET_ZAP1(const std::string& name, int tries, int seconds, int area);  // opens through NET_USE1
// Removes the deleted records of the current table; true when it ran.
bool PACK1();
// Attaches the index files named (up to 15; empty names are skipped) to the
// current table in the order given, replacing its list. Always true.
bool NET_INDEX(const std::vector<std::string>& names);

}  // namespace dbs

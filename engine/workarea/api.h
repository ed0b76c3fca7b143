// The table operations as the application calls them: numbered work areas,
// the current area, aliases, the network-error flag and the operations that
// hand their work to the driver of the current area.
//
// Names follow the operations they implement. Three cannot be spelt as such
// in C++: EOF() and BOF() collide with the C library's EOF macro (DBEOF(),
// DBBOF()), and the reserved double-underscore names __DBPACK() and __DBZAP()
// are DBPACK() and DBZAP().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"
#include "engine/workarea/workarea.h"

namespace dbs {

// A row of a structure list: name, type letter, length, decimals.
struct FieldSpec {
  std::string name;
  std::string type;
  int len = 0;
  int dec = 0;
};

// ---- work areas and aliases ----
// Whether `name` can be an alias: a letter or "_", then letters, digits or
// "_", blanks only at the end; never one of the single letters A to K and M,
// which name areas.
bool IsValidAlias(std::string_view name);
bool DBUSEAREA(bool new_area, const std::string& driver, const std::string& file, const std::string& alias = "",
               std::optional<bool> shared = std::nullopt, bool read_only = false);
void DBCLOSEAREA();
void DBCLOSEALL();
void DBSELECTAREA(int area);
void DBSELECTAREA(const std::string& alias);
int SELECT();
int SELECT(const std::string& alias);
std::string ALIAS(int area = 0);
std::string DBF();
bool USED();
bool NETERR();
bool NETERR(bool value);  // returns the value before the call
std::string RDDSETDEFAULT(const std::string& name = "");
std::string RDDNAME();
std::vector<std::string> RDDLIST();

// ---- record pointer ----
bool DBGOTO(const Value& recno);
bool DBGOTOP();
bool DBGOBOTTOM();
bool DBSKIP(int64_t n = 1);
bool DBSEEK(const Value& key, std::optional<bool> soft = std::nullopt, bool last = false);
bool DBBOF();
bool DBEOF();
bool FOUND();
uint32_t RECNO();
uint32_t RECCOUNT();

// ---- fields ----
int FCOUNT();
Value FIELDGET(int pos);
Value FIELDPUT(int pos, const Value& v);
int FIELDPOS(const std::string& name);
std::string FIELDNAME(int pos);
// Field access through an alias: selects that area for the one access.
Value FieldGetAliased(const std::string& alias, const std::string& field);
Value FieldPutAliased(const std::string& alias, const std::string& field, const Value& v);

// ---- writing records ----
bool DBAPPEND(bool release_others = true);
void DBDELETE();
void DBRECALL();
bool DELETED();
void DBCOMMIT();

// ---- locks ----
bool RLOCK();
bool FLOCK();
void DBUNLOCK();

// ---- creating and describing tables ----
// keep_open: nullopt closes the new table; true keeps it open in the lowest
// free area; false in the current area.
bool DBCREATE(const std::string& file, const std::vector<FieldSpec>& structure, const std::string& driver = "",
              std::optional<bool> keep_open = std::nullopt, const std::string& alias = "");
// The same with the structure as an array value (rows of {name, type, len, dec}).
bool DBCREATE(const std::string& file, const Value& structure, const std::string& driver = "",
              std::optional<bool> keep_open = std::nullopt, const std::string& alias = "");
std::vector<FieldSpec> DBSTRUCT();

// ---- pack, zap, filter ----
bool DBPACK();
bool DBZAP();
void DBCLEARFILTER();

// ---- orders ----
bool ORDLISTADD(const std::string& bag, const std::string& tag = "");
void ORDLISTCLEAR();
std::string ORDSETFOCUS(const OrderRef& order = OrderRef::Controlling());
void DBSETORDER(int order);
int INDEXORD();
std::string INDEXKEY(int order = 0);
bool ORDCONDSET(const OrderCondition& cond);
bool ORDCREATE(const std::string& bag, const std::string& tag, const std::string& key_text,
               std::function<Value(FieldSource&)> key_eval = nullptr, std::optional<bool> unique = std::nullopt);
// Announces tag creations that follow one after the other in the current
// work area (bag, tag name, key text and evaluator as they will be passed to
// ORDCREATE). A driver may then read the keys of all of them in one pass over
// the table, during the first creation; every creation still happens, with
// its own effects and errors, when ORDCREATE is called. A creation whose key
// differs from the plan, and any change of a record, drops what was read.
void ORDCREATEPLAN(const std::vector<OrderCreateParams>& creations);
std::string ORDNAME(int order, const std::string& bag = "");
int ORDNUMBER(const std::string& tag, const std::string& bag = "");
std::string ORDKEY(const OrderRef& order);
std::string ORDFOR(const OrderRef& order);
bool ORDISUNIQUE(const OrderRef& order);
bool ORDDESCEND(const OrderRef& order);
std::string ORDBAGNAME(const OrderRef& order);
Value ORDERINFO(OrderItem item, const OrderRef& order);

// ---- relations (none are ever set; the error log asks) ----
int DBRSELECT(int n);
std::string DBRELATION(int n);

// ---- for the error log and the application ----
WorkArea* CurrentWorkArea();
// Open areas in number order.
std::vector<WorkArea*> OpenWorkAreas();

}  // namespace dbs

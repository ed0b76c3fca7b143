/*
 * Keeps one shared registry of numbered work areas, their aliases, the current area number, the
 * network-error flag and the chosen default driver, and builds the table operations on top of it.
 * Most operations find the current area through Current() or Need() and hand the work to that
 * area's WorkArea object. Need() raises "Workarea not in use" when the current number holds no
 * table, while the Current() callers quietly return a neutral value. Opening and creating put a
 * driver-made area into the registry first and take it out again if opening, creating or alias
 * registration fails. Aliases are stored upper-cased and map back to area numbers, and Release()
 * removes both entries together.
 */
#include "engine/workarea/api.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "engine/core/settings.h"
#include "engine/workarea/driver.h"
#include "platform/paths.h"

namespace dbs {
namespace {

// Areas are numbered 1 to 65534. LowestFree() scans this range, and 0 means every number is taken.
constexpr int kMaxArea = 65534;
// ResolveAlias returns this for "M", and DBSELECTAREA(alias) turns it into 0, which selects the
// lowest free area.
constexpr int kNoTableArea = 65535;  // "M": an area that never holds a table

// The one shared state behind every operation. areas owns the WorkArea objects and aliases maps
// upper-cased names to area numbers. current starts at area 1. An empty default_driver lets
// DefaultDriver() choose among the registered drivers.
struct Registry {
  std::map<int, std::unique_ptr<WorkArea>> areas;
  std::map<std::string, int> aliases;
  int current = 1;
  bool neterr = false;
  std::string default_driver;
};

// A function-local static, built on first use and shared by all callers.
Registry& Reg() {
  static Registry r;
  return r;
}

// Returns the table of the current area, or nullptr when that number has no entry; it never
// raises.
WorkArea* Current() {
  auto it = Reg().areas.find(Reg().current);
  return it == Reg().areas.end() ? nullptr : it->second.get();
}

// Raises an error record for the DBCMD subsystem. Any retry or default answer from Raise is
// ignored here.
void RaiseDbcmd(int gen_code, int sub_code, const char* op, bool can_default = false) {
  ErrorRecord e;
  e.gen_code = gen_code;
  e.sub_code = sub_code;
  e.subsystem = "DBCMD";
  e.operation = op;
  e.can_default = can_default;
  Raise(e);
}

// The current area's table, or "Workarea not in use" raised and nullptr.
WorkArea* Need(const char* op) {
  WorkArea* wa = Current();
  // The error is raised with can_default set, but the caller still receives nullptr afterwards and
  // must check it.
  if (!wa) RaiseDbcmd(gen::kNoTable, 2001, op, true);
  return wa;
}

// A linear scan from 1 that goes by the map's keys alone, so the number of a closed area is free
// again at once.
int LowestFree() {
  for (int n = 1; n <= kMaxArea; ++n)
    if (!Reg().areas.count(n)) return n;
  return 0;
}

// Only blanks are removed, not tabs.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The form of an alias name: a letter or "_", then letters, digits or "_",
// optionally followed by blanks only. Single letters are names too: they
// resolve to areas.
bool ValidAliasName(std::string_view a) {
  if (a.empty()) return false;
  auto c0 = static_cast<unsigned char>(a[0]);
  if (!std::isalpha(c0) && a[0] != '_') return false;
  // The name part is scanned first, and after it only trailing blanks are allowed: "CUST  "
  // passes, while "CU ST" stops at the inner blank and fails.
  size_t i = 1;
  while (i < a.size() && (std::isalnum(static_cast<unsigned char>(a[i])) || a[i] == '_')) ++i;
  while (i < a.size() && a[i] == ' ') ++i;
  return i == a.size();
}

// Whether `name` is one of the single letters that name areas (A to K, M).
bool AreaLetter(std::string_view a) {
  // "b " trims to "B" and counts as an area letter; "L" does not.
  std::string t = TrimRight(std::string(a));
  if (t.size() != 1) return false;
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return (up >= 'A' && up <= 'K') || up == 'M';
}

// Resolves an alias name to an area number: digits are a number, single
// letters A..K are areas 1..11, "M" is 65535; anything else is looked up.
// Returns -1 when nothing matches ("0" is a number and resolves to 0).
int ResolveAlias(const std::string& raw) {
  // Examples: "  b" gives 2, "70000" gives 0, "12abc" gives 12 because strtol stops at the
  // letters, and "cust" is looked up as "CUST". A leading "-" is not a digit, so "-1" goes to the
  // alias lookup.
  size_t b = raw.find_first_not_of(' ');
  if (b == std::string::npos) return -1;
  std::string name = raw.substr(b);
  if (std::isdigit(static_cast<unsigned char>(name[0]))) {
    // Any number beyond the last area selects the lowest free one, as 0 does.
    long n = std::strtol(name.c_str(), nullptr, 10);
    return n > kMaxArea ? 0 : static_cast<int>(n);
  }
  std::string up = platform::ToUpperAscii(TrimRight(name));
  if (up.size() == 1 && up[0] >= 'A' && up[0] <= 'K') return up[0] - 'A' + 1;
  if (up == "M") return kNoTableArea;
  auto it = Reg().aliases.find(up);
  return it == Reg().aliases.end() ? -1 : it->second;
}

// Closes the table before erasing it, while the WorkArea object still exists, and drops its alias
// so the name can be used again. An unknown number does nothing.
void Release(int area) {
  auto it = Reg().areas.find(area);
  if (it == Reg().areas.end()) return;
  WorkArea* wa = it->second.get();
  wa->Close();
  if (!wa->alias().empty()) Reg().aliases.erase(wa->alias());
  Reg().areas.erase(it);
}

std::string DefaultDriver() {
  // A name set by RDDSETDEFAULT wins. Otherwise the first found driver of this list is used,
  // DBFNTX first, and "DBF" is returned as a last resort even when no driver of that name is
  // found.
  if (!Reg().default_driver.empty()) return Reg().default_driver;
  for (const char* n : {"DBFNTX", "DBFCDX", "DBFFPT", "DBF"})
    if (FindDriver(n)) return n;
  return "DBF";
}

const Driver* DriverFor(const std::string& name) {
  // An empty name means the default driver; other names are upper-cased, so "dbfcdx" finds
  // "DBFCDX". An unknown name raises with DBUSEAREA as the operation, also when the call comes
  // from DBCREATE.
  std::string n = name.empty() ? DefaultDriver() : platform::ToUpperAscii(name);
  const Driver* d = FindDriver(n);
  if (!d) RaiseDbcmd(gen::kArgument, 1015, "DBUSEAREA");
  return d;
}

// Registers the alias of a freshly opened table; raises and returns false
// on an invalid or taken alias.
bool RegisterAlias(WorkArea* wa, const std::string& alias) {
  // Example: "cust  " becomes "CUST". That form is what gets checked, stored on the area and
  // mapped to its number.
  std::string up = platform::ToUpperAscii(TrimRight(alias));
  if (!IsValidAlias(up)) {
    ErrorRecord e;
    e.gen_code = gen::kBadAlias;
    e.sub_code = 1010;
    e.subsystem = "DBCMD";
    e.operation = alias;
    e.can_default = true;
    Raise(e);
    return false;
  }
  // Names are compared after upper-casing, so "Cust" and "CUST" collide.
  if (Reg().aliases.count(up)) {
    ErrorRecord e;
    e.gen_code = gen::kDupAlias;
    e.sub_code = 1011;
    e.subsystem = "DBCMD";
    e.operation = alias;
    e.can_default = true;
    Raise(e);
    return false;
  }
  wa->set_alias(up);
  Reg().aliases[up] = wa->area_number();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- areas and aliases

bool IsValidAlias(std::string_view name) { return ValidAliasName(name) && !AreaLetter(name); }

bool DBUSEAREA(bool new_area, const std::string& driver, const std::string& file, const std::string& alias,
               std::optional<bool> shared, bool read_only) {
  // With new_area, a free number becomes current before anything is checked. Otherwise the current
  // table is closed first, so a later failure such as an unknown driver or an empty file name
  // still leaves that area empty.
  if (new_area) {
    int n = LowestFree();
    if (n == 0) return false;
    Reg().current = n;
  } else {
    Release(Reg().current);
  }
  // Cleared at each attempt; it becomes true again only through NETERR(true).
  Reg().neterr = false;
  const Driver* d = DriverFor(driver);
  if (!d) return false;
  if (file.empty()) {
    RaiseDbcmd(gen::kArgument, 1005, "DBUSEAREA");
    return false;
  }
  int area = Reg().current;
  if (area < 1 || area > kMaxArea) return false;
  // The area enters the registry under its number before Open runs. If Open fails it is erased
  // again and the number is free.
  std::unique_ptr<WorkArea> wa = d->NewArea();
  wa->set_area_number(area);
  WorkArea* raw = wa.get();
  Reg().areas[area] = std::move(wa);

  OpenParams p;
  p.file = file;
  // A missing shared flag takes the default from the settings.
  p.shared = shared.value_or(GetSettings().shared_default);
  p.read_only = read_only;
  std::string name = alias;
  if (name.empty()) {
    // Without an alias, the file's base name without its extension becomes the alias, upper-cased
    // and cut to 32 characters. A file "a.dbf" gives "A", which RegisterAlias rejects as an area
    // letter, so such a file needs an explicit alias.
    name = platform::ToUpperAscii(platform::StripExtension(platform::BaseName(platform::NormalizeSeparators(file))));
    if (name.size() > 32) name.resize(32);
  }
  if (!raw->Open(p)) {
    Reg().areas.erase(area);
    return false;
  }
  // A rejected alias closes the table just opened and frees the area; the current number stays as
  // set above.
  if (!RegisterAlias(raw, name)) {
    raw->Close();
    Reg().areas.erase(area);
    return false;
  }
  return true;
}

// Closes the current table; the same number stays selected, now empty.
void DBCLOSEAREA() { Release(Reg().current); }

void DBCLOSEALL() {
  // The numbers are copied first because Release() erases map entries, which a loop still walking
  // the map could not survive.
  std::vector<int> numbers;
  for (auto& [n, wa] : Reg().areas) numbers.push_back(n);
  for (int n : numbers) Release(n);
  // Both maps are cleared and the selection goes back to area 1, as at start-up.
  Reg().areas.clear();
  Reg().aliases.clear();
  Reg().current = 1;
}

void DBSELECTAREA(int area) {
  // Numbers in range are selected even when empty. 0 and out-of-range numbers pick the lowest free
  // area, or 1 when all are taken.
  if (area >= 1 && area <= kMaxArea) {
    Reg().current = area;
  } else {
    int n = LowestFree();
    Reg().current = n ? n : 1;
  }
}

void DBSELECTAREA(const std::string& alias) {
  int n = ResolveAlias(alias);
  if (n < 0) {
    ErrorRecord e;
    e.gen_code = gen::kNoAlias;
    e.sub_code = 1002;
    e.subsystem = "BASE";
    e.operation = alias;
    e.can_retry = true;
    // When Raise returns true the caller asked for a retry, and the name is resolved again, so a
    // handler can open the missing alias meanwhile. If no retry is asked and the name still does
    // not resolve, the current area is left unchanged.
    while (Raise(e)) {
      n = ResolveAlias(alias);
      if (n >= 0) break;
    }
    if (n < 0) return;
  }
  // The "M" area maps to 0, that is, to the lowest free area.
  if (n == kNoTableArea) n = 0;
  DBSELECTAREA(n);
}

int SELECT() { return Reg().current; }

// Only a valid alias name is resolved: "5" or "1ABC" give 0, not an area.
int SELECT(const std::string& alias) {
  size_t b = alias.find_first_not_of(' ');
  if (b == std::string::npos) return 0;
  if (!ValidAliasName(TrimRight(alias.substr(b)))) return 0;
  // A valid but unknown name gives -1 from ResolveAlias, which is clamped to 0; "M" gives 65535.
  return std::max(ResolveAlias(alias), 0);
}

std::string ALIAS(int area) {
  // 0 means the current area. An unused area gives an empty string.
  int n = area == 0 ? Reg().current : area;
  auto it = Reg().areas.find(n);
  return it == Reg().areas.end() ? "" : it->second->alias();
}

// Returns the alias of the current area, not a file name.
std::string DBF() { return ALIAS(0); }
bool USED() { return Current() != nullptr; }
bool NETERR() { return Reg().neterr; }
bool NETERR(bool value) {
  bool prev = Reg().neterr;
  Reg().neterr = value;
  return prev;
}

std::string RDDSETDEFAULT(const std::string& name) {
  // The previous default is returned on every path, even after an unknown name raises. An empty
  // name only queries.
  std::string prev = DefaultDriver();
  if (!name.empty()) {
    std::string up = platform::ToUpperAscii(name);
    if (!FindDriver(up)) {
      RaiseDbcmd(gen::kArgument, 1015, "RDDSETDEFAULT");
      return prev;
    }
    Reg().default_driver = up;
  }
  return prev;
}

std::string RDDNAME() {
  // With no table open this raises and then returns "".
  WorkArea* wa = Need("RDDNAME");
  return wa ? wa->DriverName() : "";
}

std::vector<std::string> RDDLIST() { return DriverNames(); }

// ---------------------------------------------------------------- record pointer

bool DBGOTO(const Value& recno) {
  WorkArea* wa = Need("DBGOTO");
  if (!wa) return false;
  // A NIL record id raises an argument error and never reaches the driver.
  if (recno.IsNil()) {
    RaiseDbcmd(gen::kArgument, 1003, "DBGOTO");
    return false;
  }
  return wa->GoToId(recno);
}

bool DBGOTOP() {
  WorkArea* wa = Need("DBGOTOP");
  return wa && wa->GoTop();
}

bool DBGOBOTTOM() {
  WorkArea* wa = Need("DBGOBOTTOM");
  return wa && wa->GoBottom();
}

bool DBSKIP(int64_t n) {
  WorkArea* wa = Need("DBSKIP");
  return wa && wa->Skip(n);
}

bool DBSEEK(const Value& key, std::optional<bool> soft, bool last) {
  WorkArea* wa = Need("DBSEEK");
  if (!wa) return false;
  if (key.IsNil()) {
    RaiseDbcmd(gen::kArgument, 1001, "DBSEEK");
    return false;
  }
  // soft defaults to the soft-seek setting. The result is FOUND(), so a soft seek that lands on a
  // following record still returns false.
  if (!wa->Seek(key, soft.value_or(GetSettings().soft_seek), last)) return false;
  return wa->Found();
}

bool DBBOF() {
  // Without a table both DBBOF() and DBEOF() read true.
  WorkArea* wa = Current();
  return wa ? wa->Bof() : true;
}

bool DBEOF() {
  WorkArea* wa = Current();
  return wa ? wa->Eof() : true;
}

bool FOUND() {
  WorkArea* wa = Current();
  return wa ? wa->Found() : false;
}

uint32_t RECNO() {
  WorkArea* wa = Current();
  // Stays 0 when no table is open.
  uint32_t n = 0;
  if (wa) wa->RecordNumber(&n);
  return n;
}

uint32_t RECCOUNT() {
  WorkArea* wa = Current();
  uint32_t n = 0;
  if (wa) wa->RecordCount(&n);
  return n;
}

// ---------------------------------------------------------------- fields

int FCOUNT() {
  WorkArea* wa = Current();
  return wa ? wa->FieldCount() : 0;
}

Value FIELDGET(int pos) {
  WorkArea* wa = Current();
  // Positions are 1-based. 0, negatives and numbers past the last field give NIL without raising.
  if (!wa || pos < 1 || pos > wa->FieldCount()) return Value::Nil();
  Value v;
  wa->GetValue(pos, &v);
  return v;
}

Value FIELDPUT(int pos, const Value& v) {
  WorkArea* wa = Current();
  if (!wa || pos < 1 || pos > wa->FieldCount()) return Value::Nil();
  // The given value is returned as it was passed, not read back from the record.
  wa->PutValue(pos, v);
  return v;
}

int FIELDPOS(const std::string& name) {
  WorkArea* wa = Current();
  return wa ? wa->FieldPos(name) : 0;
}

std::string FIELDNAME(int pos) {
  WorkArea* wa = Current();
  return wa ? wa->FieldName(pos) : "";
}

namespace {
// Runs `fn` with the area of `alias` selected and restores the current area.
template <class Fn>
Value WithAliasField(const std::string& alias, const std::string& field, Fn fn) {
  // The current number is saved and later written back directly, not through DBSELECTAREA, so the
  // old selection returns even when the alias pointed at an empty area.
  int saved = Reg().current;
  DBSELECTAREA(alias);
  Value result;
  WorkArea* wa = Current();
  if (wa) {
    int pos = wa->FieldPos(field);
    // Each retry answer from Raise repeats the field lookup. A refusal leaves the result as a
    // default Value, and fn is never called.
    while (pos == 0) {
      ErrorRecord e;
      e.gen_code = gen::kNoVar;
      e.sub_code = 1003;
      e.subsystem = "BASE";
      e.operation = field;
      e.can_retry = true;
      if (!Raise(e)) break;
      pos = wa->FieldPos(field);
    }
    if (pos) result = fn(wa, pos);
  }
  Reg().current = saved;
  return result;
}
}  // namespace

Value FieldGetAliased(const std::string& alias, const std::string& field) {
  return WithAliasField(alias, field, [](WorkArea* wa, int pos) {
    Value v;
    wa->GetValue(pos, &v);
    return v;
  });
}

Value FieldPutAliased(const std::string& alias, const std::string& field, const Value& v) {
  return WithAliasField(alias, field, [&v](WorkArea* wa, int pos) {
    wa->PutValue(pos, v);
    return v;
  });
}

// ---------------------------------------------------------------- writing

bool DBAPPEND(bool release_others) {
  // The network-error flag is reset before each append attempt.
  Reg().neterr = false;
  WorkArea* wa = Need("DBAPPEND");
  return wa && wa->Append(release_others);
}

void DBDELETE() {
  if (WorkArea* wa = Need("DBDELETE")) wa->Delete();
}

void DBRECALL() {
  if (WorkArea* wa = Need("DBRECALL")) wa->Recall();
}

bool DELETED() {
  WorkArea* wa = Current();
  bool d = false;
  if (wa) wa->Deleted(&d);
  return d;
}

void DBCOMMIT() {
  // Uses Current(), so committing with no table open does nothing and raises nothing.
  if (WorkArea* wa = Current()) wa->Flush();
}

bool RLOCK() {
  WorkArea* wa = Need("RLOCK");
  bool locked = false;
  // Asks for a record-only lock with id 0. locked stays false when no table is open.
  if (wa) wa->Lock(LockMethod::kRecordOnly, 0, &locked);
  return locked;
}

bool FLOCK() {
  WorkArea* wa = Need("FLOCK");
  bool locked = false;
  if (wa) wa->Lock(LockMethod::kFile, 0, &locked);
  return locked;
}

void DBUNLOCK() {
  if (WorkArea* wa = Need("DBUNLOCK")) wa->Unlock(0);
}

// ---------------------------------------------------------------- create and struct

bool DBCREATE(const std::string& file, const std::vector<FieldSpec>& structure, const std::string& driver,
              std::optional<bool> keep_open, const std::string& alias) {
  // Kept so the selection can be restored when the new table is not kept or creation fails.
  int saved = Reg().current;
  const Driver* d = DriverFor(driver);
  if (!d) return false;
  CreateParams p;
  p.file = file;
  for (const FieldSpec& s : structure) {
    FieldDef f;
    size_t b = s.name.find_first_not_of(' ');
    // Leading and trailing blanks are removed and the name is upper-cased. An all-blank name
    // becomes empty and is rejected below.
    std::string name = b == std::string::npos ? "" : platform::ToUpperAscii(TrimRight(s.name.substr(b)));
    std::string type = platform::ToUpperAscii(s.type);
    // Only the first letter of the type counts, so "Character" is accepted as 'C'.
    const std::string accepted = "CNDLMFIBYT";
    if (name.empty() || type.empty() || accepted.find(type[0]) == std::string::npos) {
      RaiseDbcmd(gen::kArgument, 1014, "DBCREATE");
      return false;
    }
    // Names are cut to 10 characters: "CUSTOMER_NAME" becomes "CUSTOMER_N".
    if (name.size() > 10) name.resize(10);
    f.name = name;
    f.type = type[0];
    // Negative lengths and decimals count as 0. Examples: type "n" with length 300 raises, a 'C'
    // field of 70000 is cut to 65535, and 300 decimals become 255.
    int len = std::max(0, s.len);
    int dec = std::max(0, s.dec);
    if (f.type == 'N' && len > 255) {
      RaiseDbcmd(gen::kArgument, 1014, "DBCREATE");
      return false;
    }
    if (f.type == 'C' && len > 0xFFFF) len = 0xFFFF;
    f.len = static_cast<uint16_t>(std::min(len, 0xFFFF));
    f.dec = static_cast<uint16_t>(std::min(dec, 255));
    p.fields.push_back(f);
  }
  int area;
  // With true, the table goes in the lowest free area. With false, it goes in the current area,
  // whose table is closed first. With nullopt, the current number is used only until the scratch
  // area below replaces it.
  if (keep_open.has_value() && *keep_open) {
    area = LowestFree();
    if (area == 0) return false;
  } else {
    area = Reg().current;
    if (keep_open.has_value()) Release(area);
  }
  // A table that is not kept open is built in a scratch area beyond the
  // numbers in use so that the current area is never disturbed.
  bool scratch = !keep_open.has_value();
  if (scratch) area = LowestFree();
  std::unique_ptr<WorkArea> wa = d->NewArea();
  wa->set_area_number(area);
  WorkArea* raw = wa.get();
  Reg().areas[area] = std::move(wa);
  // The new area is current while Create runs, and a kept table stays current afterwards.
  Reg().current = area;
  bool ok = raw->Create(p);
  // Only kept tables get an alias registered; a scratch table never gets one.
  if (ok && !scratch && !alias.empty()) ok = RegisterAlias(raw, alias);
  // On failure, and always for a scratch table, the area is closed and removed and the saved
  // selection comes back. A scratch creation that succeeded still returns true.
  if (!ok || scratch) {
    raw->Close();
    if (!raw->alias().empty()) Reg().aliases.erase(raw->alias());
    Reg().areas.erase(area);
    Reg().current = saved;
  }
  return ok;
}

bool DBCREATE(const std::string& file, const Value& structure, const std::string& driver,
              std::optional<bool> keep_open, const std::string& alias) {
  std::vector<FieldSpec> specs;
  // A structure that is not an array raises the same argument error as a bad row.
  if (!structure.IsArray()) {
    RaiseDbcmd(gen::kArgument, 1014, "DBCREATE");
    return false;
  }
  for (const Value& row : structure.items()) {
    const auto& it = row.items();
    // Each row must be an array of at least four items: name and type as characters, length and
    // decimals as numbers. Any other row raises before anything is created.
    if (!row.IsArray() || it.size() < 4 || !it[0].IsChar() || !it[1].IsChar() || !it[2].IsNumber() ||
        !it[3].IsNumber()) {
      RaiseDbcmd(gen::kArgument, 1014, "DBCREATE");
      return false;
    }
    // The int cast truncates fractional lengths and decimals toward zero.
    specs.push_back({it[0].str(), it[1].str(), static_cast<int>(it[2].number()), static_cast<int>(it[3].number())});
  }
  return DBCREATE(file, specs, driver, keep_open, alias);
}

std::vector<FieldSpec> DBSTRUCT() {
  std::vector<FieldSpec> out;
  WorkArea* wa = Current();
  if (!wa) return out;
  // The type letter becomes a one-character string, so rows come back in the FieldSpec layout that
  // DBCREATE takes.
  for (const FieldDef& f : wa->Fields()) out.push_back({f.name, std::string(1, f.type), f.len, f.dec});
  return out;
}

// ---------------------------------------------------------------- pack, zap, filter

bool DBPACK() {
  // Errors name the operation __DBPACK, the name the application knows.
  WorkArea* wa = Need("__DBPACK");
  return wa && wa->Pack();
}

bool DBZAP() {
  WorkArea* wa = Need("__DBZAP");
  return wa && wa->Zap();
}

void DBCLEARFILTER() {
  if (WorkArea* wa = Need("DBCLEARFILTER")) wa->ClearFilter();
}

// ---------------------------------------------------------------- orders

bool ORDLISTADD(const std::string& bag, const std::string& /*tag*/) {
  // The network-error flag is reset as in DBAPPEND. An empty bag name returns false without
  // raising.
  Reg().neterr = false;
  WorkArea* wa = Need("ORDLISTADD");
  if (!wa) return false;
  if (bag.empty()) return false;
  return wa->OrderListAdd(bag);
}

void ORDLISTCLEAR() {
  if (WorkArea* wa = Need("ORDLISTCLEAR")) wa->OrderListClear();
}

std::string ORDSETFOCUS(const OrderRef& order) {
  WorkArea* wa = Need("ORDSETFOCUS");
  std::string prev;
  // The driver writes the name of the previously focused order into prev; prev stays empty without
  // a table.
  if (wa) wa->OrderListFocus(order, &prev);
  return prev;
}

void DBSETORDER(int order) {
  if (WorkArea* wa = Need("DBSETORDER")) {
    std::string prev;
    // Focus is set by number, and the previous name is thrown away.
    wa->OrderListFocus(OrderRef::Number(order), &prev);
  }
}

int INDEXORD() {
  WorkArea* wa = Current();
  return wa ? wa->ControllingOrder() : 0;
}

std::string INDEXKEY(int order) {
  WorkArea* wa = Current();
  if (!wa) {
    // Only the controlling-order form raises when no table is open; a numbered request quietly
    // returns "".
    if (order == 0) RaiseDbcmd(gen::kNoTable, 2001, "INDEXKEY", true);
    return "";
  }
  Value v;
  // A failed OrderInfo call, or a reply that is not a character value, gives an empty string.
  if (!wa->OrderInfo(OrderItem::kKey, order == 0 ? OrderRef::Controlling() : OrderRef::Number(order), &v)) return "";
  return v.IsChar() ? v.str() : "";
}

bool ORDCONDSET(const OrderCondition& cond) {
  WorkArea* wa = Current();
  // Stored in the area for the next order creation; the base class only keeps it.
  return wa && wa->OrderCondition(cond);
}

bool ORDCREATE(const std::string& bag, const std::string& tag, const std::string& key_text,
               std::function<Value(FieldSource&)> key_eval, std::optional<bool> unique) {
  WorkArea* wa = Need("ORDCREATE");
  if (!wa) return false;
  if ((bag.empty() && tag.empty()) || key_text.empty()) {
    RaiseDbcmd(gen::kArgument, 1006, "ORDCREATE");
    return false;
  }
  OrderCreateParams p;
  p.bag = bag;
  p.tag = tag;
  p.key_text = key_text;
  p.key_eval = std::move(key_eval);
  // An unset unique flag falls back to the settings default, so the driver always receives a
  // value.
  p.unique = unique.has_value() ? unique : std::optional<bool>(GetSettings().unique_default);
  return wa->OrderCreate(p);
}

void ORDCREATEPLAN(const std::vector<OrderCreateParams>& creations) {
  WorkArea* wa = Current();
  if (wa) wa->OrderCreatePlan(creations);
}

Value ORDERINFO(OrderItem item, const OrderRef& order) {
  WorkArea* wa = Need("ORDERINFO");
  Value v;
  if (wa) wa->OrderInfo(item, order, &v);
  return v;
}

std::string ORDNAME(int order, const std::string& bag) {
  // Order 0 leaves the number unset in the OrderRef, and the bag name passes through.
  Value v = ORDERINFO(OrderItem::kName, OrderRef{order == 0 ? std::nullopt : std::optional<int>(order), {}, bag});
  return v.IsChar() ? v.str() : "";
}

int ORDNUMBER(const std::string& tag, const std::string& bag) {
  // An empty tag asks for the controlling order's number. A reply that is not a number gives 0.
  Value v = ORDERINFO(OrderItem::kNumber, tag.empty() ? OrderRef::Controlling() : OrderRef::Name(tag, bag));
  return v.IsNumber() ? static_cast<int>(v.number()) : 0;
}

std::string ORDKEY(const OrderRef& order) {
  Value v = ORDERINFO(OrderItem::kKey, order);
  return v.IsChar() ? v.str() : "";
}

std::string ORDFOR(const OrderRef& order) {
  Value v = ORDERINFO(OrderItem::kFor, order);
  return v.IsChar() ? v.str() : "";
}

bool ORDISUNIQUE(const OrderRef& order) {
  Value v = ORDERINFO(OrderItem::kUnique, order);
  // Anything but a logical true gives false.
  return v.IsLogical() && v.logical();
}

bool ORDDESCEND(const OrderRef& order) {
  Value v = ORDERINFO(OrderItem::kDescend, order);
  return v.IsLogical() && v.logical();
}

std::string ORDBAGNAME(const OrderRef& order) {
  Value v = ORDERINFO(OrderItem::kBagName, order);
  return v.IsChar() ? v.str() : "";
}

// No relations are kept, so these always report none.
int DBRSELECT(int) { return 0; }
std::string DBRELATION(int) { return ""; }

WorkArea* CurrentWorkArea() { return Current(); }

std::vector<WorkArea*> OpenWorkAreas() {
  std::vector<WorkArea*> out;
  // std::map iterates in key order, which gives number order. The pointers stay owned by the
  // registry and are valid only while their areas stay open.
  for (auto& [n, wa] : Reg().areas) out.push_back(wa.get());
  return out;
}

}  // namespace dbs

// Table commands: create, info, append, dump, update, delete, recall, pack, zap.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

#include "engine/core/settings.h"
#include "engine/dbf/dbf_area.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/json/json_out.h"
#include "tools/dbtool/json/line_reader.h"
#include "tools/dbtool/json/record_parser.h"
#include "tools/dbtool/json/record_writer.h"
#include "tools/dbtool/record_changes.h"

namespace dbtool {
namespace {

// The TABLE argument, the driver to open it with (DBFCDX unless --driver changes it), and whether
// --shared was given.
struct TableArgs {
  std::string table;
  std::string driver = "DBFCDX";
  bool shared = false;
};

// Adds the subcommand and the positional TABLE argument every table command takes; each caller
// adds its own options.
CLI::App* AddTableCommand(CLI::App& app, const char* name, const char* help, TableArgs& a) {
  CLI::App* c = app.add_subcommand(name, help);
  c->add_option("TABLE", a.table, "The DBF file")->required();
  return c;
}

// Matches the driver name in any letter case, so "dbfntx" becomes "DBFNTX"; a name outside the
// four accepted ones fails.
std::string UpperDriver(const std::string& d) {
  std::string u = d;
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (u != "DBFCDX" && u != "DBFNTX" && u != "DBF" && u != "DBFFPT") Fail("unknown driver " + d);
  return u;
}

// Checks the range before moving; for example, a table of 10 records rejects record 0 and record
// 11.
void GoToExisting(dbs::WorkArea* wa, uint32_t recno) {
  uint32_t count = 0;
  wa->RecordCount(&count);
  if (recno < 1 || recno > count)
    Fail("record " + std::to_string(recno) + " does not exist (the table has " + std::to_string(count) + ")");
  if (!wa->GoTo(recno)) Fail("cannot go to record " + std::to_string(recno));
}

// Only shared use needs the record lock; an exclusive open already keeps other users out.
void LockCurrent(dbs::WorkArea* wa, bool shared, uint32_t recno) {
  if (!shared) return;
  bool locked = false;
  wa->Lock(dbs::LockMethod::kRecordOnly, 0, &locked);
  if (!locked) Fail("record " + std::to_string(recno) + " is locked by another user");
}

// Releases any held lock before the flush that writes the changes out.
void Commit(dbs::WorkArea* wa) {
  wa->Unlock(0);
  if (!wa->Flush()) Fail("cannot write the table");
}

// ---- create
TableArgs create_args;
// One entry per --field option, each in the form NAME,TYPE,LEN,DEC.
std::vector<std::string> create_fields;
bool create_force = false;
Registrar create_cmd([](CLI::App& app) {
  CLI::App* c = AddTableCommand(app, "create", "Create a new table", create_args);
  c->add_option("--driver", create_args.driver, "DBFCDX (FPT memos) or DBFNTX (DBT memos)");
  c->add_option("--field", create_fields, "NAME,TYPE,LEN,DEC (repeat per field)")->required();
  c->add_flag("--force", create_force, "Replace an existing file");
  c->callback([] {
    std::string driver = UpperDriver(create_args.driver);
    std::vector<dbs::FieldSpec> specs;
    for (const std::string& f : create_fields) {
      std::vector<std::string> parts;
      // Splits on commas: "PRICE,N,8,2" gives four parts and "NAME,C,20" gives three; one part, or
      // more than four, is rejected.
      std::stringstream ss(f);
      std::string item;
      while (std::getline(ss, item, ',')) parts.push_back(item);
      if (parts.size() < 2 || parts.size() > 4) Fail("bad --field " + f + " (expected NAME,TYPE,LEN,DEC)");
      dbs::FieldSpec s;
      s.name = parts[0];
      s.type = parts[1];
      try {
        // A missing length or decimal count becomes 0; std::stoi throws on text that is not a
        // number, and the catch reports it.
        s.len = parts.size() > 2 ? std::stoi(parts[2]) : 0;
        s.dec = parts.size() > 3 ? std::stoi(parts[3]) : 0;
      } catch (...) {
        Fail("bad length or decimals in --field " + f);
      }
      if (s.name.empty() || s.name.size() > 10) Fail("field name must have 1 to 10 characters: " + s.name);
      // The type is one letter from C, N, D, L or M, in either case; the checks below compare it
      // in upper case.
      if (s.type.size() != 1 || std::string("CNDLMcndlm").find(s.type) == std::string::npos)
        Fail("field type must be one of C, N, D, L, M: " + f);
      char t = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type[0])));
      // A character field needs an explicit length, because an omitted length is 0 and fails here.
      if (t == 'C' && (s.len < 1 || s.len > 65535)) Fail("character field length must be 1..65535: " + f);
      // Decimals may be at most the length minus 2: with a length of 8, 6 decimals pass and 7
      // fail.
      if (t == 'N' && (s.len < 1 || s.len > 255 || s.dec < 0 || (s.dec > 0 && s.dec > s.len - 2)))
        Fail("numeric field needs 1..255 digits and fewer decimals than digits - 1: " + f);
      specs.push_back(s);
    }
    // The existence check runs before DBCREATE, so without --force an existing file is not
    // touched.
    if (dbs::platform::Env::Default()->Exists(create_args.table) && !create_force)
      Fail(create_args.table + " exists (use --force to replace it)");
    if (!dbs::DBCREATE(create_args.table, specs, driver)) Fail("cannot create " + create_args.table);
  });
});

// ---- info
TableArgs info_args;
Registrar info_cmd([](CLI::App& app) {
  CLI::App* c = AddTableCommand(app, "info", "Describe a table as one JSON object", info_args);
  c->add_option("--driver", info_args.driver, "Driver to open the table with");
  c->callback([] {
    // The table is opened read-only with the chosen driver, so info changes nothing.
    auto* wa = static_cast<dbs::DbfArea*>(OpenTable(info_args.table, OpenMode::kReadOnly, UpperDriver(info_args.driver)));
    json out;
    char hex[8];
    // Formats the version byte as two upper-case hex digits, so the byte 48 becomes "0x30".
    std::snprintf(hex, sizeof hex, "0x%02X", wa->version_byte());
    out["version"] = hex;
    uint32_t count = 0;
    wa->RecordCount(&count);
    out["records"] = count;
    out["header_length"] = wa->header_length();
    out["record_length"] = wa->record_length();
    out["structural_index_flag"] = wa->has_structural_index();
    json fields = json::array();
    for (const dbs::FieldDef& f : wa->Fields())
      fields.push_back({{"name", dbs::platform::Cp1252ToUtf8(f.name)},
                        {"type", std::string(1, f.type)},
                        {"len", f.len},
                        {"dec", f.dec}});
    out["fields"] = fields;
    dbs::MemoFileInfo mi;
    // The memo object appears only when the table has memo file information to give.
    if (wa->GetMemoFileInfo(&mi))
      out["memo"] = {{"type", mi.type}, {"version", mi.version}, {"block_size", mi.block_size},
                     {"next_free", mi.next_free}};
    json tags = json::array();
    dbs::Value n;
    // Orders are numbered from 1, and each tag is read by its number; a count that is not a number
    // leaves tags empty.
    if (wa->OrderInfo(dbs::OrderItem::kOrderCount, dbs::OrderRef::Controlling(), &n) && n.IsNumber()) {
      for (int i = 1; i <= static_cast<int>(n.number()); ++i) {
        auto item = [&](dbs::OrderItem it) {
          dbs::Value v;
          wa->OrderInfo(it, dbs::OrderRef::Number(i), &v);
          return v;
        };
        tags.push_back({{"order", i},
                        {"bag", item(dbs::OrderItem::kBagName).str()},
                        {"name", item(dbs::OrderItem::kName).str()},
                        {"key", dbs::platform::Cp1252ToUtf8(item(dbs::OrderItem::kKey).str())},
                        {"for", dbs::platform::Cp1252ToUtf8(item(dbs::OrderItem::kFor).str())},
                        {"unique", item(dbs::OrderItem::kUnique).logical()},
                        {"descending", item(dbs::OrderItem::kDescend).logical()},
                        {"key_type", item(dbs::OrderItem::kKeyType).str()},
                        {"key_length", static_cast<int>(item(dbs::OrderItem::kKeyLength).number())}});
      }
    }
    out["tags"] = tags;
    std::cout << out.dump() << "\n";
  });
});

// ---- append
TableArgs append_args;
Registrar append_cmd([](CLI::App& app) {
  CLI::App* c = AddTableCommand(app, "append", "Append records given as JSON lines on standard input", append_args);
  c->add_flag("--shared", append_args.shared, "Open shared and lock each new record (other programs may work)");
  c->callback([] {
    dbs::DbfArea* wa =
        AsTable(OpenTable(append_args.table, append_args.shared ? OpenMode::kShared : OpenMode::kExclusive));
    // The parser writes into this work area's current record, so Apply must follow Append.
    RecordParser parser(wa);
    LineReader in(STDIN_FILENO);
    JsonOut out(STDOUT_FILENO);
    // The numbers of the records appended so far are printed before a failure.
    auto fail = [&out](const std::string& message) {
      out.Flush();
      Fail(message);
    };
    std::string_view line;
    std::string error;
    int lineno = 0;
    auto at = [&lineno] { return "line " + std::to_string(lineno) + ": "; };
    while (in.Next(&line)) {
      ++lineno;
      // Blank lines add no record but still count, so line numbers match the input.
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      // The whole line is read and checked before its record exists.
      if (!parser.Parse(line, &error)) fail(at() + error);
      // NETERR tells a failed lock on the new record apart from any other append failure.
      if (!wa->Append(true)) {
        if (dbs::NETERR()) fail(at() + "the new record could not be locked");
        fail(at() + "append failed");
      }
      if (!parser.Apply(&error)) fail(at() + error);
      // The deletion mark is set only when the line asks for it; an absent value leaves the record
      // undeleted.
      if (parser.deleted().value_or(false)) wa->Delete();
      uint32_t recno = 0;
      wa->RecordNumber(&recno);
      // The record number is read before WriteBack, while the work area is still on the new
      // record.
      if (!wa->WriteBack()) fail(at() + "cannot write the record");
      // In shared mode each record's lock is released before the next line, so other programs wait
      // at most one record.
      if (append_args.shared) wa->Unlock(0);
      out.Unsigned(recno);
      out.Put('\n');
      // Record numbers are written in batches when the buffer fills, not once per line.
      if (!out.FlushIfFull()) FailOutput(out);
    }
    if (in.error() != 0) fail(std::string("cannot read standard input: ") + std::strerror(in.error()));
    if (!wa->Flush()) fail("cannot write the table");
    if (!out.Flush()) FailOutput(out);
  });
});

// ---- dump
TableArgs dump_args;
// The tag from --order; when it is empty, no order is set.
std::string dump_order;
Registrar dump_cmd([](CLI::App& app) {
  CLI::App* c = AddTableCommand(app, "dump", "Print every record as a JSON line", dump_args);
  c->add_option("--driver", dump_args.driver, "Driver to open the table with (DBFNTX for DBT memos)");
  c->add_option("--order", dump_order, "Tag whose order to list the records in");
  c->callback([] {
    dbs::DbfArea* wa = AsTable(OpenTable(dump_args.table, OpenMode::kReadOnly, UpperDriver(dump_args.driver)));
    if (!dump_order.empty()) {
      std::string prev;
      auto tag = dbs::platform::Utf8ToCp1252(dump_order);
      if (!tag || !wa->OrderListFocus(dbs::OrderRef::Name(*tag), &prev) || wa->ControllingOrder() == 0)
        Fail("no tag " + dump_order + " in " + dump_args.table);
    }
    // Tells the table that records will be read one after the other.
    wa->set_sequential_reads(true);
    RecordWriter writer(wa);
    JsonOut out(STDOUT_FILENO);
    // Prints the records already written before failing, so the output holds every record up to
    // the failure.
    auto cannot_read = [&out] {
      if (!out.Flush()) FailOutput(out);
      Fail("cannot read " + dump_args.table);
    };
    // GoTop and Skip follow the controlling order, so with --order the records come out in tag
    // order.
    if (!wa->GoTop()) cannot_read();
    while (!wa->Eof()) {
      if (!writer.Write(out)) cannot_read();
      out.Put('\n');
      if (!out.FlushIfFull()) FailOutput(out);
      if (!wa->Skip(1)) cannot_read();
    }
    if (!out.Flush()) FailOutput(out);
  });
});

// ---- update
TableArgs update_args;
// Holds a value only when RECNO was given, which chooses between one record and JSON lines.
std::optional<uint32_t> update_recno;
Registrar update_cmd([](CLI::App& app) {
  CLI::App* c = AddTableCommand(
      app, "update",
      "Change fields of one record (JSON object on standard input), or without RECNO of many records (JSON lines "
      "with \"_recno\", all checked before the first change)",
      update_args);
  c->add_option("RECNO", update_recno, "Record number (omitted: JSON lines, each with \"_recno\")");
  c->add_flag("--shared", update_args.shared, "Open shared and hold the record lock while writing");
  c->callback([] {
    const OpenMode mode = update_args.shared ? OpenMode::kShared : OpenMode::kExclusive;
    // Without RECNO, RecordChanges reads the JSON lines from standard input and applies them.
    if (!update_recno) {
      dbs::DbfArea* wa = AsTable(OpenTable(update_args.table, mode));
      uint32_t count = 0;
      wa->RecordCount(&count);
      RecordChanges changes(wa, std::cin, count);
      changes.Apply(update_args.shared);
      if (!wa->Flush()) Fail("cannot write the table");
      return;
    }
    // All of standard input is read before the table is opened.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    dbs::DbfArea* wa = AsTable(OpenTable(update_args.table, mode));
    RecordParser parser(wa);
    std::string error;
    // The input is parsed before the record is reached or locked, so bad input changes nothing.
    if (!parser.Parse(text, &error)) Fail(error);
    GoToExisting(wa, *update_recno);
    LockCurrent(wa, update_args.shared, *update_recno);
    if (!parser.Apply(&error)) Fail(error);
    // An absent deletion value leaves the mark as it is; true deletes the record and false recalls
    // it.
    if (parser.deleted()) *parser.deleted() ? wa->Delete() : wa->Recall();
    Commit(wa);
  });
});

// ---- delete / recall
TableArgs mark_args;
// Shared by delete and recall through mark_args; only the subcommand that is run fills them.
uint32_t mark_recno = 0;
void MarkCommand(CLI::App& app, const char* name, bool del) {
  CLI::App* c = AddTableCommand(app, name, del ? "Mark a record deleted" : "Clear a record's deletion mark",
                                mark_args);
  c->add_option("RECNO", mark_recno, "Record number")->required();
  c->add_flag("--shared", mark_args.shared, "Open shared and hold the record lock while writing");
  // del is captured by value, so each subcommand keeps its own action.
  c->callback([del] {
    dbs::WorkArea* wa = OpenTable(mark_args.table, mark_args.shared ? OpenMode::kShared : OpenMode::kExclusive);
    GoToExisting(wa, mark_recno);
    LockCurrent(wa, mark_args.shared, mark_recno);
    if (!(del ? wa->Delete() : wa->Recall())) Fail("cannot change record " + std::to_string(mark_recno));
    Commit(wa);
  });
}
Registrar delete_cmd([](CLI::App& app) { MarkCommand(app, "delete", true); });
Registrar recall_cmd([](CLI::App& app) { MarkCommand(app, "recall", false); });

// ---- pack / zap
TableArgs pack_args;
// Pack and zap always open exclusively, whatever --shared would say, because both rewrite the
// whole table.
void WholeTableCommand(CLI::App& app, const char* name, const char* help, bool zap) {
  CLI::App* c = AddTableCommand(app, name, help, pack_args);
  c->callback([zap] {
    dbs::WorkArea* wa = OpenTable(pack_args.table, OpenMode::kExclusive);
    if (!(zap ? wa->Zap() : wa->Pack())) Fail(std::string(zap ? "zap" : "pack") + " failed");
    if (!wa->Flush()) Fail("cannot write the table");
  });
}
Registrar pack_cmd([](CLI::App& app) {
  WholeTableCommand(app, "pack", "Remove deleted records (needs exclusive use)", false);
});
Registrar zap_cmd([](CLI::App& app) { WholeTableCommand(app, "zap", "Remove all records (needs exclusive use)", true); });

}  // namespace
}  // namespace dbtool

// Index commands: index (create a tag in the structural bag) and seek.
#include <unistd.h>

#include <iostream>

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/json/record_writer.h"

namespace dbtool {
namespace {

// Fails on any of three outcomes: the tag name has no Windows-1252 form, the focus change fails,
// or no order is controlling afterwards.
void Focus(dbs::WorkArea* wa, const std::string& table, const std::string& tag) {
  auto name = dbs::platform::Utf8ToCp1252(tag);
  std::string prev;
  if (!name || !wa->OrderListFocus(dbs::OrderRef::Name(*name), &prev) || wa->ControllingOrder() == 0)
    Fail("no tag " + tag + " in " + table);
}

// ---- index
std::string index_table, index_tag, index_expr;
// Set by the --unique and --descending flags; both stay false when a flag is absent.
bool index_unique = false, index_descending = false;
Registrar index_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand("index", "Create (or replace) a tag in the table's structural CDX file");
  c->add_option("TABLE", index_table, "The DBF file")->required();
  c->add_option("TAG", index_tag, "Tag name (at most 10 characters)")->required();
  c->add_option("EXPR", index_expr, "Key expression")->required();
  c->add_flag("--unique", index_unique, "Keep one key per key value");
  c->add_flag("--descending", index_descending, "Read the tag from its last key to its first");
  c->callback([] {
    // Creating a tag rewrites the structural index, so the table is opened exclusively.
    dbs::WorkArea* wa = OpenTable(index_table, OpenMode::kExclusive);
    auto expr = dbs::platform::Utf8ToCp1252(index_expr);
    auto tag = dbs::platform::Utf8ToCp1252(index_tag);
    if (!expr || !tag) Fail("the tag name and expression must be Windows-1252 text");
    // The descending condition is set before OrderCreate, which builds the tag that the condition
    // is meant for.
    if (index_descending) {
      dbs::OrderCondition cond;
      cond.descending = true;
      wa->OrderCondition(cond);
    }
    dbs::OrderCreateParams p;
    p.tag = *tag;
    p.key_text = *expr;
    p.unique = index_unique;
    if (!wa->OrderCreate(p)) Fail("cannot create tag " + index_tag + " (is the expression valid for this table?)");
    // Without this flush the new tag is not known to be on disk when the command reports success.
    if (!wa->Flush()) Fail("cannot write " + index_table);
    // Reads one item of the controlling order; the output reports it as the new tag.
    auto info = [&](dbs::OrderItem it) {
      dbs::Value v;
      wa->OrderInfo(it, dbs::OrderRef::Controlling(), &v);
      return v;
    };
    // The key expression goes back to UTF-8 for the JSON; key_length is cast to int and keys to
    // int64_t, because both come back as numbers.
    json out = {{"order", wa->ControllingOrder()},
                {"name", info(dbs::OrderItem::kName).str()},
                {"key", dbs::platform::Cp1252ToUtf8(info(dbs::OrderItem::kKey).str())},
                {"key_type", info(dbs::OrderItem::kKeyType).str()},
                {"key_length", static_cast<int>(info(dbs::OrderItem::kKeyLength).number())},
                {"keys", static_cast<int64_t>(info(dbs::OrderItem::kKeyCount).number())}};
    std::cout << out.dump() << "\n";
  });
});

// ---- seek
std::string seek_table, seek_tag, seek_key;
// Only !seek_no_soft decides the soft search, so soft is the default; seek_soft exists only to
// make --soft and --no-soft exclude each other.
bool seek_soft = false, seek_no_soft = false, seek_last = false;
Registrar seek_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand("seek", "Search a key in a tag and print the record reached");
  c->add_option("TABLE", seek_table, "The DBF file")->required();
  c->add_option("TAG", seek_tag, "Tag to search")->required();
  c->add_option("KEY", seek_key, "Key: text, a number, a date YYYYMMDD or T/F, by the tag's key type")->required();
  auto* soft = c->add_flag("--soft", seek_soft, "Stop at the next greater key when nothing matches (default)");
  c->add_flag("--no-soft", seek_no_soft, "Go to the end of file when nothing matches")->excludes(soft);
  c->add_flag("--last", seek_last, "Find the last matching key");
  c->callback([] {
    dbs::WorkArea* wa = OpenTable(seek_table, OpenMode::kReadOnly);
    Focus(wa, seek_table, seek_tag);
    dbs::Value type;
    // The tag's key type picks how the KEY text becomes a value; for example, "N" turns "12.5"
    // into the number 12.5.
    wa->OrderInfo(dbs::OrderItem::kKeyType, dbs::OrderRef::Controlling(), &type);
    dbs::Value key;
    const std::string& t = type.str();
    try {
      if (t == "N") {
        // std::stod throws on text without a leading number, such as "abc", and the catch below
        // turns that into "not a number".
        key = dbs::Value::Number(std::stod(seek_key));
      } else if (t == "D") {
        int32_t d = dbs::JulianFromDtos(seek_key);
        // JulianFromDtos gives 0 when it cannot read a date; a key that is empty or all spaces is
        // still let through as the empty date.
        if (d == 0 && seek_key.find_first_not_of(' ') != std::string::npos) Fail("not a date YYYYMMDD: " + seek_key);
        key = dbs::Value::Date(d);
      } else if (t == "L") {
        // Only "T", "t" and "true" give true; any other text, such as "F" or "yes", gives false.
        key = dbs::Value::Logical(seek_key == "T" || seek_key == "t" || seek_key == "true");
      } else {
        // Every other key type, character keys included, is searched with the key's Windows-1252
        // bytes.
        auto bytes = dbs::platform::Utf8ToCp1252(seek_key);
        if (!bytes) Fail("the key must be Windows-1252 text");
        key = dbs::Value::Char(*bytes);
      }
    } catch (const std::exception&) {
      Fail("not a number: " + seek_key);
    }
    // The second argument is the soft search and the third the search for the last match.
    if (!wa->Seek(key, !seek_no_soft, seek_last)) Fail("cannot search " + seek_table);
    // The record number is read even at end of file, where it is printed with eof true.
    uint32_t recno = 0;
    wa->RecordNumber(&recno);
    JsonOut out(STDOUT_FILENO);
    // The object is written piece by piece, so the record can stream straight from RecordWriter
    // into the same output.
    out.Raw("{\"found\":");
    out.Bool(wa->Found());
    out.Raw(",\"recno\":");
    out.Unsigned(recno);
    out.Raw(",\"eof\":");
    out.Bool(wa->Eof());
    // A record is added only when the search stopped on one.
    if (!wa->Eof()) {
      out.Raw(",\"record\":");
      dbs::DbfArea* table = AsTable(wa);
      if (!RecordWriter(table).Write(out)) Fail("cannot read " + seek_table);
    }
    out.Raw("}\n");
    // A failed write to standard output is reported by FailOutput and not as a table error.
    if (!out.Flush()) FailOutput(out);
  });
});

}  // namespace
}  // namespace dbtool

// The tag catalogue: for each of the thirteen tables that have index tags,
// the tags its builder (NEU_IND1 to NEU_IND13) creates in the table's
// structural CDX file, in creation order, with key texts exactly as stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbs::app {

struct TagDef {
  std::string name;
  std::string key_text;  // as passed to the tag and stored (trailing blanks included here)
  std::string key_eval;  // expression the keys are computed with; empty: the key text
  bool unique = false;
  bool descending = false;
  int meter = 0;         // NPROZENT once the tag has been created
  std::string caption;   // main dialog caption while the tag is created

  // The expression the keys are built with.
  const std::string& EvaluatorText() const { return key_eval.empty() ? key_text : key_eval; }
};

struct TagGroup {
  std::string group;     // "1" to "13"
  std::string table;     // "PRODUKT.DBF"
  std::string builder;   // "NEU_IND1"
  std::string cdx_file;  // "PRODUKT.CDX"
  bool memo_check = false;        // the memo file must exist before a build
  std::string memo_file;          // "PRODUKT.fpt" when memo_check, else empty
  std::string missing_memo_text;  // alert when the memo file is missing
  std::vector<TagDef> tags;
};

// Title of the alert shown when a memo file is missing.
inline constexpr std::string_view kMissingMemoTitle = "Konvertierung notwendig";

// The thirteen groups in order "1" to "13".
const std::vector<TagGroup>& TagCatalogue();

// Lookups; nullptr when nothing matches. Group codes ignore trailing blanks;
// builder, table and tag names ignore letter case; a table name may omit
// its extension.
const TagGroup* TagGroupOfGroup(std::string_view group);
const TagGroup* TagGroupOfBuilder(std::string_view builder);
const TagGroup* TagGroupOfTable(std::string_view table);
// The tag named `tag` in any group; `group`, when given, receives its group.
const TagDef* FindTag(std::string_view tag, const TagGroup** group = nullptr);

}  // namespace dbs::app

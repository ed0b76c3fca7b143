/*
 * Builds the tag catalogue once from the raw groups of tags_data and looks a group up by its
 * number, its builder name or its table name, and a tag by its name across all groups. Lookups
 * scan in catalogue order and return pointers into the static vector, or nullptr when nothing
 * matches.
 */
#include "app/tags.h"

#include "app/program_state.h"
#include "app/tags_data.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

std::vector<TagGroup> BuildCatalogue() {
  std::vector<TagGroup> out;
  for (const tags_data::RawGroup& g : tags_data::kGroups) {
    TagGroup group;
    group.group = g.group;
    group.table = g.table;
    group.builder = g.builder;
    group.cdx_file = g.cdx_file;
    group.memo_check = g.memo_check;
    if (g.memo_check) {
      // Only groups with the memo check get a memo file name: "PRODUKT.DBF" gives "PRODUKT.fpt",
      // whose existence the tag builder tests before it opens the table.
      group.memo_file = platform::StripExtension(g.table) + ".fpt";
      group.missing_memo_text = g.missing_memo_text;
    }
    for (size_t i = 0; i < g.count; ++i) {
      const tags_data::RawTag& t = g.tags[i];
      TagDef tag;
      tag.name = t.name;
      tag.key_text = t.key_text;
      // A null raw key_eval leaves the text empty, which the builder turns into a default
      // KeyEvaluator.
      if (t.key_eval != nullptr) tag.key_eval = t.key_eval;
      tag.unique = t.unique;
      tag.descending = t.descending;
      tag.meter = t.meter;
      tag.caption = t.caption;
      group.tags.push_back(std::move(tag));
    }
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace

const std::vector<TagGroup>& TagCatalogue() {
  static const std::vector<TagGroup> catalogue = BuildCatalogue();
  return catalogue;
}

const TagGroup* TagGroupOfGroup(std::string_view group) {
  for (const TagGroup& g : TagCatalogue()) {
    if (SameText(group, g.group)) return &g;
  }
  return nullptr;
}

const TagGroup* TagGroupOfBuilder(std::string_view builder) {
  for (const TagGroup& g : TagCatalogue()) {
    if (platform::EqualsIgnoreCase(builder, g.builder)) return &g;
  }
  return nullptr;
}

const TagGroup* TagGroupOfTable(std::string_view table) {
  for (const TagGroup& g : TagCatalogue()) {
    // As for structures, the table name matches with or without its extension.
    if (platform::EqualsIgnoreCase(table, g.table) ||
        platform::EqualsIgnoreCase(table, platform::StripExtension(g.table))) {
      return &g;
    }
  }
  return nullptr;
}

// The first group holding the tag name wins; *group is left unchanged when no tag matches.
const TagDef* FindTag(std::string_view tag, const TagGroup** group) {
  for (const TagGroup& g : TagCatalogue()) {
    for (const TagDef& t : g.tags) {
      if (platform::EqualsIgnoreCase(tag, t.name)) {
        if (group != nullptr) *group = &g;
        return &t;
      }
    }
  }
  return nullptr;
}

}  // namespace dbs::app

// Writes the seed corpora of the fuzz targets from files the engine makes:
//   fuzz_make_seeds OUTDIR
// creates OUTDIR/<target>/ with small real tables, memo files, index bags,
// index pages and key expressions. The corpora in fuzz/corpus/ were made
// with it (plus copies of the small files another engine wrote).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/cdx/cdx_format.h"
#include "engine/core/settings.h"
#include "engine/memo/memo_file.h"
#include "engine/memo/memo_settings.h"
#include "engine/workarea/api.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;

// Output root taken from argv[1] in main; every seed lands in a subdirectory of it named after its
// target.
std::string g_out;

// The mkdir result is not checked, so a target directory that already exists is reused; a failed
// open or a short write stops the program through Check.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string dir = g_out + "/" + target;
  ::mkdir(dir.c_str(), 0777);
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  fuzz::Check(f != nullptr, "open a seed file");
  fuzz::Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write a seed file");
  std::fclose(f);
}

// head is taken by value and the body is appended to it, giving the target's control bytes
// followed by the file bytes.
std::vector<uint8_t> Prefixed(std::vector<uint8_t> head, const std::vector<uint8_t>& body) {
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

// ---- tables

void TableSeeds() {
  // CreateFixedTable closes its area before returning, so the file read back is complete.
  fuzz::CreateFixedTable(fuzz::PathOf("fix.dbf"));
  Put("fuzz_dbf", "fpt_memo.dbf", fuzz::ReadFile(fuzz::PathOf("fix.dbf")));

  std::vector<FieldSpec> plain = {{"CODE", "C", 5, 0}, {"QTY", "N", 4, 0}, {"DAY", "D", 8, 0}, {"OK", "L", 1, 0}};
  fuzz::Check(DBCREATE(fuzz::PathOf("plain.dbf"), plain, "DBFCDX", false), "create plain");
  for (int i = 0; i < 3; ++i) {
    DBAPPEND();
    FIELDPUT(1, Value::Char(std::string(1, static_cast<char>('A' + i))));
    // DAY is never set, and the third record (i == 2) is deleted, so the seed holds an empty date
    // and a deletion flag.
    FIELDPUT(2, Value::Number(i * 7, 4, 0));
    FIELDPUT(4, Value::Logical(i == 1));
    if (i == 2) DBDELETE();
  }
  DBCLOSEAREA();
  Put("fuzz_dbf", "plain.dbf", fuzz::ReadFile(fuzz::PathOf("plain.dbf")));

  std::vector<FieldSpec> ntx = {{"TEXT", "C", 8, 0}, {"NOTE", "M", 10, 0}};
  fuzz::Check(DBCREATE(fuzz::PathOf("ntx.dbf"), ntx, "DBFNTX", false), "create ntx");
  for (int i = 0; i < 2; ++i) {
    DBAPPEND();
    FIELDPUT(1, Value::Char("row"));
    FIELDPUT(2, Value::Char(std::string(40, 'n'), true));
  }
  DBCLOSEAREA();
  Put("fuzz_dbf", "dbt_memo.dbf", fuzz::ReadFile(fuzz::PathOf("ntx.dbf")));

  // This memo setting holds only for the creation of smt.dbf; ResetMemoSettings undoes it before
  // the index seeds create their tables with the same driver.
  memo::SetDriverMemoType("DBFCDX", 3);
  fuzz::Check(DBCREATE(fuzz::PathOf("smt.dbf"), ntx, "DBFCDX", false), "create smt");
  DBAPPEND();
  FIELDPUT(1, Value::Char("smt"));
  FIELDPUT(2, Value::Char("a short memo", true));
  DBCLOSEAREA();
  memo::ResetMemoSettings();
  Put("fuzz_dbf", "smt_memo.dbf", fuzz::ReadFile(fuzz::PathOf("smt.dbf")));
}

// ---- memo files: control byte (type, VFP flag, write size), block, file

void MemoSeed(const char* name, MemoType type, int version, uint32_t block_size, uint8_t type_bits) {
  memo::MemoFile mf;
  std::string path = fuzz::PathOf(name);
  fuzz::Check(mf.Create(path, type, version, block_size), "create a memo file");
  std::vector<memo::MemoRef> refs;
  for (int i = 0; i < 5; ++i) {
    memo::MemoRef r;
    // Five memos of 20, 110, 200, 290 and 380 bytes, filled with 'a' to 'e'.
    fuzz::Check(mf.Write({}, Value::Char(std::string(static_cast<size_t>(20 + i * 90), static_cast<char>('a' + i)), true),
                         &r),
                "write a memo");
    refs.push_back(r);
  }
  // Replacing two memos frees their runs (kept in the free list where the
  // file has one).
  memo::MemoRef r;
  // Both rewrites take a reference that already points into the file; the new references written
  // to r are not used.
  mf.Write(refs[1], Value::Char("short", true), &r);
  mf.Write(refs[3], Value::Char(std::string(600, 'z'), true), &r);
  // Number and logical memos are added only for the flex and six versions and for SMT files.
  if (version == memo::kVersionFlex || version == memo::kVersionSix || type == MemoType::kSmt) {
    mf.Write({}, Value::Number(42), &r);
    mf.Write({}, Value::Logical(true), &r);
  }
  mf.Close();
  std::vector<uint8_t> file = fuzz::ReadFile(path);
  // The third memo (200 'c' bytes) is never rewritten, so its block still points at a whole memo;
  // it follows the control byte in little-endian order, e.g. block 7 becomes 07 00 00 00.
  uint32_t block = refs[2].block;
  // type_bits fills the low bits and 3u << 3 adds 24, so the standard FPT seed with type_bits 4
  // starts with 28.
  std::vector<uint8_t> head = {static_cast<uint8_t>(type_bits | (3u << 3)), static_cast<uint8_t>(block),
                               static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block >> 16),
                               static_cast<uint8_t>(block >> 24)};
  Put("fuzz_memo", name, Prefixed(head, file));
}

void MemoSeeds() {
  MemoSeed("flex.fpt", MemoType::kFpt, memo::kVersionFlex, 64, 0);
  MemoSeed("six.fpt", MemoType::kFpt, memo::kVersionSix, 32, 0);
  MemoSeed("standard.fpt", MemoType::kFpt, memo::kVersionStandard, 512, 4);
  MemoSeed("clip.fpt", MemoType::kFpt, memo::kVersionClip, 64, 3);
  MemoSeed("text.dbt", MemoType::kDbt, memo::kVersionStandard, 512, 1);
  MemoSeed("six.smt", MemoType::kSmt, 2, 32, 2);
}

// ---- index bags and their pages

void Order(const char* tag, const char* key, const char* cond, bool descending, bool unique) {
  OrderCondition c;
  // A null condition becomes an empty FOR text; ORDCONDSET must come before ORDCREATE for the
  // condition and direction to apply to the new tag.
  c.for_text = cond ? cond : "";
  c.descending = descending;
  ORDCONDSET(c);
  fuzz::Check(ORDCREATE("", tag, key, nullptr, unique), "create a tag");
}

void IndexSeeds() {
  std::string table = fuzz::PathOf("T.dbf");
  fuzz::CreateFixedTable(table);
  std::string bag = fuzz::PathOf("T.cdx");

  fuzz::Check(DBUSEAREA(true, "DBFCDX", table, "T", false, false), "open the fixed table");
  Order("NAME", "UPPER(NAME)", nullptr, false, false);
  DBCLOSEAREA();
  Put("fuzz_cdx_bag", "one_tag.cdx", fuzz::ReadFile(bag));

  fuzz::Check(DBUSEAREA(true, "DBFCDX", table, "T", false, false), "open the fixed table");
  Order("NUM", "NUM", nullptr, false, false);
  Order("DAT", "DAT", "FLAG", true, false);
  Order("COMBO", "STR(NUM,6,2)+NAME", nullptr, false, false);
  Order("UNI", "SUBSTR(NAME,1,3)", nullptr, false, true);
  Order("DESC", "DESCEND(DTOS(DAT))+LOWER(NAME)", nullptr, false, false);
  Order("FL", "FLAG", nullptr, false, false);
  DBCLOSEAREA();
  std::vector<uint8_t> cdx = fuzz::ReadFile(bag);
  Put("fuzz_cdx_bag", "seven_tags.cdx", cdx);

  // Pages and headers of that bag for the page decoder: every 512-byte page
  // with the key lengths its tags use, every 1024-byte header.
  int n = 0;
  // Only whole 512-byte pages are cut; a trailing part shorter than a page is skipped, so a
  // 3584-byte bag gives seven pages.
  for (size_t off = 0; off + cdx::kPageSize <= cdx.size(); off += cdx::kPageSize) {
    std::vector<uint8_t> page(cdx.begin() + static_cast<std::ptrdiff_t>(off),
                              cdx.begin() + static_cast<std::ptrdiff_t>(off + cdx::kPageSize));
    for (int key_length : {10, 8, 16, 1}) {
      // fuzz_cdx_page computes 1 + ((b0 >> 1) | (b1 << 7)) % kMaxKey, so k is split the opposite
      // way: for key length 10, k is 9, b0 is 18 (bit 0 clear selects a page) and b1 is 0 (bit 7
      // clear selects a space fill), which reads back as 9 + 1.
      int k = key_length - 1;  // the target adds 1
      std::vector<uint8_t> head = {static_cast<uint8_t>((k & 0x7F) << 1), static_cast<uint8_t>(k >> 7)};
      Put("fuzz_cdx_page", "page" + std::to_string(n++), Prefixed(head, page));
    }
    // Headers start only at offsets that are multiples of 1024 and need a whole 1024 bytes; the
    // leading byte 1 sets bit 0, which makes the target parse a header.
    if (off % cdx::kHeaderSize == 0 && off + cdx::kHeaderSize <= cdx.size()) {
      std::vector<uint8_t> hdr(cdx.begin() + static_cast<std::ptrdiff_t>(off),
                               cdx.begin() + static_cast<std::ptrdiff_t>(off + cdx::kHeaderSize));
      Put("fuzz_cdx_page", "header" + std::to_string(n++), Prefixed({1, 0}, hdr));
    }
  }
}

void ExprSeeds() {
  const char* const texts[] = {"NAME",
                               "UPPER(NAME)",
                               "LOWER(NAME)+DTOS(DAT)",
                               "STR(NUM,6,2)+NAME",
                               "STR(NUM)",
                               "DTOC(DAT)",
                               "SUBSTR(NAME,2,3)",
                               "DESCEND(NAME)",
                               "DESCEND(DAT)",
                               "DESCEND(NUM)",
                               "T->NAME",
                               "FIELD->NUM",
                               "_FIELD->FLAG",
                               "(NAME+(NAME))",
                               "NOTE",
                               "UPPER(SUBSTR(NAME,1,4))+STR(NUM,10,4)",
                               "NOSUCH",
                               "X->NAME"};
  int i = 0;
  for (const char* t : texts) {
    std::string s = t;
    // The text is written without a terminator, exactly as the target receives its input; some
    // texts, such as NOSUCH, name no field of the fixed table.
    Put("fuzz_expr", "expr" + std::to_string(i++), std::vector<uint8_t>(s.begin(), s.end()));
  }
}

}  // namespace

// Init must run before any seed, as the seeds are first built in its private directory and then
// copied out; the two table-building steps use different file names (fix.dbf and T.dbf), so they
// do not overwrite each other.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR\n");
    // Exit code 2 for a wrong argument count.
    return 2;
  }
  g_out = argv[1];
  ::mkdir(g_out.c_str(), 0777);
  fuzz::Init();
  TableSeeds();
  MemoSeeds();
  IndexSeeds();
  ExprSeeds();
  return 0;
}

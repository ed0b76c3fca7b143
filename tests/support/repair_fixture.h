// A small table for the repair tests: T.DBF with its FPT memo file and a
// structural CDX of three tags (one descending with a FOR condition, one
// unique), records with memos of several lengths, a deleted record, an
// empty date and an empty memo. The damage is done to its bytes by the
// tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbs::test {

struct FixtureRow {
  int id = 0;
  std::string name;
  std::string note;
  std::string day;  // YYYYMMDD, "" for the empty date
  bool ok = false;
  bool deleted = false;
  bool operator==(const FixtureRow&) const = default;
};

// The layout of T.DBF: ID N(5), NAME C(10), NOTE M(10), DAY D, OK L.
inline constexpr uint32_t kFixHeader = 194;
inline constexpr uint32_t kFixRecord = 35;
inline constexpr uint32_t kFixNote = 16;  // offset of NOTE in a record
inline constexpr uint32_t kFixDay = 26;
inline constexpr uint32_t kFixBlock = 64; // block size of T.FPT

std::vector<FixtureRow> FixtureRows();
// Creates T.DBF, T.FPT and T.CDX in `dir`, closed.
void BuildRepairFixture(const std::string& dir);
// The rows as the engine reads them (the table opened shared, read-only,
// without its index).
std::vector<FixtureRow> ReadFixtureRows(const std::string& dbf);
// "" when the structural index passes the structural check against the
// table, else what the check found.
std::string CheckFixtureIndex(const std::string& dbf);

// The memo block record `recno` refers to in the bytes of T.DBF, and the
// same written.
uint32_t MemoBlockOf(const std::string& dbf_bytes, int recno);
void SetMemoBlock(std::string* dbf_bytes, int recno, uint32_t block);

}  // namespace dbs::test

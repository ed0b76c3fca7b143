// The undo journal of a memo write: whatever it writes or cuts, a roll-back
// gives the file back byte for byte -- also when it took the old bytes from
// what it read before, knew the length without asking the file, or a write
// failed half way.
#include <gtest/gtest.h>

#include <string>

#include "engine/memo/memo_journal.h"

namespace dbs::memo {
namespace {

// A file in memory that counts the questions it is asked and can fail its
// next write after writing part of it.
class MemoryFile final : public platform::File {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  platform::Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    ++reads;
    *got = offset < bytes_.size() ? std::min<size_t>(n, bytes_.size() - offset) : 0;
    if (*got) bytes_.copy(static_cast<char*>(buf), *got, offset);
    return platform::Status::Ok();
  }
  platform::Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) override {
    size_t take = fail_next_write ? n / 2 : n;
    if (bytes_.size() < offset + take) bytes_.resize(offset + take, '\0');
    bytes_.replace(offset, take, static_cast<const char*>(buf), take);
    *put = take;
    if (!fail_next_write) return platform::Status::Ok();
    fail_next_write = false;
    return platform::Status::Error(platform::oserr::kDiskFull, "disk full");
  }
  platform::Status Size(uint64_t* size) override {
    ++sizes;
    *size = bytes_.size();
    return platform::Status::Ok();
  }
  platform::Status Truncate(uint64_t size) override {
    bytes_.resize(size);
    return platform::Status::Ok();
  }
  platform::Status Sync() override { return platform::Status::Ok(); }
  platform::Status Lock(uint64_t, uint64_t, platform::LockType, platform::LockWait) override {
    return platform::Status::Ok();
  }
  platform::Status Unlock(uint64_t, uint64_t) override { return platform::Status::Ok(); }
  const std::string& Path() const override { return path_; }

  const std::string& bytes() const { return bytes_; }
  int reads = 0;
  int sizes = 0;
  bool fail_next_write = false;

 private:
  std::string bytes_;
  std::string path_ = "MEMORY.FPT";
};

const std::string kBefore = "HEADER--0123456789abcdef";

TEST(MemoJournalTest, RollBackRestoresEveryChange) {
  MemoryFile base(kBefore);
  JournaledFile journal(&base);
  char head[8];
  size_t got = 0;
  ASSERT_TRUE(journal.Read(0, head, sizeof head, &got).ok());
  int reads = base.reads;
  // The header again: its old bytes come from the read above.
  ASSERT_TRUE(journal.WriteAll(0, "NEWHEAD!", 8).ok());
  EXPECT_EQ(base.reads, reads);
  // Bytes written since they were read: their keep reads the file.
  ASSERT_TRUE(journal.WriteAll(2, "xx", 2).ok());
  EXPECT_EQ(base.reads, reads + 1);
  ASSERT_TRUE(journal.WriteAll(20, "WXYZ-grown", 10).ok());  // grows the file
  uint64_t size = 0;
  ASSERT_TRUE(journal.Size(&size).ok());
  EXPECT_EQ(size, 30u);
  EXPECT_EQ(base.sizes, 1) << "the length is known after the first question";
  ASSERT_TRUE(journal.Truncate(12).ok());
  ASSERT_TRUE(journal.Size(&size).ok());
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(base.bytes(), "NExxEAD!0123");
  EXPECT_TRUE(journal.RollBack());
  EXPECT_EQ(base.bytes(), kBefore);
}

TEST(MemoJournalTest, AWriteCutShortIsRolledBackFromTheFile) {
  MemoryFile base(kBefore);
  JournaledFile journal(&base);
  uint64_t size = 0;
  ASSERT_TRUE(journal.Size(&size).ok());
  base.fail_next_write = true;
  EXPECT_FALSE(journal.WriteAll(16, "0123456789ABCDEFGHIJ", 20).ok());  // half of it grew the file
  EXPECT_EQ(base.bytes().size(), 26u);
  int sizes = base.sizes;
  ASSERT_TRUE(journal.Size(&size).ok());
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(base.sizes, sizes + 1) << "after a failed write the length is asked again";
  EXPECT_TRUE(journal.RollBack());
  EXPECT_EQ(base.bytes(), kBefore);
}

}  // namespace
}  // namespace dbs::memo

// Two processes writing memos of one shared memo file at the same time: the
// memo lock and re-reading the free list at every write keep them from
// handing out the same blocks or damaging the free list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/memo/free_space.h"
#include "engine/memo/memo_file.h"
#include "tests/engine/memo_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {
namespace {

using memo::MemoFile;
using memo::MemoRef;

// The text a writer puts into one of its slots at one step.
std::string TextFor(int writer, int slot, int step) {
  std::mt19937 rng(static_cast<uint32_t>(writer * 1000003 + slot * 1009 + step));
  size_t len = rng() % 4 == 0 ? 0 : rng() % 700;
  std::string s(len, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  if (!s.empty()) s[0] = static_cast<char>('0' + writer);
  return s;
}

constexpr int kSlots = 12;
constexpr int kSteps = 400;

// One writer: replaces its own memos many times; every memo it wrote must
// read back right after the write. Ends by storing its final references.
int Writer(const std::string& memo_path, const std::string& refs_path, int writer, ChildChannel& ch) {
  MemoFile f;
  if (!f.Open(memo_path, MemoType::kFpt, true, false)) return 2;
  std::vector<MemoRef> refs(kSlots);
  ch.Send('r');
  if (ch.Receive() != 'g') return 3;
  for (int step = 0; step < kSteps; ++step) {
    int slot = step % kSlots;
    std::string text = TextFor(writer, slot, step);
    MemoRef out;
    if (!f.Write(refs[static_cast<size_t>(slot)], Value::Char(text), &out)) return 4;
    refs[static_cast<size_t>(slot)] = out;
    Value back;
    if (!f.Read(out, false, &back) || back.str() != text) return 5;
  }
  std::string bytes(reinterpret_cast<const char*>(refs.data()), refs.size() * sizeof(MemoRef));
  WriteFileBytes(refs_path, bytes);
  return 0;
}

// Writer(memo file, references file, number) in a process of its own.
DBS_CHILD_MAIN(MemoWriter) { return Writer(args[0], args[1], std::stoi(args[2]), ch); }

class MemoSharedTest : public EngineTest {};

TEST_F(MemoSharedTest, TwoProcessesWritingAtOnceLoseNothing) {
  {
    MemoFile f;
    ASSERT_TRUE(f.Create(Path("shared.fpt"), MemoType::kFpt, 3, 32));
  }
  std::string memo_path = Path("shared.fpt");
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int w = 1; w <= 2; ++w) {
    std::string refs = Path("refs" + std::to_string(w));
    children.push_back(std::make_unique<ChildProcess>(MemoWriter, ChildArgs{memo_path, refs, std::to_string(w)}));
  }
  for (auto& c : children) ASSERT_EQ(c->Receive(), 'r');
  for (auto& c : children) c->Send('g');  // both start together
  for (auto& c : children) {
    ChildResult r = c->Wait();
    ASSERT_TRUE(r.ok()) << r.Describe();
  }

  MemoFile f;
  ASSERT_TRUE(f.Open(memo_path, MemoType::kFpt, false, false));
  memo::FreeSpace fs(nullptr, MemoType::kFpt, 3, 32);
  ASSERT_TRUE(f.ReadFreeSpace(&fs).ok());
  std::vector<std::pair<uint32_t, uint32_t>> used;
  for (int w = 1; w <= 2; ++w) {
    std::string bytes = ReadFileBytes(Path("refs" + std::to_string(w)));
    ASSERT_EQ(bytes.size(), kSlots * sizeof(MemoRef));
    std::vector<MemoRef> refs(kSlots);
    std::memcpy(refs.data(), bytes.data(), bytes.size());
    for (int slot = 0; slot < kSlots; ++slot) {
      // The last step that wrote this slot.
      int last = slot + ((kSteps - 1 - slot) / kSlots) * kSlots;
      std::string want = TextFor(w, slot, last);
      const MemoRef& r = refs[static_cast<size_t>(slot)];
      EXPECT_EQ(GetText(f, r), want) << "writer " << w << " slot " << slot;
      if (r.block) used.emplace_back(r.block, r.block + memo::BlocksFor(MemoType::kFpt, 32, want.size()));
    }
  }
  if (fs.directory_offset()) {
    used.emplace_back(fs.directory_offset() / 32, fs.directory_offset() / 32 + fs.PageBlocks());
    used.emplace_back(fs.reverse_offset() / 32, fs.reverse_offset() / 32 + fs.PageBlocks());
  }
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i) EXPECT_LE(used[i - 1].second, used[i].first) << "shared blocks";
  for (const memo::FreeRun& r : fs.runs()) {
    for (const auto& u : used) EXPECT_FALSE(r.first < u.second && u.first < r.first + r.blocks) << "free run over a memo";
  }
}

}  // namespace
}  // namespace dbs::test

// The memo readers: FPT, DBT and SMT headers, block headers and free lists.
//
// Input: one control byte, four bytes of a block number, then the memo file.
// The control byte chooses the file type (FPT, DBT, SMT), whether the table
// is a VFP table, and the size of the memo written. The target reads the
// memos of the first blocks, reads the free space, then writes two memos
// (the first replacing the memo at the given block, which frees it) and
// reads both back: a memo write that succeeds must leave both memos
// readable as written, whatever the file held before.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/memo/memo_file.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;

constexpr uint16_t kSmtTypes[] = {1, 2, 8, 32, 128, 1024, 0x8000};
constexpr uint32_t kSmtLengths[] = {0, 1, 8, 100, 5000, 0xFFFFFFFFu};

void ReadBlocks(memo::MemoFile& mf, bool vfp) {
  uint64_t size = 0;
  mf.file()->Size(&size);
  uint64_t blocks = mf.block_size() ? size / mf.block_size() + 2 : 2;
  if (blocks > 48) blocks = 48;
  for (uint32_t b = 0; b < blocks; ++b) {
    memo::MemoRef ref;
    ref.block = b;
    ref.type = kSmtTypes[b % std::size(kSmtTypes)];
    ref.length = kSmtLengths[b % std::size(kSmtLengths)];
    Value v;
    mf.Read(ref, vfp, &v);
    uint32_t len = 0;
    mf.Length(ref, &len);
  }
}

void CheckReadBack(memo::MemoFile& mf, const memo::MemoRef& ref, bool vfp, const Value& want, const char* what) {
  Value got;
  fuzz::Check(mf.Read(ref, vfp, &got), what);
  fuzz::Check(got == want, what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t control = data[0];
  static const MemoType kTypes[] = {MemoType::kFpt, MemoType::kDbt, MemoType::kSmt, MemoType::kFpt};
  const MemoType type = kTypes[control & 3];
  const bool vfp = (control & 4) != 0;
  const size_t text_len = size_t{(control >> 3) & 31u} * 97u;
  memo::MemoRef old;
  old.block = uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16 | uint32_t{data[4]} << 24;
  old.block %= 4096;
  old.length = static_cast<uint32_t>(text_len);
  old.type = 1;
  const char* name = type == MemoType::kFpt ? "M.fpt" : type == MemoType::kDbt ? "M.dbt" : "M.smt";
  fuzz::WriteFile(name, data + 5, size - 5);

  try {
    memo::MemoFile mf;
    mf.set_raiser([](ErrorRecord& e) {
      Raise(e);
      return false;  // never retry
    });
    if (!mf.Open(fuzz::PathOf(name), type, false, false)) return 0;
    ReadBlocks(mf, vfp);
    memo::FreeSpace fs(nullptr, type, mf.version(), mf.block_size());
    mf.ReadFreeSpace(&fs);

    Value first = Value::Char(std::string(text_len, 'q'), true);
    memo::MemoRef ref1;
    if (!mf.Write(old, first, &ref1)) return 0;
    if (!ref1.empty()) CheckReadBack(mf, ref1, vfp, first, "first memo reads back as written");

    Value second = Value::Char(std::string(text_len / 2 + 300, 'r'), true);
    memo::MemoRef ref2;
    if (!mf.Write(memo::MemoRef{}, second, &ref2)) return 0;
    CheckReadBack(mf, ref2, vfp, second, "second memo reads back as written");
    if (!ref1.empty()) CheckReadBack(mf, ref1, vfp, first, "first memo survives the second write");

    // Freeing the first memo and writing once more must not touch the second.
    memo::MemoRef ref3;
    if (!mf.Write(ref1, Value::Char(std::string(text_len / 3, 's'), true), &ref3)) return 0;
    CheckReadBack(mf, ref2, vfp, second, "second memo survives freeing the first");
    mf.ReadFreeSpace(&fs);
    ReadBlocks(mf, vfp);
  } catch (const fuzz::Terminated&) {
    // An error the record allowed no default for: a clean end.
  }
  return 0;
}

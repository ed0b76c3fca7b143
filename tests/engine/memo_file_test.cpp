// Memo files on their own: headers of new files, the byte layout of stored
// memos, references in the data file's field, typed values, and the errors
// for damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/error.h"
#include "engine/memo/memo_file.h"
#include "engine/memo/memo_format.h"
#include "engine/memo/memo_ref.h"
#include "engine/memo/memo_value.h"
#include "platform/fault_env.h"
#include "tests/engine/memo_test_util.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {
namespace {

using memo::MemoFile;
using memo::MemoRef;

class MemoFileTest : public EngineTest {
 protected:
  // A new memo file at `name` with the given layout.
  void CreateFile(MemoFile& f, const std::string& name, MemoType type, int version, uint32_t bs) {
    // ASSERT in this void helper returns only from the helper, so a failed Create does not stop
    // the calling test.
    ASSERT_TRUE(f.Create(Path(name), type, version, bs));
  }
};

// With 64-byte blocks the 1024 header bytes fill blocks 0–15, so the stored next free block is 16.
TEST_F(MemoFileTest, NewFlexFileHeaderIs1024BytesWithBothSignatures) {
  MemoFile f;
  CreateFile(f, "t.fpt", MemoType::kFpt, memo::kVersionFlex, 64);
  f.Close();
  std::string b = ReadFileBytes(Path("t.fpt"));
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(Be32At(b, 0), 16u);
  EXPECT_EQ(Be32At(b, 4), 64u);
  EXPECT_EQ(b.substr(8, 8), std::string("Quorvel\0", 8));
  EXPECT_EQ(b.substr(512, 11), std::string("FlexFile3\x03\0", 11));
  // Everything else is zero: bytes 16–511 after the first signature and every byte from 523 after
  // the second.
  std::string expect_zero = b.substr(16, 496) + b.substr(523);
  EXPECT_EQ(expect_zero, std::string(expect_zero.size(), '\0'));
}

TEST_F(MemoFileTest, NewHeadersOfEachTypeAndVersion) {
  struct Case {
    MemoType type;
    int version;
    uint32_t bs;
    size_t size;         // file size of the new file
    uint32_t next_free;  // stored next free block
    bool big_endian;
    const char* sig;
  };
  // Sizes follow block rounding: 512 header bytes at 64 give 8 blocks, at 512 one block. Version 3
  // at 100 bytes rounds 1024 up to 1100, 11 blocks. 4096 bytes hold the whole header in one block.
  // SMT at 32 gives 512/32 = 16.
  const Case cases[] = {
      {MemoType::kFpt, 1, 64, 512, 8, true, "Quorvel"},
      {MemoType::kFpt, 2, 64, 512, 8, true, "SIxMemo"},
      {MemoType::kFpt, 3, 100, 1100, 11, true, "Quorvel"},  // zero bytes up to the first block
      {MemoType::kFpt, 4, 4096, 4096, 1, true, "Quorvel"},
      {MemoType::kFpt, 1, 512, 512, 1, true, "Quorvel"},
      {MemoType::kDbt, 1, 64, 512, 1, false, "Quorvel"},  // DBT always uses 512
      {MemoType::kSmt, 2, 32, 512, 16, false, "SIxMemo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " v" << c.version << " bs " << c.bs);
    MemoFile f;
    CreateFile(f, "h.mem", c.type, c.version, c.bs);
    f.Close();
    std::string b = ReadFileBytes(Path("h.mem"));
    ASSERT_EQ(b.size(), c.size);
    // DBT ignores the requested block size and always stores 512.
    uint32_t bs = c.type == MemoType::kDbt ? 512 : c.bs;
    // FPT headers are big-endian, DBT and SMT headers little-endian.
    EXPECT_EQ(c.big_endian ? Be32At(b, 0) : Le32At(b, 0), c.next_free);
    EXPECT_EQ(c.big_endian ? Be32At(b, 4) : Le32At(b, 4), bs);
    EXPECT_EQ(b.substr(8, 8), std::string(c.sig) + '\0');
  }
}

TEST_F(MemoFileTest, AbcInNewFlexFileIsWrittenByteExact) {
  MemoFile f;
  CreateFile(f, "t.fpt", MemoType::kFpt, memo::kVersionFlex, 64);
  // An empty reference means a new memo. The first one lands on block 16, right after the header.
  MemoRef r = PutText(f, {}, "abc");
  EXPECT_EQ(r.block, 16u);
  f.Close();
  std::string b = ReadFileBytes(Path("t.fpt"));
  // One 64-byte block follows the header: an 8-byte header (big-endian type 1 and length 3), the
  // text, and padding, giving 1024 + 64 = 1088 bytes.
  ASSERT_EQ(b.size(), 1088u);
  EXPECT_EQ(b.substr(1024, 11), std::string("\0\0\0\x01\0\0\0\x03"
                                            "abc",
                                            11));
  // The block's last byte holds 0xAF, while the 52 bytes between the text and that byte stay zero.
  EXPECT_EQ(static_cast<uint8_t>(b[1087]), 0xAF);
  EXPECT_EQ(b.substr(1035, 52), std::string(52, '\0'));
  EXPECT_EQ(Be32At(b, 0), 17u);
  // The field then holds eight blanks and 16.
  uint8_t field[10];
  // In a 10-byte non-SMT field the reference is the block number in decimal, right-aligned with
  // blanks.
  memo::EncodeRef(r, field, 10, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 10), "        16");
}

TEST_F(MemoFileTest, EmptyTextFreesTheRunAndLeavesNoReference) {
  MemoFile f;
  CreateFile(f, "t.fpt", MemoType::kFpt, memo::kVersionFlex, 64);
  MemoRef r = PutText(f, {}, "abc");
  // Empty text over r frees r's run and returns block 0, which encodes as ten blanks.
  MemoRef e = PutText(f, r, "");
  EXPECT_EQ(e.block, 0u);
  uint8_t field[10];
  memo::EncodeRef(e, field, 10, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 10), std::string(10, ' '));
  f.Close();
  std::string b = ReadFileBytes(Path("t.fpt"));
  // The freed run was the last thing in the file: the file is cut back.
  EXPECT_EQ(b.size(), 1024u);
  // The next free block is back to 16, and the free list at offset 528 stays empty, because
  // truncating the file took the place of a free run.
  EXPECT_EQ(Be32At(b, 0), 16u);
  EXPECT_EQ(Le32At(b, 528), 0u);
}

TEST_F(MemoFileTest, ReplacingLastMemoWithLongerOneReusesItsBlock) {
  MemoFile f;
  CreateFile(f, "t.fpt", MemoType::kFpt, memo::kVersionFlex, 64);
  MemoRef a = PutText(f, {}, "first");
  MemoRef b = PutText(f, {}, "second");
  // b is the last memo in the file, so it grows in place and no free run is left behind.
  MemoRef b2 = PutText(f, b, std::string(300, 'x'));
  EXPECT_EQ(b2.block, b.block);
  EXPECT_EQ(GetText(f, a), "first");
  EXPECT_EQ(GetText(f, b2), std::string(300, 'x'));
  memo::FreeSpace fs(nullptr, MemoType::kFpt, 3, 64);
  ASSERT_TRUE(f.ReadFreeSpace(&fs).ok());
  EXPECT_TRUE(fs.runs().empty());
  // 8 header bytes plus 300 text bytes are 308, which round up to 5 blocks of 64.
  EXPECT_EQ(fs.next_free(), b.block + 5);  // 308 bytes in 64-byte blocks
}

TEST_F(MemoFileTest, ReopenedFilesReportVersionAndBlockSize) {
  struct Case {
    MemoType type;
    int version;
    uint32_t bs;
    int reopened_version;
  };
  // A new CLIP file carries the FlexFile signature and no CLIP one, so it
  // reopens as FlexFile.
  const Case cases[] = {{MemoType::kFpt, 1, 512, 1}, {MemoType::kFpt, 2, 32, 2}, {MemoType::kFpt, 3, 64, 3},
                        {MemoType::kFpt, 4, 128, 3}, {MemoType::kSmt, 2, 32, 2}, {MemoType::kDbt, 1, 512, 1}};
  for (const Case& c : cases) {
    MemoFile f;
    CreateFile(f, "v.mem", c.type, c.version, c.bs);
    f.Close();
    ASSERT_TRUE(f.Open(Path("v.mem"), c.type, true, false));
    EXPECT_EQ(f.version(), c.reopened_version);
    // The reopened block size comes from the header, and the version from the signatures.
    EXPECT_EQ(f.block_size(), c.bs);
  }
  // The CLIP signature at 8 marks version 4.
  MemoFile f;
  CreateFile(f, "c.fpt", MemoType::kFpt, 1, 64);
  f.Close();
  // Overwrites the signature at offset 8. Only the signature changes, yet the file reopens as
  // version 4.
  PatchFile(Path("c.fpt"), 8, "Made by CLIP");
  ASSERT_TRUE(f.Open(Path("c.fpt"), MemoType::kFpt, false, false));
  EXPECT_EQ(f.version(), 4);
}

TEST_F(MemoFileTest, BlockSizeZeroIsCorruptionUnlessFlexFileKeepsIt) {
  MemoFile f;
  CreateFile(f, "z.fpt", MemoType::kFpt, 1, 64);
  f.Close();
  // Zeros the block size at offset 4. For the non-FlexFile file this is a corruption error 1012
  // naming the file, and the file stays closed.
  PatchFile(Path("z.fpt"), 4, std::string(4, '\0'));
  EXPECT_FALSE(f.Open(Path("z.fpt"), MemoType::kFpt, false, false));
  EXPECT_EQ(errors_.last().gen_code, gen::kCorruption);
  EXPECT_EQ(errors_.last().sub_code, 1012);
  EXPECT_EQ(errors_.last().file_name, Path("z.fpt"));
  EXPECT_FALSE(f.is_open());

  // FlexFile: the 16-bit little-endian value at 540 stands in.
  CreateFile(f, "y.fpt", MemoType::kFpt, 3, 64);
  f.Close();
  PatchFile(Path("y.fpt"), 4, std::string(4, '\0'));
  // 0x0040 at offset 540 gives the block size 64, and opening reports no error.
  PatchFile(Path("y.fpt"), 540, std::string("\x40\x00", 2));
  errors_.Clear();
  ASSERT_TRUE(f.Open(Path("y.fpt"), MemoType::kFpt, false, false));
  EXPECT_EQ(f.block_size(), 64u);
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(MemoFileTest, ShortHeaderAndBadTypeAndMissingFile) {
  // 300 bytes is less than the smallest new header of 512, so opening reports corruption.
  WriteFileBytes(Path("s.fpt"), std::string(300, '\0'));
  MemoFile f;
  EXPECT_FALSE(f.Open(Path("s.fpt"), MemoType::kFpt, false, false));
  EXPECT_TRUE(errors_.Saw(gen::kCorruption, 1012));

  errors_.Clear();
  // A missing file gives an open error carrying the OS code, with both retry and default allowed.
  EXPECT_FALSE(f.Open(Path("missing.fpt"), MemoType::kFpt, false, false));
  EXPECT_EQ(errors_.last().gen_code, gen::kOpen);
  EXPECT_EQ(errors_.last().sub_code, 1002);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kFileNotFound);
  EXPECT_TRUE(errors_.last().can_retry);
  EXPECT_TRUE(errors_.last().can_default);

  errors_.Clear();
  // MemoType::kNone is refused with 1056, as an open error on Open and a create error on Create.
  EXPECT_FALSE(f.Open(Path("s.fpt"), MemoType::kNone, false, false));
  EXPECT_EQ(errors_.last().gen_code, gen::kOpen);
  EXPECT_EQ(errors_.last().sub_code, 1056);
  EXPECT_FALSE(f.Create(Path("n.fpt"), MemoType::kNone, 3, 64));
  EXPECT_EQ(errors_.last().gen_code, gen::kCreate);
  EXPECT_EQ(errors_.last().sub_code, 1056);
}

TEST_F(MemoFileTest, DamagedMemosGiveReadOrCorruptionErrors) {
  MemoFile f;
  CreateFile(f, "d.fpt", MemoType::kFpt, 3, 64);
  MemoRef r = PutText(f, {}, "hello");
  f.Close();
  // good is the intact file. Each case writes a damaged variant of it and reopens.
  std::string good = ReadFileBytes(Path("d.fpt"));

  struct Case {
    const char* what;
    std::string bytes;  // whole file
    uint32_t block;
    int gen_code;
    int sub_code;
  };
  std::string len_past_end = good;
  // Offset 1028 is the length word of block 16 (1024 + 4). A length of 5000 runs past the file's
  // 1088 bytes.
  len_past_end.replace(1028, 4, Be32Bytes(5000));
  std::string huge_len = good;
  // A length too large to hold is reported as corruption, not as a read error.
  huge_len.replace(1028, 4, Be32Bytes(0x90000000u));
  const Case cases[] = {
      {"block header cut", good.substr(0, 1028), r.block, gen::kRead, 1010},
      {"reference past end of file", good, 400, gen::kRead, 1010},
      {"length past end of file", len_past_end, r.block, gen::kRead, 1010},
      {"length beyond memory", huge_len, r.block, gen::kCorruption, 1012},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("d.fpt"), c.bytes);
    ASSERT_TRUE(f.Open(Path("d.fpt"), MemoType::kFpt, false, false));
    errors_.Clear();
    Value v = Value::Char("unchanged");
    MemoRef ref;
    ref.block = c.block;
    // A failed Read leaves the value untouched and raises exactly one error naming the memo file.
    EXPECT_FALSE(f.Read(ref, false, &v));
    EXPECT_EQ(v.str(), "unchanged");
    ASSERT_EQ(errors_.count(), 1u);
    EXPECT_EQ(errors_.last().gen_code, c.gen_code);
    EXPECT_EQ(errors_.last().sub_code, c.sub_code);
    EXPECT_EQ(errors_.last().file_name, Path("d.fpt"));
    f.Close();
  }
}

TEST_F(MemoFileTest, ReferencesInTheField) {
  struct Case {
    std::string field;
    bool smt;
    memo::RefState state;
    uint32_t block;
  };
  // Valid forms are right-aligned and zero-padded digits, ten blanks, or a leading NUL for no
  // memo, and the 32-bit maximum. Inner blanks, left alignment, a sign, a hex letter or overflow
  // are invalid. A 4-byte field is little-endian binary, and a 5-byte field is invalid even with
  // plain digits.
  const Case cases[] = {
      {"        16", false, memo::RefState::kValid, 16},
      {"0000000016", false, memo::RefState::kValid, 16},
      {"          ", false, memo::RefState::kValid, 0},
      {std::string("\0xyz123456", 10), false, memo::RefState::kValid, 0},
      {"  12 34   ", false, memo::RefState::kInvalid, 0},
      {"16        ", false, memo::RefState::kInvalid, 0},
      {"      -16 ", false, memo::RefState::kInvalid, 0},
      {"     1A   ", false, memo::RefState::kInvalid, 0},
      {"9999999999", false, memo::RefState::kInvalid, 0},  // beyond 32 bits
      {"4294967295", false, memo::RefState::kValid, 4294967295u},
      {std::string("\x10\x00\x00\x00", 4), false, memo::RefState::kValid, 16},
      {"12345", false, memo::RefState::kInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    MemoRef r;
    EXPECT_EQ(memo::DecodeRef(reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size(), c.smt, &r), c.state);
    if (c.state == memo::RefState::kValid) { EXPECT_EQ(r.block, c.block); }
  }
  // SMT: type, length, block; two blanks mean no memo.
  std::string smt = std::string("\x01\x00", 2) + Le32Bytes(300) + Le32Bytes(77);
  MemoRef r;
  ASSERT_EQ(memo::DecodeRef(reinterpret_cast<const uint8_t*>(smt.data()), 10, true, &r), memo::RefState::kValid);
  EXPECT_EQ(r.type, 1);
  EXPECT_EQ(r.length, 300u);
  EXPECT_EQ(r.block, 77u);
  uint8_t back[10];
  memo::EncodeRef(r, back, 10, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 10), smt);
  // Two blanks in the type bytes mean no memo, even though the length and block bytes are set.
  std::string blank = "  " + std::string("\x05\0\0\0\x07\0\0\0", 8);
  ASSERT_EQ(memo::DecodeRef(reinterpret_cast<const uint8_t*>(blank.data()), 10, true, &r), memo::RefState::kValid);
  EXPECT_EQ(r.block, 0u);
  // 4-byte references.
  MemoRef four;
  // A 4-byte reference is written little-endian.
  four.block = 0x01020304;
  memo::EncodeRef(four, back, 4, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), "\x04\x03\x02\x01");
}

TEST_F(MemoFileTest, DbtMemosEndAtTheFirst1AAndOnlyGrow) {
  MemoFile f;
  // The requested 64 is ignored in favour of DBT's fixed 512.
  CreateFile(f, "t.dbt", MemoType::kDbt, 1, 64);
  EXPECT_EQ(f.block_size(), 512u);
  // The header fills block 0, so the first memo takes block 1.
  MemoRef a = PutText(f, {}, "hello");
  EXPECT_EQ(a.block, 1u);
  // Replacing never reuses the old block: each new text goes to the end of the file.
  MemoRef b = PutText(f, a, "world!");
  EXPECT_EQ(b.block, 2u);  // the old block stays idle
  // 510 bytes plus the two 0x1A terminators make exactly 512, so the text fits block 3. 511 bytes
  // need 513, so d takes blocks 4 and 5, and e lands on 6.
  MemoRef c = PutText(f, b, std::string(510, 'y'));  // text and both 0x1A fill the block
  EXPECT_EQ(c.block, 3u);
  MemoRef d = PutText(f, {}, std::string(511, 'z'));  // one byte more takes two blocks
  EXPECT_EQ(d.block, 4u);
  MemoRef e = PutText(f, {}, "end");
  EXPECT_EQ(e.block, 6u);
  EXPECT_EQ(GetText(f, c), std::string(510, 'y'));
  EXPECT_EQ(GetText(f, d), std::string(511, 'z'));
  uint32_t len = 0;
  ASSERT_TRUE(f.Length(d, &len));
  EXPECT_EQ(len, 511u);
  f.Close();
  std::string bytes = ReadFileBytes(Path("t.dbt"));
  // Block 6 is the last block used, so the next free block is 7.
  EXPECT_EQ(Le32At(bytes, 0), 7u);
  EXPECT_EQ(bytes.substr(512, 7), "hello\x1A\x1A");
  EXPECT_EQ(bytes.substr(1024, 8), "world!\x1A\x1A");

  // A text without 0x1A runs to the end of the file.
  bytes.resize(6 * 512);
  // After the file is cut back to 6 blocks, block 6 holds 700 bytes with no 0x1A, and the read
  // runs to the end of the file.
  bytes += std::string(700, 'q');
  WriteFileBytes(Path("t.dbt"), bytes);
  ASSERT_TRUE(f.Open(Path("t.dbt"), MemoType::kDbt, false, true));
  EXPECT_EQ(GetText(f, e), std::string(700, 'q'));
  // Values other than text cannot go into a DBT file.
  f.Close();
  ASSERT_TRUE(f.Open(Path("t.dbt"), MemoType::kDbt, false, false));
  MemoRef out;
  errors_.Clear();
  // Writing an integer to a DBT file fails with a data type error 1020.
  EXPECT_FALSE(f.Write(e, Value::Integer(5), &out));
  EXPECT_EQ(errors_.last().gen_code, gen::kDataType);
  EXPECT_EQ(errors_.last().sub_code, 1020);
}

TEST_F(MemoFileTest, TypedValuesRoundTripInFlexFileAndSixFiles) {
  const Value values[] = {Value::Logical(true),      Value::Logical(false),   Value::Date(2451545),
                          Value::Integer(-100),      Value::Integer(30000),   Value::Integer(-2000000000),
                          Value::Integer(1LL << 40), Value::Number(3.25, 10, 2), Value::Nil()};
  for (int version : {2, 3}) {
    for (MemoType type : {MemoType::kFpt, MemoType::kSmt}) {
      // SMT files are only tested as version 2.
      if (type == MemoType::kSmt && version == 3) continue;
      SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " version " << version);
      MemoFile f;
      CreateFile(f, "typed.mem", type, version, 32);
      for (const Value& v : values) {
        MemoRef r;
        ASSERT_TRUE(f.Write({}, v, &r));
        Value back;
        ASSERT_TRUE(f.Read(r, false, &back));
        // In version 2, nil stores no memo and returns block 0, so there is nothing to compare.
        if (v.IsNil() && version == 2) {
          EXPECT_EQ(r.block, 0u);  // nil clears the memo in SIx-style files
          continue;
        }
        EXPECT_EQ(back.type(), v.type());
        if (v.IsNumber()) { EXPECT_EQ(back.number(), v.number()); }
        if (v.IsDate()) { EXPECT_EQ(back.julian(), v.julian()); }
        if (v.IsLogical()) { EXPECT_EQ(back.logical(), v.logical()); }
      }
    }
  }
  // FlexFile block types by value.
  memo::StoredItem item;
  // The block type follows the value's range. 5 fits a signed byte (1010), -300 two signed bytes
  // (1012) and 70000 four (1014). A fraction gives 1016, nil gives 1006 with no data, and true
  // gives 1007.
  ASSERT_TRUE(memo::EncodeValue(Value::Integer(5), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1010u);
  ASSERT_TRUE(memo::EncodeValue(Value::Integer(-300), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1012u);
  ASSERT_TRUE(memo::EncodeValue(Value::Integer(70000), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1014u);
  ASSERT_TRUE(memo::EncodeValue(Value::Number(0.5), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1016u);
  ASSERT_TRUE(memo::EncodeValue(Value::Nil(), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1006u);
  EXPECT_TRUE(item.data.empty());
  ASSERT_TRUE(memo::EncodeValue(Value::Logical(true), MemoType::kFpt, 3, &item));
  EXPECT_EQ(item.type, 1007u);
  // Versions 1 and 4, arrays and date-times cannot be stored.
  EXPECT_FALSE(memo::EncodeValue(Value::Integer(5), MemoType::kFpt, 1, &item));
  EXPECT_FALSE(memo::EncodeValue(Value::Integer(5), MemoType::kFpt, 4, &item));
  EXPECT_FALSE(memo::EncodeValue(Value::Array({}), MemoType::kFpt, 3, &item));
  EXPECT_FALSE(memo::EncodeValue(Value::Timestamp(1, 2), MemoType::kFpt, 3, &item));
}

TEST_F(MemoFileTest, TypedBlocksWrittenElsewhereAreRead) {
  struct Case {
    uint32_t type;
    std::string data;
    bool vfp;
    Value expect;
  };
  // The odd types 1011, 1013 and 1015 read unsigned, and the even ones signed, at 1, 2 and 4
  // bytes. 1017 with no data reads 0, 1009 a little-endian Julian date and 1008 false. Arrays,
  // unknown types and data too short for its type read as nil.
  const Case cases[] = {
      {1011, "\xFF", false, Value::Integer(255)},
      {1010, "\xFF", false, Value::Integer(-1)},
      {1013, "\xFF\xFF", false, Value::Integer(65535)},
      {1012, "\xFE\xFF", false, Value::Integer(-2)},
      {1015, "\xFF\xFF\xFF\xFF", false, Value::Integer(4294967295LL)},
      {1014, "\xFF\xFF\xFF\xFF", false, Value::Integer(-1)},
      {1017, "", false, Value::Integer(0)},
      {1009, Le32Bytes(2451545), false, Value::Date(2451545)},
      {1008, "", false, Value::Logical(false)},
      {0, "raw", false, Value::Char("raw")},
      {2, "obj", true, Value::Char("obj")},
      {1002, "\x01\x02", false, Value::Nil()},  // arrays stay unread
      {4711, "x", false, Value::Nil()},
      {1014, "\x01", false, Value::Nil()},  // too short for its type
  };
  MemoFile f;
  CreateFile(f, "x.fpt", MemoType::kFpt, 3, 64);
  f.Close();
  std::string bytes = ReadFileBytes(Path("x.fpt"));
  for (const Case& c : cases) {
    // Each case becomes one 64-byte block after the 1024-byte header, so case k lies at block 16 +
    // k.
    std::string block = Be32Bytes(c.type) + Be32Bytes(static_cast<uint32_t>(c.data.size())) + c.data;
    block.resize(64, '\0');
    bytes += block;
  }
  WriteFileBytes(Path("x.fpt"), bytes);
  ASSERT_TRUE(f.Open(Path("x.fpt"), MemoType::kFpt, false, true));
  uint32_t block = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    MemoRef r;
    r.block = block++;
    Value v;
    // Read succeeds even for blocks it cannot interpret and gives nil for them. Type 2 is read
    // here with Read's second argument set.
    ASSERT_TRUE(f.Read(r, c.vfp, &v));
    EXPECT_TRUE(v == c.expect) << "got type " << static_cast<int>(v.type());
  }
  // Text of type 1 is marked as memo text, raw bytes of type 0 are not.
  MemoFile g;
  CreateFile(g, "m.fpt", MemoType::kFpt, 3, 64);
  // Text written by PutText reads back as memo text, with the letter 'M'.
  MemoRef r = PutText(g, {}, "note");
  Value v;
  ASSERT_TRUE(g.Read(r, false, &v));
  EXPECT_TRUE(v.is_memo());
  EXPECT_EQ(v.Letter(), 'M');
}

TEST_F(MemoFileTest, LockAndWriteFailuresLeaveTheOldMemo) {
  MemoFile f;
  CreateFile(f, "w.fpt", MemoType::kFpt, 3, 64);
  MemoRef a = PutText(f, {}, "keep me");
  MemoRef b = PutText(f, {}, "second");
  f.Close();
  std::string before = ReadFileBytes(Path("w.fpt"));

  // The fault layer is installed as the default environment for this scope, so f is reopened after
  // it and every file operation of f goes through it.
  platform::FaultEnv fault(platform::Env::Default());
  platform::ScopedDefaultEnv scoped(&fault);
  ASSERT_TRUE(f.Open(Path("w.fpt"), MemoType::kFpt, true, false));

  // The memo lock cannot be had.
  fault.FailNth(platform::FaultOp::kLock, 1, platform::oserr::kLockViolation);
  errors_.Clear();
  MemoRef out;
  EXPECT_FALSE(f.Write(a, Value::Char("changed"), &out));
  EXPECT_EQ(errors_.last().gen_code, gen::kLock);
  EXPECT_EQ(errors_.last().sub_code, 1038);
  EXPECT_TRUE(errors_.last().can_default);
  EXPECT_EQ(ReadFileBytes(Path("w.fpt")), before);

  // Writing the memo fails: the free list is not written back.
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    fault.Clear();
    // 200 bytes need four 64-byte blocks, more than the one that a holds, so the write needs new
    // space. The fault is placed on the first, second or third write of that operation.
    fault.FailNth(platform::FaultOp::kWrite, nth, platform::oserr::kDiskFull);
    errors_.Clear();
    bool ok = f.Write(a, Value::Char(std::string(200, 'n')), &out);
    // If the operation made fewer writes than nth, nothing failed. The test records the failure
    // and stops the loop.
    if (ok) {
      // Fewer writes than nth: nothing failed. Undo for the next round.
      ADD_FAILURE() << "the write did not fail";
      break;
    }
    EXPECT_EQ(errors_.last().gen_code, gen::kWrite);
    EXPECT_EQ(errors_.last().sub_code, 1011);
    EXPECT_EQ(errors_.last().os_code, platform::oserr::kDiskFull);
    // The fault is cleared before reading back, so the checks see the file as the failed write
    // left it.
    fault.Clear();
    EXPECT_EQ(GetText(f, a), "keep me");
    EXPECT_EQ(GetText(f, b), "second");
    memo::FreeSpace fs(nullptr, MemoType::kFpt, 3, 64);
    // The stored next free block still equals the one before the loop, so no failed write moved
    // the header.
    ASSERT_TRUE(f.ReadFreeSpace(&fs).ok());
    // The header never records a state the memo data did not reach.
    EXPECT_EQ(fs.next_free(), Be32At(before, 0));
  }
}

TEST_F(MemoFileTest, ReinitialiseKeepsOnlyTheHeader) {
  for (MemoType type : {MemoType::kFpt, MemoType::kDbt, MemoType::kSmt}) {
    MemoFile f;
    // FPT is tested as version 3 and the others as version 2. DBT still uses its 512-byte blocks.
    CreateFile(f, "z.mem", type, type == MemoType::kFpt ? 3 : 2, 64);
    std::string fresh = ReadFileBytes(Path("z.mem"));
    for (int i = 0; i < 5; ++i) PutText(f, {}, std::string(100 * i + 1, 'k'));
    // After memos are written, Reinitialise must bring the file back to the new header, byte for
    // byte.
    ASSERT_TRUE(f.Reinitialise());
    EXPECT_EQ(ReadFileBytes(Path("z.mem")), fresh);
  }
}

TEST_F(MemoFileTest, PackCopiesKeptMemosInOrderAndEmptiesTheFreeList) {
  for (MemoType type : {MemoType::kFpt, MemoType::kDbt, MemoType::kSmt}) {
    SCOPED_TRACE(static_cast<int>(type));
    MemoFile f;
    CreateFile(f, "p.mem", type, type == MemoType::kFpt ? 3 : 2, 64);
    std::vector<MemoRef> refs;
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
      // The lengths are 3, 40, 77 and so on, so the memos take different numbers of blocks.
      texts.push_back(std::string(static_cast<size_t>(37 * i + 3), static_cast<char>('a' + i)));
      refs.push_back(PutText(f, {}, texts.back()));
    }
    // Indexes 0, 3, …, 18 are replaced by a text one byte longer, which leaves free space or
    // growth behind.
    for (size_t i = 0; i < 20; i += 3) {
      texts[i] += "!";
      refs[i] = PutText(f, refs[i], texts[i]);
    }
    MemoFile tmp;
    ASSERT_TRUE(tmp.CreateTemp(dir_.path(), f.type(), f.version(), f.block_size()));
    std::vector<MemoRef> packed;
    // The odd-indexed memos are copied in order, and each copy lands on a higher block than the
    // one before.
    for (int i = 1; i < 20; i += 2) {  // keep every second memo
      MemoRef out;
      ASSERT_TRUE(f.CopyTo(refs[static_cast<size_t>(i)], &tmp, &out));
      if (!packed.empty()) { EXPECT_GT(out.block, packed.back().block); }
      packed.push_back(out);
    }
    // f takes over tmp's contents. tmp is then closed and deleted, and its file must be gone.
    ASSERT_TRUE(f.ReplaceWith(&tmp));
    std::string tmp_path = tmp.path();
    tmp.CloseAndDelete();
    EXPECT_FALSE(FileExists(tmp_path));
    for (size_t k = 0; k < packed.size(); ++k) {
      std::string want = texts[2 * k + 1];
      EXPECT_EQ(GetText(f, packed[k]), want);
    }
    memo::FreeSpace fs(nullptr, type, f.version(), f.block_size());
    ASSERT_TRUE(f.ReadFreeSpace(&fs).ok());
    EXPECT_TRUE(fs.runs().empty());
    // The next free block equals the file size rounded up to whole blocks, so nothing follows the
    // copied memos, and the free list is empty.
    uint64_t size = FileSize(Path("p.mem"));
    EXPECT_EQ(fs.next_free(), (size + f.block_size() - 1) / f.block_size());
    // The packed file holds the first kept memo at the first data block.
    EXPECT_EQ(packed.front().block, memo::FirstDataBlock(type, f.version(), f.block_size()));
  }
}

}  // namespace
}  // namespace dbs::test

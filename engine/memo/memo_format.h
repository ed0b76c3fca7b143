// The fixed layouts of memo files: header sizes, signatures, block type codes,
// block arithmetic and the engine's subcodes for memo failures.
//
// Three file types share one idea (a file of fixed-size blocks, block 0 being
// the header): FPT (big-endian header, every memo with an 8-byte block header),
// DBT (little-endian header, block size 512, text ended by 0x1A) and SMT
// (little-endian, type and length kept in the data file's field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf/dbf_area.h"
#include "platform/env.h"

namespace dbs::memo {

// FPT memo versions (the free-space flavour of the file).
inline constexpr int kVersionStandard = 1;  // no stored free space
inline constexpr int kVersionSix = 2;       // free list in the header
inline constexpr int kVersionFlex = 3;      // free list in pages; default for new files
inline constexpr int kVersionClip = 4;      // as FlexFile, other signature

// Block types of FPT block headers.
namespace blk {
inline constexpr uint32_t kPicture = 0;
inline constexpr uint32_t kText = 1;
inline constexpr uint32_t kObject = 2;
inline constexpr uint32_t kSixInt = 2;  // in standard (non-VFP) tables
inline constexpr uint32_t kSixDouble = 8;
inline constexpr uint32_t kSixDate = 32;
inline constexpr uint32_t kSixLogical = 128;
inline constexpr uint32_t kSixChar = 1024;
inline constexpr uint32_t kSixArray = 0x8000;
inline constexpr uint32_t kFreePage = 1000;
inline constexpr uint32_t kFreeRun = 1001;
inline constexpr uint32_t kFlexArray = 1002;
inline constexpr uint32_t kFlexNil = 1006;
inline constexpr uint32_t kFlexTrue = 1007;
inline constexpr uint32_t kFlexFalse = 1008;
inline constexpr uint32_t kFlexDate = 1009;
inline constexpr uint32_t kFlexInt8 = 1010;
inline constexpr uint32_t kFlexUInt8 = 1011;
inline constexpr uint32_t kFlexInt16 = 1012;
inline constexpr uint32_t kFlexUInt16 = 1013;
inline constexpr uint32_t kFlexInt32 = 1014;
inline constexpr uint32_t kFlexUInt32 = 1015;
inline constexpr uint32_t kFlexDouble = 1016;
inline constexpr uint32_t kFlexZero = 1017;
}  // namespace blk

// Engine subcodes raised by the memo layer.
namespace sub {
inline constexpr int kOpen = 1002;
inline constexpr int kCreate = 1005;
inline constexpr int kRead = 1010;
inline constexpr int kWrite = 1011;
inline constexpr int kCorrupt = 1012;
inline constexpr int kDataType = 1020;
inline constexpr int kLock = 1038;
inline constexpr int kBadMemoType = 1056;
}  // namespace sub

// A failure found by a memo routine, raised later by the owner of the file.
struct MemoFault {
  int gen_code = 0;
  int sub_code = 0;
  int os_code = 0;
  bool ok() const { return gen_code == 0; }
  static MemoFault None() { return {}; }
  static MemoFault Corrupt() { return {32, sub::kCorrupt, 0}; }
  // Read (23/1010) or write (24/1011) failure; a short transfer without an
  // operating-system error gets the end-of-file code.
  static MemoFault ReadError(const platform::Status& s);
  static MemoFault WriteError(const platform::Status& s);
};

inline constexpr uint32_t kFptDefaultBlockSize = 64;
inline constexpr uint32_t kSmtDefaultBlockSize = 32;
inline constexpr uint32_t kDbtBlockSize = 512;
inline constexpr size_t kMaxHeaderSize = 1024;

// Header bytes: 1024 for FlexFile and CLIP FPT files, 512 otherwise.
uint32_t HeaderSize(MemoType type, int version);
// The first block that can hold a memo: ceil(header size / block size).
uint32_t FirstDataBlock(MemoType type, int version, uint32_t block_size);
uint32_t DefaultBlockSize(MemoType type);
// ".fpt", ".dbt", ".smt" (empty for none).
std::string DefaultExtension(MemoType type);
// The version a new file of this type gets: SMT 2, DBT 1, FPT `fpt_version`.
int NewFileVersion(MemoType type, int fpt_version);

// Number of blocks a memo of `bytes` data bytes occupies: FPT counts its
// 8-byte block header, DBT its two 0x1A terminators, SMT the bytes alone.
uint64_t BlocksFor(MemoType type, uint32_t block_size, uint64_t bytes);

// The header of a new (or re-initialised) memo file, `HeaderSize` bytes long,
// with the next free block filled in.
std::vector<uint8_t> BuildHeader(MemoType type, int version, uint32_t block_size);

// Version and block size as read from the first (up to 1024) header bytes of
// an FPT or SMT file. Returns false when fewer than 512 bytes were read.
struct HeaderInfo {
  int version = 0;
  uint32_t block_size = 0;
};
bool ParseHeader(MemoType type, const uint8_t* bytes, size_t n, HeaderInfo* info);

// Next free block as stored at header offset 0 (big-endian in FPT files).
uint32_t GetNextFree(MemoType type, const uint8_t* header);
void PutNextFree(MemoType type, uint8_t* header, uint32_t next_free);

}  // namespace dbs::memo

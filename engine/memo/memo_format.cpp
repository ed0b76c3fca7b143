/*
 * Holds the layout arithmetic and header bytes of the three memo file types. HeaderSize decides
 * where the first data block lies, BuildHeader writes a new header from it, and ParseHeader
 * recovers the version and block size from an existing one. FPT header words are big-endian while
 * DBT and SMT are little-endian, a difference that GetNextFree and PutNextFree hide from callers.
 */
#include "engine/memo/memo_format.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/memo/memo_bytes.h"

namespace dbs::memo {

namespace {
// Header signatures. kQuorvel or kSix goes at offset 8 and kFlex at offset 512; kClip is only
// recognised, never written.
constexpr char kQuorvel[8] = {'Q', 'u', 'o', 'r', 'v', 'e', 'l', '\0'};
constexpr char kSix[8] = {'S', 'I', 'x', 'M', 'e', 'm', 'o', '\0'};
constexpr char kFlex[11] = {'F', 'l', 'e', 'x', 'F', 'i', 'l', 'e', '3', '\x03', '\0'};
constexpr char kClip[12] = {'M', 'a', 'd', 'e', ' ', 'b', 'y', ' ', 'C', 'L', 'I', 'P'};
}  // namespace

MemoFault MemoFault::ReadError(const platform::Status& s) {
  // An ok status here means the transfer came up short, so the end-of-file code stands in for an
  // operating-system error.
  return {gen::kRead, sub::kRead, s.ok() ? platform::oserr::kHandleEof : s.code};
}

MemoFault MemoFault::WriteError(const platform::Status& s) {
  return {gen::kWrite, sub::kWrite, s.ok() ? platform::oserr::kDiskFull : s.code};
}

uint32_t HeaderSize(MemoType type, int version) {
  if (type == MemoType::kFpt && (version == kVersionFlex || version == kVersionClip)) return 1024;
  return 512;
}

uint32_t FirstDataBlock(MemoType type, int version, uint32_t block_size) {
  // A block size of 0 returns 0 instead of dividing by zero.
  if (block_size == 0) return 0;
  uint32_t h = HeaderSize(type, version);
  // A 512-byte header with 64-byte blocks gives 8; with 1024-byte blocks it gives 1, because block
  // 0 alone covers the header.
  return (h + block_size - 1) / block_size;
}

uint32_t DefaultBlockSize(MemoType type) {
  switch (type) {
    case MemoType::kFpt: return kFptDefaultBlockSize;
    case MemoType::kSmt: return kSmtDefaultBlockSize;
    case MemoType::kDbt: return kDbtBlockSize;
    case MemoType::kNone: break;
  }
  return 0;
}

std::string DefaultExtension(MemoType type) {
  switch (type) {
    case MemoType::kFpt: return ".fpt";
    case MemoType::kSmt: return ".smt";
    case MemoType::kDbt: return ".dbt";
    case MemoType::kNone: break;
  }
  return {};
}

int NewFileVersion(MemoType type, int fpt_version) {
  switch (type) {
    case MemoType::kSmt: return kVersionSix;
    case MemoType::kFpt: return fpt_version;
    default: return kVersionStandard;
  }
}

uint64_t BlocksFor(MemoType type, uint32_t block_size, uint64_t bytes) {
  if (block_size == 0) return 0;
  uint64_t total = bytes;
  if (type == MemoType::kFpt) total += 8;
  // Room for both terminators: readers that look for 0x1A 0x1A must find
  // them inside the memo's own blocks.
  if (type == MemoType::kDbt) total += 2;
  // DBT with 510 bytes: 512 in total, 1 block; with 511 bytes: 513, 2 blocks.
  return (total + block_size - 1) / block_size;
}

std::vector<uint8_t> BuildHeader(MemoType type, int version, uint32_t block_size) {
  std::vector<uint8_t> h(HeaderSize(type, version), 0);
  // SMT files and the Six version take the kSix signature; all others take kQuorvel.
  std::memcpy(&h[8], (type == MemoType::kSmt || version == kVersionSix) ? kSix : kQuorvel, 8);
  if (type == MemoType::kFpt && (version == kVersionFlex || version == kVersionClip)) {
    // All 11 bytes of kFlex are copied, including its last two.
    std::memcpy(&h[512], kFlex, sizeof kFlex);
  }
  uint32_t next = FirstDataBlock(type, version, block_size);
  if (type == MemoType::kFpt) {
    PutBe32(&h[0], next);
    PutBe32(&h[4], block_size);
  } else {
    PutLe32(&h[0], next);
    PutLe32(&h[4], block_size);
  }
  return h;
}

bool ParseHeader(MemoType type, const uint8_t* b, size_t n, HeaderInfo* info) {
  if (n < 512) return false;
  info->version = kVersionStandard;
  // SMT reads its block size as little-endian 16 bits at offset 4. FPT reads it as big-endian 16
  // bits at offset 6, the low half of the 32-bit word that BuildHeader writes at 4.
  info->block_size = type == MemoType::kSmt ? GetLe16(b + 4) : GetBe16(b + 6);
  // Only the first 7 signature bytes are compared.
  if (std::memcmp(b + 8, kSix, 7) == 0) {
    info->version = kVersionSix;
  } else if (std::memcmp(b + 8, kClip, sizeof kClip) == 0) {
    info->version = kVersionClip;
  }
  // The FlexFile check needs 10 matching bytes at 512 and is skipped for Six files. A CLIP header
  // that also carries the FlexFile mark is read as Flex.
  if (info->version != kVersionSix && n >= 522 && std::memcmp(b + 512, kFlex, 10) == 0) {
    info->version = kVersionFlex;
    // A zero in the usual field is replaced by the little-endian 16 bits at 540, when those bytes
    // were read.
    if (info->block_size == 0 && n >= 542) info->block_size = GetLe16(b + 540);
  }
  // Any header of at least 512 bytes parses; a block size of 0 is left for the caller to reject.
  return true;
}

uint32_t GetNextFree(MemoType type, const uint8_t* header) {
  return type == MemoType::kFpt ? GetBe32(header) : GetLe32(header);
}

void PutNextFree(MemoType type, uint8_t* header, uint32_t next_free) {
  if (type == MemoType::kFpt) {
    PutBe32(header, next_free);
  } else {
    PutLe32(header, next_free);
  }
}

}  // namespace dbs::memo

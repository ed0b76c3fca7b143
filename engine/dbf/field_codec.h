// Field descriptors and the stored forms of field values in a record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/value.h"
#include "engine/workarea/workarea.h"

namespace dbs {

bool IsMemoType(char type, uint16_t len, bool vfp);

// Reads a field descriptor (32 bytes). Returns false when the type letter is
// unknown or the length is one the type forbids.
bool ParseDescriptor(const uint8_t* d, bool vfp, FieldDef* f);
// Writes the descriptor of `f` (type, length and decimals already normalised).
void BuildDescriptor(const FieldDef& f, bool vfp, uint8_t* d);
// Normalises the length of a field about to be created, by the type table.
// Returns false for a type letter that has no stored form.
bool NormalizeForCreate(FieldDef* f, bool vfp, bool smt_memo);

// Decodes a non-memo field. Returns false when the type or length has no reading.
bool DecodeFieldBytes(const FieldDef& f, const uint8_t* p, bool vfp, Value* out);

enum class EncodeResult { kOk, kTypeMismatch, kWidth };
// Encodes `v` into the field bytes `p` (non-memo types). On kWidth the
// field holds asterisks (numeric text) or is left unchanged (binary).
EncodeResult EncodeFieldBytes(const FieldDef& f, const Value& v, uint8_t* p);

// The blank form of a field: spaces in C, N, F, L, D(8) and M(10); zeros otherwise.
void BlankField(const FieldDef& f, uint8_t* p);

uint32_t ReadLe32(const uint8_t* p);
uint16_t ReadLe16(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t v);
void WriteLe16(uint8_t* p, uint16_t v);

}  // namespace dbs

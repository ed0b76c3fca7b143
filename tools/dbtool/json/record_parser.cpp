/*
 * Turns one JSON object into checked field bytes for one table, then writes them. The constructor
 * records, for each field position, what kind of value it takes, its UTF-8 name and, when safe,
 * the exact key text that names it. Parse resets the per-object state and lets Object read each
 * key: first by a byte comparison with the next field's name, otherwise by decoding it and looking
 * it up through Resolve. Value then converts each value into arena_, storing a mismatch as the
 * entry's error rather than stopping. Apply, after a successful Parse, writes the fixed-width
 * fields in one batch and then the memo texts.
 */
#include "tools/dbtool/json/record_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/core/date.h"
#include "engine/core/number_text.h"
#include "engine/dbf/field_codec.h"
#include "platform/cp1252.h"
#include "tools/dbtool/json/plain_bytes.h"

namespace dbtool {

namespace {

// Keys are remembered with their field up to this many, so that a stream of
// made-up keys cannot grow the table without bound.
constexpr size_t kMaxRemembered = 4096;

// Characters of a JSON string as UTF-8 (keys, dates).
struct Utf8Sink {
  std::string& out;
  void Ascii(const char* p, size_t n) { out.append(p, n); }
  // Encodes by range into one to four bytes, e.g. U+00FC gives 0xC0|(0xFC>>6) = 0xC3 and
  // 0x80|(0xFC&0x3F) = 0xBC.
  void CodePoint(char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
};

// Characters of a JSON string as Windows-1252 bytes into a field of fixed
// width: bytes beyond the width are counted, not written.
struct FieldSink {
  char* out;
  size_t width;
  size_t count = 0;
  bool outside = false;  // a character Windows-1252 does not have
  // count goes on past width so the caller can report the full width: with width 5, "Müller"
  // copies "Mülle" and ends with count 6.
  void Ascii(const char* p, size_t n) {
    if (count < width) std::memcpy(out + count, p, std::min(n, width - count));
    count += n;
  }
  // A character with no Windows-1252 byte is flagged and not counted, so the width check covers
  // only the bytes that map.
  void CodePoint(char32_t cp) {
    int b = dbs::platform::Cp1252FromCodePoint(cp);
    if (b < 0) {
      outside = true;
      return;
    }
    if (count < width) out[count] = static_cast<char>(b);
    ++count;
  }
};

// Characters of a JSON string as Windows-1252 bytes of any length (memos).
struct MemoSink {
  Arena& out;
  bool outside = false;
  // Each Append may reallocate the arena, so the memo is found afterwards by offset, never through
  // a pointer kept from before.
  void Ascii(const char* p, size_t n) { out.Append(p, n); }
  void CodePoint(char32_t cp) {
    int b = dbs::platform::Cp1252FromCodePoint(cp);
    if (b < 0) {
      outside = true;
    } else {
      char c = static_cast<char>(b);
      out.Append(&c, 1);
    }
  }
};

// A JSON number can only begin with '-' or a digit, so any other first byte goes straight to the
// "expects a number" message.
bool StartsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

void Arena::Grow(size_t n) {
  // Doubles from at least 4096 until n fits: cap 0 with n 10000 gives 4096, 8192, then 16384.
  // Pointers from at() are invalid after this.
  size_t cap = std::max<size_t>(cap_ * 2, 4096);
  while (cap - size_ < n) cap *= 2;
  std::unique_ptr<char[]> b(new char[cap]);
  if (size_ > 0) std::memcpy(b.get(), buf_.get(), size_);
  buf_ = std::move(b);
  cap_ = cap;
}

// columns_, canonical_ and seen_ are indexed by field position 1..FieldCount; slot 0 is left empty
// because 0 means kUnknownField.
RecordParser::RecordParser(dbs::DbfArea* table) : table_(table) {
  size_t n = static_cast<size_t>(table->FieldCount());
  columns_.resize(n + 1);
  canonical_.resize(n + 1);
  seen_.assign(n + 1, 0);
  for (int pos = 1; pos <= table->FieldCount(); ++pos) {
    const dbs::FieldDef& f = table->Field(pos);
    Column& c = columns_[static_cast<size_t>(pos)];
    c.name = dbs::platform::Cp1252ToUtf8(f.name);
    switch (f.type) {
      case 'C': c.accepts = Accepts::kText; break;
      case 'M':
      case 'G':
      case 'P':
      case 'W': c.accepts = Accepts::kMemo; break;
      case 'N':
      case 'F': c.accepts = Accepts::kNumeric; break;
      case 'I':
      case 'Y':
      case 'B':
      case '8': c.accepts = Accepts::kBinary; break;
      case 'L': c.accepts = Accepts::kLogical; break;
      case 'D': c.accepts = Accepts::kDate; break;
      default: c.accepts = Accepts::kNothing; break;
    }
    // The stored name as a key finds this field, unless an earlier field has
    // the same name or the name is not in upper case (keys are). It is
    // matched in the text as it stands, so only a name that needs no escape.
    bool plain = std::all_of(c.name.begin(), c.name.end(), [](char ch) { return IsPlain(static_cast<uint8_t>(ch)); });
    if (plain && table->FieldPos(f.name) == pos) canonical_[static_cast<size_t>(pos)] = c.name;
  }
}

int RecordParser::Resolve(const std::string& key) {
  // Keys beginning with '_' never reach the field table; anything but the two record keys is
  // refused.
  if (!key.empty() && key[0] == '_') {
    if (key == "_deleted") return kDeletedKey;
    if (key == "_recno") return kRecnoKey;
    return kUnknownKey;
  }
  auto it = targets_.find(key);
  if (it != targets_.end()) return it->second;
  // A key that has no Windows-1252 form cannot name a field. Misses are cached too, as
  // kUnknownField, up to the limit.
  auto bytes = dbs::platform::Utf8ToCp1252(key);
  int pos = bytes ? table_->FieldPos(*bytes) : kUnknownField;
  if (targets_.size() < kMaxRemembered) targets_.emplace(key, pos);
  return pos;
}

std::string_view RecordParser::KeyOf(const Entry& e) const {
  // Named entries keep no copy of their key and point into canonical_ instead.
  return e.named ? std::string_view(canonical_[static_cast<size_t>(e.target)]) : std::string_view(e.key);
}

RecordParser::Entry* RecordParser::Same(int target, std::string_view key) {
  // A linear scan of this object's entries; target and key text must both match, so two different
  // spellings of the same field remain two entries.
  for (size_t i = 0; i < used_; ++i)
    if (entries_[i].target == target && KeyOf(entries_[i]) == key) return &entries_[i];
  return nullptr;
}

bool RecordParser::Parse(std::string_view text, std::string* error) {
  // seen_ marks hold the generation of the object that last named a field; on wraparound to 0 all
  // marks are cleared so an old mark cannot pass for the current object.
  if (++generation_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    generation_ = 1;
  }
  used_ = 0;
  arena_.Clear();
  not_object_ = false;
  deleted_.reset();
  recno_ = RecnoKey();
  lex_.Reset(text);
  if (!Object()) {
    *error = "not JSON: " + lex_.error();
    return false;
  }
  if (not_object_) {
    *error = "expected a JSON object of field values";
    return false;
  }
  // The first key whose value does not fit decides, in the object's order.
  for (size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    if (!e.error.empty()) {
      *error = e.error;
      return false;
    }
    if (e.target == kDeletedKey) deleted_ = e.flag;
    // With a repeated "_recno" only the last value survives in the entry, so the loop sees it
    // once.
    if (e.target == kRecnoKey) recno_ = RecnoKey{true, e.flag, e.number};
  }
  return true;
}

bool RecordParser::Object() {
  lex_.SkipSpace();
  // A value that is not an object is still lexed to its end, so broken JSON is reported as "not
  // JSON" before the object check.
  if (lex_.Peek() != '{') {
    if (!lex_.SkipValue()) return false;
    lex_.SkipSpace();
    if (!lex_.AtEnd()) return lex_.Fail("unexpected text after the value");
    not_object_ = true;
    return true;
  }
  lex_.Consume('{');
  lex_.SkipSpace();
  if (lex_.Peek() == '}') {
    lex_.Consume('}');
  } else {
    // Objects written by dump name the fields in table order: the next
    // field's name is tried before the table of keys.
    size_t hint = 1;
    for (;;) {
      lex_.SkipSpace();
      if (lex_.Peek() != '"') return lex_.Fail("expected a key");
      int target;
      std::string_view key;
      // Fast path: with fields NAME(1) and ANZ(2), once NAME is read the hint is 2 and "ANZ" is
      // matched by memcmp, with no decoding or hash lookup. TakeString also requires the closing
      // quote, so "ANZX" falls through.
      if (hint < canonical_.size() && !canonical_[hint].empty() && lex_.TakeString(canonical_[hint])) {
        target = static_cast<int>(hint);
        key = canonical_[hint];
      } else {
        key_.clear();
        Utf8Sink sink{key_};
        if (!lex_.String(sink)) return false;
        target = Resolve(key_);
        // key views key_, which the next key overwrites; that is why an unnamed entry copies it
        // below.
        key = key_;
      }
      lex_.SkipSpace();
      if (!lex_.Consume(':')) return false;
      lex_.SkipSpace();
      Entry* e = nullptr;
      // The seen_ mark saves the scan of entries for a field's first appearance in this object;
      // special and unknown targets are always scanned.
      if (target > 0) {
        hint = static_cast<size_t>(target) + 1;
        uint32_t& seen = seen_[static_cast<size_t>(target)];
        if (seen == generation_) e = Same(target, key);
        seen = generation_;
      } else {
        e = Same(target, key);
      }
      // A repeated key: its last value counts, in the place of the first.
      if (!e) {
        // Slots are reused across objects and never shrink, so their strings keep their capacity.
        if (used_ == entries_.size()) entries_.emplace_back();
        e = &entries_[used_++];
        e->target = target;
        // named is decided by pointer identity: only a key that came through the fast path shares
        // canonical_'s storage.
        e->named = target > 0 && key.data() == canonical_[static_cast<size_t>(target)].data();
        if (!e->named) e->key = key;
      }
      // A repeated key's earlier error is discarded; only the last value's result counts.
      e->error.clear();
      // Value fails only on a lexing error; a value of the wrong kind returns true with e.error
      // set.
      if (!Value(*e)) return false;
      lex_.SkipSpace();
      if (lex_.Peek() == ',') {
        lex_.Consume(',');
        continue;
      }
      if (!lex_.Consume('}')) return false;
      break;
    }
  }
  lex_.SkipSpace();
  if (!lex_.AtEnd()) return lex_.Fail("unexpected text after the object");
  return true;
}

void RecordParser::Bad(Entry& e, const Column& c, const std::string& why) { e.error = "field " + c.name + ": " + why; }

// The first byte chooses the case; on a mismatch the value is skipped, so the rest of the object
// is still checked for syntax.
bool RecordParser::Value(Entry& e) {
  char next = lex_.Peek();
  switch (e.target) {
    case kDeletedKey:
      if (next == 't' || next == 'f') {
        e.flag = next == 't';
        // Literal checks the whole word, so "tru" is a JSON error and not a flag.
        return lex_.Literal(e.flag ? "true" : "false");
      }
      e.error = "_deleted expects true or false";
      return lex_.SkipValue();
    case kRecnoKey:
      // A "_recno" that is not a whole number is still present, with flag false; a non-number
      // value is skipped in the same way.
      e.flag = false;
      if (StartsNumber(next)) {
        JsonNumber n;
        if (!lex_.Number(&n)) return false;
        e.flag = n.kind == JsonNumber::Kind::kInteger;
        e.number = n.integer;
        return true;
      }
      return lex_.SkipValue();
    case kUnknownKey:
      e.error = "unknown key " + e.key;
      return lex_.SkipValue();
    case kUnknownField:
      e.error = "unknown field " + e.key;
      return lex_.SkipValue();
    default: break;
  }
  const dbs::FieldDef& f = table_->Field(e.target);
  const Column& c = columns_[static_cast<size_t>(e.target)];
  switch (c.accepts) {
    case Accepts::kText:
    case Accepts::kMemo:
      if (next == '"') return TextValue(e, f, c);
      Bad(e, c, "expects a string");
      return lex_.SkipValue();
    case Accepts::kDate:
      if (next == '"') return TextValue(e, f, c);
      Bad(e, c, "expects a date \"YYYYMMDD\" or \"\"");
      return lex_.SkipValue();
    case Accepts::kNumeric:
    case Accepts::kBinary:
      if (StartsNumber(next)) return NumberValue(e, f, c);
      Bad(e, c, "expects a number");
      return lex_.SkipValue();
    case Accepts::kLogical:
      if (next == 't' || next == 'f') {
        e.offset = arena_.Extend(1);
        e.size = 1;
        *arena_.at(e.offset) = next == 't' ? 'T' : 'F';
        return lex_.Literal(next == 't' ? "true" : "false");
      }
      Bad(e, c, "expects true or false");
      return lex_.SkipValue();
    case Accepts::kNothing:
      Bad(e, c, std::string("fields of type ") + f.type + " cannot be written by dbtool");
      return lex_.SkipValue();
  }
  return lex_.SkipValue();
}

bool RecordParser::TextValue(Entry& e, const dbs::FieldDef& f, const Column& c) {
  if (c.accepts == Accepts::kText) {
    // FieldSink keeps a raw pointer into the arena, which stays valid because nothing extends the
    // arena while the string is read.
    e.offset = arena_.Extend(f.len);
    FieldSink sink{arena_.at(e.offset), f.len};
    if (!lex_.String(sink)) return false;
    e.size = f.len;
    if (sink.outside) {
      Bad(e, c, "text has characters outside Windows-1252");
    } else if (sink.count > f.len) {
      Bad(e, c, "value too wide (" + std::to_string(sink.count) + " > " + std::to_string(f.len) + ")");
    } else {
      // Pads with blanks to the field width: "Müller" in a width of 10 becomes six bytes and four
      // blanks.
      std::memset(arena_.at(e.offset) + sink.count, ' ', f.len - sink.count);
    }
    return true;
  }
  if (c.accepts == Accepts::kMemo) {
    e.offset = arena_.size();
    MemoSink sink{arena_};
    if (!lex_.String(sink)) return false;
    e.size = arena_.size() - e.offset;
    if (sink.outside) Bad(e, c, "text has characters outside Windows-1252");
    return true;
  }
  // A date: "YYYYMMDD", or "" (or eight blanks) for the empty date.
  scratch_.clear();
  Utf8Sink sink{scratch_};
  if (!lex_.String(sink)) return false;
  int32_t julian = 0;
  // The length is checked after the conversion as well, so "2007122" (seven characters) is
  // refused.
  if (!scratch_.empty() && scratch_ != "        ") {
    julian = dbs::JulianFromDtos(scratch_);
    if (scratch_.size() != 8 || julian == 0) {
      Bad(e, c, "not a date \"YYYYMMDD\": " + scratch_);
      return true;
    }
  }
  e.offset = arena_.Extend(f.len);
  e.size = f.len;
  auto* out = reinterpret_cast<uint8_t*>(arena_.at(e.offset));
  if (f.len == 8 && julian != 0)
    std::memcpy(out, scratch_.data(), 8);  // a valid date's digits are its stored text
  else
    dbs::EncodeFieldBytes(f, dbs::Value::Date(julian), out);
  return true;
}

bool RecordParser::NumberValue(Entry& e, const dbs::FieldDef& f, const Column& c) {
  JsonNumber n;
  if (!lex_.Number(&n)) return false;
  bool whole = n.kind == JsonNumber::Kind::kInteger;
  e.offset = arena_.Extend(f.len);
  e.size = f.len;
  char* out = arena_.at(e.offset);
  if (c.accepts == Accepts::kNumeric) {
    // A whole number for a field without decimals stays in 64 bits. Through a double, values above
    // 2^53 could lose their last digits.
    bool fits = whole && f.dec == 0 ? dbs::FormatInteger(n.integer, f.len, out)
                                    : dbs::FormatNumber(whole ? static_cast<double>(n.integer) : n.real, f.len,
                                                        f.dec, out);
    if (!fits) Bad(e, c, "value too wide for N(" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")");
    return true;
  }
  // Integer, currency and double fields: the engine's encoding decides.
  dbs::Value v = whole ? dbs::Value::Integer(n.integer) : dbs::Value::Number(n.real);
  if (dbs::EncodeFieldBytes(f, v, reinterpret_cast<uint8_t*>(out)) != dbs::EncodeResult::kOk)
    Bad(e, c, std::string("value too wide for ") + f.type + "(" + std::to_string(f.len) + "," +
                  std::to_string(f.dec) + ")");
  return true;
}

bool RecordParser::Apply(std::string* error) {
  // The fields in the object's order (a later key of the same field wins),
  // the memo texts after them through the memo layer.
  puts_.clear();
  for (size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    // Special and unknown targets (zero or below) are never written; Parse has already refused
    // them, except the two record keys.
    if (e.target > 0 && columns_[static_cast<size_t>(e.target)].accepts != Accepts::kMemo)
      puts_.push_back({e.target, reinterpret_cast<const uint8_t*>(arena_.at(e.offset))});
  }
  if (!puts_.empty() && !table_->PutFieldBytes(puts_)) {
    *error = "cannot write the record";
    return false;
  }
  for (size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    if (e.target <= 0 || columns_[static_cast<size_t>(e.target)].accepts != Accepts::kMemo) continue;
    // The memo text is copied out of the arena by offset and size, because it can contain any
    // byte.
    if (!table_->PutValue(e.target, dbs::Value::Char(std::string(arena_.at(e.offset), e.size), true))) {
      *error = "cannot write field " + std::string(KeyOf(e));
      return false;
    }
  }
  return true;
}

}  // namespace dbtool

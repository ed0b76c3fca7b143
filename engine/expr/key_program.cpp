/*
 * Translates a compiled key expression into a KeyProgram that builds keys straight from raw record
 * bytes, without the evaluator. Numeric, date and logical keys are accepted only when the root is
 * a bare field of matching type. Character keys are accepted for character fields, "+", LOWER,
 * UPPER, DESCEND, one-argument STR of a numeric field, DTOS, and SUBSTR with integer literals. For
 * these the Compiler emits Ops that write into a blank scratch buffer at fixed positions, and Run
 * replays them in order before copying the result into the key, cut or padded to the key length.
 * Anything else makes Compile return nullptr.
 */
#include "engine/expr/key_program.h"

#include <algorithm>
#include <cstring>

#include "engine/core/date.h"
#include "engine/core/plain_number.h"
#include "engine/expr/expr_node.h"

namespace dbs {

namespace {

using Node = Expr::Node;
using Op = KeyProgram::Op;

// Longest scratch text a program may build (SUBSTR of long concatenations).
constexpr int kMaxScratch = 64 * 1024;

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
    if (x != y) return false;
  }
  return true;
}

class Compiler {
 public:
  Compiler(const FieldSource& names, const std::vector<RawField>& fields) : names_(names), fields_(fields) {}

  // The field a field node names, when the evaluator would find it.
  const RawField* FieldOf(const Node& n) const {
    // Mirrors EvalField's qualifier rule, so the program reads the same field the evaluator would.
    // An unknown alias or field gives nullptr here instead of raising an error.
    if (n.kind != Node::Kind::kField) return nullptr;
    if (!n.qualifier.empty() && n.qualifier != "FIELD" && n.qualifier != "_FIELD" &&
        !EqualsNoCase(n.qualifier, names_.AliasName()))
      return nullptr;
    int pos = names_.FieldPos(n.name);
    if (pos < 1 || static_cast<size_t>(pos) > fields_.size()) return nullptr;
    return &fields_[static_cast<size_t>(pos - 1)];
  }

  // Emits the ops of a character node writing at `pos`; returns its length,
  // or -1 when the node is not covered.
  int Char(const Node& n, int pos) {
    // Stops compiling once the write position passes kMaxScratch.
    if (pos > kMaxScratch) return -1;
    switch (n.kind) {
      case Node::Kind::kNumber: return -1;
      case Node::Kind::kField: {
        const RawField* f = FieldOf(n);
        if (!f || f->type != 'C') return -1;
        // Character fields have a fixed width, so the length of everything written is known at
        // compile time.
        Emit(Op::Kind::kCopy, pos, f->len, f->offset);
        return f->len;
      }
      case Node::Kind::kPlus: {
        int a = Char(*n.args[0], pos);
        if (a < 0) return -1;
        // The right operand writes directly after the left one. For A (10 bytes) + B (5 bytes), A
        // is copied to 0..9, B to 10..14, and the length is 15.
        int b = Char(*n.args[1], pos + a);
        if (b < 0) return -1;
        return a + b;
      }
      case Node::Kind::kCall: return Call(n, pos);
    }
    return -1;
  }

  int Call(const Node& n, int pos) {
    switch (n.func) {
      case Func::kLower:
      case Func::kUpper:
      case Func::kDescend: {
        // The child's ops run first; the case or DESCEND op then rewrites those len bytes in
        // place.
        int len = Char(*n.args[0], pos);
        if (len < 0) return -1;
        Emit(n.func == Func::kLower ? Op::Kind::kLower : n.func == Func::kUpper ? Op::Kind::kUpper : Op::Kind::kDescend,
             pos, len, 0);
        return len;
      }
      case Func::kStr: {
        // Only STR of a bare numeric field is covered. A length or decimals argument leaves the
        // node uncovered.
        if (n.args.size() != 1) return -1;
        const RawField* f = FieldOf(*n.args[0]);
        if (!f || (f->type != 'N' && f->type != 'F')) return -1;
        // STR renders a field value in the field's own length only when the
        // width the value carries is a plain one (see StrOf).
        int width = f->dec > 0 ? f->len - f->dec - 1 : f->len;
        if (width < 1 || width > 90) return -1;
        Emit(Op::Kind::kStr, pos, f->len, f->offset, f->dec);
        return f->len;
      }
      case Func::kDtos: {
        const RawField* f = FieldOf(*n.args[0]);
        if (!f || f->type != 'D' || f->len != 8) return -1;
        Emit(Op::Kind::kDtos, pos, 8, f->offset);
        return 8;
      }
      case Func::kSubstr: {
        int64_t start = 0, count = 0;
        bool has_count = n.args.size() > 2;
        // Start and count must be integer literals, so the slice bounds are fixed at compile time.
        // They are computed as in the evaluator's Substr.
        if (!Literal(*n.args[1], &start) || (has_count && !Literal(*n.args[2], &count))) return -1;
        int len = Char(*n.args[0], pos);
        if (len < 0) return -1;
        int64_t at = start > 0 ? start : start == 0 ? 1 : len + start + 1;
        if (at < 1) at = 1;
        // A start past the end gives an empty slice. The child's bytes stay in scratch, but the
        // returned length of 0 lets the next operand write over them.
        if (at > len) return 0;
        int64_t left = len - at + 1;
        int64_t take = has_count ? (count < 1 ? 0 : std::min(count, left)) : left;
        // The ranges can overlap, hence memmove; a slice starting at 1 is already in place.
        // SUBSTR(A,3,4) of a 10-byte field moves bytes pos+2..pos+5 to pos..pos+3.
        if (take > 0 && at > 1) Emit(Op::Kind::kMove, pos, static_cast<int>(take), pos + static_cast<int>(at) - 1);
        return static_cast<int>(take);
      }
      case Func::kDtoc: return -1;  // follows the program's date format setting
    }
    return -1;
  }

  static bool Literal(const Node& n, int64_t* v) {
    // Only integer number nodes qualify. A literal too long for int64 was stored as a double and
    // is refused.
    if (n.kind != Node::Kind::kNumber || !n.literal.is_integer()) return false;
    *v = n.literal.integer();
    return true;
  }

  void Emit(Op::Kind kind, int pos, int len, int src, int dec = 0) {
    Op op;
    op.kind = kind;
    op.pos = pos;
    op.len = len;
    op.src = src;
    op.dec = dec;
    ops_.push_back(op);
    // extent_ records the furthest byte any op writes. It can exceed the final length when SUBSTR
    // keeps only part of what it built.
    extent_ = std::max(extent_, pos + len);
  }

  std::vector<Op> ops_;
  int extent_ = 0;

 private:
  const FieldSource& names_;
  const std::vector<RawField>& fields_;
};

}  // namespace

std::unique_ptr<KeyProgram> KeyProgram::Compile(const Expr& expr, const FieldSource& names,
                                                const std::vector<RawField>& fields, char key_type, int key_length) {
  if (key_length < 1) return nullptr;
  std::unique_ptr<KeyProgram> prog(new KeyProgram());
  prog->key_length_ = key_length;
  Compiler c(names, fields);
  const Node& root = expr.root();
  const RawField* bare = c.FieldOf(root);
  // A non-character key needs the whole expression to be one field whose type and length fit the
  // key exactly; otherwise there is no program.
  if (key_type != 'C') {
    if (!bare) return nullptr;
    prog->field_ = *bare;
    if (key_type == 'N' && key_length == 8 && (bare->type == 'N' || bare->type == 'F')) {
      prog->root_ = Root::kNumberField;
    } else if (key_type == 'D' && key_length == 8 && bare->type == 'D' && bare->len == 8) {
      prog->root_ = Root::kDateField;
    } else if (key_type == 'L' && key_length == 1 && bare->type == 'L') {
      prog->root_ = Root::kLogicalField;
    } else {
      return nullptr;
    }
    return prog;
  }
  int len = c.Char(root, 0);
  if (len < 0) return nullptr;
  prog->root_ = Root::kChar;
  prog->ops_ = std::move(c.ops_);
  prog->length_ = len;
  // Scratch starts as blanks and is large enough for every op's writes and for the final copy to
  // the key.
  prog->scratch_.assign(static_cast<size_t>(std::max({c.extent_, len, key_length})), ' ');
  return prog;
}

bool KeyProgram::Run(const uint8_t* record, uint8_t* out) const {
  switch (root_) {
    case Root::kNumberField: {
      double v = 0;
      // A field that does not read as a plain number makes Run fail instead of producing a key.
      if (!ReadPlainNumber(record + field_.offset, field_.len, &v)) return false;
      EncodeNumberKeyTo(v, out);
      return true;
    }
    case Root::kDateField: {
      int32_t j = JulianFromDtos(std::string_view(reinterpret_cast<const char*>(record + field_.offset), 8));
      EncodeNumberKeyTo(static_cast<double>(j), out);
      return true;
    }
    case Root::kLogicalField: {
      uint8_t c = record[field_.offset];
      // 'T', 't', 'Y' and 'y' count as true; any other byte, a blank included, gives 'F'.
      out[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F';
      return true;
    }
    case Root::kChar: break;
  }
  // Run writes into the program's own scratch buffer, so one program must not run on two records
  // at the same time.
  uint8_t* s = scratch_.data();
  for (const Op& op : ops_) {
    uint8_t* d = s + op.pos;
    switch (op.kind) {
      case Op::Kind::kCopy: std::memcpy(d, record + op.src, static_cast<size_t>(op.len)); break;
      case Op::Kind::kStr:
        if (!PlainNumberText(record + op.src, op.len, op.dec, d)) return false;
        break;
      case Op::Kind::kDtos: {
        const uint8_t* p = record + op.src;
        // A date that does not read is the empty date: eight blanks.
        if (JulianFromDtos(std::string_view(reinterpret_cast<const char*>(p), 8)) > 0)
          std::memcpy(d, p, 8);
        else
          std::memset(d, ' ', 8);
        break;
      }
      case Op::Kind::kLower:
        for (int i = 0; i < op.len; ++i)
          if (d[i] >= 'A' && d[i] <= 'Z') d[i] = static_cast<uint8_t>(d[i] + 0x20);
        break;
      case Op::Kind::kUpper:
        for (int i = 0; i < op.len; ++i)
          if (d[i] >= 'a' && d[i] <= 'z') d[i] = static_cast<uint8_t>(d[i] - 0x20);
        break;
      case Op::Kind::kDescend:
        // 256-d wraps to 0 for a zero byte, as in the evaluator's Descend.
        for (int i = 0; i < op.len; ++i) d[i] = static_cast<uint8_t>(256 - d[i]);
        break;
      case Op::Kind::kMove: std::memmove(d, s + op.src, static_cast<size_t>(op.len)); break;
    }
  }
  // The built text is cut to the key length or padded with blanks up to it.
  int n = std::min(length_, key_length_);
  std::memcpy(out, s, static_cast<size_t>(n));
  if (n < key_length_) std::memset(out + n, ' ', static_cast<size_t>(key_length_ - n));
  return true;
}

}  // namespace dbs

// Index key expressions: a compiler for the small expression language of key
// and FOR texts, the evaluator that runs the compiled tree on a record, and
// the conversion of the resulting values into index key bytes.
//
// Language: names (fields), unsigned decimal integers, "+", parentheses and
// the functions LOWER, UPPER, STR, DTOC, DTOS, SUBSTR and DESCEND. A field
// may be qualified as alias->name, FIELD->name or _FIELD->name. Names are
// matched against the table's fields only when the expression is evaluated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/value.h"
#include "engine/expr/field_source.h"

namespace dbs {

// Longest character key a tag can hold, and longest stored key/FOR text.
inline constexpr int kMaxKeyLength = 240;
inline constexpr int kMaxKeyTextLength = 255;

// Day number from which DESCEND subtracts a date.
inline constexpr int32_t kDescendDateBase = 5231808;

// Subcodes of the "Argument error" runtime errors raised while evaluating.
namespace expr_sub {
inline constexpr int kPlus = 1081;
inline constexpr int kStr = 1099;
inline constexpr int kUpper = 1102;
inline constexpr int kLower = 1103;
inline constexpr int kSubstr = 1110;
inline constexpr int kDtoc = 1118;
inline constexpr int kDtos = 1120;
inline constexpr int kNoVar = 1003;    // "Variable does not exist"
inline constexpr int kNoAlias = 1002;  // "Alias does not exist"
}  // namespace expr_sub

class Expr {
 public:
  struct Node;

  ~Expr();
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  // Evaluates the compiled tree on the current record of `src`. A runtime
  // error (wrong argument type, unknown field) goes to the error handler; a
  // retry answer repeats the failing step, a substituted value replaces the
  // failing function's result, and a default answer ends the evaluation with
  // a nil value.
  Value Evaluate(FieldSource& src) const;

  // The text this expression was compiled from.
  const std::string& text() const { return text_; }
  // The compiled tree (for the key compiler of full builds).
  const Node& root() const { return *root_; }

 private:
  friend std::unique_ptr<Expr> CompileExpr(std::string_view text, std::string* error);
  Expr(std::string text, std::unique_ptr<Node> root);

  std::string text_;
  std::unique_ptr<Node> root_;
};

// Compiles `text`. Returns nullptr when it is not an expression of the
// language (or calls an unknown function, or with the wrong number of
// arguments); `error`, when given, then receives a short reason.
std::unique_ptr<Expr> CompileExpr(std::string_view text, std::string* error = nullptr);

// What the engine calls to compute a key or a FOR value on a record.
using KeyEvaluator = std::function<Value(FieldSource&)>;

// The callable MakeKeyEvaluator wraps a compiled expression in. Keeping it a
// named type lets a build find the expression behind an evaluator again and
// compile it to a key program over raw records.
class ExprEvaluator {
 public:
  explicit ExprEvaluator(std::shared_ptr<const Expr> expr) : expr_(std::move(expr)) {}
  Value operator()(FieldSource& src) const { return expr_->Evaluate(src); }
  const std::shared_ptr<const Expr>& expr() const { return expr_; }

 private:
  std::shared_ptr<const Expr> expr_;
};

// Wraps a compiled expression as an evaluator (the evaluator owns it).
KeyEvaluator MakeKeyEvaluator(std::unique_ptr<Expr> expr);
// The expression behind an evaluator made by MakeKeyEvaluator or
// CompileKeyEvaluator; nullptr for any other callable.
const Expr* ExprOf(const KeyEvaluator& eval);

// Compiles `text` into an evaluator; an empty function when it does not
// compile.
KeyEvaluator CompileKeyEvaluator(std::string_view text, std::string* error = nullptr);

// Key type letter of a value: 'C', 'N', 'D', 'L', or 'U' for anything else.
char KeyTypeOf(const Value& v);

// Type and length of the keys an expression gives, from its value on the
// blank record. A character length is cut to kMaxKeyLength; a value without
// key type gives type 'U' and length 0, an empty text type 'C' and length 0
// (both make a tag creation fail).
struct KeyShape {
  char type = 'U';
  int length = 0;
};
KeyShape KeyShapeOf(const Value& blank_value);
// Evaluates `eval` on `blank` (a source positioned on the blank record).
KeyShape KeyShapeFromBlank(const KeyEvaluator& eval, FieldSource& blank);

// The 1-based number of the field when `text`, blanks aside, is just a field
// name, alone or behind the source's alias, FIELD or _FIELD and "->";
// otherwise 0. Such keys are read from the field without evaluation.
int FieldIndex(FieldSource& src, std::string_view text);

// Key bytes of a value for a tag of key length `key_length`: character
// values cut to the key length (and, with `fill`, padded with blanks to it);
// numbers and dates as 8 bytes that sort correctly under byte comparison;
// logicals as "T" or "F". A value of any other type gives an empty string.
std::string KeyFromValue(const Value& v, int key_length, bool fill);

// The 8 bytes of a number key, and back.
std::string EncodeNumberKey(double d);
void EncodeNumberKeyTo(double d, uint8_t* out);
double DecodeNumberKey(std::string_view bytes);

// Value of stored key bytes of a tag of key type `type` (for the key value
// reported to the application): character bytes as they are, numbers and
// dates decoded from their 8 bytes, logicals from "T"/"F". Nil for a key
// that does not match its type.
Value ValueFromKey(std::string_view key, char type);

// A key or FOR text as a tag stores it: its first kMaxKeyTextLength
// characters without trailing blanks.
std::string NormalizeKeyText(std::string_view text);

}  // namespace dbs

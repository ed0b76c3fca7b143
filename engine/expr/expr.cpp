/*
 * Compiles key and FOR texts into a tree of Expr::Node with a recursive-descent Parser that reads
 * one token ahead, runs that tree against a FieldSource through EvalNode and its helpers, and
 * turns the resulting values into index key bytes. Compiling checks only syntax and function
 * arity. Field and alias names are resolved on each evaluation, where a failure goes through Raise
 * and may be retried or replaced by a substitute value. Number and date keys use an 8-byte
 * encoding whose unsigned byte order matches numeric order, so keys of every type compare by plain
 * byte comparison.
 */
#include "engine/expr/expr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/expr/expr_node.h"

namespace dbs {

namespace {

// One entry per function the language accepts. Call checks the argument count against
// min_args..max_args only after all arguments are parsed, so LOWER() fails with a wrong-count
// message rather than a syntax one.
struct FuncInfo {
  const char* name;
  Func func;
  int min_args;
  int max_args;
};

// Names are upper case because Term upper-cases every name before Call looks it up, which makes
// function names case-insensitive.
constexpr FuncInfo kFunctions[] = {
    {"LOWER", Func::kLower, 1, 1},     {"UPPER", Func::kUpper, 1, 1},   {"STR", Func::kStr, 1, 3},
    {"DTOC", Func::kDtoc, 1, 1},       {"DTOS", Func::kDtos, 1, 1},     {"SUBSTR", Func::kSubstr, 2, 3},
    {"DESCEND", Func::kDescend, 1, 1},
};

// Day number of 31 December 9999, the last date a key can hold.
constexpr int64_t kMaxJulian = 5373484;

// Deeper nesting than this is refused at compile time, so that a hostile
// text cannot exhaust the stack of the parser or the evaluator.
constexpr int kMaxDepth = 128;

// ASCII only: bytes outside a..z, including non-ASCII bytes, pass through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Whole-number part of a numeric argument, clamped so that the conversion
// to an integer is always defined.
int64_t ToInt(const Value& v) {
  // Integers pass through untouched. Only doubles are clamped and truncated toward zero: 3.9 gives
  // 3, -2.7 gives -2, NaN gives 0 and 1e20 gives 1000000000000000.
  if (v.is_integer()) return v.integer();
  double d = v.number();
  if (std::isnan(d)) return 0;
  constexpr double kLimit = 1e15;
  if (d > kLimit) d = kLimit;
  if (d < -kLimit) d = -kLimit;
  return static_cast<int64_t>(d);
}

}  // namespace

namespace {

using Node = Expr::Node;

// ---- compiler ----

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::unique_ptr<Node> Parse(std::string* error) {
    // Primes the lookahead; every parsing method expects tok_ to hold the first token not yet
    // consumed.
    Next();
    std::unique_ptr<Node> root = Expression(0);
    // A valid prefix followed by more text is refused: "A B" stops at the name B and fails with
    // "unexpected 'B' at position 3".
    if (root && tok_ != Tok::kEnd) root = Fail("unexpected " + Describe());
    if (!root && error) *error = error_;
    return root;
  }

 private:
  // kBad covers any other single character, including a lone "-", so it can only lead to an error.
  enum class Tok { kEnd, kName, kInt, kLParen, kRParen, kComma, kPlus, kArrow, kBad };

  void Next() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    start_ = pos_;
    if (pos_ >= text_.size()) {
      tok_ = Tok::kEnd;
      return;
    }
    char c = text_[pos_];
    // Names start with a letter or underscore. Number tokens are unsigned digit runs, so "1.5"
    // ends at the point and "." becomes kBad.
    if (IsNameStart(c)) {
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      tok_ = Tok::kName;
    } else if (IsDigit(c)) {
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      tok_ = Tok::kInt;
    } else if (c == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
      pos_ += 2;
      tok_ = Tok::kArrow;
    } else {
      ++pos_;
      tok_ = c == '(' ? Tok::kLParen : c == ')' ? Tok::kRParen : c == ',' ? Tok::kComma : c == '+' ? Tok::kPlus : Tok::kBad;
    }
    // Token texts are views into text_, so the parsed text must outlive the parser.
    tok_text_ = text_.substr(start_, pos_ - start_);
  }

  std::string Describe() const {
    if (tok_ == Tok::kEnd) return "end of expression";
    // Positions are reported 1-based, so start_ 0 is shown as position 1.
    return "'" + std::string(tok_text_) + "' at position " + std::to_string(start_ + 1);
  }

  std::unique_ptr<Node> Fail(std::string message) {
    // Only the first message is kept. The innermost failure is recorded before callers unwind, and
    // callers that only pass nullptr up never overwrite it.
    if (error_.empty()) error_ = std::move(message);
    return nullptr;
  }

  // expression = term { "+" term }
  std::unique_ptr<Node> Expression(int depth) {
    // Depth grows only for parentheses and function arguments, not for each "+", so A+B+C stays at
    // one depth.
    if (depth > kMaxDepth) return Fail("expression nested too deeply");
    std::unique_ptr<Node> left = Term(depth);
    while (left && tok_ == Tok::kPlus) {
      Next();
      std::unique_ptr<Node> right = Term(depth);
      if (!right) return nullptr;
      auto plus = std::make_unique<Node>();
      plus->kind = Node::Kind::kPlus;
      plus->args.push_back(std::move(left));
      plus->args.push_back(std::move(right));
      // Builds left-associative trees: A+B+C becomes Plus(Plus(A,B),C), so evaluation adds from
      // left to right.
      left = std::move(plus);
    }
    return left;
  }

  // term = name | name "->" name | name "(" [args] ")" | integer | "(" expression ")"
  std::unique_ptr<Node> Term(int depth) {
    if (tok_ == Tok::kInt) return Number();
    if (tok_ == Tok::kLParen) {
      Next();
      std::unique_ptr<Node> inner = Expression(depth + 1);
      if (!inner) return nullptr;
      if (tok_ != Tok::kRParen) return Fail("')' expected instead of " + Describe());
      Next();
      return inner;
    }
    if (tok_ != Tok::kName) return Fail("unexpected " + Describe());
    // Field and function names are upper-cased here; the original spelling is not kept in the
    // tree.
    std::string name = UpperAscii(tok_text_);
    Next();
    if (tok_ == Tok::kLParen) return Call(std::move(name), depth);
    auto field = std::make_unique<Node>();
    field->kind = Node::Kind::kField;
    if (tok_ == Tok::kArrow) {
      Next();
      if (tok_ != Tok::kName) return Fail("field name expected instead of " + Describe());
      field->qualifier = std::move(name);
      name = UpperAscii(tok_text_);
      Next();
      // For example, "ALIAS->LOWER(X)" is refused, because a qualifier may only introduce a field.
      if (tok_ == Tok::kLParen) return Fail("a function cannot follow '->'");
    }
    field->name = std::move(name);
    return field;
  }

  std::unique_ptr<Node> Number() {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::kNumber;
    uint64_t v = 0;
    bool exact = true;
    for (char c : tok_text_) {
      auto digit = static_cast<uint64_t>(c - '0');
      // Checks, before multiplying, whether v*10+digit would exceed INT64_MAX. With v at
      // 922337203685477580 the digit 7 still fits (the exact maximum) but 8 does not, and the
      // whole literal then becomes a double.
      if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) {
        exact = false;
        break;
      }
      v = v * 10 + digit;
    }
    if (exact) {
      n->literal = Value::Integer(static_cast<int64_t>(v));
    } else {
      double d = 0;
      for (char c : tok_text_) d = d * 10 + (c - '0');
      n->literal = Value::Number(d);
    }
    Next();
    return n;
  }

  std::unique_ptr<Node> Call(std::string name, int depth) {
    const FuncInfo* info = nullptr;
    for (const FuncInfo& f : kFunctions)
      if (name == f.name) info = &f;
    // An unknown name fails before its arguments are parsed, so the error names the function
    // rather than anything inside it.
    if (!info) return Fail("unknown function " + name);
    Next();  // past "("
    auto call = std::make_unique<Node>();
    call->kind = Node::Kind::kCall;
    call->name = std::move(name);
    call->func = info->func;
    // An empty list "()" gives zero arguments. A trailing comma, as in "STR(A,)", fails inside
    // Expression on the ")".
    if (tok_ != Tok::kRParen) {
      for (;;) {
        std::unique_ptr<Node> arg = Expression(depth + 1);
        if (!arg) return nullptr;
        call->args.push_back(std::move(arg));
        if (tok_ != Tok::kComma) break;
        Next();
      }
    }
    if (tok_ != Tok::kRParen) return Fail("')' expected instead of " + Describe());
    Next();
    int n = static_cast<int>(call->args.size());
    if (n < info->min_args || n > info->max_args)
      return Fail("wrong number of arguments for " + call->name);
    return call;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t start_ = 0;
  Tok tok_ = Tok::kEnd;
  std::string_view tok_text_;
  std::string error_;
};

// ---- evaluator ----

// Reports a wrong argument. Returns true with `out` set when the handler
// substituted a result; false when the evaluation is to end (default).
bool ArgumentError(int sub_code, const std::string& operation, std::vector<Value> args, Value* out) {
  // The record allows both defaulting and substitution. Raise fills `substitute`, and a nil value
  // there means no substitute was given.
  ErrorRecord e;
  e.gen_code = gen::kArgument;
  e.sub_code = sub_code;
  e.subsystem = "BASE";
  e.operation = operation;
  e.args = std::move(args);
  e.can_default = true;
  e.can_substitute = true;
  Value substitute;
  Raise(e, &substitute);
  if (substitute.IsNil()) return false;
  *out = std::move(substitute);
  return true;
}

bool EvalNode(const Node& node, FieldSource& src, Value* out);

bool EvalField(const Node& node, FieldSource& src, Value* out) {
  // FIELD and _FIELD always mean the current table. Any other qualifier must match the alias, with
  // letters compared without regard to case.
  if (!node.qualifier.empty() && node.qualifier != "FIELD" && node.qualifier != "_FIELD" &&
      !EqualsNoCase(node.qualifier, src.AliasName())) {
    ErrorRecord e;
    e.gen_code = gen::kNoAlias;
    e.sub_code = expr_sub::kNoAlias;
    e.subsystem = "BASE";
    e.operation = node.qualifier;
    e.can_retry = true;
    // Each retry answer repeats the alias check, so the loop ends only when the alias now matches
    // or the handler stops the evaluation.
    do {
      if (!Raise(e)) return false;
    } while (!EqualsNoCase(node.qualifier, src.AliasName()));
  }
  int pos = src.FieldPos(node.name);
  if (pos <= 0) {
    ErrorRecord e;
    e.gen_code = gen::kNoVar;
    e.sub_code = expr_sub::kNoVar;
    e.subsystem = "BASE";
    e.operation = node.name;
    e.can_retry = true;
    // FieldPos is asked again after every retry, so a field that has appeared in the meantime is
    // picked up.
    do {
      if (!Raise(e)) return false;
      pos = src.FieldPos(node.name);
    } while (pos <= 0);
  }
  *out = src.GetField(pos);
  return true;
}

bool EvalPlus(const Value& a, const Value& b, Value* out) {
  if (a.IsChar() && b.IsChar()) {
    std::string s;
    s.reserve(a.str().size() + b.str().size());
    s += a.str();
    s += b.str();
    *out = Value::Char(std::move(s));
    return true;
  }
  if (a.IsNumber() && b.IsNumber()) {
    int64_t sum = 0;
    // __builtin_add_overflow (GCC/Clang) returns true on overflow. Only an in-range sum of two
    // integers stays an integer.
    if (a.is_integer() && b.is_integer() && !__builtin_add_overflow(a.integer(), b.integer(), &sum)) {
      *out = Value::Integer(sum);
    } else {
      *out = Value::Number(a.number() + b.number(), 0, std::max(a.decimals(), b.decimals()));
    }
    return true;
  }
  if ((a.IsDate() && b.IsNumber()) || (a.IsNumber() && b.IsDate())) {
    // Works in either order, so 3 + date equals date + 3. A fractional day count is truncated, so
    // date + 1.9 adds one day.
    const Value& date = a.IsDate() ? a : b;
    const Value& days = a.IsDate() ? b : a;
    int64_t j = date.julian() + ToInt(days);
    // A day number outside the calendar gives the empty date.
    *out = Value::Date(j > 0 && j <= kMaxJulian ? static_cast<int32_t>(j) : 0);
    return true;
  }
  // Any other pair, such as text + number, is an argument error whose substitute, if one is given,
  // becomes the sum.
  return ArgumentError(expr_sub::kPlus, "+", {a, b}, out);
}

Value Descend(const Value& v) {
  switch (v.type()) {
    case Value::Type::kChar: {
      std::string s = v.str();
      // Maps each byte b to 256-b modulo 256, which reverses the order of all non-zero bytes: 1
      // becomes 255, 'A' (65) becomes 191, and 0 stays 0.
      for (char& c : s) c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
      return Value::Char(std::move(s));
    }
    case Value::Type::kNumber: {
      // INT64_MIN cannot be negated as an integer, so it takes the double path.
      if (v.is_integer() && v.integer() != std::numeric_limits<int64_t>::min())
        return Value::Integer(-v.integer(), v.width());
      return Value::Number(-v.number(), v.width(), v.decimals());
    }
    // Later dates give smaller integers, so ascending keys list dates newest first. The result is
    // a number, not a date.
    case Value::Type::kDate: return Value::Integer(kDescendDateBase - static_cast<int64_t>(v.julian()));
    case Value::Type::kLogical: return Value::Logical(!v.logical());
    default: return Value();
  }
}

std::string Substr(const std::string& s, int64_t start, bool has_count, int64_t count) {
  auto n = static_cast<int64_t>(s.size());
  // Negative starts count from the end: for "HELLO" (n=5), start -2 gives pos 4 and the result
  // "LO". Start 0 acts as 1, a start before the text clamps to 1, and one past the end gives "".
  // SUBSTR("HELLO",2,3) gives "ELL", and a count below 1 gives "".
  int64_t pos = start > 0 ? start : start == 0 ? 1 : n + start + 1;
  if (pos < 1) pos = 1;
  if (pos > n) return {};
  int64_t left = n - pos + 1;
  int64_t take = has_count ? (count < 1 ? 0 : std::min(count, left)) : left;
  return s.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(take));
}

bool EvalCall(const Node& node, FieldSource& src, Value* out) {
  // All arguments are evaluated first, left to right, and the first failure ends the call before
  // the function runs. args[0] always exists because every function in kFunctions needs at least
  // one argument.
  std::vector<Value> args(node.args.size());
  for (size_t i = 0; i < node.args.size(); ++i)
    if (!EvalNode(*node.args[i], src, &args[i])) return false;
  const Value& a = args[0];
  switch (node.func) {
    case Func::kLower:
    case Func::kUpper: {
      bool lower = node.func == Func::kLower;
      if (!a.IsChar()) return ArgumentError(lower ? expr_sub::kLower : expr_sub::kUpper, node.name, args, out);
      std::string s = a.str();
      for (char& c : s) {
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
      }
      *out = Value::Char(std::move(s));
      return true;
    }
    case Func::kStr: {
      if (!a.IsNumber()) return ArgumentError(expr_sub::kStr, node.name, args, out);
      for (size_t i = 1; i < args.size(); ++i)
        if (!args[i].IsNumber()) return ArgumentError(expr_sub::kStr, node.name, args, out);
      if (args.size() == 1) {
        *out = Value::Char(StrOf(a));
        return true;
      }
      // STR(n, length [, decimals]): the width given, decimals 0 unless
      // given; other programs' tags use this form (STR(SCHUELER,5)+...).
      int64_t len = ToInt(args[1]);
      // A length below 1 falls back to the one-argument form.
      if (len < 1) {
        *out = Value::Char(StrOf(a));
        return true;
      }
      len = std::min<int64_t>(len, 255);
      int64_t dec = args.size() > 2 ? std::max<int64_t>(0, ToInt(args[2])) : 0;
      // Decimals are cut to leave room for the point and at least one digit: STR(x,5,4) renders
      // with 3 decimals, and a length of 2 or less allows none.
      if (dec > 0 && dec > len - 2) dec = len > 2 ? len - 2 : 0;
      std::string text;
      if (a.is_integer() && dec == 0)
        IntegerToText(a.integer(), static_cast<int>(len), &text);
      else
        NumberToText(a.number(), static_cast<int>(len), static_cast<int>(dec), &text);
      *out = Value::Char(std::move(text));
      return true;
    }
    case Func::kDtoc:
      if (!a.IsDate()) return ArgumentError(expr_sub::kDtoc, node.name, args, out);
      *out = Value::Char(Dtoc(a.julian()));
      return true;
    case Func::kDtos:
      if (!a.IsDate()) return ArgumentError(expr_sub::kDtos, node.name, args, out);
      *out = Value::Char(Dtos(a.julian()));
      return true;
    case Func::kSubstr: {
      bool has_count = args.size() > 2;
      if (!a.IsChar() || !args[1].IsNumber() || (has_count && !args[2].IsNumber()))
        return ArgumentError(expr_sub::kSubstr, node.name, args, out);
      *out = Value::Char(Substr(a.str(), ToInt(args[1]), has_count, has_count ? ToInt(args[2]) : 0));
      return true;
    }
    case Func::kDescend:
      *out = Descend(a);
      return true;
  }
  // Reached only for a func value outside the cases above.
  return false;
}

bool EvalNode(const Node& node, FieldSource& src, Value* out) {
  switch (node.kind) {
    case Node::Kind::kNumber:
      *out = node.literal;
      return true;
    case Node::Kind::kField:
      return EvalField(node, src, out);
    case Node::Kind::kPlus: {
      Value a, b;
      if (!EvalNode(*node.args[0], src, &a) || !EvalNode(*node.args[1], src, &b)) return false;
      return EvalPlus(a, b, out);
    }
    case Node::Kind::kCall:
      return EvalCall(node, src, out);
  }
  return false;
}

}  // namespace

// ---- Expr ----

Expr::Expr(std::string text, std::unique_ptr<Node> root) : text_(std::move(text)), root_(std::move(root)) {}
Expr::~Expr() = default;

Value Expr::Evaluate(FieldSource& src) const {
  Value out;
  // root_ is never null, because only CompileExpr constructs an Expr and only with a parsed tree.
  // A failed evaluation yields nil.
  if (!EvalNode(*root_, src, &out)) return Value();
  return out;
}

std::unique_ptr<Expr> CompileExpr(std::string_view text, std::string* error) {
  Parser parser(text);
  std::unique_ptr<Node> root = parser.Parse(error);
  if (!root) return nullptr;
  // The text is copied into the Expr, so the caller's buffer need not outlive it.
  return std::unique_ptr<Expr>(new Expr(std::string(text), std::move(root)));
}

KeyEvaluator MakeKeyEvaluator(std::unique_ptr<Expr> expr) {
  if (!expr) return {};
  // The shared_ptr lets copies of the std::function share one tree. A null expr gives an empty
  // function, which tests false.
  return ExprEvaluator(std::shared_ptr<const Expr>(std::move(expr)));
}

const Expr* ExprOf(const KeyEvaluator& eval) {
  // target<> returns null unless the stored callable's type is exactly ExprEvaluator.
  const ExprEvaluator* e = eval.target<ExprEvaluator>();
  return e ? e->expr().get() : nullptr;
}

KeyEvaluator CompileKeyEvaluator(std::string_view text, std::string* error) {
  return MakeKeyEvaluator(CompileExpr(text, error));
}

// ---- keys ----

char KeyTypeOf(const Value& v) {
  switch (v.type()) {
    case Value::Type::kChar: return 'C';
    case Value::Type::kNumber: return 'N';
    case Value::Type::kDate: return 'D';
    case Value::Type::kLogical: return 'L';
    default: return 'U';
  }
}

KeyShape KeyShapeOf(const Value& v) {
  KeyShape shape;
  shape.type = KeyTypeOf(v);
  switch (shape.type) {
    case 'C': shape.length = static_cast<int>(std::min<size_t>(v.str().size(), kMaxKeyLength)); break;
    case 'N':
    // Numbers and dates both become the 8-byte encoding of EncodeNumberKey.
    case 'D': shape.length = 8; break;
    case 'L': shape.length = 1; break;
    default: shape.length = 0; break;
  }
  return shape;
}

KeyShape KeyShapeFromBlank(const KeyEvaluator& eval, FieldSource& blank) {
  if (!eval) return {};
  // An empty evaluator yields the default shape: type 'U' with length 0.
  return KeyShapeOf(eval(blank));
}

int FieldIndex(FieldSource& src, std::string_view text) {
  std::string_view t = Trim(text);
  // Only the first "->" splits the text. The qualifier may be FIELD, _FIELD or the alias, in any
  // letter case, so " field->Name " looks up "Name".
  size_t arrow = t.find("->");
  if (arrow != std::string_view::npos) {
    std::string_view qualifier = Trim(t.substr(0, arrow));
    if (!EqualsNoCase(qualifier, "FIELD") && !EqualsNoCase(qualifier, "_FIELD") &&
        !EqualsNoCase(qualifier, src.AliasName()))
      return 0;
    t = Trim(t.substr(arrow + 2));
  }
  if (t.empty()) return 0;
  // A blank, parenthesis, "+" or comma inside the name means a real expression, so the key must be
  // evaluated instead.
  for (char c : t)
    if (IsBlank(c) || c == '(' || c == ')' || c == '+' || c == ',') return 0;
  return src.FieldPos(t);
}

void EncodeNumberKeyTo(double d, uint8_t* out) {
  if (d == 0) d = 0.0;  // negative zero sorts and compares as zero
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  // Positive numbers get the sign bit set and negative ones have every bit inverted, so the
  // big-endian bytes compare like the numbers. -1.0 gives 0x400FFFFFFFFFFFFF, 0 gives
  // 0x8000000000000000, and 1.0 gives 0xBFF0000000000000.
  if (std::signbit(d))
    bits = ~bits;
  else
    bits |= uint64_t{1} << 63;
  // Writes the most significant byte first, so byte-wise comparison sees the high bits first.
  for (int i = 7; i >= 0; --i, bits >>= 8) out[i] = static_cast<uint8_t>(bits & 0xFF);
}

std::string EncodeNumberKey(double d) {
  uint8_t b[8];
  EncodeNumberKeyTo(d, b);
  return std::string(reinterpret_cast<const char*>(b), 8);
}

double DecodeNumberKey(std::string_view bytes) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < bytes.size(); ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  // Undoes the encoding. A set top bit marks a non-negative number, whose sign bit is cleared;
  // otherwise all bits were inverted and are inverted back.
  if (bits & (uint64_t{1} << 63))
    bits &= ~(uint64_t{1} << 63);
  else
    bits = ~bits;
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string KeyFromValue(const Value& v, int key_length, bool fill) {
  switch (v.type()) {
    case Value::Type::kChar: {
      // A key length of 0 or less gives an empty character key.
      size_t len = key_length > 0 ? static_cast<size_t>(key_length) : 0;
      std::string s = v.str().substr(0, len);
      if (fill && s.size() < len) s.append(len - s.size(), ' ');
      return s;
    }
    case Value::Type::kNumber: return EncodeNumberKey(v.number());
    case Value::Type::kDate: return EncodeNumberKey(static_cast<double>(v.julian()));
    case Value::Type::kLogical: return v.logical() ? "T" : "F";
    default: return {};
  }
}

Value ValueFromKey(std::string_view key, char type) {
  switch (type) {
    case 'C': return Value::Char(std::string(key));
    case 'N':
      if (key.size() != 8) return Value();
      return Value::Number(DecodeNumberKey(key));
    case 'D': {
      if (key.size() != 8) return Value();
      double d = DecodeNumberKey(key);
      // The negated test also sends NaN to the empty date. In-range values are rounded to the
      // nearest day.
      if (!(d >= 1 && d <= static_cast<double>(kMaxJulian))) return Value::Date(0);
      return Value::Date(static_cast<int32_t>(std::lround(d)));
    }
    case 'L':
      if (key.size() != 1) return Value();
      // Any byte other than 'T' reads as false.
      return Value::Logical(key[0] == 'T');
    default: return Value();
  }
}

std::string NormalizeKeyText(std::string_view text) {
  std::string_view t = text.substr(0, std::min<size_t>(text.size(), kMaxKeyTextLength));
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return std::string(t);
}

}  // namespace dbs

// What the operator tests share: operands of every kind, the operators by
// their written form, and one text for a result (its kind, its value, and
// its flags when any is set) or for a failure (its class and text).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"
#include "expr/Conversions.h"
#include "expr/Operators.h"
#include "expr/ValueText.h"
#include "platform/com/varrecord.h"

namespace optest {
using namespace expr;

inline ResultType Str(const std::string& s) { return ResultType(TYPE_STRING, s); }
inline ResultType Int(int32_t v) { return ResultType(TYPE_INTEGER, v); }
inline ResultType UInt(uint32_t v) { return ResultType(TYPE_UINTEGER, v); }
inline ResultType Big(int64_t v) { return ResultType(TYPE_BIGINT, v); }
inline ResultType UBig(uint64_t v) { return ResultType(TYPE_UBIGINT, v); }
inline ResultType Short(int16_t v) { return ResultType(TYPE_SHORT, v); }
inline ResultType UShort(uint16_t v) { return ResultType(TYPE_USHORT, v); }
inline ResultType Char(int v) { return ResultType(TYPE_CHAR, char(v)); }
inline ResultType UChar(int v) { return ResultType(TYPE_UCHAR, static_cast<unsigned char>(v)); }
inline ResultType Real(double v) { return ResultType(TYPE_REAL, v); }
inline ResultType Float(float v) { return ResultType(TYPE_FLOAT, v); }
inline ResultType Logical(bool v) { return ResultType(TYPE_LOGICAL, v); }
inline ResultType Boolean(bool v) { return ResultType(TYPE_BOOLEAN, v); }
inline ResultType Address(uint32_t v) { return ResultType(TYPE_ADDRESS, ProgramAddress{v}); }
inline ResultType Currency(int64_t count) { return ResultType(TYPE_CURRENCY, CY{count}); }
inline ResultType Number(const std::string& text) { return ResultType(TYPE_NUMBER, ConvertTextToBcd(text)); }
inline ResultType Decimal(const std::string& text) {
  return ResultType(TYPE_DECIMAL, ConvertTextTo<SUPERBCD_s>(text));
}
// A DATE of a day number, and the day number of a date text.
inline ResultType Day(const std::string& number) { return ResultType(TYPE_DATE, CMXDate{ConvertTextToBcd(number)}); }
inline ResultType Date(const std::string& text) { return ResultType(TYPE_DATE, DateFromStdString(text)); }
inline ResultType Time(uint16_t h, uint16_t m, uint16_t s) { return ResultType(TYPE_TIME, TIME_STRUCT{h, m, s}); }
inline ResultType Stamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint32_t f = 0) {
  return ResultType(TYPE_DATETIME, DateTime{y, mo, d, h, mi, s, f});
}
inline ResultType Span(uint16_t d, uint16_t h, uint16_t m, uint16_t s) {
  return ResultType(TYPE_TIMESPAN, TimeSpan{0, 0, d, h, m, s, 0});
}
inline ResultType Struct() { return ResultType(TYPE_STRUCT, CMXStruct()); }
inline ResultType Array() { return ResultType(TYPE_ARRAY, CMXArray()); }
inline ResultType RowId() { return ResultType(TYPE_ROWID, CMXRowID()); }
inline ResultType None() { return ResultType(); }
// A result whose held value is not of its kind: reading it fails.
inline ResultType Unreadable() { return ResultType(TYPE_INTEGER, std::string("x")); }

// The VARIANTs of the program the tests use, in a byte map: an INTEGER 7,
// an INTEGER 5, the text "abc", the text "10", a NULL (no kind), a DATE of
// 1 March 2006, noon, and a DECIMAL of 29 places (its value has no text).
struct Variants {
  FakeMemory memory;
  enum : uint32_t {
    I4_7 = 0x100, I4_5 = 0x110, BSTR_ABC = 0x120, BSTR_10 = 0x130, NULL_VALUE = 0x140, NOON = 0x150,
    BAD_DECIMAL = 0x160
  };
  Variants() {
    put(I4_7, VT_I4, 7);
    put(I4_5, VT_I4, 5);
    put(BSTR_ABC, VT_BSTR, 0x400);
    memory.put(0x400, std::string("a\0b\0c\0\0\0", 8));
    put(BSTR_10, VT_BSTR, 0x410);
    memory.put(0x410, std::string("1\0" "0\0\0\0", 6));
    put(NULL_VALUE, VT_NULL, 0);
    const double NOON_1_MARCH_2006 = 38777.5;
    uint64_t bits;
    std::memcpy(&bits, &NOON_1_MARCH_2006, 8);
    put(NOON, VT_DATE, uint32_t(bits), uint32_t(bits >> 32));
    put(BAD_DECIMAL, VT_DECIMAL, 1);
    memory.put32(BAD_DECIMAL, VT_DECIMAL | 29u << 16);   // the scale shares the type's word
  }
  void put(uint32_t at, uint16_t vt, uint32_t word, uint32_t high = 0) {
    memory.put32(at, vt), memory.put32(at + 4, 0), memory.put32(at + 8, word), memory.put32(at + 12, high);
  }
  static ResultType At(uint32_t at) { return ResultType(TYPE_VARIANT, CMXVariant(at)); }
};

inline const char* KindLabel(int32_t kind) {
  static const char* const NAMES[] = {"STRING", "NUMBER", "DATE", "INTEGER", "BIGINT", "REAL", "LOGICAL",
                                      "ADDRESS", "TIME", "DATETIME", "FLOAT", "CHAR", "UCHAR", "SHORT",
                                      "USHORT", "UINTEGER", "BOOLEAN", "UBIGINT", "CURRENCY", "STRUCT",
                                      "TIMESPAN", "ARRAY", "DECIMAL", "23", "VARIANT", "ROWID"};
  return kind >= 0 && kind < 26 ? NAMES[kind] : "?";
}

template <typename T>
std::string RealText(T v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  std::ostringstream s;
  s.precision(std::is_same_v<T, float> ? 9 : 17);
  s << v;
  return s.str();
}

// "KIND value": texts quoted, CHAR and UCHAR as numbers, DATE its day
// number, TIME and DATETIME their fields (the fraction after "."), CURRENCY
// its count after "#"; " lvalue", " cell" or " negated" for a set flag.
inline std::string Show(const ResultType& r) {
  std::string v;
  switch (r.Kind()) {
    case TYPE_STRING: v = "\"" + r.GetValue<TYPE_STRING>() + "\""; break;
    case TYPE_CHAR: v = std::to_string(int(static_cast<signed char>(r.GetValue<TYPE_CHAR>()))); break;
    case TYPE_UCHAR: v = std::to_string(int(r.GetValue<TYPE_UCHAR>())); break;
    case TYPE_REAL: v = RealText(r.GetValue<TYPE_REAL>()); break;
    case TYPE_FLOAT: v = RealText(r.GetValue<TYPE_FLOAT>()); break;
    case TYPE_DATE: v = ToText(r.GetValue<TYPE_DATE>().day); break;
    case TYPE_CURRENCY: v = "#" + std::to_string(r.GetValue<TYPE_CURRENCY>().int64); break;
    case TYPE_TIME: {
      TIME_STRUCT t = r.GetValue<TYPE_TIME>();
      v = std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
      break;
    }
    case TYPE_DATETIME: {
      DateTime t = r.GetValue<TYPE_DATETIME>();
      v = std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
          std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
          std::to_string(t.fraction);
      break;
    }
    default: v = ResultToText(r); break;
  }
  std::string out = std::string(KindLabel(r.Kind())) + " " + v;
  if (r.IsLValue()) out += " lvalue";
  if (r.IsCellForm()) out += " cell";
  if (r.Negated()) out += " negated";
  return out;
}

// The result's text, or "runtime: " / "logic: " and the failure's text.
inline std::string Outcome(const std::function<ResultType()>& f) {
  try {
    return Show(f());
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic: ") + e.what();
  }
}

// The operator written `op` applied to (left, right).
inline ResultType Apply(const std::string& op, const ResultType& l, const ResultType& r) {
  using namespace expr::impl;
  if (op == "+") return PlusFunctor()(l, r);
  if (op == "-") return MinusFunctor()(l, r);
  if (op == "*") return MulFunctor()(l, r);
  if (op == "/") return DivFunctor()(l, r);
  if (op == "ior") return BitwiseOrFunctor()(l, r);
  if (op == "iand") return BitwiseAndFunctor()(l, r);
  if (op == "=") return EqualFunctor()(l, r);
  if (op == "<>") return NotEqualFunctor()(l, r);
  if (op == "<") return LessFunctor()(l, r);
  if (op == ">") return GreaterFunctor()(l, r);
  if (op == "<=") return LessOrEqualFunctor()(l, r);
  if (op == ">=") return GreaterOrEqualFunctor()(l, r);
  if (op == "matches") return MatchesFunctor()(l, r);
  if (op == "contains") return ContainsFunctor()(l, r);
  if (op == "max") return MaxFunctor()(l, r);
  if (op == "min") return MinFunctor()(l, r);
  throw std::invalid_argument("no operator " + op);
}

inline std::string Eval(const ResultType& l, const std::string& op, const ResultType& r) {
  return Outcome([&] { return Apply(op, l, r); });
}

// One row: left, operator, right and what comes out.
struct Case {
  const char* name;
  ResultType left;
  std::string op;
  ResultType right;
  std::string expected;
};
inline void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Eval(c.left, c.op, c.right), c.expected) << c.name << " (" << c.op << ")";
}

const std::string UNHANDLED = "logic: unhandled type";
const std::string CONVERSION = "runtime: type conversion error";
const std::string BY_ZERO = "runtime: division by zero";
const std::string STRUCT_REFUSED = "runtime: invalid use of struct type in binary operation";
const std::string ARRAY_REFUSED = "runtime: invalid use of array type in binary operation";
const std::string ROWID_REFUSED = "runtime: invalid use of RowID type in binary operation";
const std::string BAD_VARIANT = "logic: unhandled variant type";
const std::string BAD_CAST =
    "logic: boost::any_cast() failed unexpectedly. Contained type, if any, is incorrect";

inline std::string NotSupported(const std::string& op, const std::string& type) {
  return "runtime: binary operator '" + op + "' not supported by type " + type;
}
}  // namespace optest

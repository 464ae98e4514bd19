// The value of an evaluated expression or of a variable of the program: a
// kind (a VALTYPE_T id, -1 when not set) and a value, or for an lvalue the
// variable's address, read from the program when the value is asked for.
#pragma once
#include <any>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/DebuggeeReads.h"

namespace expr {
using MXBCD_T = NUMBER_T;       // the runtime's NUMBER layout
using SUPERBCD_s = DECIMAL_T;   // the runtime's DECIMAL layout

#pragma pack(push, 1)
struct CMXDate {
  NUMBER_T day;                 // the day number as a packed decimal
};
struct DateTime {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
// A DateTime's layout with year and month 0 and the whole days in `day`.
struct TimeSpan {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
#pragma pack(pop)
static_assert(sizeof(MXBCD_T) == 12 && sizeof(SUPERBCD_s) == 17, "packed decimals");
static_assert(sizeof(CMXDate) == 12 && sizeof(DateTime) == 16 && sizeof(TimeSpan) == 16, "date records");

struct CMXRowID {
  std::string text;             // two lowercase hex digits a byte
  CMXRowID() = default;
  explicit CMXRowID(uint32_t address) : text(dbg::ReadRowIdText(address)) {}
};

struct CY {
  int64_t int64;
};

class ResultType {
 public:
  ResultType() = default;
  ResultType(int32_t kind, std::any value) : kind_(kind), value_(std::move(value)) {}
  ResultType(int32_t kind, std::any value, bool slot, bool lvalue)
      : lvalue_(lvalue), slot_(slot), kind_(kind), value_(std::move(value)) {}

  bool IsLValue() const { return lvalue_; }
  bool IsSlot() const { return slot_; }
  int32_t Kind() const { return kind_; }
  void SetNegated(bool on) { negated_ = on; }
  bool Negated() const { return negated_; }

  // The value as T; an lvalue reads the variable now. Throws logic_error
  // for an unset result or a kind that T does not hold.
  template <typename T>
  T GetValue() const;

 private:
  uint32_t Address() const { return std::any_cast<uint32_t>(value_); }
  bool lvalue_ = false;
  bool slot_ = false;
  bool negated_ = false;
  int32_t kind_ = -1;
  std::any value_;
};

// Whether a kind's values are held as T.
template <typename T>
bool KindHolds(int32_t kind);

// Reads the variable of `kind` at `address` into T.
template <typename T>
T ReadVariable(int32_t kind, uint32_t address, bool slot, bool negated);

template <typename T>
T ResultType::GetValue() const {
  if (kind_ == -1) throw std::logic_error("invalid use of uninitialized expression result");
  if (!KindHolds<T>(kind_)) throw std::logic_error("invalid use of wrong type with expr::ResultType::GetValue()");
  if (lvalue_) return ReadVariable<T>(kind_, Address(), slot_, negated_);
  const T* v = std::any_cast<T>(&value_);
  if (!v) throw std::logic_error("invalid use of wrong type with expr::ResultType::GetValue()");
  return *v;
}
}  // namespace expr

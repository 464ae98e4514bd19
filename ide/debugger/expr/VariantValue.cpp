// The value a VARIANT of the program holds, as a result of its kind.
#include <stdexcept>

#include "engine/TextHelpers.h"
#include "expr/ValueText.h"
#include "platform/com/oledate.h"
#include "platform/com/vartext.h"

namespace expr {
namespace {
// Being marked noreturn lets the default case of the switch below end without a return value.
[[noreturn]] void unhandled() { throw std::logic_error("unhandled variant type"); }

DateTime dateTimeOf(double date) {
  SYSTEMTIME t;
  // A date outside the platform's range becomes a DateTime with all fields zero instead of a
  // failure.
  if (!VariantTimeToSystemTime(date, &t)) return DateTime{};
  return DateTime{int16_t(t.wYear), t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// A DECIMAL through the platform's text and the NUMBER text input.
MXBCD_T numberOf(const DECIMAL& d) {
  BSTR b = nullptr;
  if (FAILED(VarBstrFromDec(&d, GetThreadLocale(), 0, &b))) throw std::runtime_error("type conversion error");
  std::string text = dbg::WideToAnsiString(std::u16string(b, SysStringLen(b)));
  // The string is released before the NUMBER conversion, which can throw and would otherwise leak
  // it.
  SysFreeString(b);
  return BcdFromText(text);
}
}  // namespace

ResultType ResultFromVariant(const CMXVariant& variant) {
  // The VARIANT is fetched once, so the type and the value tested below come from the same
  // reading.
  VARIANT v = variant.Value();
  // Pointers of the program are 32-bit values in the value's first word.
  uint32_t pointer = v.ulVal;
  // The type word is compared whole, flags included. VT_BYREF | VT_I4 or VT_ARRAY | VT_I4 matches
  // no case and ends in the default, as does VT_NULL.
  switch (v.vt) {
    case VT_EMPTY: return ResultType(TYPE_STRING, std::string());
    case VT_I2: return ResultType(TYPE_SHORT, int16_t(v.iVal));
    case VT_I4:
    case VT_INT: return ResultType(TYPE_INTEGER, int32_t(v.lVal));
    case VT_R4: return ResultType(TYPE_FLOAT, v.fltVal);
    case VT_R8: return ResultType(TYPE_REAL, v.dblVal);
    // The scaled 64-bit count is carried over as it is, so no digits are lost: 125000 stays 125000
    // and reads as 12.5.
    case VT_CY: return ResultType(TYPE_CURRENCY, CY{v.cyVal});
    case VT_DATE: return ResultType(TYPE_DATETIME, dateTimeOf(v.date));
    // The pointer is an address in the paused program, so the characters must be fetched from
    // there and cannot be reached through `v.bstrVal`.
    case VT_BSTR: return ResultType(TYPE_STRING, dbg::WideToAnsiString(dbg::ReadWideText(pointer)));
    case VT_DISPATCH:
    case VT_UNKNOWN: return ResultType(TYPE_ADDRESS, ProgramAddress{pointer});
    // An OLE true is -1, so the test is against 0 and not against 1.
    case VT_BOOL: return ResultType(TYPE_BOOLEAN, v.boolVal != 0);
    case VT_DECIMAL: return ResultType(TYPE_NUMBER, numberOf(v.decVal));
    case VT_I1: return ResultType(TYPE_CHAR, char(v.cVal));
    case VT_UI1: return ResultType(TYPE_UCHAR, static_cast<unsigned char>(v.bVal));
    case VT_UI2: return ResultType(TYPE_USHORT, uint16_t(v.uiVal));
    case VT_UI4:
    case VT_UINT: return ResultType(TYPE_UINTEGER, uint32_t(v.ulVal));
    // As for the array below, only the record's address is handed on, and FromRecord builds the
    // value from it.
    case VT_RECORD: return ResultType(TYPE_STRUCT, CMXStruct::FromRecord(pointer));
    case VT_ARRAY: return ResultType(TYPE_ARRAY, CMXArray::FromRecord(pointer));
    default: unhandled();
  }
}
}  // namespace expr

// The texts of the debugger's values, and values read from typed text.
//
// Every value type writes itself onto a text stream and reads itself from
// one. NUMBER, DECIMAL and DATE use the runtime's own conversions under the
// debugger's fixed settings (month-day-year, "/", ".", ",", two-digit years
// widened with epoch 30); TIME, DATETIME and CURRENCY the platform's OLE
// conversions in the user default locale. Output never fails for a value of
// kinds 0 to 22 and 25; input only sets the stream's failure state.
#pragma once
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"
#include "expr/ResultType.h"
#include "platform/com/variant.h"

// NUMBER and DECIMAL (the runtime's own records, so their text forms stand
// beside them): the full text without trailing fraction zeros and point
// (12.5, 100, 0). Input: one token through the runtime's conversion; fails
// without a token or when the integer digits do not fit.
std::ostream& operator<<(std::ostream& out, const NUMBER_T& v);
std::istream& operator>>(std::istream& in, NUMBER_T& v);
std::ostream& operator<<(std::ostream& out, const DECIMAL_T& v);
std::istream& operator>>(std::istream& in, DECIMAL_T& v);

namespace dbg {
// TIME: the platform's text of that time of day on 1 January 2000;
// "Invalid DateTime" for fields it refuses. Input: the rest of the line as
// the platform reads times; a field it cannot give is 65535.
std::ostream& operator<<(std::ostream& out, const TIME_STRUCT& v);
std::istream& operator>>(std::istream& in, TIME_STRUCT& v);
}  // namespace dbg

namespace expr {
// DATE: "MM/DD/YYYY"; empty below day 1. Input: the whole rest of the
// stream through the runtime's conversion; never fails.
std::ostream& operator<<(std::ostream& out, const CMXDate& v);
std::istream& operator>>(std::istream& in, CMXDate& v);
// DATETIME: the platform's text, as for TIME; input the rest of the line.
std::ostream& operator<<(std::ostream& out, const DateTime& v);
std::istream& operator>>(std::istream& in, DateTime& v);
// TIMESPAN: "days:hours:minutes:seconds". Input: four integers separated by
// ":" on the rest of the line, each kept to 16 bits; fewer fail and change
// nothing.
std::ostream& operator<<(std::ostream& out, const TimeSpan& v);
std::istream& operator>>(std::istream& in, TimeSpan& v);
// CURRENCY: the platform's text (125000 is 12.5). Input: one token as the
// platform reads currency; a failure leaves the value unchanged.
std::ostream& operator<<(std::ostream& out, const CY& v);
std::istream& operator>>(std::istream& in, CY& v);
// ADDRESS: eight upper-case hexadecimal digits.
std::ostream& operator<<(std::ostream& out, const ProgramAddress& v);
// "(struct NAME )", "Array of N elements" ("element" for one), the row id's
// hexadecimal text, and the text of the value a VARIANT holds.
std::ostream& operator<<(std::ostream& out, const CMXStruct& v);
std::ostream& operator<<(std::ostream& out, const CMXArray& v);
std::ostream& operator<<(std::ostream& out, const CMXRowID& v);
std::ostream& operator<<(std::ostream& out, const CMXVariant& v);

// The text of one value: written to a stream that writes booleans as words.
// Characters are themselves, floats have 6 significant digits, doubles 15.
template <typename T>
std::string ToText(const T& value) {
  std::ostringstream s;
  s << std::boolalpha << value;
  return s.str();
}
std::string ToText(double value);

// The text of a result of any kind (an lvalue is read now): a STRING's text
// itself, else ToText of its value. Throws logic_error "unhandled type" for
// a result that is not initialised or of kind 23; failures of the value
// pass through.
std::string ResultToText(const ResultType& result);

// The rvalue a VARIANT of the program stands for, by its type: EMPTY an
// empty STRING, the numbers, CY, DATE (to the second), BSTR (at most
// DBG_TEXT_LIMIT characters), the interface pointers as ADDRESS, BOOL,
// DECIMAL as a NUMBER, RECORD as a struct and a bare ARRAY as an array (a
// null pointer gives the empty struct or array). Throws logic_error
// "unhandled variant type" for every other type, by-reference ones included,
// and runtime_error "type conversion error" for a DECIMAL without a NUMBER.
ResultType ResultFromVariant(const CMXVariant& variant);

// Typed text as a signed 32-bit integer: "" is 0; a leading "$" reads
// hexadecimal (an "0x" may follow); decimal otherwise; what follows the
// number is ignored. Throws runtime_error "type conversion error" without
// digits or outside the 32-bit range.
int32_t ConvertTextToLong(const std::string& text);
// Typed text as a NUMBER: "" is zero, else the first word of the text.
// Throws runtime_error "type conversion error".
MXBCD_T ConvertTextToBcd(const std::string& text);
MXBCD_T BcdFromText(const std::string& text);
// Typed text as a DATE through the runtime's conversion (at most 83
// characters of it); an invalid date is not reported.
CMXDate DateFromStdString(const std::string& text);
// Copies the three 32-bit words of a 12-byte value (a NUMBER as a DATE).
void CopyValue12(void* destination, const void* source);

// The conversion of OLE dates to text that the TIME and DATETIME texts call
// (VarBstrFromDate; tests put a counting one in its place).
extern HRESULT (*DateTextConverter)(DATE date, LCID lcid, uint32_t flags, BSTR* out);
}  // namespace expr

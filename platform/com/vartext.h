// Texts of OLE dates and decimals in a locale, and dates read from text.
// The user default locale of this platform is US English: dates "M/D/YYYY",
// times "h:mm:ss AM" or "PM". Locales 0 (neutral), LOCALE_USER_DEFAULT,
// LOCALE_SYSTEM_DEFAULT and 0x0409 all give those forms; any other locale
// answers DISP_E_UNKNOWNLCID.
#pragma once
#include <cstdint>

#include "platform/com/variant.h"

enum : LCID { LOCALE_NEUTRAL = 0, LOCALE_USER_DEFAULT = 0x0400, LOCALE_SYSTEM_DEFAULT = 0x0800, LOCALE_EN_US = 0x0409 };
// Flags of VarBstrFromDate and VarDateFromStr.
enum : uint32_t { VAR_TIMEVALUEONLY = 0x00000002 };

// The calling thread's locale: the user default, US English.
LCID GetThreadLocale();

// The text of an OLE date: the date and the time of day, the date alone when
// the time is midnight, the time alone for 30 December 1899 (day 0), the time
// alone with VAR_TIMEVALUEONLY. E_INVALIDARG for a date outside the years 100
// to 9999 or a null `out`.
HRESULT VarBstrFromDate(DATE date, LCID lcid, uint32_t flags, BSTR* out);
// Reads "M/D/YYYY", "YYYY-MM-DD", a time "h:mm[:ss] AM|PM" or a 24-hour
// "hh:mm[:ss]", or a date followed by a time, blanks around it ignored. With
// VAR_TIMEVALUEONLY only the time of day is kept. DISP_E_TYPEMISMATCH for any
// other text or a date or time out of range; E_INVALIDARG for null pointers.
HRESULT VarDateFromStr(const OLECHAR* text, LCID lcid, uint32_t flags, DATE* out);
// The text of a DECIMAL: "-", the digits, "." and the fraction digits (no
// trailing zeros after the point). E_INVALIDARG for null pointers.
HRESULT VarBstrFromDec(const DECIMAL* value, LCID lcid, uint32_t flags, BSTR* out);

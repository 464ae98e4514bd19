// Texts and arrays at the component's COM boundaries. Inside, text is held
// as 8-bit strings in the ANSI code page (1252); at the boundaries it is
// BSTR (UTF-16). Arrays cross as SAFEARRAYs of one dimension, lower bound 0.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/safearray.h"

namespace utils {

// A COM failure raised inside the component; the boundary hands its code on.
class CComError : public std::runtime_error {
 public:
  explicit CComError(HRESULT hr);
  HRESULT Error() const { return hr_; }

 private:
  HRESULT hr_;
};

// A new BSTR the caller frees, holding the text converted from the ANSI code
// page; "" gives an empty, non-null BSTR. Throws CComError(E_OUTOFMEMORY)
// when the BSTR cannot be made or the conversion answers another count.
BSTR ToBSTR(const std::string& text);

// The text up to its first zero unit, converted to the ANSI code page (a
// character the page lacks becomes "?"); a null BSTR gives "". Throws
// CComError with E_OUTOFMEMORY, or with the system error of a failed
// conversion.
std::string ToString(BSTR text);

// A new SAFEARRAY of BSTR, one element per string in order (CComError when
// memory is short).
SAFEARRAY* StringVectorToSafeArray(const std::vector<std::string>& texts);
// A new SAFEARRAY of VT_UINT, one element per handle in order.
SAFEARRAY* HandleVectorToSafeArray(const std::vector<std::uint32_t>& handles);

// The elements 0 to the upper bound of the first dimension, counted from the
// first element of the data and never past the array's first dimension. A
// null array, or one of another element type, reads as empty.
std::vector<std::string> SafeArrayToStringVector(SAFEARRAY* array);  // of BSTR
std::vector<std::int32_t> SafeArrayToLongVector(SAFEARRAY* array);   // of I4

// The number of elements those reads take from `array` when its element
// type is `vt`, else 0.
std::uint32_t SafeArrayReadCount(SAFEARRAY* array, VARTYPE vt);

}  // namespace utils

/*
 * Converts texts and arrays between C++ and COM types and raises failures as CComError. The text
 * array functions pass each element through ToBSTR or ToString, so one bad element fails the whole
 * call. Both array readers first ask SafeArrayReadCount, which checks the array and settles how
 * many elements may be touched.
 */
#include "utils/bstrconv.h"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/codepage/codepage.h"
#include "platform/wintypes/lasterror.h"

namespace utils {

namespace {
std::string hexCode(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "COM error 0x%08X", unsigned(hr));
  return text;
}

HRESULT fromSystemError(DWORD error) {
  // The system code goes into the low 16 bits, so 87 becomes 0x80070057; zero has nothing to wrap
  // and becomes E_FAIL.
  return error == 0 ? E_FAIL : HRESULT(0x80070000u | (error & 0xFFFFu));
}

// Frees a half-filled array, with the strings already stored in it, when a later conversion
// throws.
struct ArrayGuard {
  SAFEARRAY* array;
  ~ArrayGuard() {
    if (array) SafeArrayDestroy(array);
  }
};
}  // namespace

CComError::CComError(HRESULT hr) : std::runtime_error(hexCode(hr)), hr_(hr) {}

BSTR ToBSTR(const std::string& text) {
  int length = int(text.size()) + 1;  // with the terminating zero
  // The first call only measures. "ab" goes in as 3 bytes and needs 3 units; SysAllocStringLen is
  // asked for 2 and adds room for the zero itself.
  int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, nullptr, 0);
  BSTR out = units > 0 ? SysAllocStringLen(nullptr, uint32_t(units - 1)) : nullptr;
  if (!out || MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, out, units) != units) {
    SysFreeString(out);
    throw CComError(E_OUTOFMEMORY);
  }
  return out;
}

std::string ToString(BSTR text) {
  if (!text) return std::string();
  size_t units = 0;
  while (text[units]) ++units;
  ++units;
  size_t bytes = units * 2;
  // Two bytes are allowed per unit, so 63 characters and the zero just fit here; longer text goes
  // to the heap.
  char stackBuffer[128];
  std::unique_ptr<char[]> heapBuffer;
  char* buffer = stackBuffer;
  if (bytes > sizeof stackBuffer) {
    heapBuffer.reset(new (std::nothrow) char[bytes]);
    if (!heapBuffer) throw CComError(E_OUTOFMEMORY);
    buffer = heapBuffer.get();
  }
  if (WideCharToMultiByte(CP_ACP, 0, text, int(units), buffer, int(bytes), nullptr, nullptr) == 0)
    throw CComError(fromSystemError(GetLastError()));
  return std::string(buffer);
}

SAFEARRAY* StringVectorToSafeArray(const std::vector<std::string>& texts) {
  ArrayGuard guard{SafeArrayCreateVector(VT_BSTR, 0, uint32_t(texts.size()))};
  if (!guard.array) throw CComError(E_OUTOFMEMORY);
  auto* data = static_cast<BSTR*>(guard.array->pvData);
  for (size_t i = 0; i < texts.size(); ++i) data[i] = ToBSTR(texts[i]);
  SAFEARRAY* out = guard.array;
  // Ownership passes to the caller; without this the guard would destroy the array being returned.
  guard.array = nullptr;
  return out;
}

SAFEARRAY* HandleVectorToSafeArray(const std::vector<std::uint32_t>& handles) {
  SAFEARRAY* out = SafeArrayCreateVector(VT_UINT, 0, uint32_t(handles.size()));
  if (!out) throw CComError(E_OUTOFMEMORY);
  auto* data = static_cast<std::uint32_t*>(out->pvData);
  for (size_t i = 0; i < handles.size(); ++i) data[i] = handles[i];
  return out;
}

std::uint32_t SafeArrayReadCount(SAFEARRAY* array, VARTYPE vt) {
  VARTYPE held = VT_EMPTY;
  int32_t upper = -1;
  if (!array || array->cDims == 0 || FAILED(SafeArrayGetVartype(array, &held)) || held != vt ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < 0)
    return 0;
  // Bounds are kept last dimension first: the first dimension is the last entry.
  std::uint32_t count = array->rgsabound[array->cDims - 1].cElements;
  // With lower bound -2 and 4 elements the upper bound is 1, so 2 are read; with lower bound 1 and
  // 3 elements, 4 is cut to 3.
  return std::uint32_t(upper) + 1 < count ? std::uint32_t(upper) + 1 : count;
}

std::vector<std::string> SafeArrayToStringVector(SAFEARRAY* array) {
  std::uint32_t n = SafeArrayReadCount(array, VT_BSTR);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(ToString(static_cast<BSTR*>(array->pvData)[i]));
  return out;
}

std::vector<std::int32_t> SafeArrayToLongVector(SAFEARRAY* array) {
  std::uint32_t n = SafeArrayReadCount(array, VT_I4);
  const auto* data = n ? static_cast<const std::int32_t*>(array->pvData) : nullptr;
  return std::vector<std::int32_t>(data, data + n);
}

}  // namespace utils

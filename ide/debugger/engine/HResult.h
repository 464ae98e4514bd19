// Result codes of the engine's commands, with the values the host expects.
#pragma once
#include <cstdint>

namespace dbg {
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT DISP_E_EXCEPTION = int32_t(0x80020009);
inline bool Failed(HRESULT hr) { return hr < 0; }
}  // namespace dbg

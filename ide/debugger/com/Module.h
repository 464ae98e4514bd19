// libtracewell.so as an in-process server: its lock count and the texts
// that cross its COM boundary.
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/bstr.h"

namespace tracewell {
// Held by each class object and by every reference to the engine beyond the
// factory's; DllCanUnloadNow answers S_OK at 0.
void ModuleLock();
void ModuleUnlock();
uint32_t ModuleLockCount();

// A BSTR as ANSI text of the system code page, up to its first NUL (a null
// BSTR is empty).
std::string AnsiFromBstr(const OLECHAR* text);
// ANSI text as a new BSTR; null when memory runs out.
BSTR BstrFromAnsi(const std::string& text);
// As BstrFromAnsi, with a null text as the null BSTR.
BSTR BstrFromAnsi(const char* text);
}  // namespace tracewell

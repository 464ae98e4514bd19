/*
 * Wide text is narrowed and passed to the narrow call, which treats null as empty and runs the
 * observer first, because platDebugOutput can hold the thread.
 */
#include "platform/dbgout/debugstring.h"

#include <atomic>

#include "platform/dbgout/dbgout.h"

namespace {
std::atomic<PLAT_DEBUG_OBSERVER_T> observer{nullptr};
}  // namespace

void platDebugSetObserver(PLAT_DEBUG_OBSERVER_T o) { observer = o; }

void OutputDebugStringA(const char* text) {
  if (!text) text = "";
  if (PLAT_DEBUG_OBSERVER_T o = observer) o(text);
  platDebugOutput(text);
}

void OutputDebugStringW(const char16_t* text) {
  std::string narrow;
  for (const char16_t* p = text; p && *p; ++p) narrow.push_back(*p < 0x80 ? char(*p) : '?');
  OutputDebugStringA(narrow.c_str());
}

// OutputDebugString: a text for the debugger that follows this process
// (dbgout.h); nothing reaches anyone without one. Tests watch the texts
// through an observer.
#pragma once
#include <string>

void OutputDebugStringA(const char* text);
// UTF-16 text; characters outside ASCII are sent as '?'.
void OutputDebugStringW(const char16_t* text);

// Called with every text sent (null: none); for tests.
typedef void (*PLAT_DEBUG_OBSERVER_T)(const char* text);
void platDebugSetObserver(PLAT_DEBUG_OBSERVER_T observer);

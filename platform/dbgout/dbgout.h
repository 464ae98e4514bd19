// The debug-output signal. A debugger follows this process by tracing it;
// a debug output hands it a text and holds this thread until the debugger
// continues it. Without a tracer nothing happens.
//
// The text lies in platDebugOutputText; the stop is a SIGTRAP queued to this
// thread whose value is that buffer's address, so the tracer reads the text
// from there (PTRACE_GETSIGINFO, then the process's memory) and continues
// the thread without delivering the signal.
#pragma once
#include <cstdint>

enum : uint32_t { PLAT_DEBUG_TEXT_SIZE = 512 };
extern char platDebugOutputText[PLAT_DEBUG_TEXT_SIZE];

// True while the process is traced.
bool platDebuggerPresent();
// Sends `text` (cut to PLAT_DEBUG_TEXT_SIZE - 1 bytes) to the tracer and
// waits until it continues; nothing when untraced.
void platDebugOutput(const char* text);

// Text helpers of the debugger: the text of a Windows error code, the
// conversions between the runtime's OEM code page, the host's ANSI code page
// and wide texts, and the debug information file's name of a program.
#pragma once
#include <cstdint>
#include <string>

namespace dbg {
// The system's text for a Windows error code with its line end, or
// "Unknown error".
std::string GetWin32ErrorText(uint32_t code);
// OEM to ANSI and back; a NUL inside the text ends the result.
std::string ToAnsiString(const std::string& oem);
std::string ToOemString(const std::string& ansi);
// A wide text in the ANSI code page (one byte per character at most).
std::string WideToAnsiString(const std::u16string& wide);
// A zero-ended wide text (null: empty) in the ANSI code page.
std::string BstrToString(const char16_t* bstr);
// The name with `extension` in place of its own (the last "." after the
// last "\" or "/"), or with "." and `extension` added.
std::string ReplaceExtension(const std::string& name, const std::string& extension);
}  // namespace dbg

// Text helpers over the platform's code pages and error codes.
#include "engine/TextHelpers.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace dbg {
namespace {
enum : int { LAST_ERRNO = 133 };
// Where several numbers share a code, the one whose text names it best.
const int PREFERRED[] = {EACCES, ENOENT, ENOMEM, EEXIST, EINVAL, ENOSPC, EBUSY};

std::string textOf(int e) { return std::string(std::strerror(e)) + "\n"; }
}

// The system's texts are those of the C library: the first error number that
// maps to the code gives its text.
std::string GetWin32ErrorText(uint32_t code) {
  for (int e : PREFERRED)
    if (platWinErrorFromErrno(e) == code) return textOf(e);
  for (int e = 1; e <= LAST_ERRNO; e++) {
    if (platWinErrorFromErrno(e) != code) continue;
    if (code == ERROR_GEN_FAILURE && e != EIO) continue;   // the catch-all of unmapped numbers
    return textOf(e);
  }
  return "Unknown error";
}

std::string ToAnsiString(const std::string& oem) {
  std::vector<char> buf(oem.size() + 1, 0);
  OemToCharBuffA(oem.data(), buf.data(), DWORD(oem.size()));
  return std::string(buf.data());
}

std::string ToOemString(const std::string& ansi) {
  std::vector<char> buf(ansi.size() + 1, 0);
  CharToOemBuffA(ansi.data(), buf.data(), DWORD(ansi.size()));
  return std::string(buf.data());
}

std::string WideToAnsiString(const std::u16string& wide) {
  std::vector<char> buf(wide.size() + 1, 0);
  if (!wide.empty())
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()), int(wide.size()), buf.data(),
                        int(buf.size()), nullptr, nullptr);
  return std::string(buf.data());
}

std::string BstrToString(const char16_t* bstr) {
  if (!bstr) return "";
  size_t n = 0;
  while (bstr[n]) n++;
  std::vector<char> buf(2 * n + 2, 0);
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(bstr), -1, buf.data(), int(buf.size()), nullptr, nullptr);
  return std::string(buf.data());
}

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  size_t at = name.find_last_of(".\\/");
  if (at != std::string::npos && name[at] == '.') return name.substr(0, at + 1) + extension;
  return name + "." + extension;
}
}  // namespace dbg

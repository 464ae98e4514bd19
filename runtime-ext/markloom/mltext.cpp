// Texts between the runtime's OEM code page and the trees' UTF-8, through
// UTF-16 as the platform's code page layer converts them.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "runtime-ext/markloom/mlpriv.h"

namespace {
std::u16string wide(UINT page, DWORD flags, const char* text, int length) {
  if (length <= 0) return {};
  int n = MultiByteToWideChar(page, flags, text, length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string w(size_t(n), u'\0');
  MultiByteToWideChar(page, flags, text, length, reinterpret_cast<LPWSTR>(w.data()), n);
  return w;
}

std::string narrow(UINT page, const char16_t* text, int length) {
  if (length <= 0) return {};
  int n = WideCharToMultiByte(page, 0, reinterpret_cast<LPCWSTR>(text), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(page, 0, reinterpret_cast<LPCWSTR>(text), length, s.data(), n, nullptr, nullptr);
  return s;
}

// The OEM bytes of the text, at most ML_TEXT_CAPACITY of them and never
// half a character.
std::string oemCut(const std::string& utf8) {
  std::u16string w = mlUtf16(utf8);
  std::string all = narrow(CP_OEMCP, w.data(), int(w.size()));
  if (all.size() <= ML_TEXT_CAPACITY) return all;
  std::string out;
  out.reserve(ML_TEXT_CAPACITY);
  for (size_t i = 0; i < w.size();) {
    size_t units = (w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < w.size()) ? 2 : 1;
    std::string one = narrow(CP_OEMCP, w.data() + i, int(units));
    if (out.size() + one.size() > ML_TEXT_CAPACITY) break;
    out += one;
    i += units;
  }
  return out;
}
enum : size_t { PAGE_BYTES = 4096 };

// One copy through the kernel: 1 done, 0 the caller's address is not its
// memory, -1 the kernel will not copy for us (then the memory is used
// directly, as it would be without the check).
int copyChecked(void* local, void* remote, size_t n, bool toRemote) {
  iovec here{local, n}, there{remote, n};
  ssize_t done = toRemote ? process_vm_writev(getpid(), &here, 1, &there, 1, 0)
                          : process_vm_readv(getpid(), &here, 1, &there, 1, 0);
  if (done == ssize_t(n)) return 1;
  return done >= 0 || errno == EFAULT ? 0 : -1;
}

// The NUL-terminated text at a caller's address, read a page at a time.
std::string readText(const char* text) {
  std::string out;
  char page[PAGE_BYTES];
  for (uintptr_t at = reinterpret_cast<uintptr_t>(text);;) {
    size_t n = PAGE_BYTES - at % PAGE_BYTES;
    int r = copyChecked(page, reinterpret_cast<void*>(at), n, false);
    if (r == 0) throw MarkloomFault();
    if (r < 0) return out + reinterpret_cast<const char*>(at);
    if (const void* end = std::memchr(page, 0, n)) return out.append(page, size_t(static_cast<const char*>(end) - page));
    out.append(page, n);
    at += n;
  }
}
}  // namespace

void mlWriteOut(void* target, const void* bytes, size_t n) {
  int r = copyChecked(const_cast<void*>(bytes), target, n, true);
  if (r == 0) throw MarkloomFault();
  if (r < 0) std::memcpy(target, bytes, n);
}

std::u16string mlUtf16(const std::string& utf8) { return wide(CP_UTF8, 0, utf8.data(), int(utf8.size())); }
std::string mlUtf8(const std::u16string& utf16) { return narrow(CP_UTF8, utf16.data(), int(utf16.size())); }

std::string mlFromOem(const char* text) {
  if (!text) return {};
  std::string oem = readText(text);
  if (oem.empty()) return {};
  std::u16string w = wide(CP_OEMCP, MB_PRECOMPOSED, oem.data(), int(oem.size()));
  return mlUtf8(w);
}

int32_t mlToOem(const std::string& text, char* out) {
  std::string oem = oemCut(text);
  mlWriteOut(out, oem.c_str(), oem.size() + 1);
  return int32_t(oem.size() + 1);
}

int32_t mlToOemHeap(const std::string& text, char** target) {
  std::u16string w = mlUtf16(text);
  std::string oem = narrow(CP_OEMCP, w.data(), int(w.size()));
  char* block = static_cast<char*>(std::calloc(oem.size() + 1, 1));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, oem.data(), oem.size());
  try {
    mlWriteOut(target, &block, sizeof block);
  } catch (...) {
    std::free(block);
    throw;
  }
  return int32_t(oem.size() + 1);
}

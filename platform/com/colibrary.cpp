// In-process server libraries loaded by name (declared in ole/ole.h, kept in
// the COM layer so that hosts without the embedding services load them too).
#include <string>

#include "platform/com/classreg.h"
#include "platform/com/ole/ole.h"
#include "platform/module/winmodule.h"

HINSTANCE CoLoadLibrary(LPOLESTR name, BOOL autoFree) {
  if (!name) return 0;
  // Library names are plain ASCII; anything else names no library here.
  std::string file;
  for (const OLECHAR* p = name; *p; ++p) {
    if (*p < 0x20 || *p > 0x7E) return 0;
    file.push_back(char(*p));
  }
  if (file.empty() || file.find_first_of("/\\:") != std::string::npos) return 0;
  HMODULE m = LoadLibraryA(file.c_str());
  if (m && autoFree) comAutoFreeLibrary(m);
  return m;
}

void CoFreeLibrary(HINSTANCE library) {
  if (library) FreeLibrary(library);
}

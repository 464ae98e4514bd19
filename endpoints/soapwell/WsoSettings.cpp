/*
 * Reads the settings of a ".wso" file through the platform's profile functions, one key at a time,
 * after checking that the path names a regular file.
 */
#include "endpoints/soapwell/WsoSettings.h"

#include <sys/stat.h>

#include "platform/codepage/codepage.h"
#include "platform/fileio/platfile.h"
#include "platform/profile/profile.h"

namespace {
constexpr DWORD VALUE_BUFFER = 1024;
constexpr char SECTION[] = "WebService";

std::u16string readValue(const char* key, const std::string& file) {
  char buffer[VALUE_BUFFER];
  // The count excludes the terminator, and a value longer than the buffer is cut to 1023 bytes.
  DWORD n = GetPrivateProfileStringA(SECTION, key, "", buffer, VALUE_BUFFER, file.c_str());
  if (n == 0) return {};
  // One unit per byte is enough room; the resize below trims the rest, or empties the text when
  // the conversion fails.
  std::u16string wide(n, u'\0');
  int w = MultiByteToWideChar(CP_ACP, 0, buffer, int(n), wide.data(), int(wide.size()));
  wide.resize(w > 0 ? size_t(w) : 0);
  return wide;
}

// Only a regular file is read: a FIFO would hold the request forever, and a
// bare name would be looked for in the profile directory.
bool isRegularFile(const std::string& name) {
  if (name.find_first_of("\\/") == std::string::npos) return false;
  char host[PLAT_PATH_MAX];
  struct stat st;
  return platMapName(name.c_str(), host, sizeof host) == 0 && stat(host, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

WsoSettings ReadWsoFile(const WsoRequestTarget& target) {
  WsoSettings settings;
  // No exception is thrown: the caller gets settings with empty fields, just as it gets an empty
  // field for a key that is absent.
  if (!isRegularFile(target.WsoPath)) return settings;
  settings.Application = readValue("Application", target.WsoPath);
  settings.Object = readValue("Object", target.WsoPath);
  settings.ServicePageGenerator = readValue("ServicePageGenerator", target.WsoPath);
  settings.TestPageGenerator = readValue("TestPageGenerator", target.WsoPath);
  settings.WSDLGenerator = readValue("WSDLGenerator", target.WsoPath);
  return settings;
}

// The exports of the web-service extension library (libsoapwell.so), which
// the web server's host loads for ".wso" URLs.
#include <libxml/parser.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "endpoints/soapwell/MetaDataTransform.h"
#include "endpoints/soapwell/RequestDispatch.h"
#include "platform/httpext/httpext.h"

#define SOAPWELL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr char DESCRIPTION[] = "Visual Morvex Web Service Module";
}

// Version 6.0 and the description; the XML library and the stylesheet
// processor are made ready for every request thread, and the generator that
// starts the session-id counter is seeded.
SOAPWELL_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = httpExtVersion(6, 0);
  std::strncpy(version->lpszExtensionDesc, DESCRIPTION, HSE_MAX_EXT_DLL_NAME_LEN - 1);
  version->lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN - 1] = 0;
  xmlInitParser();
  try {
    TransformStartup();
  } catch (...) {
    // The first transform tries again and reports the failure.
  }
  std::srand(unsigned(std::time(nullptr)));
  return TRUE;
}

SOAPWELL_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }

// Called once, after the last request has returned.
SOAPWELL_EXPORT BOOL TerminateExtension(DWORD) {
  TransformCleanup();
  xmlCleanupParser();
  return TRUE;
}

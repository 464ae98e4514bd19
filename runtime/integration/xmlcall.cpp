// The XML bridge's entry: Markloom's "MarkloomProc", loaded by plain library
// name from the runtime's library directories on first use.
#include "comvalue.h"
#include "platform/module/module.h"

namespace {
const char MARKLOOM_LIBRARY[] = "MARKLOOM.DLL";
const char MARKLOOM_ENTRY[] = "MarkloomProc";

struct XML_BRIDGE_T {
  XML_PROC_T proc;
  void* module;
  bool tried;
};
XML_BRIDGE_T xmlBridge;
}  // namespace

void xmlSetProc(XML_PROC_T proc) {
  xmlBridge.proc = proc;
  xmlBridge.tried = proc != nullptr;
}

int32_t xmlCallProc(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
  if (!xmlBridge.proc && !xmlBridge.tried) {
    xmlBridge.tried = true;
    if (!xmlBridge.module) xmlBridge.module = platLoadModule(MARKLOOM_LIBRARY);
    if (xmlBridge.module)
      xmlBridge.proc = reinterpret_cast<XML_PROC_T>(platModuleSymbol(xmlBridge.module, MARKLOOM_ENTRY));
  }
  return xmlBridge.proc ? xmlBridge.proc(a1, a2, a3, a4, a5, a6, a7) : 0;
}

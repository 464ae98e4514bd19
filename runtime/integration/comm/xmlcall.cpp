// The XML bridge's entry: Markloom's "MarkloomProc", loaded by plain library
// name from the runtime's library directories on first use and called with
// protection. A fault inside the library reaches here as a C++ exception
// (library and runtime are built by one compiler): it becomes error 4380
// with the call's text and the answer 0.
#include <cstdio>
#include <cstring>

#include "comvalue.h"
#include "dbapi.h"
#include "mxerror.h"
#include "mxrun.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"
#include "runtime/integration/comm/commxml.h"
#include "vmstate.h"

XML_BRIDGE_T xmlBridge;

namespace {
const char MARKLOOM_LIBRARY[] = "MARKLOOM.DLL";
const char MARKLOOM_ENTRY[] = "MarkloomProc";

void xmlShutdown() {
  if (xmlBridge.proc) xmlBridge.proc(XML_OP_END, 0, 0, 0, 0, 0, 0);
  xmlBridge.loaded = false;
}

void postFault(const char* text) {
  char message[XML_ERROR_TEXT_MAX + 1];
  std::snprintf(message, sizeof message, "%s", text);
  apiPostError(XML_ERR_PROGRAM, message);
}
}  // namespace

void xmlSetProc(XML_PROC_T proc) {
  xmlBridge.proc = proc;
  xmlBridge.loaded = proc != nullptr;
}

void xmlLoadProc() {
  if (!xmlBridge.proc) {
    if (!xmlBridge.module) xmlBridge.module = platLoadModule(MARKLOOM_LIBRARY);
    if (xmlBridge.module)
      xmlBridge.proc = reinterpret_cast<XML_PROC_T>(platModuleSymbol(xmlBridge.module, MARKLOOM_ENTRY));
  }
  if (!xmlBridge.proc) {
    platMessageBox("Cannot find MARKLOOM.DLL", "Failure", MB_OK);
    vm.stop = 1;
    errAbort();
  }
  if (xmlBridge.loaded) return;
  if (!xmlBridge.handlerAdded) {
    xmlBridge.handlerAdded = true;
    shutAddHandler(xmlShutdown);
  }
  xmlBridge.loaded = true;
  try {
    xmlBridge.proc(XML_OP_INITIALISE, 0, 0, 0, 0, 0, 0);
  } catch (...) {
  }
}

int32_t xmlCallProc(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
  if (!xmlBridge.proc) xmlLoadProc();
  try {
    return xmlBridge.proc(a1, a2, a3, a4, a5, a6, a7);
  } catch (...) {
    char text[XML_ERROR_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "XML Invocation Program Error, Command %d at Line %d", a1, vm.currentLine);
    postFault(text);
    return 0;
  }
}

int32_t xmlObjectCall(const char* label, int32_t line, int32_t operation, int32_t kind, int32_t object, int32_t a,
                      int32_t b, int32_t c, int32_t d) {
  if (!xmlBridge.proc) xmlLoadProc();
  try {
    return xmlBridge.proc(operation, kind, object, a, b, c, d);
  } catch (...) {
    char text[XML_ERROR_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "XML Program Error for Object %s, Command %d at Line %d", label ? label : "",
                  operation, line);
    postFault(text);
    return 0;
  }
}

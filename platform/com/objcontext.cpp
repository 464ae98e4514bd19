/*
 * Keeps one owned context pointer per thread, which comSetObjectContext swaps and
 * CoGetObjectContext queries.
 */
#include "platform/com/objcontext.h"

namespace {
thread_local IUnknown* currentContext = nullptr;
}  // namespace

HRESULT CoGetObjectContext(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!currentContext) return CO_E_NOTINITIALIZED;
  // QueryInterface supplies the caller's reference; the thread keeps its own.
  return currentContext->QueryInterface(iid, out);
}

IUnknown* comSetObjectContext(IUnknown* context) {
  if (context) context->AddRef();
  IUnknown* old = currentContext;
  currentContext = context;
  return old;
}

// Helpers a container calls on the objects it embeds.
#include <cstdio>
#include <string>

#include "platform/com/classreg.h"
#include "platform/com/comref.h"
#include "platform/com/guidtext.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepriv.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Forwards container requests to embedded objects through whichever optional interface the object
// has. Each object helper rejects a null object, then asks queryOf for the interface; the result
// stays empty when the query fails, and the helper picks its fallback from that. A missing
// IRunnableObject counts as success, while a missing IViewObject is an error. The property frame
// call works differently: it only records a text message.
template <class I>
ComRef<I> queryOf(IUnknown* object) {
  ComRef<I> r;
  if (object) object->QueryInterface(I::IID_, r.putVoid());
  return r;
}
}  // namespace

HRESULT OleRun(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  auto run = queryOf<IRunnableObject>(object);
  return run ? run->Run(nullptr) : S_OK;
}

HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses) {
  if (!object) return E_INVALIDARG;
  auto run = queryOf<IRunnableObject>(object);
  return run ? run->LockRunning(lock, lastUnlockCloses) : S_OK;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL contained) {
  if (!object) return E_INVALIDARG;
  auto run = queryOf<IRunnableObject>(object);
  return run ? run->SetContainedObject(contained) : S_OK;
}

HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds) {
  if (!object) return E_INVALIDARG;
  auto view = queryOf<IViewObject>(object);
  if (!view) return OLE_E_BLANK;
  RECTL r{};
  if (bounds) r = *bounds;
  // Index -1 asks for the whole object. Null bounds are passed on as null, not as the empty
  // rectangle in r.
  return view->Draw(aspect, -1, nullptr, nullptr, 0, dc, bounds ? &r : nullptr, nullptr, nullptr, 0);
}

HRESULT OleCreatePropertyFrame(HWND, UINT, UINT, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID, DWORD, void*) {
  if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
  std::string text = "objects=" + std::to_string(objectCount) + " pages=";
  for (ULONG i = 0; i < pageCount; ++i) {
    // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
    char16_t buf[40];
    StringFromGUID2(pages[i], buf, 40);
    if (i) text += ',';
    text += oleToUtf8(buf);
  }
  std::string title = oleToUtf8(caption);
  // One object and no pages gives the text "objects=1 pages=".
  platMessageRecord(title.c_str(), text.c_str(), 0);
  return S_OK;
}


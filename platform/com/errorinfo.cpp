/*
 * Keeps one error object per thread and implements that object. A server creates one and fills it
 * through ICreateErrorInfo, and the same object answers readers through IErrorInfo. Setting it
 * stores a counted reference in the thread's slot; getting it moves that reference out, so a
 * second read finds nothing until another object is set.
 */
#include "platform/com/errorinfo.h"

#include <new>
#include <string>

#include "platform/com/comobject.h"

namespace {
class ErrorObject final : public ComObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* s) override { return give(source_, s); }
  HRESULT GetDescription(BSTR* s) override { return give(description_, s); }
  HRESULT GetHelpFile(BSTR* s) override { return give(helpFile_, s); }
  HRESULT GetHelpContext(uint32_t* c) override {
    if (!c) return E_INVALIDARG;
    *c = context_;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID g) override {
    guid_ = g;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR s) override { return take(s, &source_); }
  HRESULT SetDescription(LPCOLESTR s) override { return take(s, &description_); }
  HRESULT SetHelpFile(LPCOLESTR s) override { return take(s, &helpFile_); }
  HRESULT SetHelpContext(uint32_t c) override {
    context_ = c;
    return S_OK;
  }

 private:
  // An empty text still gives an allocated BSTR of length 0, so a null here means the allocation
  // failed and not that the text was never set.
  static HRESULT give(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), uint32_t(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT take(LPCOLESTR text, std::u16string* to) {
    *to = text ? text : u"";
    return S_OK;
  }
  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  uint32_t context_ = 0;
};

// Released when its thread ends.
struct THREAD_ERROR_T {
  IErrorInfo* info = nullptr;
  ~THREAD_ERROR_T() {
    if (info) info->Release();
  }
};
thread_local THREAD_ERROR_T threadError;
}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  auto* e = new (std::nothrow) ErrorObject;
  *out = e;
  return e ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
  // The new reference is taken before the old one is dropped, so setting the object already in the
  // slot cannot destroy it.
  if (info) info->AddRef();
  IErrorInfo* old = threadError.info;
  threadError.info = info;
  // Released only after the slot holds the new pointer, so code run by a final release does not
  // find the dying object there.
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = threadError.info;
  threadError.info = nullptr;
  return *out ? S_OK : S_FALSE;
}

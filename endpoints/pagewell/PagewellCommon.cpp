/*
 * Holds what the endpoint's classes share: the count that keeps the library loaded, the lookup
 * from a member's name to its dispatch id, and the passing of error texts. An error travels in two
 * steps through the thread's error object: pagewellReportError stores it there, and
 * pagewellFillException later moves it into the caller's EXCEPINFO.
 */
#include <atomic>
#include <string>

#include "endpoints/pagewell/PagewellIds.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"

namespace {
std::atomic<uint32_t> locks{0};
}

uint32_t pagewellLockCount() { return locks; }
void pagewellLock() { ++locks; }
void pagewellUnlock() { --locks; }

DISPID pagewellFindName(const char16_t* name, const PAGEWELL_NAME_T* names, size_t count) {
  if (!name) return DISPID_UNKNOWN;
  auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (size_t k = 0; k < count; ++k) {
    const char* candidate = names[k].name;
    size_t i = 0;
    while (candidate[i] && name[i] && fold(char32_t(name[i])) == fold(char32_t(candidate[i]))) ++i;
    // Both texts must end together, so "RequestFind" does not match the longer
    // "RequestFindByRecId".
    if (!candidate[i] && !name[i]) return names[k].id;
  }
  return DISPID_UNKNOWN;
}

HRESULT pagewellReportError(const char* progId, const std::u16string& text) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || !create) return DISP_E_EXCEPTION;
  std::u16string source(progId, progId + std::char_traits<char>::length(progId));
  create->SetGUID(GUID{});
  create->SetSource(source.c_str());
  create->SetDescription(text.c_str());
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info)) && info) {
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    // SetErrorInfo keeps its own reference, so this one is given back.
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}

void pagewellFillException(HRESULT hr, EXCEPINFO* excep) {
  if (hr != DISP_E_EXCEPTION || !excep) return;
  *excep = EXCEPINFO{};
  excep->scode = E_FAIL;
  IErrorInfo* info = nullptr;
  // GetErrorInfo also clears the thread's error object; when there is none, `excep` keeps just
  // E_FAIL.
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  info->GetSource(&excep->bstrSource);
  info->GetDescription(&excep->bstrDescription);
  info->Release();
}

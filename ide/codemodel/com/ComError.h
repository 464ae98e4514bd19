// Failures at the component's COM boundaries. Inside, failures are standard
// exceptions; a COM method ends in one of these.
#pragma once
#include <exception>
#include <new>
#include <string>

#include "platform/com/interfaces.h"
#include "utils/bstrconv.h"

namespace codemere {

// Sets the thread's COM error information for the class (source: the
// ProgID registered for its CLSID, else the class table's versioned
// ProgID; description: the text from the ANSI code page; interface
// GUID_NULL; no help) and answers DISP_E_EXCEPTION.
HRESULT ReportError(REFCLSID clsid, const std::string& text);

// Runs a method body: its exceptions become the method's answer — a
// utils::CComError its code, std::bad_alloc E_OUTOFMEMORY, any other
// standard exception ReportError with its text.
template <class Body>
HRESULT ComMethod(REFCLSID clsid, Body&& body) {
  try {
    return body();
  } catch (const utils::CComError& e) {
    return e.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return ReportError(clsid, e.what());
  }
}

}  // namespace codemere

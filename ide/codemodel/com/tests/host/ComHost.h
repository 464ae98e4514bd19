// What the metadata and visitor tests share: a temporary drive C: and
// registry, the component registered there and loaded by name, objects
// created by ProgID, and calls through IDispatch by DISPID.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/CodeDataStructure.h"
#include "platform/com/classinfo.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/recinfo.h"
#include "platform/com/safearray.h"
#include "platform/module/module.h"

namespace comhost {

namespace fs = std::filesystem;

inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s);
  return out;
}

struct Text {  // a BSTR owned by the test
  BSTR b = nullptr;
  explicit Text(const std::string& s) {
    std::u16string w(s.begin(), s.end());
    b = SysAllocString(w.c_str());
  }
  ~Text() { SysFreeString(b); }
  operator BSTR() const { return b; }
};

// The error text of the last failed call (expects DISP_E_EXCEPTION).
inline std::string ErrorOf(HRESULT hr) {
  if (hr != DISP_E_EXCEPTION) return "hr " + std::to_string(hr);
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) != S_OK || !error) return "<no error info>";
  BSTR description = nullptr;
  error->GetDescription(&description);
  std::string text = Narrow(description);
  SysFreeString(description);
  error->Release();
  return text;
}

inline VARIANT I4(int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
inline VARIANT Bool(bool b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = b ? -1 : 0;
  return v;
}
inline VARIANT Str(const Text& t) {  // borrowed: the Text keeps it
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = t.b;
  return v;
}
inline VARIANT Unknown(IUnknown* p) {  // borrowed
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = p;
  return v;
}

// Invoke(DISPATCH_METHOD) with the arguments in natural order; they are
// borrowed (not cleared). The result is cleared first when given.
inline HRESULT Call(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
  uint32_t argError = 0;
  return object->Invoke(id, IUnknown::IID_, 0, DISPATCH_METHOD, &params, result, nullptr, &argError);
}

inline std::vector<std::string> Texts(SAFEARRAY* a) {
  std::vector<std::string> out;
  if (!a) return out;
  auto* b = static_cast<BSTR*>(a->pvData);
  for (uint32_t i = 0; i < a->rgsabound[0].cElements; ++i) out.push_back(Narrow(b[i]));
  return out;
}

template <class I>
I* Query(IUnknown* from) {
  void* out = nullptr;
  EXPECT_EQ(from->QueryInterface(I::IID_, &out), S_OK);
  return static_cast<I*>(out);
}

// A temporary drive C: and registry with the component registered and
// loaded; objects made through `Create` are released at the end.
class ComHost : public ::testing::Test {
 protected:
  fs::path root;
  void* library = nullptr;
  std::vector<IUnknown*> owned;

  void SetUp() override {
    char tmpl[] = "/tmp/vxcmdXXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "reg");
    setenv("VX_REGISTRY_DIR", (root / "reg").c_str(), 1);
    setenv("VX_DRIVE_C", root.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("CODEMERE.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    owned.clear();
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_DRIVE_C");
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(root);
  }
  template <class T>
  T* Keep(T* object) {
    owned.push_back(object);
    return object;
  }
  template <class I>
  I* Create(const char16_t* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::IID_, &out), S_OK);
    return Keep(static_cast<I*>(out));
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  std::string Bytes(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace comhost

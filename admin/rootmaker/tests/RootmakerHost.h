// A host of the web-server operations as the set-up tools are: a store and
// a registry of the test's own (VX_WEBSERVER_DIR, VX_REGISTRY_DIR),
// METABASE.DLL registered there and loaded by name from the library path.
// The store starts as a new installation: site 1 with its root, served on
// 127.0.0.1:8080, and site 2 with a root but no address.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "admin/rootmaker/MetabaseOps.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"
#include "platform/registry/registry.h"

// Gives each test a temporary directory, sets the environment to point there, then starts COM and
// registers the library, in that order, because the later steps depend on the earlier ones.
// createObjects() fills the shared webAdmin() that the operations work through, and TearDown
// undoes everything in reverse. The reading helpers create an object of their own for each
// look-up, so they see what is in the store even while a test has put a substitute into
// webAdmin().
class RootmakerHost : public ::testing::Test {
 public:
  static constexpr char16_t DEFAULTS_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";

  void SetUp() override {
    char tmpl[] = "/tmp/vxrootmakerXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The variables are set before the library is loaded, so that its registration lands in this
    // test's registry.
    setenv("VX_WEBSERVER_DIR", (dir / "web").c_str(), 1);
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_SOAPWELL_HOST", "/opt/vmx/bin/soapwell-fcgi", 1);
    std::filesystem::create_directories(dir / "web");
    // The number just before each value goes with its kind: 2 before the quoted strings, 1 before
    // the plain numbers.
    writeStore(
        "key \"/LM/W3SVC/1\"\n  65537 0 1 2 \"127.0.0.1\"\n  65538 0 1 1 8080\n"
        "key \"/LM/W3SVC/1/ROOT\"\n  1002 1 2 2 \"IIsWebVirtualDir\"\n  3001 1 2 2 \"/srv/root\"\n  6016 1 2 1 1\n"
        "key \"/LM/W3SVC/2/ROOT\"\n  3001 1 2 2 \"/srv/root2\"\n");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("METABASE.DLL");
    ASSERT_NE(library, nullptr) << "VX_LIBRARY_PATH must name build/lib";
    // Registration writes the class entries that CoCreateInstance needs to find the two classes by
    // their identifiers.
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
    platMessageSetEcho(false);
    platMessageLogClear();
  }
  // Runs even when SetUp stopped at a failed assertion, hence the test of library. The objects go
  // first, because their code lies in the library and a Release after unloading it would call into
  // unmapped memory.
  void TearDown() override {
    releaseObjects();
    if (library) platFreeModule(library);
    CoUninitialize();
    platMessageLogClear();
    platMessageSetEcho(true);
    for (const char* v : {"VX_WEBSERVER_DIR", "VX_REGISTRY_DIR", "VX_SOAPWELL_HOST"}) unsetenv(v);
    std::filesystem::remove_all(dir);
  }

  // The two objects in webAdmin(), as a tool creates them.
  void createObjects() {
    // Each creation hands over one reference, which webAdmin() then holds until releaseObjects().
    void* p = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MSAdminBase, nullptr, CLSCTX_ALL, IMSAdminBase::IID_, &p), S_OK);
    webAdmin().adminBase = static_cast<IMSAdminBase*>(p);
    ASSERT_EQ(CoCreateInstance(CLSID_WamAdmin, nullptr, CLSCTX_ALL, IWamAdmin::IID_, &p), S_OK);
    webAdmin().wamAdmin = static_cast<IWamAdmin*>(p);
  }
  // A pointer may still be null when set-up stopped half way. Resetting the structure keeps later
  // code from using the released pointers.
  void releaseObjects() {
    if (webAdmin().wamAdmin) webAdmin().wamAdmin->Release();
    if (webAdmin().adminBase) webAdmin().adminBase->Release();
    webAdmin() = WEBADMIN_T();
  }

  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is written out when the method returns.
  void writeStore(const std::string& text) { std::ofstream(dir / "web" / "metabase.txt", std::ios::binary) << text; }
  // A missing file reads as an empty string, so a check that some text is absent also passes when
  // there is no file.
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir / "web" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void setProductDir(const std::u16string& value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, DEFAULTS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // The size is in bytes and counts the closing NUL: a directory of 16 characters gives (16 + 1)
    // * 2 = 34.
    ASSERT_EQ(RegSetValueExW(key, u"VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2)),
              0);
    RegCloseKey(key);
  }

  // A value of the store read through a new object of the class (-1 / empty
  // when missing): keys are looked up afresh in the file.
  std::vector<uint8_t> value(const char16_t* path, DWORD id, DWORD attributes = 0) {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MSAdminBase, nullptr, CLSCTX_ALL, IMSAdminBase::IID_, &p), S_OK);
    auto* base = static_cast<IMSAdminBase*>(p);
    std::vector<uint8_t> out(MB_MAX_VALUE_BYTES);
    // ALL_METADATA accepts a value of whatever user and data type. With attributes 0 only the
    // key's own value counts; METADATA_INHERIT also finds one passed down from a key above.
    METADATA_RECORD r{id, attributes, ALL_METADATA, ALL_METADATA, DWORD(out.size()), out.data(), 0};
    DWORD required = 0;
    if (base->GetData(METADATA_MASTER_ROOT_HANDLE, path, &r, &required) != S_OK) out.clear();
    else out.resize(r.dwMDDataLen);
    base->Release();
    return out;
  }
  // The result is wider than a DWORD so that -1 cannot be mistaken for the stored value
  // 0xFFFFFFFF. Data of another length than four bytes also gives -1.
  int64_t dword(const char16_t* path, DWORD id) {
    std::vector<uint8_t> v = value(path, id);
    if (v.size() != 4) return -1;
    DWORD n;
    std::memcpy(&n, v.data(), 4);
    return n;
  }
  // Joins byte pairs, low byte first, up to the first NUL: 41 00 42 00 00 00 gives "AB".
  std::u16string stringValue(const char16_t* path, DWORD id) {
    std::vector<uint8_t> v = value(path, id);
    std::u16string s;
    for (size_t i = 0; i + 1 < v.size() && (v[i] | v[i + 1]); i += 2) s.push_back(char16_t(v[i] | (v[i + 1] << 8)));
    return s;
  }
  // An empty entry ends the list, and text without a NUL behind it is dropped: a, NUL, b, NUL, NUL
  // gives {a, b}, but a, NUL, b gives only {a}.
  std::vector<std::u16string> entries(const char16_t* path, DWORD id) {
    std::vector<uint8_t> v = value(path, id);
    std::vector<std::u16string> out;
    std::u16string e;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      char16_t c = char16_t(v[i] | (v[i + 1] << 8));
      if (c) e.push_back(c);
      else if (e.empty()) break;
      else out.push_back(std::move(e)), e.clear();
    }
    return out;
  }
  // Whatever error OpenKey returns counts as missing.
  bool exists(const char16_t* path) {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MSAdminBase, nullptr, CLSCTX_ALL, IMSAdminBase::IID_, &p), S_OK);
    auto* base = static_cast<IMSAdminBase*>(p);
    METADATA_HANDLE h = 0;
    bool found = base->OpenKey(METADATA_MASTER_ROOT_HANDLE, path, METADATA_PERMISSION_READ, 0, &h) == S_OK;
    if (found) base->CloseKey(h);
    base->Release();
    return found;
  }

  std::filesystem::path dir;
  void* library = nullptr;
};

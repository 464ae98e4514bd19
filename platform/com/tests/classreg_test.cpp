/*
 * Tests class lookup and server loading against a registry that lives in a temporary directory.
 * The fixture points the registry and the library search path at test locations through
 * environment variables before COM starts, and undoes this afterwards. Tests write class keys with
 * setText or setServer, then call the lookup or creation functions and watch the number of loaded
 * libraries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/probe/comprobe.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {

// Widens byte by byte, which suits the ASCII texts used here.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ComRegistry : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vxcomregXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    // VX_BUILD_DIR has to be set in the environment, since its value goes straight into a
    // std::string.
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Unused libraries are dropped while COM is still initialised, and the directory is removed
    // once nothing needs the registry.
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  // Sets the default text of HKEY_CLASSES_ROOT\path.
  void setText(const std::string& path, const std::string& text) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // A null value name means the key's default value. The size counts the terminating NUL, as
    // REG_SZ data does.
    ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  void setServer(const std::string& library) {
    setText(std::string("CLSID\\") + COMPROBE_CLSID_TEXT + "\\InprocServer32", library);
  }
};
}  // namespace

TEST_F(ComRegistry, ProgIdsAndClassTexts) {
  setText("Probe.Thing.1\\CLSID", COMPROBE_CLSID_TEXT);
  setText(std::string("CLSID\\") + COMPROBE_CLSID_TEXT + "\\ProgID", "Probe.Thing.1");
  struct TextCase {
    const char* text;
    HRESULT hr;
  };
  const TextCase cases[] = {
      {"Probe.Thing.1", S_OK},
      {"PROBE.THING.1", S_OK},  // registry names compare without regard to case
      {COMPROBE_CLSID_TEXT, S_OK},
      {"{6D1A0C31-2B7E-4C55-9A10-3E447B2105CG}", CO_E_CLASSSTRING},
      {"Probe.Other.1", CO_E_CLASSSTRING},
      {"Probe.Thing.1\\CLSID", CO_E_CLASSSTRING},  // one key name, never a path
      {"", CO_E_CLASSSTRING},
  };
  for (const TextCase& c : cases) {
    // Starts non-zero so that the refused texts prove the result is reset to the zero CLSID.
    CLSID got{1, 0, 0, {}};
    std::u16string text = wide(c.text);
    EXPECT_EQ(CLSIDFromString(text.c_str(), &got), c.hr) << c.text;
    EXPECT_TRUE(got == (c.hr == S_OK ? COMPROBE_CLSID : CLSID{})) << c.text;
  }
  CLSID got{};
  EXPECT_EQ(CLSIDFromProgID(wide("Probe.Thing.1").c_str(), &got), S_OK);
  EXPECT_TRUE(got == COMPROBE_CLSID);
  // Unlike CLSIDFromString, this call takes no braced class text.
  EXPECT_EQ(CLSIDFromProgID(wide(COMPROBE_CLSID_TEXT).c_str(), &got), CO_E_CLASSSTRING);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(COMPROBE_CLSID, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Probe.Thing.1");
  CoTaskMemFree(progId);
  // progId still holds the freed pointer here, so the next check shows that a failure nulls it.
  EXPECT_EQ(ProgIDFromCLSID(CLSID{7, 0, 0, {}}, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
}

TEST_F(ComRegistry, ServerLibraryCreatesAndUnloadsAfterTheLastRelease) {
  setServer("VXCOMPROBE.DLL");
  void* out = nullptr;
  ASSERT_EQ(CoCreateInstance(COMPROBE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IComProbe::IID_, &out), S_OK);
  auto* probe = static_cast<IComProbe*>(out);
  EXPECT_EQ(probe->answer(), 42);
  EXPECT_EQ(platComLoadedLibraries(), 1u);

  // A second object comes from the same loaded library.
  void* second = nullptr;
  ASSERT_EQ(CoCreateInstance(COMPROBE_CLSID, nullptr, CLSCTX_ALL, IUnknown::IID_, &second), S_OK);
  EXPECT_EQ(platComLoadedLibraries(), 1u);
  static_cast<IUnknown*>(second)->Release();

  CoFreeUnusedLibraries();
  EXPECT_EQ(platComLoadedLibraries(), 1u);  // an object is still alive
  probe->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(platComLoadedLibraries(), 0u);

  // A locked class object keeps its library too.
  ASSERT_EQ(CoGetClassObject(COMPROBE_CLSID, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, &out), S_OK);
  auto* factory = static_cast<IClassFactory*>(out);
  // The lock has to outlive the factory reference released next; the library then stays loaded
  // with no object alive.
  factory->LockServer(1);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(platComLoadedLibraries(), 1u);
  ASSERT_EQ(CoGetClassObject(COMPROBE_CLSID, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, &out), S_OK);
  // Unlocking through a newly fetched class object works, so the lock belongs to the server and
  // not to one reference.
  static_cast<IClassFactory*>(out)->LockServer(0);
  static_cast<IClassFactory*>(out)->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(platComLoadedLibraries(), 0u);

  // No local servers here.
  EXPECT_EQ(CoCreateInstance(COMPROBE_CLSID, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::IID_, &out), REGDB_E_CLASSNOTREG);
}

TEST_F(ComRegistry, ServerTextsThatAreRefused) {
  struct ServerCase {
    const char* text;  // null: no InprocServer32 key
    HRESULT hr;
  };
  const ServerCase cases[] = {
      {nullptr, REGDB_E_CLASSNOTREG},
      {"/tmp/libvxcomprobe.so", CO_E_DLLNOTFOUND},
      {"probe/VXCOMPROBE.DLL", CO_E_DLLNOTFOUND},
      {"C:\\Servers\\VXCOMPROBE.DLL", CO_E_DLLNOTFOUND},
      {"C:VXCOMPROBE.DLL", CO_E_DLLNOTFOUND},
      {"NOSUCHSERVER.DLL", CO_E_DLLNOTFOUND},
      {"VXPROBE.DLL", CO_E_ERRORINDLL},  // a library without DllGetClassObject
  };
  // The registry persists across iterations, so the case without a server key must come first.
  for (const ServerCase& c : cases) {
    if (c.text) setServer(c.text);
    // A non-null start value proves that each failure nulls the result.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(COMPROBE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_, &out), c.hr)
        << (c.text ? c.text : "none");
    EXPECT_EQ(out, nullptr);
    // This covers VXPROBE.DLL as well: a library found but lacking the entry point must not stay
    // counted as loaded.
    EXPECT_EQ(platComLoadedLibraries(), 0u);
  }
}

// Self-registration of the library: the keys a host finds the class by, and
// nothing left behind once it unregisters.
#include "hookwelltest.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

using namespace hwtest;

namespace {
// Checks registration from the outside, through the registry and the library's exports. The
// fixture has registered the library before each test body runs; text() then reads a value under
// HKEY_CLASSES_ROOT and turns a missing key or value into a marker string, so that presence and
// absence are both plain comparisons.
const char CLASS_KEY[] = "CLSID\\{A0CF1C97-C9AB-4F0B-82B7-A71BA27DEA25}";

std::string text(const std::string& path, const char* value = nullptr) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[512];
  DWORD type = 0, size = sizeof data;
  // Data that does not fit the 512 bytes makes the query fail and reads as "<no value>".
  LSTATUS s = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

class Registration : public Registered {};
}  // namespace

TEST_F(Registration, WritesTheClassAndItsProgIds) {
  const std::string cls = CLASS_KEY;
  struct Row {
    std::string path;
    const char* value;
    std::string expected;
  };
  // A null value name reads the key's default value. The Programmable row expects "<no value>",
  // which proves that the key exists, since a missing key would give "<no key>".
  const Row rows[] = {
      {cls, nullptr, "CHalyardServerClientSession Object"},
      {cls + "\\InprocServer32", nullptr, "HOOKWELL.DLL"},
      {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {cls + "\\ProgID", nullptr, "HalyardServer.ClientSession.12.0"},
      {cls + "\\VersionIndependentProgID", nullptr, "HalyardServer.ClientSession"},
      {cls + "\\Programmable", nullptr, "<no value>"},
      {"HalyardServer.ClientSession.12.0\\CLSID", nullptr, "{A0CF1C97-C9AB-4F0B-82B7-A71BA27DEA25}"},
      {"HalyardServer.ClientSession\\CLSID", nullptr, "{A0CF1C97-C9AB-4F0B-82B7-A71BA27DEA25}"},
      {"HalyardServer.ClientSession\\CurVer", nullptr, "HalyardServer.ClientSession.12.0"},
      {"HalyardServer.ClientSession", nullptr, "CHalyardServerClientSession Object"},
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.path, r.value), r.expected) << r.path;

  ASSERT_EQ(Export("DllUnregisterServer"), S_OK);
  // Repeated rows for one key are harmless here, because only the path is looked at.
  for (const Row& r : rows) EXPECT_EQ(text(r.path), "<no key>") << r.path;
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid), CO_E_CLASSSTRING);
}

TEST_F(Registration, TheLibraryUnloadsWhenNothingHoldsIt) {
  // A created and released object leaves no lock behind.
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid), S_OK);
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, &p), S_OK);
  // The live object must hold the library; asking on both sides of Release shows that the object's
  // own lock is what changes the answer.
  EXPECT_EQ(Export("DllCanUnloadNow"), S_FALSE);
  static_cast<IDispatch*>(p)->Release();
  EXPECT_EQ(Export("DllCanUnloadNow"), S_OK);
}

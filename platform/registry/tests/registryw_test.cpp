// The UTF-16 calls over the same store, and change notification.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/event/winevent.h"
#include "platform/handles/handles.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// The path has six levels, none of which exist in a fresh directory, so creating it also covers
// making the parents.
const char16_t APPS[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications";

// Gives each test an empty registry directory of its own and removes it afterwards; handles are
// left to the tests to close.
class RegistryWide : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vxregwXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  HKEY create(const char16_t* path) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    return k;
  }
  // The size is in bytes, two for each UTF-16 unit, and counts a terminator only if the text
  // itself contains one. That lets the cases below store texts with and without it.
  static LSTATUS setText(HKEY k, const char16_t* name, DWORD type, const std::u16string& text) {
    return RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size() * 2));
  }
  // The bytes of a value through the UTF-16 query, sized first.
  static std::u16string queryText(HKEY k, const char16_t* name, DWORD* type) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, nullptr, &size), 0);
    // The size from the first call is in bytes, so half of it is the number of units. The string
    // keeps a stored terminator as part of its content, which lets callers compare exactly what
    // was written.
    std::u16string out(size / 2, u'\0');
    EXPECT_EQ(size % 2, 0u);
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()), &size), 0);
    return out;
  }
};

// Runs `child` in a forked process and answers its exit status.
template <class F>
int inChild(F child) {
  // The child ends with _exit, which skips exit handlers and the fixture's TearDown, so the
  // directory stays in place for the parent. A child killed by a signal gives -1, which no
  // ordinary exit status can equal.
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryWide, TextsReadBackAsWritten) {
  HKEY k = create(APPS);
  struct {
    const char16_t* name;
    DWORD type;
    std::u16string written;
  } cases[] = {
      {u"WithNul", REG_SZ, std::u16string(u"C:\\apps\\shop.exe") + u'\0'},
      {u"WithoutNul", REG_SZ, u"C:\\apps\\shop.exe"},
      {u"Expand", REG_EXPAND_SZ, std::u16string(u"%TEMP%\\log.dat") + u'\0'},
      {u"Latin", REG_SZ, std::u16string(u"caf\u00e9") + u'\0'},
      {u"Empty", REG_SZ, u""},
  };
  for (const auto& c : cases) ASSERT_EQ(setText(k, c.name, c.type, c.written), 0);
  for (const auto& c : cases) {
    DWORD type = 0;
    // The wide query returns the value just as it was set: no terminator is added to "WithoutNul",
    // and "Empty" stays at zero bytes. The message uses the first four characters of the name,
    // which each name here has.
    EXPECT_EQ(queryText(k, c.name, &type), c.written) << std::string(c.name, c.name + 4);
    EXPECT_EQ(type, c.type);
  }
  // Another process reads them from the file as they were written.
  int rc = inChild([&] {
    // The statuses tell the steps apart: 1 for opening, 2 for querying, 3 for a difference in type
    // or content.
    HKEY r = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, APPS, 0, KEY_READ, &r)) return 1;
    for (const auto& c : cases) {
      char16_t buf[64];
      DWORD type = 0, size = sizeof buf;
      if (RegQueryValueExW(r, c.name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size)) return 2;
      if (type != c.type || std::u16string(buf, size / 2) != c.written) return 3;
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // The narrow face sees the same values, terminated.
  char narrow[64];
  DWORD size = sizeof narrow;
  // The narrow query does add a terminator that was not stored: 16 characters make 17 bytes.
  ASSERT_EQ(RegQueryValueExA(k, "WITHOUTNUL", nullptr, nullptr, reinterpret_cast<BYTE*>(narrow), &size), 0);
  EXPECT_STREQ(narrow, "C:\\apps\\shop.exe");
  EXPECT_EQ(size, 17u);
  // A short buffer answers the size needed; half a character is refused.
  DWORD small = 4;
  char16_t buf[2];
  EXPECT_EQ(RegQueryValueExW(k, u"WithNul", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &small),
            LSTATUS(ERROR_MORE_DATA));
  // The 16 characters and the stored NUL are 17 units, or 34 bytes.
  EXPECT_EQ(small, 34u);
  EXPECT_EQ(RegSetValueExW(k, u"Odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"ab"), 3),
            LSTATUS(ERROR_INVALID_PARAMETER));
  RegCloseKey(k);
}

// A name with a character the code page cannot show never reaches the key
// or value that has "?" in its place.
TEST_F(RegistryWide, NamesTheCodePageCannotShowReachNothing) {
  HKEY apps = create(APPS);
  HKEY other = 0;
  // The "?" is an ordinary character of this name. It is the very name that a lossy conversion of
  // U+4E00 to "?" would produce, so a mix-up would hit an existing key.
  ASSERT_EQ(RegCreateKeyExW(apps, u"Shop?", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr), 0);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(other, u"Port?", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), 0);
  HKEY k = 0;
  // Looking up or deleting such a name answers that it was not found, since no stored name can
  // match it. Creating or setting answers an invalid parameter, since the name could not be
  // stored.
  EXPECT_EQ(RegOpenKeyExW(apps, u"Shop\u4e00", 0, KEY_READ, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k, 0u);
  EXPECT_EQ(RegCreateKeyExW(apps, u"Shop\u4e00", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegDeleteKeyW(apps, u"Shop\u4e00"), LSTATUS(ERROR_FILE_NOT_FOUND));
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(other, u"Port\u4e00", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegSetValueExW(other, u"Port\u4e00", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegDeleteValueW(other, u"Port\u4e00"), LSTATUS(ERROR_FILE_NOT_FOUND));
  // The key and the value named with "?" are still there.
  EXPECT_EQ(RegQueryValueExW(other, u"Port?", nullptr, nullptr, nullptr, &size), 0);
  // The deletions above would have removed these two if the names had been converted with a
  // substitute.
  EXPECT_EQ(RegOpenKeyExW(apps, u"Shop?", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
  RegCloseKey(other);
  RegCloseKey(apps);
}

TEST_F(RegistryWide, KeysValuesEnumerateAndDelete) {
  HKEY apps = create(APPS);
  HKEY nodes = 0;
  ASSERT_EQ(RegCreateKeyExW(apps, u"Shop\\Nodes\\10.0.0.5", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &nodes, nullptr),
            0);
  DWORD port = 8080;
  ASSERT_EQ(RegSetValueExW(nodes, u"Port", 0, REG_DWORD, reinterpret_cast<BYTE*>(&port), 4), 0);
  RegCloseKey(nodes);

  HKEY shop = 0;
  ASSERT_EQ(RegOpenKeyExW(apps, u"shop\\NODES", 0, KEY_READ, &shop), 0);
  char16_t name[256];
  // Name sizes count characters, not bytes, so this is 256 although the array takes 512 bytes. On
  // success the call replaces it with the length without the terminator, hence the resets below.
  DWORD nameSize = 256;
  ASSERT_EQ(RegEnumKeyExW(shop, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::u16string(name), u"10.0.0.5");
  EXPECT_EQ(nameSize, 8u);
  nameSize = 8;   // no room for the terminator
  EXPECT_EQ(RegEnumKeyExW(shop, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));
  nameSize = 256;
  EXPECT_EQ(RegEnumKeyExW(shop, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));

  HKEY node = 0;
  ASSERT_EQ(RegOpenKeyExW(shop, u"10.0.0.5", 0, KEY_ALL_ACCESS, &node), 0);
  DWORD type = 0, value = 0, size = 4;
  nameSize = 256;
  ASSERT_EQ(RegEnumValueW(node, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), 0);
  EXPECT_EQ(std::u16string(name), u"Port");
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 8080u);
  // Deleting ignores letter case, as opening does: PORT removes Port.
  ASSERT_EQ(RegDeleteValueW(node, u"PORT"), 0);
  EXPECT_EQ(RegQueryValueExW(node, u"Port", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(node);
  // The parent was opened with KEY_READ, and the deletion still succeeds.
  EXPECT_EQ(RegDeleteKeyW(shop, u"10.0.0.5"), 0);
  EXPECT_EQ(RegOpenKeyExW(shop, u"10.0.0.5", 0, KEY_READ, &node), LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(shop);
  RegCloseKey(apps);
}

TEST_F(RegistryWide, NotifySignalsOnAnotherProcessesWrite) {
  HKEY server = create(u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server");
  // An auto-reset event: the wait that succeeds also clears it, so the later timeouts show that no
  // second signal came.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(server, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
            0);
  // Nothing written: no signal.
  EXPECT_EQ(WaitForSingleObject(event, 200), DWORD(WAIT_TIMEOUT));
  // Another process sets a value below the key (it never closes the key: a
  // forked child keeps to the calls it needs).
  int rc = inChild([] {
    HKEY k = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                        "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications\\Shop",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
      return 1;
    DWORD one = 1;
    return RegSetValueExA(k, "Disable", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4) ? 2 : 0;
  });
  ASSERT_EQ(rc, 0);
  // The signal comes from the watcher thread some time after the child's rename, so the wait
  // allows up to five seconds but returns as soon as it arrives.
  EXPECT_EQ(WaitForSingleObject(event, 5000), DWORD(WAIT_OBJECT_0));   // bounded wait
  // One request, one signal: the next write needs a new request.
  DWORD two = 2;
  // The request was erased when it was signalled, so this write finds nothing pending, although it
  // changes the watched key itself.
  ASSERT_EQ(RegSetValueExW(server, u"MaxSessions", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), 0);
  EXPECT_EQ(WaitForSingleObject(event, 200), DWORD(WAIT_TIMEOUT));
  // A write of the other root does not count; closing the key signals.
  ASSERT_EQ(RegNotifyChangeKeyValue(server, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), 0);
  HKEY user = 0;
  // Both roots' files lie in the same directory and share one watch; the file name stored with the
  // request is what keeps this write from matching.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                            nullptr), 0);
  EXPECT_EQ(WaitForSingleObject(event, 200), DWORD(WAIT_TIMEOUT));
  RegCloseKey(user);
  RegCloseKey(server);
  // A wait of zero is enough because closing the key sets the event within the call, not through
  // the watcher thread.
  EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
  CloseHandle(event);
}

TEST_F(RegistryWide, NotifyArguments) {
  HKEY k = create(APPS);
  HKEY readOnly = 0;
  // This handle lacks KEY_NOTIFY, the right that is checked when the request is added.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, APPS, 0, KEY_QUERY_VALUE, &readOnly), 0);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(RegNotifyChangeKeyValue(readOnly, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
            LSTATUS(ERROR_ACCESS_DENIED));
  // An asynchronous request without an event could never report anything; this and the unknown
  // filter bit below are refused before the key is looked at.
  EXPECT_EQ(RegNotifyChangeKeyValue(k, FALSE, REG_NOTIFY_CHANGE_LAST_SET, 0, TRUE), LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegNotifyChangeKeyValue(k, FALSE, 0x100, event, TRUE), LSTATUS(ERROR_INVALID_PARAMETER));
  // The number was never handed out as a key, so the lookup of the key fails. None of the four
  // calls leaves a request behind, and the event can be closed with nothing pending on it.
  EXPECT_EQ(RegNotifyChangeKeyValue(0x1234, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
            LSTATUS(ERROR_INVALID_HANDLE));
  RegCloseKey(readOnly);
  RegCloseKey(k);
  CloseHandle(event);
}
}  // namespace

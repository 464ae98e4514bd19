/*
 * Exercises the narrow registry calls against real files in a temporary directory that the fixture
 * makes for each test and names in VX_REGISTRY_DIR. The tests write through the calls, then read
 * back through new handles, through the raw file text, or from a copy of the file in another
 * directory. Others start from a damaged file written by hand and check that the calls refuse it
 * and leave its bytes alone. The last one forks two writers on the same key and counts what
 * remains.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
const char DEFAULTS[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\DEFAULTS";

class Registry : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vxregXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  // A file that does not exist gives an empty string, so a failed search in the result may also
  // mean that nothing was written.
  std::string fileText(const char* name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failure is recorded but does not stop the test; the handle returned is then whatever the
  // call left in k. The caller closes it.
  HKEY create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &k, nullptr), ERROR_SUCCESS) << path;
    return k;
  }
  std::string subkeyNames(HKEY key) {
    std::string all;
    char name[256];
    for (DWORD i = 0;; i++) {
      // The call overwrites size with the length of the name found, so it is set back to the full
      // buffer in each round.
      DWORD size = sizeof name;
      LSTATUS rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      all += std::string(name) + ";";
    }
    return all;
  }
};

TEST_F(Registry, DefaultsReadBack) {
  DWORD disposition = 0;
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DEFAULTS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition), 0);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  const char path[] = "C:\\MORVEX\\DATA";
  // strlen leaves the terminator out: 14 bytes go in, and the size query below expects 15.
  ASSERT_EQ(RegSetValueExA(k, "MXPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), DWORD(strlen(path))), 0);
  DWORD yield = 250;
  ASSERT_EQ(RegSetValueExA(k, "YIELDCOUNT", 0, REG_DWORD, reinterpret_cast<BYTE*>(&yield), 4), 0);
  ASSERT_EQ(RegCloseKey(k), 0);
  // A closed handle is refused, not accepted a second time.
  EXPECT_EQ(RegCloseKey(k), LSTATUS(ERROR_INVALID_HANDLE));

  // Opened again in other letter cases.
  HKEY r = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\tellmarch worldwide\\VISUAL MORVEX\\12.0\\defaults", 0,
                          KEY_READ, &r), 0);
  DWORD type = 0, size = 0;
  // A null data pointer asks just for type and size.
  ASSERT_EQ(RegQueryValueExA(r, "mxpath", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, sizeof path);   // stored without its terminator, read back with it
  char small[4];
  // Four bytes cannot hold the 15 needed: the call fails but still reports 15, so a caller can
  // allocate and retry.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(r, "MXPATH", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            LSTATUS(ERROR_MORE_DATA));
  EXPECT_EQ(size, sizeof path);
  char text[64];
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(r, "MXPATH", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), 0);
  EXPECT_STREQ(text, path);
  DWORD number = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExA(r, "YieldCount", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), 0);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(number, 250u);
  EXPECT_EQ(RegQueryValueExA(r, "EPOCH", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));

  // Values by index, in the order they were set.
  char name[32];
  DWORD nameSize = sizeof name;
  // Index 1 is the value set second. The length reported, 10, does not count the terminator,
  // unlike the data size of a text.
  ASSERT_EQ(RegEnumValueA(r, 1, name, &nameSize, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "YIELDCOUNT");
  EXPECT_EQ(nameSize, 10u);
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValueA(r, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
  // Room for 3 characters is too little for the six of "MXPATH".
  nameSize = 3;
  EXPECT_EQ(RegEnumValueA(r, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));
  // The longest name is YIELDCOUNT with 10 characters; the largest data is the 15 bytes of MXPATH,
  // terminator included, against 4 for the number.
  DWORD values = 0, longest = 0, longestData = 0;
  ASSERT_EQ(RegQueryInfoKeyA(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longest, &longestData,
                             nullptr, nullptr), 0);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longest, 10u);
  EXPECT_EQ(longestData, sizeof path);

  // A key opened for reading refuses writes and new subkeys.
  EXPECT_EQ(RegSetValueExA(r, "MXPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), LSTATUS(ERROR_ACCESS_DENIED));
  HKEY child = 0;
  EXPECT_EQ(RegCreateKeyExA(r, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            LSTATUS(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteValueA(r, "MXPATH"), LSTATUS(ERROR_ACCESS_DENIED));
  // KEY_QUERY_VALUE covers reading values but not listing subkeys, so the enumeration is refused
  // although the key itself is open.
  HKEY queryOnly = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DEFAULTS, 0, KEY_QUERY_VALUE, &queryOnly), 0);
  EXPECT_EQ(RegEnumKeyExA(queryOnly, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            LSTATUS(ERROR_ACCESS_DENIED));
  RegCloseKey(queryOnly);
  RegCloseKey(r);

  // The file is plain text.
  std::string file = fileText("hklm.reg");
  EXPECT_NE(file.find("[SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\DEFAULTS]"), std::string::npos) << file;
  // Two levels of escaping meet here: the C++ literal "\\\\" is two backslashes in the file, which
  // stand for one in the value.
  EXPECT_NE(file.find("\"MXPATH\"=sz:\"C:\\\\MORVEX\\\\DATA\""), std::string::npos) << file;
  // 250 is 0xfa, padded to the eight digits that the parser insists on.
  EXPECT_NE(file.find("\"YIELDCOUNT\"=dword:000000fa"), std::string::npos) << file;
}

TEST_F(Registry, OrderCaseAndTypesSurviveTheFile) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Test");
  // "ALPHA" opens the existing "Alpha" instead of making a fourth key. The names then come back
  // sorted without regard to case, not in order of creation.
  for (const char* sub : {"beta", "Alpha", "gamma", "ALPHA"}) RegCloseKey(create(k, sub));
  EXPECT_EQ(subkeyNames(k), "Alpha;beta;gamma;");
  // Texts with inner NULs are built with an explicit length, as a plain literal would stop at the
  // first one. Where readBack is longer than data, the difference is the terminators added: one
  // for a text, up to two for a list.
  struct ValueCase {
    const char* name;
    DWORD type;
    std::string data;      // as set
    std::string readBack;  // as read
  };
  const ValueCase cases[] = {
      {"z", REG_SZ, "first", std::string("first\0", 6)},
      {"a", REG_EXPAND_SZ, "%HOME%\\x", std::string("%HOME%\\x\0", 9)},
      {"M", REG_MULTI_SZ, std::string("one\0two", 7), std::string("one\0two\0\0", 9)},
      {"", REG_SZ, std::string("quote\" back\\ tab\t\0", 18), std::string("quote\" back\\ tab\t\0", 18)},
      {"bin", REG_BINARY, std::string("\x00\xff\x10", 3), std::string("\x00\xff\x10", 3)},
      {"odd", 0x1234, "raw", "raw"},
      {"embedded", REG_SZ, std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
      {"Z", REG_SZ, "second", std::string("second\0", 7)},   // the same value as "z"
  };
  // The last case, "Z", replaces the data of "z" in place. The value keeps its first position and
  // its first spelling, which the order list below relies on.
  for (const ValueCase& c : cases)
    ASSERT_EQ(RegSetValueExA(k, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()), DWORD(c.data.size())),
              0) << c.name;
  RegCloseKey(k);

  // A second directory holding only the file: everything comes from the text.
  fs::path copy = dir / "copy";
  fs::create_directory(copy);
  fs::copy_file(dir / "hkcu.reg", copy / "hkcu.reg");
  // The variable is switched while the process runs, so the following open has to load the copied
  // file instead of using what was set above.
  setenv("VX_REGISTRY_DIR", copy.c_str(), 1);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\TEST", 0, KEY_READ, &k), 0);
  EXPECT_EQ(subkeyNames(k), "Alpha;beta;gamma;");
  const char* order[] = {"z", "a", "M", "", "bin", "odd", "embedded"};
  // Eight cases were set but two of them share one value, which leaves seven.
  for (DWORD i = 0; i < 7; i++) {
    char name[32];
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValueA(k, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, order[i]);
  }
  for (const ValueCase& c : cases) {
    // The first case is skipped because its data was overwritten by "second"; the "Z" case checks
    // that value. The "odd" and "embedded" cases go through the hex form: type 0x1234 with "raw"
    // is written as hex(4660):72,61,77.
    if (std::strcmp(c.name, "z") == 0) continue;
    char data[64];
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), 0) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(data, size), c.readBack) << c.name;
  }
  RegCloseKey(k);
  setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
}

TEST_F(Registry, DeletingKeysAndClassesRoot) {
  HKEY app = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
  HKEY leaf = create(app, "Nodes\\10.0.0.1");
  EXPECT_EQ(RegDeleteKeyA(app, "Nodes"), LSTATUS(ERROR_ACCESS_DENIED));   // it has a subkey
  ASSERT_EQ(RegDeleteKeyA(app, "nodes\\10.0.0.1"), 0);
  DWORD size = 0;
  // The handle outlives its key: calls on it answer that the key was deleted, which differs from
  // the answer for a closed handle, and it still has to be closed.
  EXPECT_EQ(RegQueryValueExA(leaf, "Port", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_KEY_DELETED));
  EXPECT_EQ(RegDeleteKeyA(app, "nodes\\10.0.0.1"), LSTATUS(ERROR_FILE_NOT_FOUND));
  HKEY none = 0;
  EXPECT_EQ(RegOpenKeyExA(app, "Nodes\\10.0.0.1", 0, KEY_READ, &none), LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(leaf);
  RegCloseKey(app);

  HKEY ext = create(HKEY_CLASSES_ROOT, ".vxa");
  // The 14 bytes are the 13 characters and the terminator. A null name here and the empty name in
  // the query below both mean the default value.
  RegSetValueExA(ext, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Morvex.Source"), 14);
  RegCloseKey(ext);
  HKEY viaMachine = 0;
  // HKEY_CLASSES_ROOT shares its keys with Software\Classes of the machine root, so what was set
  // through one is found through the other.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.VXA", 0, KEY_READ, &viaMachine), 0);
  char text[32];
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(viaMachine, "", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), 0);
  EXPECT_STREQ(text, "Morvex.Source");
  RegCloseKey(viaMachine);
  // HKEY_USERS is not accepted as a root and fails like a bad handle.
  EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "x", 0, KEY_READ, &none), LSTATUS(ERROR_INVALID_HANDLE));
}

TEST_F(Registry, CorruptFileIsNeverRewritten) {
  const std::string garbage = "[SOFTWARE\\Good]\n\"v\"=dword:1\n";   // too few digits
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(dir / "hklm.reg") << garbage;
  HKEY k = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good", 0, KEY_READ, &k), LSTATUS(ERROR_REGISTRY_CORRUPT));
  // Creating and setting must fail as well: a write replaces the whole file, so starting from an
  // empty tree would wipe out what could still be recovered by hand.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            LSTATUS(ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
            LSTATUS(ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(fileText("hklm.reg"), garbage);
  // The other root is not touched by it.
  RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Fine"));
}

TEST_F(Registry, KeysDeeperThanARootHoldsAreRefused) {
  std::string deep = "[SOFTWARE";
  // Each round adds two characters, so the path line alone exceeds 600000 bytes. The rest of the
  // file is well formed, which leaves the depth as the sole reason for refusal.
  for (int i = 0; i < 300000; i++) deep += "\\k";
  std::ofstream(dir / "hklm.reg") << "[SOFTWARE\\Good]\n\"v\"=dword:00000001\n" << deep << "]\n\"w\"=dword:00000002\n";
  HKEY k = 0;
  // The damaged file is refused like any other damaged file, and kept as it is.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good", 0, KEY_READ, &k), LSTATUS(ERROR_REGISTRY_CORRUPT));
  EXPECT_GT(fileText("hklm.reg").size(), 600000u);
  // The other root and keys within the limit work.
  HKEY fine = create(HKEY_CURRENT_USER, "Software\\Fine");
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(fine, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD got = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExA(fine, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 1u);
  std::string limit = "L";
  // One "L" plus 509 more makes 510 names, and Software and Fine bring the total to 512.
  for (int i = 1; i < 510; i++) limit += "\\L";  // 512 levels with Software and Fine
  HKEY bottom = create(fine, limit.c_str());
  RegCloseKey(bottom);
  // A second, shallow branch next to the full one still fits: the limit applies to the length of a
  // path, not to the number of keys.
  EXPECT_EQ(RegCreateKeyExA(fine, "one\\more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
  // One level more makes 513, which is refused before a file could be written that regParse would
  // then reject.
  std::string over = limit + "\\L";
  EXPECT_EQ(RegCreateKeyExA(fine, over.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            LSTATUS(ERROR_INVALID_PARAMETER));
  RegCloseKey(fine);
  // What was written reads back: the file at the limit loads again.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Fine\\" + limit).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(Registry, TwoWritingProcessesLoseNothing) {
  // The key is made before the fork so that both children merely open it.
  RegCloseKey(create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared"));
  pid_t children[2];
  for (int c = 0; c < 2; c++) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // The child leaves through _exit with a number naming the failed step, so it never returns
      // into the test framework or runs the fixture's cleanup on the shared directory.
      HKEY k = 0;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_SET_VALUE, &k) != 0) _exit(1);
      for (DWORD i = 0; i < 200; i++) {
        // The child's number is part of the name, so the two sets do not overlap: p0_0 to p0_199
        // and p1_0 to p1_199.
        std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
        if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != 0) _exit(2);
      }
      _exit(0);
    }
  }
  // Both children must have ended before the count is taken.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY k = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr), 0);
  // Two times 200. If one process wrote back a tree it had read before the other's change, values
  // would be missing and the count would fall below 400.
  EXPECT_EQ(values, 400u);
  RegCloseKey(k);
}
}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>

#include "platform/handles/handles.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "tests/support/pewriter.h"

namespace fs = std::filesystem;

namespace {
// One resource leaf for the test's ".rsrc" builder.
struct LEAF_T {
  uint32_t type;
  uint32_t id;           // used when name is empty
  std::string name;
  uint32_t lang;
  std::vector<uint8_t> data;
  uint32_t rvaShift = 0; // added to the data's address (to point it elsewhere)
};

void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A resource directory holding each leaf under its own type, name and
// language directories (the reader does not require shared ones).
std::vector<uint8_t> buildRsrc(const std::vector<LEAF_T>& leaves, uint32_t va) {
  const uint32_t DIR = 16, ENTRY = 8, DATA = 16;
  uint32_t n = uint32_t(leaves.size());
  std::vector<uint8_t> b(DIR + n * ENTRY + n * 2 * (DIR + ENTRY) + n * DATA, 0);
  put16(b, 14, n);
  uint32_t sub = DIR + n * ENTRY;
  for (uint32_t i = 0; i < n; i++) {
    const LEAF_T& l = leaves[i];
    uint32_t nameDir = sub + i * 2 * (DIR + ENTRY), langDir = nameDir + DIR + ENTRY;
    uint32_t dataEntry = DIR + n * ENTRY + n * 2 * (DIR + ENTRY) + i * DATA;
    put32(b, DIR + i * ENTRY, l.type);
    put32(b, DIR + i * ENTRY + 4, 0x80000000u | nameDir);
    put16(b, nameDir + 14, 1);
    uint32_t nameField = l.id;
    if (!l.name.empty()) {
      nameField = 0x80000000u | uint32_t(b.size());
      uint32_t at = uint32_t(b.size());
      b.resize(b.size() + 2 + 2 * l.name.size());
      put16(b, at, uint32_t(l.name.size()));
      for (size_t k = 0; k < l.name.size(); k++) put16(b, at + 2 + 2 * uint32_t(k), uint8_t(l.name[k]));
    }
    put32(b, nameDir + DIR, nameField);
    put32(b, nameDir + DIR + 4, 0x80000000u | langDir);
    put16(b, langDir + 14, 1);
    put32(b, langDir + DIR, l.lang);
    put32(b, langDir + DIR + 4, dataEntry);
    while (b.size() % 4) b.push_back(0);
    uint32_t at = uint32_t(b.size());
    b.insert(b.end(), l.data.begin(), l.data.end());
    put32(b, dataEntry, va + at + l.rvaShift);
    put32(b, dataEntry + 4, uint32_t(l.data.size()));
  }
  return b;
}

// A string-table block: sixteen counted UTF-16 strings.
std::vector<uint8_t> stringBlock(const std::vector<std::pair<int, std::u16string>>& strings) {
  std::vector<uint8_t> b;
  for (int k = 0; k < 16; k++) {
    std::u16string s;
    for (const auto& e : strings)
      if (e.first == k) s = e.second;
    b.push_back(uint8_t(s.size()));
    b.push_back(uint8_t(s.size() >> 8));
    for (char16_t c : s) {
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
    }
  }
  return b;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/vxmodXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// A program file with a ".rsrc" section at the second section's address.
std::string writeProgram(const fs::path& dir, const std::vector<LEAF_T>& leaves) {
  std::vector<uint8_t> probe = peWriteFile({{".text", {0xC3}}, {".rsrc", buildRsrc(leaves, 0)}});
  uint32_t va;
  std::memcpy(&va, &probe[peWriteSectionHeaderOffset(1) + 12], 4);   // the section's virtual address
  std::vector<uint8_t> file = peWriteFile({{".text", {0xC3}}, {".rsrc", buildRsrc(leaves, va)}});
  fs::path p = dir / "ORDERS.EXE";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return p.string();
}

TEST(WinModule, SpellingsLoadOneCountedLibrary) {
  TempDir dir;
  fs::copy_file(fs::path(std::getenv("VX_BUILD_DIR")) / "lib/probe/libvxprobe.so", dir.path / "librillgate.so");
  setenv("VX_LIBRARY_PATH", dir.path.c_str(), 1);
  HMODULE a = LoadLibraryA("RILLGATE.dll");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(LoadLibraryA("rillgate.DLL"), a);
  EXPECT_EQ(LoadLibraryA("RILLGATE"), a);
  EXPECT_EQ(GetModuleHandleA("Rillgate.Dll"), a);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(a, "vxProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(a, "noSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(a, MAKEINTRESOURCEA(1)), nullptr);
  char name[512];
  DWORD n = GetModuleFileNameA(a, name, sizeof name);
  EXPECT_EQ(std::string(name, n), (dir.path / "librillgate.so").string());
  EXPECT_EQ(GetModuleFileNameA(a, name, 5), 5u);   // cut and terminated
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::strlen(name), 4u);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(GetModuleHandleA("RILLGATE"), a);   // still loaded once
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(GetModuleHandleA("RILLGATE"), 0u);
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(a, "vxProbeAnswer"), nullptr);
  unsetenv("VX_LIBRARY_PATH");
}

// Tables and single exports of a pseudo-module answer in the order they were
// added, whenever the first lookup comes.
TEST(WinModule, ExportTablesAnswerInTheOrderAdded) {
  static int first, second, single, late;
  static const PLAT_EXPORT_T TABLE[] = {{"vxTableOne", &first}, {"vxTableTwo", &second}, {nullptr, &late}};
  static const PLAT_EXPORT_T LATER[] = {{"VXTABLETWO", &late}};
  ASSERT_TRUE(platModuleAddExports("SHELL32", TABLE, 3));
  ASSERT_TRUE(platModuleAddExport("SHELL32", "vxtableone", &single));   // replaces the table's
  ASSERT_TRUE(platModuleAddExports("SHELL32", LATER, 1));               // replaces the table's again
  EXPECT_TRUE(platModuleAddExports("SHELL32", nullptr, 0));
  EXPECT_FALSE(platModuleAddExports("SHELL32", nullptr, 1));
  EXPECT_FALSE(platModuleAddExports("NOSUCH", TABLE, 1));
  HMODULE shell = GetModuleHandleA("SHELL32");
  struct CASE_T {
    const char* name;
    void* address;
  } cases[] = {{"vxTableOne", &single}, {"vxtabletwo", &late}, {"vxTableThree", nullptr}};
  for (const CASE_T& c : cases) {
    SetLastError(0);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, c.name)), c.address) << c.name;
    EXPECT_EQ(GetLastError(), c.address ? 0u : DWORD(ERROR_PROC_NOT_FOUND)) << c.name;
  }
  // The window system's own tables are in place for programs that look.
  ASSERT_NE(GetDesktopWindow(), 0u);   // starts the window system
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("USER32"), "createwindowexa")),
            reinterpret_cast<void*>(&CreateWindowExA));
}

TEST(WinModule, PseudoModulesAndAbsentOnes) {
  HMODULE user = GetModuleHandleA("USER32.DLL");
  ASSERT_NE(user, 0u);
  EXPECT_EQ(LoadLibraryA("user32"), user);
  EXPECT_TRUE(FreeLibrary(user));
  EXPECT_TRUE(FreeLibrary(user));   // never unloaded
  EXPECT_EQ(GetModuleHandleA("USER32"), user);
  for (const char* name : {"GDI32.DLL", "KERNEL32.DLL", "COMCTL32.DLL", "RICHED20.DLL"})
    EXPECT_NE(GetModuleHandleA(name), 0u) << name;
  static int marker;
  EXPECT_TRUE(platModuleAddExport("COMCTL32", "InitCommonControlsEx", &marker));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("comctl32.dll"), "initcommoncontrolsex")), &marker);
  EXPECT_FALSE(platModuleAddExport("NOSUCH", "x", &marker));
  EXPECT_EQ(LoadLibraryA("UXTHEME.DLL"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("NOSUCHLIB.DLL"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(CloseHandle(user));   // a module is no kernel object

  // USER32's menu 1 holds the system menu's pop-up first, the edit menu's
  // pop-up after it ends the menu.
  HRSRC menu = FindResourceA(user, MAKEINTRESOURCEA(1), RT_MENU);
  ASSERT_NE(menu, 0u);
  const uint8_t* t = static_cast<const uint8_t*>(LockResource(LoadResource(user, menu)));
  ASSERT_NE(t, nullptr);
  ASSERT_GT(SizeofResource(user, menu), 8u);
  EXPECT_EQ(t[4] & 0x90, 0x10);
}

TEST(WinResource, ProgramFileStringsAndNames) {
  TempDir dir;
  std::vector<LEAF_T> leaves = {
      {6, 2, "", 0x409, stringBlock({{2, u"MORVEX CRITICAL ERROR"}, {3, u"caf\u00e9 \u20ac"}})},
      {10, 0, "CONFIG", 0, {1, 2, 3}},
      {10, 7, "", 0x407, {4}},
      {10, 7, "", 0, {5, 5}},
      {6, 3, "", 0, stringBlock({{0, u"past the end"}}), 0x100000},   // data beyond the file
  };
  platSetProgramFile(writeProgram(dir.path, leaves).c_str());
  char text[64];
  EXPECT_EQ(LoadStringA(0, 18, text, sizeof text), 21);
  EXPECT_STREQ(text, "MORVEX CRITICAL ERROR");
  EXPECT_EQ(LoadStringA(0, 19, text, sizeof text), 6);
  EXPECT_STREQ(text, "caf\xE9 \x80");
  EXPECT_EQ(LoadStringA(0, 18, text, 7), 6);   // cut to the buffer
  EXPECT_STREQ(text, "MORVEX");
  EXPECT_EQ(LoadStringA(0, 17, text, sizeof text), 0);   // empty slot
  EXPECT_EQ(LoadStringA(0, 32, text, sizeof text), 0);   // block 3 points past the file
  EXPECT_STREQ(text, "");

  HMODULE prog = GetModuleHandleA(nullptr);
  HRSRC byName = FindResourceA(prog, "config", RT_RCDATA);
  ASSERT_NE(byName, 0u);
  EXPECT_EQ(SizeofResource(prog, byName), 3u);
  HRSRC neutral = FindResourceA(prog, "#7", RT_RCDATA);   // the neutral language first
  EXPECT_EQ(SizeofResource(prog, neutral), 2u);
  HRSRC german = FindResourceExA(prog, RT_RCDATA, MAKEINTRESOURCEA(7), 0x407);
  EXPECT_EQ(SizeofResource(prog, german), 1u);
  EXPECT_EQ(FindResourceA(prog, MAKEINTRESOURCEA(8), RT_RCDATA), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(prog, MAKEINTRESOURCEA(1), RT_BITMAP), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // A found resource belongs to its module only.
  EXPECT_EQ(LoadResource(GetModuleHandleA("USER32"), byName), 0u);
  char fileName[512];
  GetModuleFileNameA(0, fileName, sizeof fileName);
  EXPECT_EQ(std::string(fileName), (dir.path / "ORDERS.EXE").string());

  // Built-in resources join a module's own.
  const char blob[] = "built in";
  EXPECT_TRUE(platModuleAddResource(prog, RT_RCDATA, "EXTRA", 0, blob, sizeof blob));
  HRSRC extra = FindResourceA(0, "EXTRA", RT_RCDATA);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(0, extra))), "built in");
  platSetProgramFile(nullptr);
  EXPECT_EQ(FindResourceA(prog, "EXTRA", RT_RCDATA), 0u);   // that program's handle is stale now
}

// A deferred resource is built by the first look for its type and name only,
// once; a build that adds nothing leaves the resource not found.
int deferredBuilds = 0;
void buildDeferred() {
  ++deferredBuilds;
  const char blob[] = "late";
  platModuleAddResource(GetModuleHandleA("USER32"), "LATE", MAKEINTRESOURCEA(5), 0, blob, sizeof blob);
}
void buildNothing() { ++deferredBuilds; }

TEST(Resources, ADeferredResourceIsBuiltWhenFirstLookedFor) {
  HMODULE user = GetModuleHandleA("USER32");
  ASSERT_NE(user, 0u);
  deferredBuilds = 0;
  ASSERT_TRUE(platModuleDeferResource(user, "late", "#5", buildDeferred));
  ASSERT_TRUE(platModuleDeferResource(user, "LATE", MAKEINTRESOURCEA(6), buildNothing));
  EXPECT_EQ(FindResourceA(user, MAKEINTRESOURCEA(4), "LATE"), 0u);   // another name
  EXPECT_EQ(deferredBuilds, 0);
  HRSRC found = FindResourceA(user, MAKEINTRESOURCEA(5), "LATE");
  ASSERT_NE(found, 0u);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(user, found))), "late");
  EXPECT_NE(FindResourceExA(user, "LATE", MAKEINTRESOURCEA(5), 0), 0u);
  EXPECT_EQ(deferredBuilds, 1);
  EXPECT_EQ(FindResourceExA(user, "LATE", MAKEINTRESOURCEA(6), 0), 0u);
  EXPECT_EQ(FindResourceA(user, MAKEINTRESOURCEA(6), "LATE"), 0u);
  EXPECT_EQ(deferredBuilds, 2);
  EXPECT_FALSE(platModuleDeferResource(user, "LATE", "#7", nullptr));
}

// A look from another thread while the resource is being built waits for the
// build and finds it, as it would have found a resource built at once.
std::atomic<bool> secondLookGoes{false};
void buildSlowly() {
  secondLookGoes = true;
  // Room for the other thread's look to arrive while this build runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const char blob[] = "slow";
  platModuleAddResource(GetModuleHandleA("USER32"), "SLOW", MAKEINTRESOURCEA(1), 0, blob, sizeof blob);
}

TEST(Resources, ALookWhileTheResourceIsBeingBuiltFindsIt) {
  HMODULE user = GetModuleHandleA("USER32");
  ASSERT_NE(user, 0u);
  ASSERT_TRUE(platModuleDeferResource(user, "SLOW", MAKEINTRESOURCEA(1), buildSlowly));
  HRSRC second = 0;
  std::thread other([&] {
    for (int i = 0; i < 10000 && !secondLookGoes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    second = FindResourceA(user, MAKEINTRESOURCEA(1), "SLOW");
  });
  HRSRC first = FindResourceA(user, MAKEINTRESOURCEA(1), "SLOW");
  other.join();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, first);
}
}  // namespace

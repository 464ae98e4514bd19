/*
 * Gives each driver test a temporary folder, a clean error and attribute state and a driver bound
 * to the runtime's callbacks, and takes them down afterwards. SetUp leaves the driver
 * uninitialised, so a test can write its configuration file first; config() or a driver call that
 * initialises then reads it. Much of this state is global to the process, so TearDown resets
 * hooks, errors and connections for the next test. btrRunProgram instead runs a program in child
 * processes that get their settings through the environment.
 */
#include "btrfixture.h"

#include <crypt.h>
#include <link.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dbapi.h"
#include "drvmgr.h"
#include "mxerror.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

void BtrTest::SetUp() {
  char folder[] = "/tmp/vxbtr.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  dir_ = folder;
  setenv("VX_RECMGR_CONFIG", dir_.c_str(), 1);
  // The 0 keeps a library path already set outside; the folder above is replaced every time.
  setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib").c_str(), 0);
  unsetenv("MXREREADOPT");
  apiFreeErrorStack(apiCurrentErrorStack());
  apiPushErrorStack();
  clearErrors();
  apiResetAttributes();
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir_.c_str());
  ASSERT_EQ(mxDLLSetLoaderGlobals(apiLoaderGlobals()), 0);
  recmgrTestControl(RM_TEST_CLEAR, 0, 0);
  // Logins open no dictionary files unless a test asks for them.
  mxbtrDictionaryHooks = BTR_DICTIONARY_HOOKS_T{};
}

void BtrTest::useDictionaries() { mxbtrDictionaryHooks = {mxbtrDictionaryOpenHook, mxbtrDictionaryClose}; }

void BtrTest::TearDown() {
  clearErrors();
  // Tables the test left open are taken down here, so that the logout
  // finds its connections empty.
  if (BTR_CONFIG_T* c = mxbtrConfig())
    for (BTR_CONNECTION_T* connection = c->firstConnection; connection; connection = connection->next)
      while (connection->firstTable) {
        // The discard takes the table off the connection's list, which ends the loop, but leaves
        // the count of open tables to the caller.
        mxbtrTableDiscard(connection->firstTable);
        --c->openTables;
      }
  clearErrors();
  btrLogout("");
  btrDeinitialize();
  // Cleared only after the logout, which may still need the close hook for its dictionary files.
  mxbtrDictionaryHooks = BTR_DICTIONARY_HOOKS_T{};
  mxbtrTempNumberHook = nullptr;
  clearErrors();
  recmgrTestControl(RM_TEST_CLEAR, 0, 0);
  unsetenv("MXREREADOPT");
  std::filesystem::remove_all(dir_);
}

void BtrTest::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream(path(name), std::ios::binary) << text;
}

BTR_CONFIG_T* BtrTest::config() {
  mxbtrInitialize();
  return mxbtrConfig();
}

uint16_t BtrTest::pending() const { return errState.pending ? static_cast<uint16_t>(errState.number) : 0; }

std::string BtrTest::pendingText() const { return errState.pending ? errState.extra : ""; }

void BtrTest::clearErrors() {
  apiClearErrors();
  errClear();
}

// The folder is numbered by the length of the registry text so far: db0 first, then a larger
// number, since each call appends to the text. The whole registry is rewritten, so earlier
// databases stay registered.
std::string BtrTest::addDatabase(const std::string& key, const std::string& user, const std::string& password) {
  std::string folder = path("db" + std::to_string(registry_.size()));
  std::filesystem::create_directories(folder);
  registry_ += "[" + key + "]\ndirectory = " + folder + "\n";
  if (!user.empty()) {
    struct crypt_data data {};
    const char* hash = crypt_r(password.c_str(), "$6$vxbtrtest$", &data);
    registry_ += "user = " + user + "\npassword = " + std::string(hash ? hash : "") + "\n";
  }
  writeFile("recmgr-databases.ini", registry_);
  return folder;
}

int16_t BtrTest::createFile(const std::string& file) {
  // 16 bytes for the file and 16 for its one key segment. Numbers are low byte first, so 0x10 in
  // byte 3 stands for 4096.
  std::vector<uint8_t> definition(32, 0);
  definition[0] = 8;                  // record length
  definition[3] = 0x10;               // page size 4096
  definition[4] = 1;                  // one key
  definition[16] = 1;                 // its segment at position 1
  definition[18] = 4;                 // of 4 bytes
  definition[26] = 1;                 // an integer
  uint8_t key[BTR_KEY_BUFFER] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", file.c_str());
  uint32_t length = static_cast<uint32_t>(definition.size());
  return BTRCALLID(BOP_CREATE, nullptr, definition.data(), &length, key, BTR_KEY_LENGTH, -1, nullptr);
}

namespace {
// Under the address sanitizer the record manager's password check reaches
// crypt_r through the sanitizer's interceptor, which finds no libcrypt when
// the library arrives later with the dlopen'ed driver; the child then loads
// it at start, after the sanitizer's runtime. Empty in other builds.
std::string sanitizerPreload() {
#ifdef __SANITIZE_ADDRESS__
  std::string runtime;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libasan"))
          *static_cast<std::string*>(out) = info->dlpi_name;
        return 0;
      },
      &runtime);
  if (!runtime.empty()) return "LD_PRELOAD=" + runtime + ":libcrypt.so.1 ";
#endif
  return "";
}
}  // namespace

// The folder goes into shell commands unquoted, so it must hold no blanks or shell characters. The
// source is written in its own block so that the stream is closed before the assembler reads the
// file.
int btrRunProgram(const std::string& dir, const std::string& source) {
  { std::ofstream(dir + "/prog.vxa", std::ios::binary) << source; }
  std::string build = tsBuildDir();
  std::string assemble = build + "/bin/vxasm " + dir + "/prog.vxa " + dir + "/prog.exe > " + dir + "/asm.txt 2>&1";
  if (std::system(assemble.c_str()) != 0) return -1;
  std::string run = "cd " + dir + " && VX_RECMGR_CONFIG=" + dir + " VX_LIBRARY_PATH=" + build +
                    "/lib ASAN_OPTIONS=detect_leaks=0 " + sanitizerPreload() + build + "/bin/vexrun " + dir + "/prog.exe > " + dir +
                    "/stdout 2> " + dir + "/stderr";
  int status = std::system(run.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

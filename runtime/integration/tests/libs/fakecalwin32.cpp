// A stand-in NetWare client for the tests of server transaction tracking.
// Paths "\\TTS\..." lie on connection 7, whose server offers tracking;
// "\\PLAIN\..." on connection 8 without it; "\\S<n>\..." on connection
// 100 + n with tracking. Other paths belong to no server. Files exist once
// the test adds them, each with its extended attributes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Answers the client calls from two maps, one of files with their attributes and one of call
// counts. Tests fill and read the maps through the fakeNw functions, while the code under test
// goes through the NW functions. The exports have C linkage, so they can be looked up by their
// plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// NO_SUCH_FILE comes to 0x89FE, the same value as TTS_OFF, so a code has meaning only together
// with the call that returned it. Availability is reported as TTS_ON, not as OK.
enum : int32_t { OK = 0, NO_SUCH_PATH = 0x8836, NO_SUCH_FILE = 0x89FF - 1, TTS_ON = 0x89FF, TTS_OFF = 0x89FE };

struct FAKE_T {
  std::map<std::string, uint8_t> files;
  std::map<std::string, int> calls;
};
FAKE_T& fake() {
  static FAKE_T* f = new FAKE_T;
  return *f;
}

// The comparison is case-sensitive. atoi stops at the first character that is no digit, so
// "\\S12\vol" gives 100 + 12 = 112. 0 stands for no server.
uint32_t connectionOf(const char* path) {
  if (std::strncmp(path, "\\\\TTS\\", 6) == 0) return 7;
  if (std::strncmp(path, "\\\\PLAIN\\", 8) == 0) return 8;
  if (std::strncmp(path, "\\\\S", 3) == 0) return 100 + uint32_t(std::atoi(path + 3));
  return 0;
}
}  // namespace

FAKE_EXPORT void fakeNwAddFile(const char* path, uint8_t attributes) { fake().files[path] = attributes; }
FAKE_EXPORT int fakeNwAttributes(const char* path) {
  auto it = fake().files.find(path);
  return it == fake().files.end() ? -1 : it->second;
}
// Keys join a call's short name and its arguments, such as "begin7" or "thresholds1,2". A key
// never counted gives 0.
FAKE_EXPORT int fakeNwCalls(const char* name) { return fake().calls[name]; }
FAKE_EXPORT void fakeNwReset() {
  fake().files.clear();
  fake().calls.clear();
}

FAKE_EXPORT int32_t NWCallsInit(void*, void*) {
  ++fake().calls["init"];
  return OK;
}
// Every connection but 8 offers tracking, whether or not a path leads to it.
FAKE_EXPORT int32_t NWTTSIsAvailable(uint32_t connection) { return connection == 8 ? TTS_OFF : TTS_ON; }
FAKE_EXPORT int32_t NWTTSGetControlFlags(uint32_t, uint8_t* flags) {
  *flags = 0;
  return OK;
}
FAKE_EXPORT int32_t NWTTSSetControlFlags(uint32_t, uint8_t flags) {
  // to_string prints the byte as a decimal number, so flags 1 is counted under "flags1".
  ++fake().calls["flags" + std::to_string(flags)];
  return OK;
}
FAKE_EXPORT int32_t NWTTSSetProcessThresholds(uint32_t, uint8_t logical, uint8_t physical) {
  ++fake().calls["thresholds" + std::to_string(logical) + "," + std::to_string(physical)];
  return OK;
}
// Reports an empty list, so connections become known only through paths.
FAKE_EXPORT int32_t NWGetConnectionList(uint32_t, uint32_t*, uint32_t, uint32_t* count) {
  *count = 0;
  return OK;
}
FAKE_EXPORT int32_t NWTTSAbortTransaction(uint32_t connection) {
  ++fake().calls["abort" + std::to_string(connection)];
  return OK;
}
FAKE_EXPORT int32_t NWTTSBeginTransaction(uint32_t connection) {
  ++fake().calls["begin" + std::to_string(connection)];
  return OK;
}
FAKE_EXPORT int32_t NWTTSEndTransaction(uint32_t connection, uint32_t* transaction) {
  ++fake().calls["end" + std::to_string(connection)];
  *transaction = 1;
  return OK;
}
FAKE_EXPORT int32_t NWTTSTransactionStatus(uint32_t, uint32_t) { return OK; }
// Always fails, which leaves NWParseNetWarePath as the one call here that resolves a path.
FAKE_EXPORT int32_t NWParsePath(const char*, char*, uint32_t*, char*, char*) { return NO_SUCH_PATH; }
FAKE_EXPORT int32_t NWParseNetWarePath(const char* path, uint32_t* connection, uint32_t* dirHandle, char* nwPath) {
  uint32_t c = connectionOf(path);
  if (!c) return NO_SUCH_PATH;
  *connection = c;
  *dirHandle = 1;
  // The path is passed on whole, so the attribute calls look up the same text that fakeNwAddFile
  // stored. nwPath needs room for 256 bytes; longer paths are cut.
  std::snprintf(nwPath, 256, "%s", path);
  return OK;
}
FAKE_EXPORT int32_t NWGetExtendedFileAttributes2(uint32_t, uint32_t, const char* path, uint8_t* attributes) {
  auto it = fake().files.find(path);
  if (it == fake().files.end()) return NO_SUCH_FILE;
  *attributes = it->second;
  return OK;
}
// Changes only files already added, and counts only the changes that succeed.
FAKE_EXPORT int32_t NWSetExtendedFileAttributes2(uint32_t, uint32_t, const char* path, uint8_t attributes) {
  auto it = fake().files.find(path);
  if (it == fake().files.end()) return NO_SUCH_FILE;
  it->second = attributes;
  ++fake().calls["set"];
  return OK;
}

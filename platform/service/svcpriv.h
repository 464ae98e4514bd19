// Inside the service manager: the service database's key, the daemon's
// files and the control socket's records.
#pragma once
#include <cstdint>
#include <string>

#include "platform/service/winsvc.h"

// Handle kinds of the manager and of one service in the handle table.
enum : uint32_t { SVC_HK_MANAGER = 0x5301, SVC_HK_SERVICE = 0x5302 };

struct SVC_OBJECT_T {
  std::u16string name;   // the service's name; empty for the manager
  DWORD access = 0;      // generic rights mapped to specific ones
};

// "SYSTEM\CurrentControlSet\Services\" + name.
std::u16string svcKeyPath(const std::u16string& name);
// Service names compare without regard to letter case, as the registry
// compares key names.
bool svcSameName(const std::u16string& a, const std::u16string& b);
std::string svcNarrow(const std::u16string& text);      // UTF-8
std::u16string svcWide(const std::string& text);        // from UTF-8
// The daemon's files in the service directory; false when it is not usable.
bool svcFilePaths(const std::u16string& name, std::string* pidFile, std::string* socketFile);

// The start time of a live process (field 22 of /proc/PID/stat); false when
// it is gone or a zombie.
bool svcProcessStartTime(int pid, unsigned long long* start);
// The daemon that a PID file names: true when the file is well formed and
// its process lives with the start time it names.
bool svcPidFileLive(const std::string& pidFile, int* pid);

// A control socket request and its answer.
constexpr uint32_t SVC_MAGIC = 0x43535856;   // "VXSC"
enum : uint32_t { SVC_OP_QUERY = 1, SVC_OP_CONTROL = 2 };
struct SVC_REQUEST_T {
  uint32_t magic;
  uint32_t op;
  uint32_t control;
};
struct SVC_ANSWER_T {
  uint32_t error;    // 0, or the Windows error of the control
  SERVICE_STATUS status;
};

// Asks the service's daemon; false with ERROR_SERVICE_NOT_ACTIVE when no
// trusted daemon answers (*status then says stopped).
bool svcAsk(const std::u16string& name, uint32_t op, uint32_t control, SVC_ANSWER_T* answer);

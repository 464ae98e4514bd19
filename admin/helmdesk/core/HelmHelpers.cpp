/*
 * Records and launches help requests, deletes registry trees and converts the wall clock to an OLE
 * date. A help request passes from ShowHelpTopic through request, which records it first and then
 * tries the viewer, so it is on record even when no viewer is configured or the start fails. The
 * three services share no state.
 */
#include "admin/helmdesk/core/HelmHelpers.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "admin/helmdesk/core/HelmNames.h"
#include "platform/clock/clock.h"
#include "platform/com/oledate.h"
#include "platform/fileio/platfile.h"
#include "platform/msgsink/msgsink.h"
#include "platform/wintypes/winerror.h"

extern char** environ;

namespace helm {
namespace {
// The product directory, empty when the key or the value is missing.
std::string productDirectory() {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DEFAULTS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buf[261] = {};
  // One byte less than the zeroed buffer, so a terminator remains even when the stored text has
  // none.
  DWORD type = 0, size = 260;
  LSTATUS rc = RegQueryValueExA(key, "VMXRootDir", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(buf, strnlen(buf, size));
}

// Starts the configured viewer on `file` (and `topic`); its end is awaited
// on a thread of its own, so that nothing of it is left to reap.
void startViewer(const std::string& file, const std::string& topic) {
  const char* viewer = std::getenv("VX_HELP_VIEWER");
  if (!viewer || !*viewer) return;
  char mapped[PLAT_PATH_MAX];
  std::string path = platMapName(file.c_str(), mapped, sizeof mapped) == 0 ? std::string(mapped) : file;
  std::vector<std::string> args{viewer, path};
  if (!topic.empty()) args.push_back(topic);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change or go away before the
  // spawn call returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, viewer, nullptr, nullptr, argv.data(), environ) != 0) return;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

void request(const std::string& file, const std::string& topic) {
  std::string text = topic.empty() ? file : file + "::" + topic;
  platMessageRecord("Help", text.c_str(), MB_OK);
  startViewer(file, topic);
}
}  // namespace

bool helmKnownTopic(const std::string& topic) {
  for (const HELP_TOPIC_T& t : HELP_TOPICS)
    if (topic == t.topic) return true;
  return false;
}

void ShowHelpTopic(const std::string& topic) {
  // Nothing is inserted between the two parts, so the stored directory must bring its own trailing
  // backslash. Without a directory the request is for the bare "Help\VisualMorvex.chm".
  request(productDirectory() + "Help\\VisualMorvex.chm", std::string());
  request("Administrator.chm", topic);
}

// Empties the key by calling itself on each child, then deletes the key through its parent. A
// failure stops the work at once, and subkeys deleted before it stay deleted.
LSTATUS RegDeleteKeyRecursive(HKEY parent, const char* subKey) {
  HKEY key = 0;
  LSTATUS rc = RegOpenKeyExA(parent, subKey, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  for (;;) {
    char child[257] = {};
    DWORD size = 256;
    // Index 0 every time: the previous first child is gone by now, so the next one has moved into
    // its place. A rising index would skip children.
    if (RegEnumKeyExA(key, 0, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return RegDeleteKeyA(parent, subKey);
    }
    rc = RegDeleteKeyRecursive(key, child);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(key);
      return rc;
    }
  }
}

double CurrentOleDate() {
  time_t now = time_t(platWallClockNow());
  tm local{};
  if (!localtime_r(&now, &local)) return 0.0;
  // The weekday comes before the day of the month in SYSTEMTIME. tm_year counts from 1900 and
  // tm_mon from 0, so 124 and 2 become 2024 and 3. A leap second, 60, is held at 59.
  SYSTEMTIME st{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_wday),
                uint16_t(local.tm_mday), uint16_t(local.tm_hour), uint16_t(local.tm_min),
                uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
  double date = 0.0;
  return SystemTimeToVariantTime(&st, &date) ? date : 0.0;
}
}  // namespace helm

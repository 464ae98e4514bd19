// Change notification of registry keys: one watcher thread waits on an
// inotify descriptor that watches the directories of the roots' files, and
// a rename onto a root file (how every write commits) signals the requests
// pending on that root.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event/winevent.h"
#include "platform/handles/handles.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
struct NOTIFY_REQUEST_T {
  HKEY key;
  int watch;              // the watch of the root file's directory
  std::string fileName;   // the root file within it
  HANDLE event;
};

// Lives for the whole process, as the registry does; its thread is started
// by the first request and then waits for changes until the process ends.
struct NOTIFIER_T {
  std::mutex lock;
  int fd = -1;
  std::map<std::string, int> watches;   // directory -> watch
  std::vector<NOTIFY_REQUEST_T> pending;
};

NOTIFIER_T& notifier() {
  static NOTIFIER_T* n = new NOTIFIER_T;
  return *n;
}

void signalMatching(NOTIFIER_T& n, int watch, const char* name) {
  std::lock_guard<std::mutex> g(n.lock);
  for (size_t i = 0; i < n.pending.size();) {
    if (n.pending[i].watch == watch && n.pending[i].fileName == name) {
      SetEvent(n.pending[i].event);
      n.pending.erase(n.pending.begin() + long(i));
    } else {
      i++;
    }
  }
}

// The directory went away (or was unmounted): its requests are signalled,
// since the roots' files in it are gone, and a later request watches anew.
void dropWatch(NOTIFIER_T& n, int watch) {
  std::lock_guard<std::mutex> g(n.lock);
  for (auto it = n.watches.begin(); it != n.watches.end();) {
    if (it->second == watch) it = n.watches.erase(it);
    else ++it;
  }
  for (size_t i = 0; i < n.pending.size();) {
    if (n.pending[i].watch == watch) {
      SetEvent(n.pending[i].event);
      n.pending.erase(n.pending.begin() + long(i));
    } else {
      i++;
    }
  }
}

void watchLoop(NOTIFIER_T* n, int fd) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_MOVED_TO) && e->len) signalMatching(*n, e->wd, e->name);
      if (e->mask & IN_IGNORED) dropWatch(*n, e->wd);
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
}

// The descriptor and its thread, made on first use; lock held.
int ensureWatcher(NOTIFIER_T& n) {
  if (n.fd >= 0) return 0;
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return -1;
  try {
    std::thread(watchLoop, &n, fd).detach();
  } catch (...) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  n.fd = fd;
  return 0;
}

LSTATUS addRequest(HKEY key, HANDLE event) {
  std::string dir, fileName;
  LSTATUS rc = regWatchTarget(key, KEY_NOTIFY, &dir, &fileName);
  if (rc) return rc;
  NOTIFIER_T& n = notifier();
  std::lock_guard<std::mutex> g(n.lock);
  if (ensureWatcher(n) != 0) return platWinErrorFromErrno(errno);
  auto it = n.watches.find(dir);
  int watch;
  if (it != n.watches.end()) {
    watch = it->second;
  } else {
    watch = inotify_add_watch(n.fd, dir.c_str(), IN_MOVED_TO);
    if (watch < 0) return platWinErrorFromErrno(errno);
    n.watches[dir] = watch;
  }
  n.pending.push_back(NOTIFY_REQUEST_T{key, watch, fileName, event});
  return ERROR_SUCCESS;
}

void dropRequests(HANDLE event) {
  NOTIFIER_T& n = notifier();
  std::lock_guard<std::mutex> g(n.lock);
  for (size_t i = 0; i < n.pending.size();) {
    if (n.pending[i].event == event) n.pending.erase(n.pending.begin() + long(i));
    else i++;
  }
}
}  // namespace

void regNotifyKeyClosed(HKEY key) {
  NOTIFIER_T& n = notifier();
  std::lock_guard<std::mutex> g(n.lock);
  for (size_t i = 0; i < n.pending.size();) {
    if (n.pending[i].key == key) {
      SetEvent(n.pending[i].event);
      n.pending.erase(n.pending.begin() + long(i));
    } else {
      i++;
    }
  }
}

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL, DWORD filter, HANDLE event, BOOL asynchronous) {
  const DWORD known = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                      REG_NOTIFY_CHANGE_SECURITY | REG_NOTIFY_THREAD_AGNOSTIC;
  if (filter & ~known) return ERROR_INVALID_PARAMETER;
  if (asynchronous) {
    if (!event) return ERROR_INVALID_PARAMETER;
    return addRequest(key, event);
  }
  HANDLE own = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!own) return ERROR_NOT_ENOUGH_MEMORY;
  LSTATUS rc = addRequest(key, own);
  if (rc == ERROR_SUCCESS && WaitForSingleObject(own, INFINITE) != 0) {
    dropRequests(own);
    rc = ERROR_INVALID_HANDLE;
  }
  CloseHandle(own);
  return rc;
}

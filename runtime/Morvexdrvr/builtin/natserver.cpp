// The built-in driver's configuration block and its list of servers: one
// entry per Login, each with the open-file records opened under it.
#include <cstring>

#include "builtin.h"
#include "mxerror.h"
#include "mxheap.h"
#include "natbuiltin_priv.h"

namespace {
// Keeps the logged-in servers in a doubly linked list whose head lives in a block hung on
// natDriverTable.driverData. natConfig creates that block on first use, while lookup and logout
// work on whatever exists and treat a missing block as no servers. Each server in turn heads a
// list of open-file records, and natLogout refuses to drop a server while that list is not empty.
NAT_CONFIG_T* config() { return static_cast<NAT_CONFIG_T*>(natDriverTable.driverData); }

void dropServer(NAT_CONFIG_T* c, NAT_SERVER_T* s) {
  if (s->prev) s->prev->next = s->next;
  else c->servers = s->next;
  if (s->next) s->next->prev = s->prev;
  mx_free(&s->name);
  mx_free(&s);
}
}  // namespace

NAT_CONFIG_T* natConfig() {
  if (!config()) {
    NAT_CONFIG_T* c = nullptr;
    if (!mx_newzero(&c, sizeof *c)) return nullptr;
    natDriverTable.driverData = c;
  }
  return config();
}

void natDeinitialize() {
  natOwnSlots(&natDriverTable);
  NAT_CONFIG_T* c = config();
  if (!c) return;
  while (c->servers) dropServer(c, c->servers);
  mx_free(&c);
  natDriverTable.driverData = nullptr;
}

NAT_SERVER_T* natFindServer(const char* name) {
  NAT_CONFIG_T* c = config();
  for (NAT_SERVER_T* s = c ? c->servers : nullptr; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

void natLogin(const char* server, const char*, const char*) {
  if (!server) server = "";
  NAT_CONFIG_T* c = natConfig();
  if (!c) return;
  if (natFindServer(server)) natLogout(server);
  NAT_SERVER_T* s = nullptr;
  // An error still pending here, for instance from the natLogout above when the old entry has
  // files, prevents a second entry of the same name.
  if (!errState.pending && mx_newzero(&s, sizeof *s) && !mx_stralloc(&s->name, server)) {
    mx_free(&s);
    apiPostError(DBERR_OUT_OF_MEMORY, nullptr);
  }
  if (errState.pending || !s) {
    // Nothing of a half-made login stays.
    uint16_t number = apiLastError();
    // Clearing and the cleanup logout both change errState, so number and text are saved to repost
    // the first error.
    char text[API_ERROR_TEXT_SIZE];
    std::strcpy(text, errState.extra);
    if (natFindServer(server)) {
      apiClearErrors();
      natLogout(server);
      apiClearErrors();
      apiPostError(number, text);
    }
    return;
  }
  s->next = c->servers;
  if (c->servers) c->servers->prev = s;
  c->servers = s;
}

int32_t natLogout(const char* server) {
  if (!server) server = "";
  NAT_CONFIG_T* c = config();
  if (!c) return 0;
  // An empty name selects all servers.
  bool every = server[0] == 0;
  for (NAT_SERVER_T* s = c->servers; s;) {
    // dropServer frees s, so its successor is read first.
    NAT_SERVER_T* next = s->next;
    if (every || std::strcmp(s->name, server) == 0) {
      // Servers passed earlier in the list are already gone when this stops the loop.
      if (s->files) {
        apiPostError(NAT_ERR_SERVER_HAS_FILES, s->name);
        return -1;
      }
      dropServer(c, s);
    }
    s = next;
  }
  return 0;
}

NAT_SERVER_T* natDefaultServer() {
  NAT_SERVER_T* s = natFindServer("");
  if (!s && !errState.pending) {
    natLogin("", "", "");
    s = natFindServer("");
  }
  return s;
}

void natLinkFile(NAT_SERVER_T* server, NATIVE_FILE_RECORD_T* record) {
  record->server = server;
  record->prev = nullptr;
  record->next = server->files;
  if (server->files) server->files->prev = record;
  server->files = record;
}

void natUnlinkFile(NATIVE_FILE_RECORD_T* record) {
  NAT_SERVER_T* s = record->server;
  // A cleared server marks a record as unlinked, so a repeated call does nothing.
  if (!s) return;
  if (record->prev) record->prev->next = record->next;
  else s->files = record->next;
  if (record->next) record->next->prev = record->prev;
  record->prev = record->next = nullptr;
  record->server = nullptr;
}

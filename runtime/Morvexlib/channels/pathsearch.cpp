// The directory search list built from the database path, and the
// iteration of candidate names along it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "fileio.h"
#include "mxheap.h"
#include "sysfile.h"
#include "platform/module/module.h"

namespace {
// Turns a semicolon-separated path into a linked list of directories and hands out one candidate
// name per directory. pathNextCandidate starts a search when given a name and continues it when
// given null, until it returns null itself. The position, the trimmed name and the returned text
// all live in the single pathState, so a new search replaces one still under way and each result
// must be used or copied before the next call.
enum : uint32_t { PATH_NAME_COPY = 1024 };

struct PATH_STATE_T {
  PATH_NODE_T* list;
  char name[PATH_NAME_COPY];      // the current name, trimmed
  uint16_t nameLength;
  PATH_NODE_T* node;              // next node to try
  bool active;
  char result[FIO_CANDIDATE_SIZE];
  char emptyDir[1];
  PATH_NODE_T defaultNode;        // the current directory
  PATH_NODE_T runtimeNode;        // then the runtime's own directory
  char runtimeDir[FIO_CANDIDATE_SIZE];
  bool runtimeDirKnown;
};
PATH_STATE_T pathState;

// A colon counts as a separator, so "D:" is joined to a name without a backslash.
bool endsInSeparator(const char* s, size_t n) {
  char c = n ? s[n - 1] : 0;
  return c == ':' || c == ']' || c == '/' || c == '\\';
}

// Frees the directory text along with each node, so a list passed to pathSetSearchListHead must
// come from the mx heap.
void freeNodes(PATH_NODE_T* p) {
  while (p) {
    PATH_NODE_T* next = p->next;
    mx_free(&p->directory);
    mx_free(&p);
    p = next;
  }
}
// Without a database path, names are looked for in the current directory and
// then in the runtime's own directory, where the shipped error-text files lie.
PATH_NODE_T* defaultTail() {
  if (!pathState.runtimeDirKnown) {
    // Set before the query, so a failed lookup is remembered too and not repeated for each name.
    pathState.runtimeDirKnown = true;
    char dir[FIO_CANDIDATE_SIZE];
    if (platRuntimeDirectory(dir, sizeof dir - 1)) {
      std::snprintf(pathState.runtimeDir, sizeof pathState.runtimeDir, "%s/", dir);
      pathState.runtimeNode.directory = pathState.runtimeDir;
    }
  }
  return pathState.runtimeNode.directory ? &pathState.runtimeNode : nullptr;
}
}  // namespace

int pathSetSearchList(const char* text) {
  pathFreeSearchList();
  if (!text || !*text) return 0;
  size_t n = std::strlen(text);
  while (n && (text[n - 1] == ';' || std::isspace(static_cast<unsigned char>(text[n - 1])))) --n;
  PATH_NODE_T* built = nullptr;
  size_t end = n;
  while (end > 0) {
    // Works from the end and puts each node in front, which leaves the list in reading order:
    // "a;;b/" first adds "b/", skips the empty entry, then adds "a\".
    size_t start = end;
    while (start > 0 && text[start - 1] != ';') --start;
    size_t len = end - start;
    if (len > 0) {
      PATH_NODE_T* node = nullptr;
      char* dir = nullptr;
      bool sep = endsInSeparator(text + start, len);
      // The two extra bytes hold a possible backslash and the terminator.
      if (!mx_newzero(&node, sizeof *node) || !mx_new(&dir, len + 2)) {
        mx_free(&node);
        // The former list is already gone here, so after -1 the search falls back to the default
        // directories.
        freeNodes(built);
        return -1;
      }
      std::memcpy(dir, text + start, len);
      if (!sep) dir[len++] = '\\';
      dir[len] = 0;
      node->directory = dir;
      node->next = built;
      built = node;
    }
    end = start > 0 ? start - 1 : 0;
  }
  pathState.list = built;
  return 0;
}

PATH_NODE_T* pathGetSearchList() { return pathState.list; }

// Takes over the given list and frees the old one; passing the present head changes nothing, which
// keeps it from being freed while in use.
void pathSetSearchListHead(PATH_NODE_T* list) {
  if (list == pathState.list) return;
  freeNodes(pathState.list);
  pathState.list = list;
}

void pathFreeSearchList() {
  freeNodes(pathState.list);
  pathState.list = nullptr;
  pathState.node = nullptr;
  pathState.active = false;
}

void pathShutdown() {
  pathFreeSearchList();
  pathState.name[0] = 0;
  pathState.result[0] = 0;
  pathState.nameLength = 0;
}

const char* pathNextCandidate(const char* name) {
  if (name) {
    size_t n = std::strlen(name);
    while (n && std::isspace(static_cast<unsigned char>(name[n - 1]))) --n;
    if (n >= PATH_NAME_COPY) n = PATH_NAME_COPY - 1;
    std::memcpy(pathState.name, name, n);
    pathState.name[n] = 0;
    pathState.nameLength = static_cast<uint16_t>(n);
    pathState.active = true;
    pathState.defaultNode.directory = pathState.emptyDir;
    pathState.defaultNode.next = defaultTail();
    if (!sysPathIsBareName(pathState.name)) {
      // A name with a drive or directory is tried only as itself.
      pathState.node = nullptr;
      pathState.active = false;
      if (n >= FIO_CANDIDATE_SIZE) return nullptr;
      std::memcpy(pathState.result, pathState.name, n + 1);
      return pathState.result;
    }
    // A database path replaces both default directories; they are not tried after it.
    pathState.node = pathState.list ? pathState.list : &pathState.defaultNode;
  } else if (!pathState.active) {
    return nullptr;
  }
  while (pathState.node) {
    PATH_NODE_T* node = pathState.node;
    pathState.node = node->next;
    size_t dl = std::strlen(node->directory);
    // A combination that would not fit with its terminator is skipped, and the search goes on with
    // the next directory.
    if (dl + pathState.nameLength >= FIO_CANDIDATE_SIZE) continue;
    std::memcpy(pathState.result, node->directory, dl);
    std::memcpy(pathState.result + dl, pathState.name, pathState.nameLength + 1u);
    return pathState.result;
  }
  pathState.active = false;
  return nullptr;
}

// Putting a table's new files in place of its old ones as one step, through
// a committed list of renames that an open finishes when a process stopped
// half-way (see natfile.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "dbapi.h"
#include "natprivate.h"
#include "platform/fileio/platfile.h"

namespace {
enum : uint32_t { COPY_PIECE = 4096, LIST_MAX = NAT_REPLACE_MAX * 2 * NAT_PATH_SIZE + 64 };
enum : uint16_t { ERR_REPLACE = 4120 };
const char LIST_END[] = "E\n";

void listName(const char* root, char* out) { natCompanionName(root, ".rn!", out); }

bool exists(const char* name) { return platFileKind(name) == PLAT_KIND_FILE; }

bool writeList(const char* path, const std::string& text) {
  int fd = platOpenFile(path, PLAT_READ | PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  bool ok = platWriteFile(fd, text.data(), static_cast<uint32_t>(text.size())) == static_cast<int32_t>(text.size()) &&
            platCommitFile(fd) == 0;
  return platCloseFile(fd) == 0 && ok;
}

// One step, done again safely after a stop: a rename whose temporary is gone
// has happened already, a delete of a missing file too.
bool runStep(const char* from, const char* to) {
  if (!from[0]) return !exists(to) || platDeleteFile(to) == 0;
  if (!exists(from)) return true;
  return platRenameFile(from, to) == 0;
}

// The image in `from` over the start of `to`; done already when `from` is gone.
bool headerStep(const char* from, const char* to) {
  if (!exists(from)) return true;
  int in = platOpenFile(from, PLAT_READ, PLAT_SHARE_ALL);
  if (in < 0) return false;
  char image[COPY_PIECE];
  int32_t got = platReadFile(in, image, sizeof image);
  platCloseFile(in);
  if (got <= 0) return false;
  int out = platOpenFile(to, PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  if (out < 0) return false;
  bool ok = platWriteFile(out, image, static_cast<uint32_t>(got)) == got && platCommitFile(out) == 0;
  return platCloseFile(out) == 0 && ok;
}

bool runList(const char* path, const char* text) {
  const char* line = text;
  bool ok = true;
  while (*line && ok) {
    const char* end = std::strchr(line, '\n');
    if (!end) break;
    std::string l(line, end);
    line = end + 1;
    if (l.size() < 2 || l[1] != '\t') continue;
    size_t tab = l.find('\t', 2);
    if ((l[0] == NAT_STEP_RENAME || l[0] == NAT_STEP_HEADER) && tab != std::string::npos) {
      std::string from = l.substr(2, tab - 2), to = l.substr(tab + 1);
      ok = l[0] == NAT_STEP_RENAME ? runStep(from.c_str(), to.c_str()) : headerStep(from.c_str(), to.c_str());
      if (!ok) apiPostError(ERR_REPLACE, to.c_str());
    } else if (l[0] == NAT_STEP_DELETE) {
      runStep("", l.substr(2).c_str());  // a file that cannot be deleted stays behind
    }
  }
  if (ok) platDeleteFile(path);
  return !ok;
}
}  // namespace

void dmReplaceAdd(NAT_REPLACE_T* set, const char* from, const char* to) {
  if (set->count >= NAT_REPLACE_MAX) return;
  std::snprintf(set->step[set->count].from, NAT_PATH_SIZE, "%s", from ? from : "");
  std::snprintf(set->step[set->count].to, NAT_PATH_SIZE, "%s", to);
  set->step[set->count].kind = from ? NAT_STEP_RENAME : NAT_STEP_DELETE;
  ++set->count;
}

void dmReplaceAddHeader(NAT_REPLACE_T* set, const char* from, const char* to) {
  uint32_t before = set->count;
  dmReplaceAdd(set, from, to);
  if (set->count > before) set->step[before].kind = NAT_STEP_HEADER;
}

int dmReplaceFiles(const char* root, const NAT_REPLACE_T* set) {
  char path[NAT_PATH_SIZE];
  listName(root, path);
  std::string text;
  for (uint32_t i = 0; i < set->count; ++i) {
    if (set->step[i].from[0])
      text += std::string(1, static_cast<char>(set->step[i].kind)) + "\t" + set->step[i].from + "\t" + set->step[i].to + "\n";
    else
      text += std::string("D\t") + set->step[i].to + "\n";
  }
  text += LIST_END;
  if (!writeList(path, text)) {
    platDeleteFile(path);
    apiPostError(ERR_REPLACE, path);
    return NAT_NOT_REPLACED;
  }
  return runList(path, text.c_str()) ? NAT_REPLACE_PENDING : NAT_REPLACED;
}

bool dmFinishReplace(const char* root) {
  char path[NAT_PATH_SIZE];
  listName(root, path);
  const char* found = fioFindFile(path);
  if (!found) return false;
  std::snprintf(path, sizeof path, "%s", found);
  int fd = platOpenFile(path, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) {
    apiPostError(ERR_REPLACE, path);
    return true;
  }
  int64_t size = platFileSize(fd);
  std::string text;
  if (size > 0 && size < LIST_MAX) {
    text.resize(static_cast<size_t>(size));
    if (platReadFile(fd, &text[0], static_cast<uint32_t>(size)) != size) text.clear();
  }
  platCloseFile(fd);
  // A list that was not written to its end was never acted on: nothing was
  // replaced, the old files stand.
  size_t n = sizeof LIST_END - 1;
  if (text.size() < n || text.compare(text.size() - n, n, LIST_END) != 0) {
    platDeleteFile(path);
    return false;
  }
  return runList(path, text.c_str());
}

bool dmCopyFile(const char* from, const char* to) {
  int in = platOpenFile(from, PLAT_READ, PLAT_SHARE_ALL);
  int out = in < 0 ? -1 : platOpenFile(to, PLAT_READ | PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_ALL);
  bool ok = out >= 0;
  char piece[COPY_PIECE];
  while (ok) {
    int32_t got = platReadFile(in, piece, COPY_PIECE);
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = platWriteFile(out, piece, static_cast<uint32_t>(got)) == got;
  }
  if (ok) ok = platCommitFile(out) == 0;
  if (in >= 0) platCloseFile(in);
  if (out >= 0 && platCloseFile(out) != 0) ok = false;
  if (!ok) apiPostError(ERR_REPLACE, to);
  return !ok;
}

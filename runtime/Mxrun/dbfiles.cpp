// Whole-file commands of the database groups: deleting a database file,
// copying one into another (creating it with the source's structure), and
// changing a file's maximum record count.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbcmd.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "uistubs.h"

namespace {
// The driver splitDestination assumes when the destination names none.
const char BUILTIN_DRIVER[] = "MORVEX";

// Decides whether a text is a file name or a file number: "12" has no letter and is read as a
// number, "12a" is a name. Empty text counts as a number.
bool hasLetter(const char* text) {
  const uint16_t* classes = apiDefaultClassTable();
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    if (classes[*p] & CC_ALPHA) return true;
  return false;
}

// The first number from `after` + 1 that no file uses, 0 when none.
int32_t freeNumberAfter(int32_t after) {
  // The search starts past the given number, so copyRun gets two different slots by passing the
  // first result back in, even though the first slot is not yet occupied.
  for (int32_t n = after + 1; n <= API_MAX_FILES; ++n)
    if (Get_Attribute(n, 0, 0, MX_FILE_HANDLE_TYPE) == HANDLE_CLOSED_FILE) return n;
  return 0;
}

// The flags record what copyCleanUp has to undo. Each is set once its step has succeeded, which
// lets copyRun return at any point without tidying up itself.
struct COPY_T {
  int32_t source, destination, structure;
  bool sourceOpen, destinationOpen, structuring;
};

// Closes what the copy opened, each call with no error pending, and puts the
// first error back afterwards.
void copyCleanUp(const COPY_T& c) {
  // The error is saved first because the calls below need a clear state and may post errors of
  // their own. An unfinished structure is aborted before the files are closed.
  ERROR_STATE_T kept = errState;
  if (c.structuring) {
    apiClearErrors();
    Structure_Abort(c.structure);
  }
  if (c.destinationOpen) {
    apiClearErrors();
    Close(c.destination);
  }
  if (c.sourceOpen) {
    apiClearErrors();
    Close(c.source);
  }
  apiClearErrors();
  if (kept.pending) apiPostError(static_cast<uint16_t>(kept.number), kept.extra);
}

// Splits "DRIVER:root"; a one-character part before the colon is a drive
// letter and the whole text stays the root name.
void splitDestination(const char* destination, char* driver, char* root) {
  char copy[DBCMD_COPY_NAME_MAX + 1];
  std::snprintf(copy, sizeof copy, "%s", destination);
  std::strcpy(driver, BUILTIN_DRIVER);
  char* colon = std::strchr(copy, ':');
  // "ABC:x" has its colon at position 3 and gives driver ABC and root x. "C:x" has it at position
  // 1, so the built-in driver stays and the root is "C:x".
  if (colon && colon - copy > 1) {
    *colon = 0;
    size_t n = std::strlen(copy);
    // A driver name too long for the caller's buffer is cut to API_NAME_SIZE - 1 characters.
    if (n >= size_t(API_NAME_SIZE)) n = API_NAME_SIZE - 1;
    std::memcpy(driver, copy, n);
    driver[n] = 0;
    std::strcpy(root, colon + 1);
  } else {
    std::strcpy(root, copy);
  }
}

void copyRun(COPY_T& c, const char* source, const char* destination, uint8_t compress, int32_t compression,
             int32_t progressObject) {
  c.source = freeNumberAfter(0);
  // When no source slot was found the second search is skipped, so testing the destination alone
  // covers both shortages.
  c.destination = c.source ? freeNumberAfter(c.source) : 0;
  if (!c.destination) {
    char text[API_CONTEXT_SIZE];
    std::snprintf(text, sizeof text, "Need at least two filelist slots for this operation., %s = %s.%s", "Source",
                  "VEXCORE", "Copy_db");
    apiPostError(DBCMD_ERR_CANT_COPY, text);
    return;
  }
  Open(source, 0, &c.source);
  if (errState.pending) return;
  c.sourceOpen = true;
  bool restructure = false;
  // This open also tests whether the destination exists.
  Open(destination, 0, &c.destination);
  if (errState.pending) {
    // An exclusive-access or out-of-memory error ends the copy. Any other failure is taken to mean
    // that the destination has yet to be created.
    if (errState.number == DBCMD_ERR_EXCLUSIVE || apiLastError() == ERR_OUT_OF_MEMORY) return;
    apiClearErrors();
  } else {
    c.destinationOpen = true;
    // An existing destination is restructured only when compress is 1 and its compression differs
    // from the requested one.
    restructure = compress == 1 && Get_Attribute(c.destination, 0, 0, MX_FILE_COMPRESSION) != compression;
  }
  static char driver[API_NAME_SIZE], root[DBCMD_COPY_NAME_MAX + 1];
  splitDestination(destination, driver, root);
  if (!c.destinationOpen || restructure) {
    // 0 starts a new structure, while an open destination has its own structure changed.
    c.structure = c.destinationOpen ? c.destination : 0;
    bool created = !c.destinationOpen;
    Structure_Start(&c.structure, driver);
    if (errState.pending) return;
    c.structuring = true;
    if (created) {
      Structure_Copy(c.source, c.structure);
      Set_Attribute_String(c.structure, 0, 0, MX_FILE_PHYSICAL_NAME, root);
    }
    if (compress == 1) Set_Attribute(c.structure, 0, 0, MX_FILE_COMPRESSION, compression);
    Structure_End(c.structure, 0, nullptr, nullptr);
    if (errState.pending) return;
    // Cleared only after Structure_End succeeded; if that fails, the flag stays set and
    // copyCleanUp aborts the structure.
    c.structuring = false;
    if (c.destinationOpen) {
      // Cleared before the Close, so copyCleanUp will not close the same file a second time.
      c.destinationOpen = false;
      Close(c.destination);
    }
    Open(destination, 0, &c.destination);
    if (errState.pending) return;
    c.destinationOpen = true;
  }
  DB_PROGRESS_T progress = nullptr;
  // The previous progress object is remembered and put back after the copy, also when Copy_Records
  // leaves an error. The early return below comes before any replacement.
  OBJECT_T* kept = vmGetProgressObject();
  if (progressObject) {
    OBJECT_T* target = objFromId(progressObject);
    if (errState.pending) return;
    if (target) {
      vmSetProgressObject(target);
      progress = vmRestructureProgress;
    }
  }
  Copy_Records(c.source, c.destination, 0, 0, progress);
  vmSetProgressObject(kept);
}
}  // namespace

void Copy_db(const char* source, const char* destination, uint8_t compress, int32_t compression,
             int32_t progressObject) {
  // Zero initialisation clears the flags, so cleanup after an early failure touches just what was
  // really opened.
  COPY_T c{};
  copyRun(c, source ? source : "", destination ? destination : "", compress, compression, progressObject);
  copyCleanUp(c);
}

void vmDeleteDatabaseFile(const char* text, bool quiet) {
  int32_t file = 0;
  const char* name = nullptr;
  if (hasLetter(text)) {
    name = text;
  } else {
    file = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    int32_t type = Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE);
    // A number must belong to an unused or an open slot; any other handle type is reported as a
    // bad file.
    if (type != HANDLE_CLOSED_FILE && type != HANDLE_OPEN_FILE) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", int(file));
      apiPostError(DBCMD_ERR_BAD_FILE, number);
    }
  }
  if (errState.pending) return;
  // A file already open under this number is used directly. Otherwise Open gets either the name
  // or, with a null name, the number.
  if (!(file && Get_Attribute(file, 0, 0, MX_FILE_OPENED) != 0)) {
    Open(name, 0, &file);
    if (errState.pending) {
      // The exclusive error reaches the caller unchanged. Other open failures become
      // DBCMD_ERR_CANT_OPEN, or vanish when quiet is set.
      if (errState.number == DBCMD_ERR_EXCLUSIVE) return;
      apiClearErrors();
      if (!quiet) apiPostError(DBCMD_ERR_CANT_OPEN, name ? name : text);
      return;
    }
  }
  // Deletion needs open mode 1, so a file open in another mode is closed and reopened. Its full
  // name is fetched while it is still open.
  if (Get_Attribute(file, 0, 0, MX_FILE_OPEN_MODE) != 1) {
    char full[DBCMD_NAME_LIMIT + 1];
    vmFileDriverName(file, full, DBCMD_NAME_LIMIT);
    if (errState.pending) return;
    Close(file);
    if (errState.pending) return;
    Open(full, 1, &file);
    if (errState.pending) return;
  }
  Delete_DB(file);
}

// The file's maximum record count changes through a restructure, which
// closes it: it is opened again under its full name and open mode, with its
// index buffers, file mode and alias as they were.
void vmSetMaxRecords(int32_t file, const char* countText) {
  // Text that does not start with a number gives 0 and is refused together with zero and negative
  // counts.
  long n = std::strtol(countText, nullptr, 10);
  if (n < 1) {
    error(DBCMD_ERR_BAD_MAX_RECORDS);
    return;
  }
  char name[DBCMD_MAX_NAME_LIMIT + 1];
  vmFileDriverName(file, name, DBCMD_MAX_NAME_LIMIT);
  int32_t mode = Get_Attribute(file, 0, 0, MX_FILE_OPEN_MODE);
  if (errState.pending) return;
  int32_t indexes = Get_Attribute(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  int32_t* buffers = nullptr;
  // One extra element lets buffers[i] belong to index i. The zero fill marks indexes without
  // segments, which the restore loop then skips.
  if (indexes > 0 && !mx_newzero(&buffers, sizeof(int32_t) * (indexes + 1))) return;
  for (int32_t i = 1; i <= indexes; ++i)
    if (Get_Attribute(file, i, 0, MX_INDEX_NUMBER_SEGMENTS) > 0)
      buffers[i] = Get_Attribute(file, i, 0, MX_INDEX_NUMBER_BUFFERS);
  int32_t fileMode = Get_Attribute(file, 0, 0, MX_FILE_MODE);
  int32_t alias = Get_Attribute(file, 0, 0, MX_FILE_ALIAS);
  // The structure calls work on a copy of the number, so file still holds the original one for the
  // reopening.
  int32_t handle = file;
  if (!errState.pending) {
    Structure_Start(&handle, nullptr);
    Set_Attribute(handle, 0, 0, MX_FILE_MAX_RECORDS, static_cast<int32_t>(n));
    Structure_End(handle, 0, nullptr, nullptr);
  }
  if (!errState.pending) {
    Open(name, mode, &file);
    if (!errState.pending) {
      for (int32_t i = 1; i <= indexes; ++i)
        if (buffers[i] > 0) Set_Attribute(file, i, 0, MX_INDEX_NUMBER_BUFFERS, buffers[i]);
      Set_Attribute(file, 0, 0, MX_FILE_MODE, fileMode);
      Set_Attribute(file, 0, 0, MX_FILE_ALIAS, alias);
    }
  }
  // Failures after the allocation also arrive here, so the array is released on those paths too.
  mx_free(&buffers);
}

/*
 * Puts simple replacements behind the database service names, so that commands under test link and
 * run without the real services. Most calls append an entry to the shared dbDoubles; where a test
 * has set a hook there, the hook then decides the outcome. Messages take the same path through
 * recordingHandler, once dbDoublesMakeObject has made an object of its class. The constraint
 * blocks live apart from dbDoubles, so reset() leaves them as they are and dbDoublesResetBlocks
 * clears them.
 */
#include "dbdoubles.h"

#include <cstring>

#include "mxbits.h"

#include "dbstubs.h"
#include "objects.h"
#include "uistubs.h"

DB_DOUBLES_T dbDoubles;

OBJECT_T* DOUBLE_OBJECT;

int DB_DOUBLES_T::count(const std::string& op) const {
  int n = 0;
  for (const DB_CALL_T& c : calls) n += c.op == op;
  return n;
}

void Structure_Start(int32_t* handle, const char* driver) {
  dbDoubles.calls.push_back({"Structure_Start", *handle, 0, driver ? driver : "(none)"});
  // A hook replaces the default below. Without one, handle 0 becomes -3 and handle 5 becomes
  // API_RESTRUCTURE_BASE - 5.
  if (dbDoubles.structureStart) return dbDoubles.structureStart(handle, driver);
  *handle = *handle == 0 ? -3 : API_RESTRUCTURE_BASE - *handle;
}
void Structure_End(int32_t handle, int32_t options, const char* text, DB_PROGRESS_T) {
  dbDoubles.calls.push_back({"Structure_End", handle, options, text ? text : "(none)"});
  if (dbDoubles.structureEnd) dbDoubles.structureEnd(handle);
}
void Structure_Abort(int32_t handle) { dbDoubles.calls.push_back({"Structure_Abort", handle, 0, ""}); }
void Structure_Copy(int32_t source, int32_t target) { dbDoubles.calls.push_back({"Structure_Copy", source, target, ""}); }
void Attach(int32_t file) {
  dbDoubles.calls.push_back({"Attach", file, 0, ""});
  if (dbDoubles.attach) dbDoubles.attach(file);
}
void Delete_DB(int32_t file) { dbDoubles.calls.push_back({"Delete_DB", file, 0, ""}); }

namespace {
int32_t recordingHandler(OBJECT_T* object, int32_t message, int32_t first, int32_t second) {
  // Creation is answered before recording, so making the object leaves messages empty.
  if (message == MSG_CREATE) return 0;
  std::string text;
  if (message == 462 && first) text = reinterpret_cast<const char*>(static_cast<uintptr_t>(first));
  dbDoubles.messages.push_back({"send", message, second, text});
  return dbDoubles.send ? dbDoubles.send(object, message, first, second) : 0;
}
}  // namespace

void dbDoublesMakeObject() {
  int32_t cls = clsAddClass(recordingHandler, 2, 0, 0, 0, -1);
  DOUBLE_OBJECT = objCreate(nullptr, OBJ_RECORD_SIZE, cls, "double", 1, 0, 0);
  objSetCurrent(DOUBLE_OBJECT);
}

// Constraint blocks: a few fixed blocks by owner id, each with its file set.
namespace {
// Indexed directly by owner id; slot 0 stays unused.
CONSTRAINT_BLOCK_T blocks[4];
}  // namespace

CONSTRAINT_BLOCK_T* consGetBlock(int32_t id) {
  dbDoubles.calls.push_back({"consGetBlock", id, 0, ""});
  if (id < 1 || id > 3) return nullptr;
  blocks[id].owner = id;
  return &blocks[id];
}
CONSTRAINT_BLOCK_T* consFindBlock(int32_t id) { return id >= 1 && id <= 3 && blocks[id].owner == id ? &blocks[id] : nullptr; }
uint8_t* consSavedFileSet(CONSTRAINT_BLOCK_T* block) { return block ? block->savedFiles : nullptr; }
void consSetValue(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op, const char* text) {
  // Packs three numbers into one: file 5, field 2, op 1 gives 50201. They stay readable while
  // field and op are below 100.
  dbDoubles.calls.push_back({"consSetValue", block ? block->owner : 0, file * 10000 + field * 100 + op, text});
}
void dbDoublesResetBlocks() { std::memset(blocks, 0, sizeof blocks); }

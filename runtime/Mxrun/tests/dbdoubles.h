// Recording stand-ins for the database services other modules build
// (structures, file deletion, attaching relating fields) and for object messages, so the commands
// that call them can be tested before those modules land. Every call is
// recorded; a test can give a service its own behaviour.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbops.h"

struct OBJECT_T;

struct DB_CALL_T {
  std::string op;
  int32_t a, b;
  std::string text;
};

struct DB_DOUBLES_T {
  std::vector<DB_CALL_T> calls;
  // Behaviour of Structure_Start (default: handle -3 for a new file, the
  // restructure handle of an open one) and Structure_End (default: nothing).
  std::function<void(int32_t* handle, const char* driver)> structureStart;
  std::function<void(int32_t handle)> structureEnd;
  // Behaviour of Attach (default: nothing but the record).
  std::function<void(int32_t file)> attach;
  // Answer of a message to an object (default 0).
  std::function<int32_t(OBJECT_T*, int32_t, int32_t, int32_t)> send;
  std::vector<DB_CALL_T> messages;  // op = "send", a = message, b = second argument, text = first as text
  void reset() { *this = DB_DOUBLES_T{}; }
  int count(const std::string& op) const;
};
extern DB_DOUBLES_T dbDoubles;

// An object to send to: an object of a recording class whose handler records
// every message in `messages` and answers through `send`. Made by
// dbDoublesMakeObject after start-up, which also makes it the current
// object (so a transaction begun is begun by it).
extern OBJECT_T* DOUBLE_OBJECT;
void dbDoublesMakeObject();

// Forgets the constraint blocks the doubles handed out (ids 1 to 3).
void dbDoublesResetBlocks();

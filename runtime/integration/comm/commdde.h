// The DDE session class 63: an object holds one DDE conversation, either as
// a client (494 connects to a service) or as the server side a client
// connected to (the object marks itself ready with 918 while the runtime
// asks the objects under the desktop with 489). One callback for the
// process turns incoming transactions into messages to the object that
// holds the conversation. Answers -1 and -2 are success and failure.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/dde/ddeml.h"

enum : int32_t {
  DDE_CLASS = 63, DDE_SUPER_HANDLER_CLASS = 28, DDE_TABLE_SIZE = 32,
  DDE_MSG_DISCONNECTED = 482, DDE_MSG_KIND = 485, DDE_MSG_ADVISE = 486, DDE_MSG_CONNECT_ASKED = 489,
  DDE_MSG_ITEM_DATA = 490, DDE_MSG_DATA_IN = 491, DDE_MSG_DISCONNECTED_AFTER = 492, DDE_MSG_EXECUTE_IN = 493,
  DDE_MSG_CONNECT = 494, DDE_MSG_REQUEST = 495, DDE_MSG_SEND = 496, DDE_MSG_DISCONNECT = 497,
  DDE_MSG_EXECUTE = 498, DDE_MSG_CONVERSATION = 499, DDE_MSG_NEW_CONVERSATION = 500,
  DDE_MSG_817 = 817, DDE_MSG_SET_MESSAGE = 818, DDE_MSG_MESSAGE = 819, DDE_MSG_SET_TIMEOUT = 824,
  DDE_MSG_TIMEOUT = 825, DDE_MSG_SET_OBJECT = 826, DDE_MSG_OBJECT = 827, DDE_MSG_ACCEPT = 918,
  DDE_KIND_REQUEST = 0, DDE_KIND_SERVER = 2,
};

#pragma pack(push, 4)
struct DDE_RECORD_T {
  OBJECT_T object;
  int32_t timeout;          // milliseconds of a client transaction
  int32_t message;          // kept for the program (818, 819)
  int32_t objectProperty;   // kept for the program (826, 827)
  int32_t busy;             // set before a transaction, cleared when an asynchronous one completes
  HSZ first, second;        // client: service, topic; server: topic, service
};
#pragma pack(pop)

struct DDE_ENTRY_T {
  HCONV conv;               // 0 with an object: ready to accept a connection
  int32_t object;
};
struct DDE_STATE_T {
  DWORD instance;           // 0 until the first use
  DDE_ENTRY_T table[DDE_TABLE_SIZE];
  int32_t used;             // entries in use so far (freed ones are reused)
};
extern DDE_STATE_T ddeState;

int32_t DDESESSION_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
HDDEDATA commDdeCallback(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR data1,
                         ULONG_PTR data2);
// Initialises the DDE layer once for the process; false when it cannot.
bool commDdeInit();

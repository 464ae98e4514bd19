// The internet transfer classes: 78 (the common connection properties), 79
// (FTP) and 80 (HTTP). Each object holds one transfer object of the Wiretote
// library, loaded while any such object exists, and turns its messages into
// calls through the table Wiretote fills. Wiretote's callbacks come back as
// messages 1153 (progress), 1154 (a directory entry) and 1164 (response data).
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/wintypes/wintypes.h"
#include "runtime-ext/wiretote/wiretote.h"

enum : int32_t {
  INET_MSG_USER_SET = 983, INET_MSG_USER = 984, INET_MSG_PASSWORD_SET = 985, INET_MSG_PASSWORD = 986,
  INET_MSG_ACCEPT_SET = 987, INET_MSG_ACCEPT = 988,
  INET_MSG_SERVER = 1116, INET_MSG_SERVER_SET = 1117, INET_MSG_AGENT = 1118, INET_MSG_AGENT_SET = 1119,
  INET_MSG_PROXY = 1120, INET_MSG_PROXY_SET = 1121, INET_MSG_PORT = 1122, INET_MSG_PORT_SET = 1123,
  INET_MSG_FLAGS = 1124, INET_MSG_FLAGS_SET = 1125, INET_MSG_BUFFER = 1126, INET_MSG_BUFFER_SET = 1127,
  INET_MSG_SESSION = 1128, INET_MSG_LAST_ERROR = 1129,
  FTP_MSG_FILE_SIZE = 1130, FTP_MSG_FILE_ATTRIBUTES = 1131, FTP_MSG_TYPE = 1132, FTP_MSG_TYPE_SET = 1133,
  FTP_MSG_PASSIVE = 1134, FTP_MSG_PASSIVE_SET = 1135, FTP_MSG_CONNECTION = 1136, FTP_MSG_CONNECT = 1137,
  FTP_MSG_DISCONNECT = 1138, FTP_MSG_DIR = 1139, FTP_MSG_DIR_SET = 1140, FTP_MSG_PUT = 1141, FTP_MSG_GET = 1142,
  FTP_MSG_MKDIR = 1143, FTP_MSG_RMDIR = 1144, FTP_MSG_RENAME = 1145, FTP_MSG_DELETE = 1146,
  FTP_MSG_FIND_FIRST = 1147, FTP_MSG_FIND_NEXT = 1148, FTP_MSG_FIND_CLOSE = 1149, FTP_MSG_EXISTS = 1150,
  FTP_MSG_LIST = 1151, FTP_MSG_CANCEL = 1152, FTP_MSG_PROGRESS = 1153, FTP_MSG_ENTRY = 1154,
  HTTP_MSG_VERSION = 1155, HTTP_MSG_VERSION_SET = 1156, HTTP_MSG_RESPONSE_FILE = 1157,
  HTTP_MSG_RESPONSE_FILE_SET = 1158, HTTP_MSG_ADD_HEADER = 1159, HTTP_MSG_CLEAR_HEADERS = 1160,
  HTTP_MSG_GET = 1161, HTTP_MSG_POST = 1162, HTTP_MSG_PUT = 1163, HTTP_MSG_DATA = 1164,
  HTTP_MSG_HEADER = 1417, HTTP_MSG_STATUS = 1418, HTTP_MSG_CLIENT_CERT = 1420, HTTP_MSG_DIALOGS = 1421,
  HTTP_MSG_DIALOGS_SET = 1422,
  INET_CLASS = 78, FTP_CLASS = 79, HTTP_CLASS = 80,
  INET_ERR_TEXT_TOO_LONG = 4101,   // a received block longer than the string register
};

#pragma pack(push, 4)
struct INET_RECORD_T {
  OBJECT_T object;
  void* transfer;                   // the Wiretote object from 219 to 204
  int32_t lastError;                // of the last operation that reports one
};
#pragma pack(pop)

// The runtime's copy of Wiretote's table, its use count and module handle.
struct INET_BRIDGE_T {
  INET_SLOT_FN slot[INET_SLOT_COUNT];
  int32_t useCount;
  HMODULE module;                    // 0 while the library is not loaded
};
extern INET_BRIDGE_T inetBridge;

int32_t INETTRANSFER_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t FTPTRANSFER_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t HTTPTRANSFER_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// Wiretote's data callback: `count` bytes of `data` received for the
// transfer object with id `handle` reach its 1164 (block, then content type,
// as string arguments in a frame of their own); a block longer than the
// string register is cut to it and 4101 is posted. Answers the method's answer.
int32_t commInetOnData(int32_t handle, const char* contentType, const char* data, uint32_t count);

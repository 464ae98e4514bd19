// Wiretote: FTP and HTTP(S) transfers for the runtime's internet transfer
// classes, over libcurl. The library has one export, MXInetTransfInit, which
// fills the runtime's table of 60 functions and takes the three callbacks;
// every other operation goes through that table. Calls come from one thread
// and block until the transfer ends, calling back after every block.
//
// Errors are the Windows internet client's numbers (0 = success). Names and
// URLs leave in UTF-8 (converted from the OEM code page by the caller's
// texts as given); local paths go through the platform's file layer.
#pragma once
#include <cstdint>

extern "C" {

// Callbacks into the runtime; a null entry is skipped.
typedef int32_t (*INET_PROGRESS_FN)(int32_t handle, uint32_t done, uint32_t total);
typedef int32_t (*INET_ENTRY_FN)(int32_t handle, const char* name, uint32_t size, uint32_t attributes);
typedef int32_t (*INET_DATA_FN)(int32_t handle, const char* contentType, const char* data, uint32_t count);
struct INET_CALLBACKS_T {
  INET_PROGRESS_FN progress;
  INET_ENTRY_FN entry;
  INET_DATA_FN data;
};

enum : int32_t { INET_SLOT_COUNT = 60 };

// Every slot has the one shape: the object (slots 0 and 1: the runtime
// handle) and up to four arguments, texts and buffers as addresses; unused
// arguments are ignored. The answer is the slot's result (an error number, a
// value or a text address).
typedef intptr_t (*INET_SLOT_FN)(void* object, intptr_t a, intptr_t b, intptr_t c, intptr_t d);

// Fills `table` with the 60 slot functions (in slot order) and keeps the
// callbacks (the latest call wins); answers 0.
int32_t MXInetTransfInit(INET_SLOT_FN* table, const INET_CALLBACKS_T* callbacks);
typedef int32_t (*INET_INIT_FN)(INET_SLOT_FN* table, const INET_CALLBACKS_T* callbacks);
}

// Slot numbers of the table.
enum INET_SLOT : int32_t {
  INET_FTP_CREATE = 0, INET_HTTP_CREATE = 1, INET_DESTROY = 2, INET_DESTROY2 = 3,
  INET_GET_USER = 4, INET_GET_PASSWORD = 5, INET_GET_PORT = 6, INET_GET_SERVER = 7, INET_GET_AGENT = 8,
  INET_GET_PROXY = 9, INET_GET_BUFFER_SIZE = 10, INET_GET_FLAGS = 11, INET_SET_USER = 12,
  INET_SET_PASSWORD = 13, INET_SET_PORT = 14, INET_SET_SERVER = 15, INET_SET_AGENT = 16,
  INET_SET_PROXY = 17, INET_SET_BUFFER_SIZE = 18, INET_SET_FLAGS = 19, INET_GET_SESSION = 20,
  INET_FTP_FILE_SIZE = 21, INET_FTP_FILE_ATTRIBUTES = 22, INET_FTP_GET_TYPE = 23, INET_FTP_GET_PASSIVE = 24,
  INET_FTP_SET_TYPE = 25, INET_FTP_SET_PASSIVE = 26, INET_FTP_CONNECT = 27, INET_FTP_DISCONNECT = 28,
  INET_FTP_GET_DIR = 29, INET_FTP_SET_DIR = 30, INET_FTP_PUT = 31, INET_FTP_GET = 32, INET_FTP_MKDIR = 33,
  INET_FTP_RMDIR = 34, INET_FTP_RENAME = 35, INET_FTP_DELETE = 36, INET_FTP_CANCEL = 37,
  INET_FTP_FIND_FIRST = 38, INET_FTP_FIND_NEXT = 39, INET_FTP_FIND_CLOSE = 40, INET_FTP_EXISTS = 41,
  INET_FTP_LIST = 42, INET_FTP_GET_CONNECTION = 43, INET_HTTP_SET_VERSION = 44, INET_HTTP_SET_ACCEPT = 45,
  INET_HTTP_SET_RESPONSE_FILE = 46, INET_HTTP_GET_VERSION = 47, INET_HTTP_GET_ACCEPT = 48,
  INET_HTTP_GET_RESPONSE_FILE = 49, INET_HTTP_ADD_HEADER = 50, INET_HTTP_CLEAR_HEADERS = 51,
  INET_HTTP_GET = 52, INET_HTTP_POST = 53, INET_HTTP_PUT = 54, INET_HTTP_QUERY_HEADER = 55,
  INET_HTTP_STATUS = 56, INET_HTTP_CLIENT_CERT = 57, INET_HTTP_GET_DIALOGS = 58, INET_HTTP_SET_DIALOGS = 59,
};

// Error numbers and flags that cross into programs.
enum : uint32_t {
  INET_OK = 0, INET_ERR_FILE_NOT_FOUND = 2, INET_ERR_ACCESS_DENIED = 5, INET_ERR_INVALID_HANDLE = 6,
  INET_ERR_NO_MEMORY = 14, INET_ERR_NO_MORE_FILES = 18, INET_ERR_INSUFFICIENT_BUFFER = 122,
  INET_ERR_INVALID_NAME = 123, INET_ERR_CANCELLED = 1223,
  INET_ERR_TIMEOUT = 12002, INET_ERR_EXTENDED = 12003, INET_ERR_NAME_NOT_RESOLVED = 12007,
  INET_ERR_INCORRECT_PASSWORD = 12014, INET_ERR_CANNOT_CONNECT = 12029, INET_ERR_CONNECTION_ABORTED = 12030,
  INET_ERR_FORCE_RETRY = 12032, INET_ERR_CERT_DATE = 12037, INET_ERR_CERT_NAME = 12038,
  INET_ERR_CERT_REDIRECT = 12039, INET_ERR_CERT_WRONG_USAGE = 12043, INET_ERR_CLIENT_CERT_NEEDED = 12044,
  INET_ERR_CERT_AUTHORITY = 12045, INET_ERR_NOT_CONNECTED = 12163,
  INET_ERR_CERT_NOT_FOUND = 0x80092004u,
  INET_FLAG_PASSIVE = 0x08000000u, INET_FLAG_SECURE = 0x00800000u,
  INET_FLAG_IGNORE_CERT_NAME = 0x1000u, INET_FLAG_IGNORE_CERT_DATE = 0x2000u,
  INET_FLAG_IGNORE_UNKNOWN_CA = 0x100u,
  INET_ATTR_DIRECTORY = 0x10u, INET_ATTR_NORMAL = 0x80u,
  INET_TYPE_ASCII = 1u, INET_TYPE_BINARY = 2u,
};

// The built-in driver "MORVEX" for native data files: its open-file record,
// the driver's configuration block with the list of servers, and the
// overlay an intermediate file lays over a native table.
#pragma once
#include <cstdint>

#include "dbapi.h"

struct DM_FILE_T;  // the native engine's control block of an open table
struct NAT_SERVER_T;
struct INT_OVERLAY_T;

enum : int32_t {
  NAT_FIELD_STATES = 256,
  OVERLAY_MAX_FIELDS = 255,
  OVERLAY_MAX_INDEXES = 16,
  OVERLAY_NAME_SIZE = 256,  // database name with its terminating NUL
};

enum NAT_DRIVER_ERROR : uint16_t {
  NAT_ERR_SERVER_HAS_FILES = 4282,  // logging out a server with open files
};

// Open-file record of the built-in driver.
struct NATIVE_FILE_RECORD_T {
  FILE_RECORD_T common;
  NATIVE_FILE_RECORD_T* prev;  // open-file records of the same server
  NATIVE_FILE_RECORD_T* next;
  NAT_SERVER_T* server;
  int32_t fileNumber;          // negative for restructure handles
  DM_FILE_T* cfile;
  NATIVE_FILE_RECORD_T* restructure;
  uint32_t* oldNumbers;        // one per field of the restructure copy
  int32_t openMode;
  uint16_t pendingSave;        // client transactions
  uint16_t committed;          // 1 after opening
  uint8_t keyOnly;
  uint8_t fieldState[NAT_FIELD_STATES];
  uint32_t nwHandle, nwState;  // server-transaction services
  uint32_t relatedCount;
  uint32_t* related;           // 3 words per entry: field, related file, related field
  INT_OVERLAY_T* overlay;      // while an open through an intermediate file runs
};

// One Login of the built-in driver; the empty name is the default server.
struct NAT_SERVER_T {
  char* name;
  NAT_SERVER_T* next;
  NAT_SERVER_T* prev;
  NATIVE_FILE_RECORD_T* files;  // head of the files opened under it
};

// The driver's configuration block (stored in its table's driverData).
struct NAT_CONFIG_T {
  NAT_SERVER_T* servers;   // newest first
  uint32_t undoReplayed;   // 1 after the first undo record of the transaction
};

// The driver's operation table: "MORVEX", data-file suffix "DAT"; its
// driverData is the configuration block once one exists.
extern DRIVER_TABLE_T natDriverTable;

// ---- Servers -------------------------------------------------------------------

// The configuration block, made zeroed when missing (null with error 10).
NAT_CONFIG_T* natConfig();
// Frees the configuration block and every server entry.
void natDeinitialize();
// A new entry at the head of the list (an old one of that name logged out
// first); user and password are not used.
void natLogin(const char* server, const char* user, const char* password);
// Drops the entries of that name (all for the empty name); an entry with
// open files is 4282 and ends the walk. 0, or -1 after 4282.
int32_t natLogout(const char* server);
// The entry of that exact name, null when none.
NAT_SERVER_T* natFindServer(const char* name);
// The default server, logged in when missing.
NAT_SERVER_T* natDefaultServer();
// Links a record at the head of its server's files, and unlinks it.
void natLinkFile(NAT_SERVER_T* server, NATIVE_FILE_RECORD_T* record);
void natUnlinkFile(NATIVE_FILE_RECORD_T* record);

// ---- Intermediate-file overlay ------------------------------------------------------

enum : uint32_t {
  OVERLAY_DATABASE_NAME = 1, OVERLAY_PRIMARY_INDEX = 2,  // flags of the block
  OVERLAY_RELATED_FILE = 16, OVERLAY_RELATED_FIELD = 32, // flags of a field entry
};

struct INT_FIELD_ENTRY_T {
  int32_t field;
  int32_t unused[4];
  int32_t relatedFile;
  int32_t relatedField;
  uint32_t flags;
};

struct INT_INDEX_ENTRY_T {
  int32_t index;
  int32_t unused[3];
};

struct INT_OVERLAY_T {
  char databaseName[OVERLAY_NAME_SIZE];
  int32_t primaryIndex;
  int32_t fieldCount;
  INT_FIELD_ENTRY_T fields[OVERLAY_MAX_FIELDS];
  int32_t indexCount;
  INT_INDEX_ENTRY_T indexes[OVERLAY_MAX_INDEXES];
  uint32_t flags;
};

// Reads keyword lines (keyword, value; answers -1 on error, and an empty
// keyword at the end) as apiIntFileRead does; given buffers of 1024 bytes.
using INT_LINE_READER_T = int16_t (*)(char* keyword, char* value);

// Fills the zeroed overlay from the lines the reader gives. A field or index
// entry beyond the block's room, or a number outside 1..255 (fields) or
// 1..16 (indexes), is 4099; a database name that does not fit is 4101.
// True when an error is pending afterwards.
bool natReadOverlay(INT_OVERLAY_T* overlay, INT_LINE_READER_T reader);

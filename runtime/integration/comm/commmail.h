// The mail class (69): a program logs on to the mail client, composes and
// sends messages with recipients and attachments, browses and reads the
// messages received and uses the address book, through the Simple MAPI
// library "MAPI32.DLL" bound by name before the first message, so the
// runtime starts without a mail client. An entry the library lacks answers
// MAPI_E_NOT_SUPPORTED (26) for a message that needs it; texts then answer
// empty and counts 0. Messages the class does not handle go to the handler
// of the window class (29).
//
// Ownership: the records and texts the object builds (713, 820, 887, 888,
// 896) are its own and freed by it; a message the client read belongs to the
// client and goes back as a whole through MAPIFreeBuffer; recipients taken
// from a resolved name keep copies of their name, address and entry id.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/mapi/mapi.h"

enum : int32_t {
  MAIL_CLASS = 69, MAIL_WINDOW_CLASS = 29,
  MAIL_MSG_LOGON = 494, MAIL_MSG_LOGOFF = 497, MAIL_MSG_LOGON_FLAGS = 646, MAIL_MSG_SEND_DOCUMENTS = 712,
  MAIL_MSG_NEW = 713, MAIL_MSG_SEND = 714, MAIL_MSG_ADDRESS_BOOK = 715, MAIL_MSG_FIND_NEXT = 716,
  MAIL_MSG_SUBJECT = 717, MAIL_MSG_READ = 718, MAIL_MSG_ORIGINATOR = 719, MAIL_MSG_DATE = 720,
  MAIL_MSG_NOTE_FROM = 721, MAIL_MSG_NOTE_TO = 722, MAIL_MSG_RECIP_NAME = 724, MAIL_MSG_ADD_RECIP = 820,
  MAIL_MSG_RECIP_COUNT = 886, MAIL_MSG_SET_RECIP_NAME = 887, MAIL_MSG_SET_RECIP_ADDRESS = 888,
  MAIL_MSG_RECIP_ADDRESS = 889, MAIL_MSG_SET_RECIP_CLASS = 890, MAIL_MSG_RECIP_CLASS = 891,
  MAIL_MSG_SET_SUBJECT = 892, MAIL_MSG_REPLY = 893, MAIL_MSG_CLEAR_RECIPS = 894, MAIL_MSG_CLEAR_FILES = 895,
  MAIL_MSG_ADD_FILE = 896, MAIL_MSG_FILE_COUNT = 897, MAIL_MSG_FILE_PATH = 898, MAIL_MSG_FILE_NAME = 899,
  MAIL_EDIT_FIELDS = 4,              // the address book's edit fields
  MAIL_NOTE_MAX = 65535,             // the longest note taken from a window
};

// The bound entries, in the library's table order, and the library handle.
enum : int32_t {
  MAIL_LOGON, MAIL_LOGOFF, MAIL_SEND_MAIL, MAIL_SEND_DOCUMENTS, MAIL_FIND_NEXT, MAIL_READ_MAIL, MAIL_SAVE_MAIL,
  MAIL_DELETE_MAIL, MAIL_FREE_BUFFER, MAIL_ADDRESS, MAIL_DETAILS, MAIL_RESOLVE_NAME, MAIL_ENTRIES,
};
struct MAIL_BINDING_T {
  const char* name;
  void* address;                     // null when the library or the entry is missing
};
struct MAIL_LIBRARY_T {
  MAIL_BINDING_T entries[MAIL_ENTRIES];
  uint32_t module;                   // 0 until bound
};
extern MAIL_LIBRARY_T mailLibrary;

#pragma pack(push, 4)
struct MAIL_RECORD_T {
  OBJECT_T object;
  uint32_t logonFlags;
  MAPI_LHANDLE session;
  MapiMessage* message;              // null when there is none
  int32_t messageIsClient;           // 1: from the client's read, freed with MAPIFreeBuffer
  MapiRecipDesc* recips;
  uint32_t recipCount;
  MapiFileDesc* files;
  uint32_t fileCount;
  char messageId[MAPI_MESSAGE_ID_SIZE];
};
#pragma pack(pop)

// Loads the library and looks the entries up, once: while the handle is 0.
void mailBind();
int32_t MXMAPIHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

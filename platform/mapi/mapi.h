// Simple MAPI: the mail client library programs bind by name ("MAPI32.DLL",
// libmapi32.so). Messages leave through SMTP (libcurl) and arrive in a
// Maildir; both come from a mail profile of the registry key
// HKEY_CURRENT_USER\Software\Morvex\Mail\Profiles\<name>, whose values are
// SmtpUrl, From, Maildir, AddressBook, optionally User (the SMTP login name,
// From's address when absent) and RequireTls ("0" allows a plain connection
// to a host other than the loopback). The key's own value Default names the
// profile taken when a logon names none.
//
// Texts are in the OEM code page; the library turns them into UTF-8 on the
// way out and back into OEM ("?" for what the code page lacks) on the way in.
// The records have the 32-bit Windows layout. Every record and text the
// library hands out is one allocation: MAPIFreeBuffer releases it with all
// it points to.
#pragma once
#include <cstdint>

typedef uint32_t MAPI_ULONG;
typedef uint32_t MAPI_LHANDLE;

enum : MAPI_ULONG {
  SUCCESS_SUCCESS = 0, MAPI_USER_ABORT = 1, MAPI_E_FAILURE = 2, MAPI_E_LOGIN_FAILURE = 3,
  MAPI_E_INSUFFICIENT_MEMORY = 5, MAPI_E_ATTACHMENT_NOT_FOUND = 11, MAPI_E_ATTACHMENT_OPEN_FAILURE = 12,
  MAPI_E_UNKNOWN_RECIPIENT = 14, MAPI_E_BAD_RECIPTYPE = 15, MAPI_E_NO_MESSAGES = 16,
  MAPI_E_INVALID_MESSAGE = 17, MAPI_E_INVALID_SESSION = 19, MAPI_E_AMBIGUOUS_RECIPIENT = 21,
  MAPI_E_NOT_SUPPORTED = 26,
};

// Recipient classes and flags.
enum : MAPI_ULONG {
  MAPI_ORIG = 0, MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3,
  MAPI_UNREAD = 0x1,
  MAPI_ENVELOPE_ONLY = 0x40, MAPI_PEEK = 0x80, MAPI_SUPPRESS_ATTACH = 0x800,
  MAPI_LONG_MSGID = 0x4000,
  MAPI_MESSAGE_ID_SIZE = 512,         // room the caller gives for an id
};

#pragma pack(push, 4)
struct MapiRecipDesc {
  MAPI_ULONG ulReserved;
  MAPI_ULONG ulRecipClass;
  char* lpszName;
  char* lpszAddress;
  MAPI_ULONG ulEIDSize;
  void* lpEntryID;
};
struct MapiFileDesc {
  MAPI_ULONG ulReserved;
  MAPI_ULONG flFlags;
  MAPI_ULONG nPosition;               // 0xFFFFFFFF: not placed in the text
  char* lpszPathName;
  char* lpszFileName;
  void* lpFileType;
};
struct MapiMessage {
  MAPI_ULONG ulReserved;
  char* lpszSubject;
  char* lpszNoteText;
  char* lpszMessageType;
  char* lpszDateReceived;             // "YYYY/MM/DD HH:MM"
  char* lpszConversationID;
  MAPI_ULONG flFlags;
  MapiRecipDesc* lpOriginator;
  MAPI_ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  MAPI_ULONG nFileCount;
  MapiFileDesc* lpFiles;
};
#pragma pack(pop)
static_assert(sizeof(void*) != 4 || sizeof(MapiMessage) == 48, "the message record is 48 bytes");
static_assert(sizeof(void*) != 4 || sizeof(MapiRecipDesc) == 24, "the recipient record is 24 bytes");
static_assert(sizeof(void*) != 4 || sizeof(MapiFileDesc) == 24, "the file record is 24 bytes");

// The twelve entry points, in the order the mail class binds them.
typedef MAPI_ULONG (*MAPILOGON_T)(MAPI_ULONG ui, const char* profile, const char* password, MAPI_ULONG flags,
                                  MAPI_ULONG reserved, MAPI_LHANDLE* session);
typedef MAPI_ULONG (*MAPILOGOFF_T)(MAPI_LHANDLE session, MAPI_ULONG ui, MAPI_ULONG flags, MAPI_ULONG reserved);
typedef MAPI_ULONG (*MAPISENDMAIL_T)(MAPI_LHANDLE session, MAPI_ULONG ui, MapiMessage* message, MAPI_ULONG flags,
                                     MAPI_ULONG reserved);
typedef MAPI_ULONG (*MAPISENDDOCUMENTS_T)(MAPI_ULONG ui, const char* delimiters, const char* paths,
                                          const char* names, MAPI_ULONG reserved);
typedef MAPI_ULONG (*MAPIFINDNEXT_T)(MAPI_LHANDLE session, MAPI_ULONG ui, const char* type, const char* seed,
                                     MAPI_ULONG flags, MAPI_ULONG reserved, char* id);
typedef MAPI_ULONG (*MAPIREADMAIL_T)(MAPI_LHANDLE session, MAPI_ULONG ui, const char* id, MAPI_ULONG flags,
                                     MAPI_ULONG reserved, MapiMessage** message);
typedef MAPI_ULONG (*MAPISAVEMAIL_T)(MAPI_LHANDLE session, MAPI_ULONG ui, MapiMessage* message, MAPI_ULONG flags,
                                     MAPI_ULONG reserved, char* id);
typedef MAPI_ULONG (*MAPIDELETEMAIL_T)(MAPI_LHANDLE session, MAPI_ULONG ui, const char* id, MAPI_ULONG flags,
                                       MAPI_ULONG reserved);
typedef MAPI_ULONG (*MAPIFREEBUFFER_T)(void* buffer);
typedef MAPI_ULONG (*MAPIADDRESS_T)(MAPI_LHANDLE session, MAPI_ULONG ui, const char* caption, MAPI_ULONG editFields,
                                    const char* labels, MAPI_ULONG recipCount, MapiRecipDesc* recips,
                                    MAPI_ULONG flags, MAPI_ULONG reserved, MAPI_ULONG* newCount,
                                    MapiRecipDesc** newRecips);
typedef MAPI_ULONG (*MAPIDETAILS_T)(MAPI_LHANDLE session, MAPI_ULONG ui, MapiRecipDesc* recip, MAPI_ULONG flags,
                                    MAPI_ULONG reserved);
typedef MAPI_ULONG (*MAPIRESOLVENAME_T)(MAPI_LHANDLE session, MAPI_ULONG ui, const char* name, MAPI_ULONG flags,
                                        MAPI_ULONG reserved, MapiRecipDesc** recip);

// DDE management calls between the runtime processes of one user.
//
// Each registered service name listens on a Unix socket in a private
// directory: the setting VX_DDE_DIR, else "vxdde" under XDG_RUNTIME_DIR,
// else "vxdde-<uid>" in the temporary directory. The directory must be the
// user's own and closed to others (mode 0700); a peer of another user is
// refused on both ends. A connect tries every instance that serves the name
// (in this process or another), and a null service or topic tries every
// registered instance: the first one that accepts wins.
//
// Each instance has a hidden window on the thread that initialised it; the
// connections' reader threads post every incoming transaction there, so the
// callback always runs on that thread. A synchronous client transaction
// dispatches the instance's messages while it waits, so both ends of a
// conversation may live in one process (and one instance).
//
// Only the text format CF_TEXT is carried; a transaction in another format
// answers DMLERR_NOTPROCESSED.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

typedef uint32_t HSZ;
typedef uint32_t HCONV;
typedef uint32_t HDDEDATA;
typedef uint32_t ULONG_PTR;

typedef HDDEDATA (*PFNCALLBACK)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                ULONG_PTR data1, ULONG_PTR data2);

struct CONVCONTEXT {
  UINT cb;
  UINT wFlags;
  UINT wCountryID;
  int iCodePage;
  DWORD dwLangID;
  DWORD dwSecurity;
  DWORD qos[3];
};

enum : UINT {
  XTYPF_NOBLOCK = 0x0002, XTYPF_NODATA = 0x0004, XTYPF_ACKREQ = 0x0008,
  XCLASS_BOOL = 0x1000, XCLASS_DATA = 0x2000, XCLASS_FLAGS = 0x4000, XCLASS_NOTIFICATION = 0x8000,
  XTYP_ERROR = 0x8002, XTYP_ADVDATA = 0x4010, XTYP_ADVREQ = 0x2022, XTYP_ADVSTART = 0x1030,
  XTYP_ADVSTOP = 0x8040, XTYP_EXECUTE = 0x4050, XTYP_CONNECT = 0x1062, XTYP_CONNECT_CONFIRM = 0x8072,
  XTYP_XACT_COMPLETE = 0x8080, XTYP_POKE = 0x4090, XTYP_REGISTER = 0x80A2, XTYP_REQUEST = 0x20B0,
  XTYP_DISCONNECT = 0x80C2, XTYP_UNREGISTER = 0x80D2, XTYP_WILDCONNECT = 0x20E2,
  XTYP_MASK = 0x00F0, XTYP_SHIFT = 4,
  DDE_FACK = 0x8000, DDE_FBUSY = 0x4000, DDE_FNOTPROCESSED = 0,
  CF_TEXT = 1,
  CP_WINANSI = 1004,
  APPCLASS_STANDARD = 0, APPCMD_CLIENTONLY = 0x10,
  DNS_REGISTER = 1, DNS_UNREGISTER = 2, DNS_FILTERON = 4, DNS_FILTEROFF = 8,
  DMLERR_NO_ERROR = 0, DMLERR_ADVACKTIMEOUT = 0x4000, DMLERR_BUSY = 0x4001, DMLERR_DATAACKTIMEOUT = 0x4002,
  DMLERR_DLL_NOT_INITIALIZED = 0x4003, DMLERR_DLL_USAGE = 0x4004, DMLERR_EXECACKTIMEOUT = 0x4005,
  DMLERR_INVALIDPARAMETER = 0x4006, DMLERR_LOW_MEMORY = 0x4007, DMLERR_MEMORY_ERROR = 0x4008,
  DMLERR_NOTPROCESSED = 0x4009, DMLERR_NO_CONV_ESTABLISHED = 0x400a, DMLERR_POKEACKTIMEOUT = 0x400b,
  DMLERR_POSTMSG_FAILED = 0x400c, DMLERR_REENTRANCY = 0x400d, DMLERR_SERVER_DIED = 0x400e,
  DMLERR_SYS_ERROR = 0x400f, DMLERR_UNADVACKTIMEOUT = 0x4010, DMLERR_UNFOUND_QUEUE_ID = 0x4011,
  HDATA_APPOWNED = 0x0001,
};
constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFFu;

// DMLERR_NO_ERROR or a DMLERR_ code; *instance is the new instance's id.
UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
BOOL DdeUninitialize(DWORD instance);
UINT DdeGetLastError(DWORD instance);

// Names compare without regard to case; a name keeps the spelling it was
// first made with. Each create is matched by a free.
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR name, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz);
// The name's length; copies at most size - 1 bytes and a NUL when buffer is
// not null.
DWORD DdeQueryStringA(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int codePage);
// 0 when equal, -1 or 1 by their order (both without regard to case).
int DdeCmpStringHandles(HSZ first, HSZ second);

// DNS_REGISTER (with DNS_FILTERON or DNS_FILTEROFF) or DNS_UNREGISTER; a
// null name unregisters all. Nonzero on success.
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, const CONVCONTEXT* context);
BOOL DdeDisconnect(HCONV conv);

// XTYP_REQUEST answers the data; the other types answer nonzero (1) when
// the server acknowledged. With TIMEOUT_ASYNC the answer is nonzero, the
// transaction's id is put in *result, and XTYP_XACT_COMPLETE reports it
// later; otherwise *result receives the server's acknowledgement flags.
HDDEDATA DdeClientTransaction(const void* data, DWORD length, HCONV conv, HSZ item, UINT format, UINT type,
                              DWORD timeoutMs, DWORD* result);
// Asks every conversation with an advise loop on the topic and item for the
// data (XTYP_ADVREQ) and sends it to the clients.
BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item);

HDDEDATA DdeCreateDataHandle(DWORD instance, const void* bytes, DWORD length, DWORD offset, HSZ item, UINT format,
                             UINT command);
// The data's length; copies at most `length` bytes from `offset`.
DWORD DdeGetData(HDDEDATA data, void* buffer, DWORD length, DWORD offset);
BOOL DdeFreeDataHandle(HDDEDATA data);

// The DDE session class and the process's DDE callback (see commdde.h).
#include "runtime/integration/comm/commdde.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "envservices.h"
#include "mxrun.h"
#include "platform/codepage/codepage.h"
#include "value.h"

// Turns session messages into DDEML calls and incoming DDEML transactions back into messages, with
// ddeState as the shared link. The session handler starts client transactions and posts updates,
// while the callback looks up a conversation in the table to find the object that gets the
// message. A table entry with neither conversation nor object is free, and one with only an object
// is ready to accept a client. commDdeInit has to succeed before names or conversations can be
// made, and shutdownDde puts everything back to the state before first use.
DDE_STATE_T ddeState;

namespace {
std::set<std::string> ddeNames;   // the names registered through the name service

// The cast relies on OBJECT_T being the first member of DDE_RECORD_T, so it holds only for objects
// created with that record size.
DDE_RECORD_T* rec(OBJECT_T* o) { return reinterpret_cast<DDE_RECORD_T*>(o); }
// Messages carry addresses as 32-bit integers, so word and text are exact inverses only for
// addresses that fit; text turns 0 into an empty string rather than a null pointer.
int32_t word(const void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }
const char* text(int32_t address) { return address ? reinterpret_cast<const char*>(intptr_t(address)) : ""; }

int32_t super(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  CLASS_T* c = clsRecord(DDE_SUPER_HANDLER_CLASS);
  // The comparison with this handler prevents endless recursion if the class record names it as
  // its own parent; COBJECT_HANDLER is the fallback.
  if (c && c->handler && c->handler != DDESESSION_HANDLER) return c->handler(o, m, a1, a2);
  return COBJECT_HANDLER(o, m, a1, a2);
}

OBJECT_T* liveObject(int32_t id) {
  if (id <= OBJ_ID_DESKTOP || id > objTable.highest || !objTable.records) return nullptr;
  OBJECT_T* o = objTable.records[id];
  // The slot's own id must match, so an empty slot or a record carrying another id gives null.
  return o && o->id == id ? o : nullptr;
}

// Texts cross the boundary in the ANSI code page; the runtime's are OEM.
std::string toAnsi(const char* oem) {
  std::string s(oem ? oem : "");
  // Source and destination are one buffer, because the byte-to-byte conversion leaves the length
  // unchanged.
  if (!s.empty()) OemToCharBuffA(s.c_str(), s.data(), DWORD(s.size()));
  return s;
}
std::string toOem(std::string s) {
  if (!s.empty()) CharToOemBuffA(s.c_str(), s.data(), DWORD(s.size()));
  return s;
}

// A buffer of the string register's capacity for names and data handed to
// program methods (one per use, so that a name and data live together).
char* buffer(int which, const std::string& s) {
  static std::vector<char> b[3];
  size_t room = size_t(valReg.maxLength ? valReg.maxLength : 255);
  // Zero-filling room + 1 bytes supplies the terminator even for cut text: with a capacity of 80,
  // a text of 100 bytes keeps its first 80. The next use of the same index overwrites the text, so
  // a receiver must copy what it wants to keep.
  b[which].assign(room + 1, 0);
  std::memcpy(b[which].data(), s.data(), std::min(room, s.size()));
  return b[which].data();
}
std::string nameOf(HSZ h) {
  if (!h) return "";
  // The first call only answers the length without the terminator; the second writes n characters
  // and a zero, hence the n + 1 bytes, and the resize drops that zero again.
  DWORD n = DdeQueryStringA(ddeState.instance, h, nullptr, 0, CP_WINANSI);
  std::string s(n + 1, '\0');
  DdeQueryStringA(ddeState.instance, h, s.data(), n + 1, CP_WINANSI);
  s.resize(n);
  return s;
}
std::string dataOf(HDDEDATA d) {
  if (!d) return "";
  DWORD n = DdeGetData(d, nullptr, 0, 0);
  std::string s(n, '\0');
  DdeGetData(d, s.data(), n, 0);
  // Senders usually count the terminator in the data, so "abc" arriving as 4 bytes becomes a text
  // of 3.
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// ---- The conversation table ----
bool tableAdd(HCONV conv, int32_t object, HSZ first, HSZ second) {
  DDE_STATE_T& s = ddeState;
  int32_t taken = -1;
  for (int32_t k = 0; k < s.used; ++k) {
    // A zero conversation is enough for reuse, so a ready mark can be replaced here as well as a
    // free entry; XTYP_CONNECT_CONFIRM has to allow for both.
    if (s.table[k].conv == 0) {
      taken = k;
      break;
    }
    if (s.table[k].conv == conv) return false;
  }
  if (taken < 0) {
    if (s.used >= DDE_TABLE_SIZE) return false;
    taken = s.used++;
  }
  s.table[taken] = {conv, object};
  // From here the object's record holds the name handles and DDE_MSG_DISCONNECT frees them. When
  // the answer is false they have not been stored.
  if (OBJECT_T* o = liveObject(object)) {
    rec(o)->first = first;
    rec(o)->second = second;
  }
  return true;
}
OBJECT_T* tableFind(HCONV conv) {
  for (int32_t k = 0; k < ddeState.used; ++k)
    if (ddeState.table[k].conv == conv && ddeState.table[k].object) return liveObject(ddeState.table[k].object);
  return nullptr;
}
void tableRemove(HCONV conv) {
  for (int32_t k = 0; k < ddeState.used; ++k)
    if (ddeState.table[k].conv == conv) {
      // Entries are cleared in place and used does not shrink, so the other indexes stay put and
      // tableAdd can fill the gap.
      ddeState.table[k] = {0, 0};
      return;
    }
}
int32_t readyEntry() {
  for (int32_t k = 0; k < ddeState.used; ++k)
    if (ddeState.table[k].conv == 0 && ddeState.table[k].object) return k;
  return -1;
}

void shutdownDde() {
  if (ddeState.instance) DdeUninitialize(ddeState.instance);
  ddeState = DDE_STATE_T{};
  ddeNames.clear();
}

// Needs a running instance, and the caller has to free the handle or hand it to a record.
HSZ makeName(const char* oem) {
  std::string s = toAnsi(oem);
  return DdeCreateStringHandleA(ddeState.instance, s.c_str(), CP_WINANSI);
}

// A client transaction with the object's time-out; the data handle, or 1
// for an acknowledged transaction without data, 0 on failure.
HDDEDATA transact(OBJECT_T* o, const std::string* data, const char* item, UINT type) {
  DDE_RECORD_T* r = rec(o);
  HCONV conv = HCONV(objSend(o, DDE_MSG_CONVERSATION, 0, 0));
  r->busy = 1;
  HSZ h = item ? makeName(item) : 0;
  DWORD result = 0;
  // The size includes the terminator, so "abc" is sent as 4 bytes; a null data pointer is for
  // transactions that send none.
  HDDEDATA d = DdeClientTransaction(data ? data->c_str() : nullptr, data ? DWORD(data->size() + 1) : 0, conv, h,
                                    CF_TEXT, type, DWORD(r->timeout), &result);
  if (h) DdeFreeStringHandle(ddeState.instance, h);
  return d;
}
}  // namespace

bool commDdeInit() {
  if (ddeState.instance) return true;
  DWORD id = 0;
  if (DdeInitializeA(&id, commDdeCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) return false;
  // The id is stored only after success, so a failed start leaves 0 and the next call tries again.
  ddeState.instance = id;
  shutAddHandler(shutdownDde);
  return true;
}

HDDEDATA commDdeCallback(UINT type, UINT, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  // Null when no living object holds the conversation, so the cases below test it before sending.
  OBJECT_T* o = tableFind(conv);
  switch (type) {
    case XTYP_CONNECT: {
      char* service = buffer(0, nameOf(hsz2));
      OBJECT_T* desktop = objTable.records ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
      objBroadcast(desktop, DDE_MSG_CONNECT_ASKED, 0, word(service), BCAST_BEFORE);
      // The broadcast comes first because objects mark themselves ready while handling it; without
      // a ready entry the client is refused.
      return readyEntry() >= 0 ? 1 : 0;
    }
    case XTYP_CONNECT_CONFIRM: {
      int32_t k = readyEntry();
      if (k >= 0 && conv) {
        // The id is copied because tableAdd may overwrite entry k.
        int32_t id = ddeState.table[k].object;
        if (OBJECT_T* ready = liveObject(id)) objSend(ready, DDE_MSG_NEW_CONVERSATION, int32_t(conv), 0);
        // DDEML owns the handles passed to the callback, so the record gets its own. nameOf
        // already gives ANSI text, which is why makeName and its conversion are not used.
        tableAdd(conv, id, DdeCreateStringHandleA(ddeState.instance, nameOf(hsz1).c_str(), CP_WINANSI),
                 DdeCreateStringHandleA(ddeState.instance, nameOf(hsz2).c_str(), CP_WINANSI));
        // If entry 0 is free and entry 1 holds the ready mark, tableAdd fills entry 0 and the mark
        // in entry 1 still has to be cleared here.
        for (int32_t j = 0; j < ddeState.used; ++j)
          if (ddeState.table[j].conv == 0 && ddeState.table[j].object) {
            ddeState.table[j] = {0, 0};
            break;
          }
      }
      return 0;
    }
    case XTYP_ADVSTART:
      if (o) objSend(o, DDE_MSG_ADVISE, 2, 0);
      return 1;
    case XTYP_ADVSTOP:
      if (o) objSend(o, DDE_MSG_ADVISE, 0, 0);
      return 0;
    case XTYP_REQUEST: case XTYP_ADVREQ: {
      char* item = buffer(0, nameOf(hsz2));
      if (!o) return 0;
      int32_t answer = objSend(o, DDE_MSG_ITEM_DATA, word(item), 0);
      if (!answer) return 0;
      std::string s = toAnsi(text(answer));
      // The data handle takes a copy of the text, so s may go when the case returns.
      return DdeCreateDataHandle(ddeState.instance, s.c_str(), DWORD(s.size() + 1), 0, hsz2, CF_TEXT, 0);
    }
    case XTYP_POKE: case XTYP_ADVDATA: {
      char* item = buffer(0, nameOf(hsz2));
      if (!o || !data) return DDE_FNOTPROCESSED;
      char* bytes = buffer(1, toOem(dataOf(data)));
      return objSend(o, DDE_MSG_DATA_IN, word(item), word(bytes)) ? DDE_FACK : DDE_FNOTPROCESSED;
    }
    case XTYP_EXECUTE: {
      if (!o || !data) return DDE_FNOTPROCESSED;
      char* command = buffer(1, toOem(dataOf(data)));
      // Only an answer of exactly -1 acknowledges a command, whereas a poke accepts any non-zero
      // answer.
      return objSend(o, DDE_MSG_EXECUTE_IN, word(command), 0) == -1 ? DDE_FACK : DDE_FNOTPROCESSED;
    }
    case XTYP_XACT_COMPLETE:
      if (o) rec(o)->busy = 0;
      return 0;
    case XTYP_REGISTER:
      buffer(0, nameOf(hsz1));
      buffer(1, nameOf(hsz2));
      return 0;
    case XTYP_DISCONNECT:
      if (o) {
        // The program may destroy the object during the first message, so the second goes out only
        // if the id still finds it. The table entry is removed after both.
        int32_t id = o->id;
        objSend(o, DDE_MSG_DISCONNECTED, 0, 0);
        if (OBJECT_T* still = liveObject(id)) objSend(still, DDE_MSG_DISCONNECTED_AFTER, 0, 0);
      }
      tableRemove(conv);
      return 0;
  }
  return 0;
}

int32_t DDESESSION_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(DDE_RECORD_T));
  if (!o) return super(o, m, a1, a2);
  DDE_RECORD_T* r = rec(o);
  switch (m) {
    case MSG_DESTROY:
      // The conversation is ended before the parent handler runs, while the record and its name
      // handles can still be used.
      if (objSend(o, DDE_MSG_CONVERSATION, 0, 0)) objSend(o, DDE_MSG_DISCONNECT, 0, 0);
      return super(o, m, a1, a2);
    case MSG_CREATE: {
      int32_t answer = super(o, m, a1, a2);
      // A failure here does not stop creation, since DDE_MSG_CONNECT tries the start again and
      // answers -2 if it fails.
      commDdeInit();
      r->timeout = 1000;
      r->message = DDE_MSG_817;
      r->objectProperty = o->id;
      r->busy = 0;
      r->first = r->second = 0;
      return answer;
    }
    case DDE_MSG_ADVISE:
      if (objSend(o, DDE_MSG_KIND, 0, 0) == DDE_KIND_SERVER && a1 == 0) transact(o, nullptr, nullptr, XTYP_ADVSTOP);
      return 0;
    case DDE_MSG_CONNECT: {
      if (!commDdeInit()) return -2;
      HSZ service = makeName(text(a1)), topic = makeName(text(a2));
      HCONV conv = DdeConnect(ddeState.instance, service, topic, nullptr);
      // With the table full the conversation could never reach the object.
      if (!conv || !tableAdd(conv, o->id, service, topic)) {
        if (conv) DdeDisconnect(conv);
        DdeFreeStringHandle(ddeState.instance, service);
        DdeFreeStringHandle(ddeState.instance, topic);
        return -2;
      }
      objSend(o, DDE_MSG_NEW_CONVERSATION, int32_t(conv), 0);
      return int32_t(conv);
    }
    case DDE_MSG_REQUEST: {
      char* out = valReg.text;
      if (!out) return word("");
      // The register is emptied first, so a failed request answers an empty text.
      out[0] = 0;
      if (objSend(o, DDE_MSG_KIND, 0, 0) == DDE_KIND_REQUEST) {
        HDDEDATA d = transact(o, nullptr, text(a1), XTYP_REQUEST);
        if (d) {
          std::string s = toOem(dataOf(d));
          size_t n = std::min<size_t>(s.size(), valReg.maxLength);
          std::memcpy(out, s.data(), n);
          out[n] = 0;
          DdeFreeDataHandle(d);
        }
      } else {
        // An advise loop returns no data here; updates arrive later as XTYP_ADVDATA and reach the
        // object as DDE_MSG_DATA_IN.
        transact(o, nullptr, text(a1), XTYP_ADVSTART | XTYPF_ACKREQ);
      }
      return word(out);
    }
    case DDE_MSG_SEND: {
      if (objSend(o, DDE_MSG_KIND, 0, 0) == DDE_KIND_SERVER) {
        HSZ item = makeName(text(a1));
        // On the server side first is the topic. The post makes DDEML call back with XTYP_ADVREQ
        // for clients advised on the item, and that case fetches the text through
        // DDE_MSG_ITEM_DATA.
        BOOL ok = DdePostAdvise(ddeState.instance, r->first, item);
        DdeFreeStringHandle(ddeState.instance, item);
        return ok ? -1 : -2;
      }
      std::string data = toAnsi(text(a2));
      return transact(o, &data, text(a1), XTYP_POKE) ? -1 : -2;
    }
    case DDE_MSG_DISCONNECT: {
      HCONV conv = HCONV(objSend(o, DDE_MSG_CONVERSATION, 0, 0));
      if (r->first) DdeFreeStringHandle(ddeState.instance, r->first);
      if (r->second) DdeFreeStringHandle(ddeState.instance, r->second);
      // Zeroing the handles keeps a second disconnect, such as the one from MSG_DESTROY, from
      // freeing them again.
      r->first = r->second = 0;
      BOOL ok = conv ? DdeDisconnect(conv) : FALSE;
      tableRemove(conv);
      return ok ? -1 : -2;
    }
    case DDE_MSG_EXECUTE: {
      std::string command = toAnsi(text(a1));
      return transact(o, &command, nullptr, XTYP_EXECUTE) ? -1 : -2;
    }
    case DDE_MSG_817: return 0;
    case DDE_MSG_SET_MESSAGE: r->message = a1; return 0;
    case DDE_MSG_MESSAGE: return r->message;
    case DDE_MSG_SET_TIMEOUT: r->timeout = a1; return 0;
    case DDE_MSG_TIMEOUT: return r->timeout;
    case DDE_MSG_SET_OBJECT: r->objectProperty = a1; return 0;
    case DDE_MSG_OBJECT: return r->objectProperty;
    case DDE_MSG_ACCEPT:
      objSend(o, DDE_MSG_NEW_CONVERSATION, a1, 0);
      // With a1 = 0 this entry is the ready mark that readyEntry looks for.
      tableAdd(HCONV(a1), o->id, 0, 0);
      return 0;
  }
  return super(o, m, a1, a2);
}

int32_t commDdeNameService(const char* name, int32_t flags) {
  if (!commDdeInit()) return 0;
  std::string n = name ? name : "";
  // An empty name becomes handle 0, which with DNS_UNREGISTER withdraws every name; the set is
  // then cleared to match.
  HSZ h = n.empty() ? 0 : makeName(n.c_str());
  HDDEDATA answer = DdeNameService(ddeState.instance, h, 0, UINT(flags));
  if (h) DdeFreeStringHandle(ddeState.instance, h);
  if (answer && (flags & DNS_REGISTER) && !n.empty()) ddeNames.insert(n);
  if (answer && (flags & DNS_UNREGISTER)) {
    if (n.empty()) ddeNames.clear();
    else ddeNames.erase(n);
  }
  return int32_t(answer);
}

// Names are compared byte for byte as they were passed in, so "Calc" does not match "calc".
bool commDdeNameRegistered(const char* name) { return ddeNames.count(name ? name : "") != 0; }

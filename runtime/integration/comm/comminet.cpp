// The internet transfer classes (see comminet.h).
#include "runtime/integration/comm/comminet.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "argstack.h"
#include "uistubs.h"
#include "mxerror.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "value.h"
#include "vmstate.h"

// Turns messages sent to internet transfer objects into calls through a table of function pointers
// that WIRETOTE.DLL fills, and turns the library's callbacks back into messages. The FTP and HTTP
// handlers create and drop the library's object and fall back to INETTRANSFER_HANDLER, which
// serves the shared properties and counts the users of the library. Operations go through call(),
// whose depth counter tells whether library code is still on the stack; while it is, destroying
// transfer objects and unloading the library wait. The order is fixed: count up and load, create,
// use, drop, count down.
INET_BRIDGE_T inetBridge;

namespace {
// Calls into Wiretote may run program methods (the callbacks) that destroy
// their own object: the Wiretote object of such an object goes only when the
// outermost call has returned, and the library is not unloaded before.
struct INET_CALLS_T {
  // Library calls now on the stack: a callback can run a method that calls the library again,
  // which takes this from 1 to 2. settle() acts only when it is back at 0.
  int32_t depth = 0;
  std::vector<void*> doomed;        // transfer objects to destroy after the calls
  // Set when the use count reaches 0 inside a call; settle() tests the count again, because a new
  // object may have been created since.
  bool unloadPending = false;
  std::vector<void*> live;          // every transfer object not yet given back
  bool endHandler = false;
};
INET_CALLS_T inetCalls;

INET_RECORD_T* rec(OBJECT_T* o) { return reinterpret_cast<INET_RECORD_T*>(o); }
// Messages carry 32-bit values, so an address is narrowed to one here; arg() widens a value again
// to the table's argument type.
int32_t word(const void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }
intptr_t arg(int32_t v) { return intptr_t(v); }

void unloadNow() {
  if (inetBridge.module) FreeLibrary(inetBridge.module);
  // The emptied table makes call() answer 0 from here on instead of jumping into code that is
  // gone.
  std::memset(inetBridge.slot, 0, sizeof inetBridge.slot);
  inetBridge.module = 0;
}

void settle() {
  if (inetCalls.depth) return;
  std::vector<void*> doomed;
  // The list is taken over before the loop, so an object added meanwhile lands in a fresh list and
  // does not disturb the iteration.
  doomed.swap(inetCalls.doomed);
  for (void* t : doomed)
    if (inetBridge.slot[INET_DESTROY]) inetBridge.slot[INET_DESTROY](t, 0, 0, 0, 0);
  // This comes after the loop because the destroy function lives in the library. If the last
  // object went during a call (1 to 0) and another was created before it returned (0 to 1), the
  // library stays.
  if (inetCalls.unloadPending && inetBridge.useCount == 0) unloadNow();
  inetCalls.unloadPending = false;
}

// Runs one table function with the depth raised, then settles what was put off meanwhile. An empty
// slot answers 0 and changes nothing.
intptr_t call(int32_t slot, void* object, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0) {
  INET_SLOT_FN f = inetBridge.slot[slot];
  if (!f) return 0;
  ++inetCalls.depth;
  intptr_t r = f(object, a, b, c, d);
  // The count must drop before settle(), which does nothing while it is above 0.
  --inetCalls.depth;
  settle();
  return r;
}

// The live record of a runtime handle (the object's id), or null.
OBJECT_T* liveObject(int32_t id) {
  // The id is checked against both ends of the table before the table is read; then the record
  // must still bear that id and hold a transfer object. So a callback that comes during creation,
  // or after dropTransfer() has cleared the field, finds nothing.
  if (id <= OBJ_ID_DESKTOP || id > objTable.highest || !objTable.records) return nullptr;
  OBJECT_T* o = objTable.records[id];
  return o && o->id == id && rec(o)->transfer ? o : nullptr;
}

int32_t commInetOnProgress(int32_t handle, uint32_t done, uint32_t total) {
  OBJECT_T* o = liveObject(handle);
  if (!o) return 0;
  // A method run by the message may use the value register, so its type and integer are put back
  // for the operation still in progress.
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  int32_t answer = objSend(o, FTP_MSG_PROGRESS, int32_t(done), int32_t(total));
  valReg.type = savedType;
  valReg.integer = savedInteger;
  return answer;
}

int32_t commInetOnStatus(int32_t handle, const char* name, uint32_t size, uint32_t attributes) {
  OBJECT_T* o = liveObject(handle);
  if (!o) return 0;
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  // A message has room for two arguments only, so the name and size go there and the attributes
  // are pushed as an extra argument in a frame opened for this event.
  vmPushFrame(0);
  valReg.type = TYPE_INTEGER;
  valReg.integer = int32_t(attributes);
  valPushRegister();
  int32_t answer = objSend(o, FTP_MSG_ENTRY, word(name), int32_t(size));
  vmPopFrame();
  valReg.type = savedType;
  valReg.integer = savedInteger;
  return answer;
}

}  // namespace

// One data event in a call frame of its own: the block, then the content
// type, both as string arguments. A block longer than the string register
// is cut to the register's capacity and "text does not fit" is posted.
int32_t commInetOnData(int32_t handle, const char* contentType, const char* data, uint32_t count) {
  OBJECT_T* o = liveObject(handle);
  if (!o) return 0;
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  // A null block counts as empty: the event is still sent, with an empty text and the content
  // type.
  if (!data) count = 0;
  bool cut = count > valReg.maxLength;
  // With a capacity of 1000, a block of 1500 bytes arrives as its first 1000 and the other 500 are
  // dropped.
  if (cut) count = valReg.maxLength;
  vmPushFrame(0);
  valSetText(data ? data : "", count);
  valReg.type = TYPE_STRING;
  valPushRegister();
  // The same register is filled a second time, so the block must have been pushed before this.
  valSetText(contentType ? contentType : "", contentType ? uint32_t(std::strlen(contentType)) : 0);
  valReg.type = TYPE_STRING;
  valPushRegister();
  int32_t answer = objSend(o, HTTP_MSG_DATA, 0, 0);
  vmPopFrame();
  valReg.type = savedType;
  valReg.integer = savedInteger;
  // Posted last, after the method has run and the register is restored.
  if (cut) error(INET_ERR_TEXT_TOO_LONG);
  return answer;
}

namespace {
const INET_CALLBACKS_T inetCallbacks = {commInetOnProgress, commInetOnStatus, commInetOnData};

// Loads the library and lets its init function fill the slot table and take the callbacks. A
// missing DLL and a DLL without that function end alike: a message box, then the run is stopped.
void commInetLoad() {
  HMODULE m = LoadLibraryA("WIRETOTE.DLL");
  INET_INIT_FN init = m ? reinterpret_cast<INET_INIT_FN>(GetProcAddress(m, "MXInetTransfInit")) : nullptr;
  if (!init) {
    if (m) FreeLibrary(m);
    platMessageBox("Cannot find WIRETOTE.DLL", "Failure", MB_OK);
    vm.stop = 1;
    errAbort();
  }
  init(inetBridge.slot, &inetCallbacks);
  // Set only after the table is filled, since useUp() takes a non-zero module to mean that the
  // slots can be called.
  inetBridge.module = m;
}

// The run ends and its objects go without their destroy message: their
// transfer objects go with it, and the library.
void releaseRunTransfers() {
  for (void* t : inetCalls.live)
    if (inetBridge.slot[INET_DESTROY]) inetBridge.slot[INET_DESTROY](t, 0, 0, 0, 0);
  inetCalls.live.clear();
  inetCalls.doomed.clear();
  // No destroy message will come to lower the count, so it is forced to 0; the next object created
  // then loads the library again.
  inetBridge.useCount = 0;
  unloadNow();
}

void useUp() {
  if (!inetCalls.endHandler) {
    inetCalls.endHandler = true;
    objAddEndHandler(releaseRunTransfers);
  }
  // The module test matters while an unload is pending: the count goes from 0 to 1 again, but the
  // library is still there and must not be loaded twice.
  if (++inetBridge.useCount == 1 && !inetBridge.module) commInetLoad();
}

// Notes a new transfer object for the clean-up at the end of the run. A failed creation gives
// null, which is not listed.
void* keep(intptr_t transfer) {
  void* t = reinterpret_cast<void*>(transfer);
  if (t) inetCalls.live.push_back(t);
  return t;
}

void useDown() {
  // A count already at 0 stays there, so a destroy message that follows releaseRunTransfers()
  // cannot make it negative.
  if (inetBridge.useCount <= 0) return;
  if (--inetBridge.useCount > 0) return;
  if (inetCalls.depth) inetCalls.unloadPending = true;
  else unloadNow();
}

// The "ok" answer of an operation that reports an error number.
int32_t ok(OBJECT_T* o, intptr_t error) {
  // The number stays readable through INET_MSG_LAST_ERROR: an error of 0 answers 1, while an error
  // of 5 answers 0 and keeps the 5.
  rec(o)->lastError = int32_t(error);
  return error == 0 ? 1 : 0;
}

// A buffer of the string register's capacity for a slot to fill; it stays
// until the next one, so that its text can be the message's answer.
char* answerBuffer(int32_t* length) {
  static std::vector<char> buffer;
  // One byte more than the register holds, for the closing zero: a capacity of 255 gives a length
  // of 256. It starts as all zeros, so it reads as an empty text if the slot writes nothing.
  buffer.assign(size_t(valReg.maxLength) + 1, 0);
  *length = int32_t(buffer.size());
  return buffer.data();
}

// Gives the transfer object back: at once, or after the calls in progress.
void dropTransfer(INET_RECORD_T* r) {
  void* t = r->transfer;
  // Cleared before anything else, so callbacks for this object find no live record from now on and
  // a second drop does nothing.
  r->transfer = nullptr;
  if (!t) return;
  inetCalls.live.erase(std::remove(inetCalls.live.begin(), inetCalls.live.end(), t), inetCalls.live.end());
  if (inetCalls.depth) {
    // The transfer may be running further down the stack, so it is asked to stop and its
    // destruction is left to the settle() of the outermost call.
    if (inetBridge.slot[INET_FTP_CANCEL]) inetBridge.slot[INET_FTP_CANCEL](t, 0, 0, 0, 0);
    inetCalls.doomed.push_back(t);
  } else {
    call(INET_DESTROY, t);
  }
}

// The bytes POST and PUT send (argument 2) and the length (argument 3): a
// text sends its own bytes and the length never goes past them.
struct BODY_T {
  std::string bytes;
  const char* data;
  uint32_t length;
};
BODY_T requestBody(int32_t list, bool put, bool fromFile) {
  BODY_T body{{}, nullptr, 0};
  OPERAND_T op;
  int32_t length = objArgFetch(list, 3);
  if (!objArgOperand(list, 2, &op)) return body;
  int32_t type = valFetchType(&op);
  if (errState.pending) return body;
  if (fromFile || type == TYPE_STRING) {
    if (type != TYPE_STRING) valFetchAs(&op, TYPE_STRING);
    // The text is copied because data callbacks put their own texts in the register during the
    // transfer.
    body.bytes.assign(valReg.text ? valReg.text : "", size_t(valReg.textLength));
    body.data = body.bytes.c_str();
    // With fromFile set the length argument is ignored. Otherwise a text of 5 bytes with length 3
    // sends 3, with length 99 sends 5, and with length -1 sends nothing.
    body.length = fromFile ? uint32_t(body.bytes.size())
                           : uint32_t(std::min<int64_t>(std::max<int32_t>(length, 0), int64_t(body.bytes.size())));
    return body;
  }
  if (put && (type == TYPE_INTEGER || type == TYPE_LOGICAL)) {
    int32_t v = valReg.integer;
    // The value goes as its 4 bytes in memory; a length of 2 sends only the first two of them.
    body.bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (put && valReg.storage && valDataSize(type) > 0) {
    body.bytes.assign(static_cast<const char*>(valReg.storage), valDataSize(type));
  } else {
    // POST of an address value: the program names the bytes it sends.
    valFetchAs(&op, TYPE_ADDRESS);
    body.data = reinterpret_cast<const char*>(uintptr_t(valReg.address));
    // A null address sends nothing whatever length was given, and a negative length counts as 0.
    body.length = body.data ? uint32_t(std::max<int32_t>(length, 0)) : 0;
    return body;
  }
  body.data = body.bytes.data();
  body.length = uint32_t(std::min<int64_t>(std::max<int32_t>(length, 0), int64_t(body.bytes.size())));
  return body;
}

// Shared by POST and PUT. The list holds the path (1), the body (2), its length (3) and the
// from-file flag (4); an error pending after any of these steps ends the work with 0 before the
// library is called.
int32_t sendBody(OBJECT_T* o, int32_t slot) {
  int32_t list = objArgValue();
  objArgStore(list, 1, TYPE_STRING);
  if (errState.pending) return 0;
  // Copied, since reading the body goes through the same text register.
  std::string path(valReg.text ? valReg.text : "", size_t(valReg.textLength));
  int32_t fromFile = objArgFetch(list, 4);
  if (errState.pending) return 0;
  BODY_T body = requestBody(list, slot == INET_HTTP_PUT, fromFile != 0);
  if (errState.pending) return 0;
  int32_t answer = ok(o, call(slot, rec(o)->transfer, intptr_t(path.c_str()), intptr_t(body.data),
                              intptr_t(body.length), fromFile));
  valReg.type = TYPE_INTEGER;
  valReg.integer = answer;
  // Argument 5 is optional and receives the 1 or 0 just put in the register.
  if (objArgCount(list) > 5) objArgStoreTyped(list, 5, TYPE_INTEGER);
  return answer;
}
}  // namespace

int32_t INETTRANSFER_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Answered before the null test, so the size can be asked for without an object.
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(INET_RECORD_T));
  if (!o) return COBJECT_HANDLER(o, m, a1, a2);
  INET_RECORD_T* r = rec(o);
  void* t = r->transfer;
  switch (m) {
    case MSG_CREATE:
      COBJECT_HANDLER(o, m, a1, a2);
      r->transfer = nullptr;
      r->lastError = 0;
      // The derived handlers create their transfer object after this returns, so the library has
      // to be loaded here.
      useUp();
      return 0;
    case MSG_DESTROY:
      useDown();
      COBJECT_HANDLER(o, m, a1, a2);
      return 0;
    // The record holds no copy of the connection properties: reading and setting both go to the
    // library each time.
    case INET_MSG_USER_SET: call(INET_SET_USER, t, arg(a1)); return 0;
    case INET_MSG_USER: return word(reinterpret_cast<void*>(call(INET_GET_USER, t)));
    case INET_MSG_PASSWORD_SET: call(INET_SET_PASSWORD, t, arg(a1)); return 0;
    case INET_MSG_PASSWORD: return word(reinterpret_cast<void*>(call(INET_GET_PASSWORD, t)));
    case INET_MSG_SERVER: return int32_t(call(INET_GET_SERVER, t));
    case INET_MSG_SERVER_SET: call(INET_SET_SERVER, t, arg(a1)); return 0;
    case INET_MSG_AGENT: return int32_t(call(INET_GET_AGENT, t));
    case INET_MSG_AGENT_SET: call(INET_SET_AGENT, t, arg(a1)); return 0;
    case INET_MSG_PROXY: return int32_t(call(INET_GET_PROXY, t));
    case INET_MSG_PROXY_SET: call(INET_SET_PROXY, t, arg(a1)); return 0;
    case INET_MSG_PORT: return int32_t(call(INET_GET_PORT, t));
    case INET_MSG_PORT_SET: call(INET_SET_PORT, t, arg(a1)); return 0;
    case INET_MSG_FLAGS: return int32_t(call(INET_GET_FLAGS, t));
    case INET_MSG_FLAGS_SET: call(INET_SET_FLAGS, t, arg(a1)); return 0;
    case INET_MSG_BUFFER: return int32_t(call(INET_GET_BUFFER_SIZE, t));
    case INET_MSG_BUFFER_SET: call(INET_SET_BUFFER_SIZE, t, arg(a1)); return 0;
    case INET_MSG_SESSION: return int32_t(call(INET_GET_SESSION, t));
    case INET_MSG_LAST_ERROR: return r->lastError;
  }
  return COBJECT_HANDLER(o, m, a1, a2);
}

int32_t FTPTRANSFER_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(INET_RECORD_T));
  if (!o) return INETTRANSFER_HANDLER(o, m, a1, a2);
  INET_RECORD_T* r = rec(o);
  void* t = r->transfer;
  int32_t length = 0;
  switch (m) {
    case MSG_CREATE:
      INETTRANSFER_HANDLER(o, m, a1, a2);
      // The object's id goes in place of a transfer object; callbacks bring it back as their
      // handle, and liveObject() finds the object by it.
      r->transfer = keep(call(INET_FTP_CREATE, reinterpret_cast<void*>(intptr_t(o->id))));
      return 0;
    case MSG_DESTROY:
      // Must precede the base handler, which may unload the library that the destroy call needs.
      dropTransfer(r);
      return INETTRANSFER_HANDLER(o, m, a1, a2);
    case FTP_MSG_FILE_SIZE: return int32_t(call(INET_FTP_FILE_SIZE, t, arg(a1)));
    case FTP_MSG_FILE_ATTRIBUTES: return int32_t(call(INET_FTP_FILE_ATTRIBUTES, t, arg(a1)));
    case FTP_MSG_TYPE: return int32_t(call(INET_FTP_GET_TYPE, t));
    case FTP_MSG_TYPE_SET: call(INET_FTP_SET_TYPE, t, arg(a1)); return 0;
    case FTP_MSG_PASSIVE: return int32_t(call(INET_FTP_GET_PASSIVE, t));
    case FTP_MSG_PASSIVE_SET: call(INET_FTP_SET_PASSIVE, t, arg(a1)); return 0;
    case FTP_MSG_CONNECTION: return int32_t(call(INET_FTP_GET_CONNECTION, t));
    case FTP_MSG_CONNECT: return ok(o, call(INET_FTP_CONNECT, t));
    case FTP_MSG_DISCONNECT:
      call(INET_FTP_DISCONNECT, t);
      // Disconnecting reports no error number: the last error is cleared and the answer is 1 in
      // each case.
      r->lastError = 0;
      return 1;
    case FTP_MSG_DIR: {
      char* b = answerBuffer(&length);
      rec(o)->lastError = int32_t(call(INET_FTP_GET_DIR, t, intptr_t(b), length));
      // A failure answers an empty text here, whereas the find messages below answer 0.
      if (rec(o)->lastError) b[0] = 0;
      return word(b);
    }
    case FTP_MSG_DIR_SET: return ok(o, call(INET_FTP_SET_DIR, t, arg(a1)));
    case FTP_MSG_PUT: return ok(o, call(INET_FTP_PUT, t, arg(a1), arg(a2)));
    case FTP_MSG_GET: return ok(o, call(INET_FTP_GET, t, arg(a1), arg(a2)));
    case FTP_MSG_MKDIR: return ok(o, call(INET_FTP_MKDIR, t, arg(a1)));
    case FTP_MSG_RMDIR: return ok(o, call(INET_FTP_RMDIR, t, arg(a1)));
    case FTP_MSG_RENAME: return ok(o, call(INET_FTP_RENAME, t, arg(a1), arg(a2)));
    case FTP_MSG_DELETE: return ok(o, call(INET_FTP_DELETE, t, arg(a1)));
    case FTP_MSG_FIND_FIRST: {
      char* b = answerBuffer(&length);
      rec(o)->lastError = int32_t(call(INET_FTP_FIND_FIRST, t, intptr_t(b), length, arg(a1)));
      return rec(o)->lastError ? 0 : word(b);
    }
    case FTP_MSG_FIND_NEXT: {
      char* b = answerBuffer(&length);
      rec(o)->lastError = int32_t(call(INET_FTP_FIND_NEXT, t, intptr_t(b), length));
      return rec(o)->lastError ? 0 : word(b);
    }
    case FTP_MSG_FIND_CLOSE: call(INET_FTP_FIND_CLOSE, t); return 0;
    // Any non-zero result becomes 1, and the last error is left as it was.
    case FTP_MSG_EXISTS: return call(INET_FTP_EXISTS, t, arg(a1)) ? 1 : 0;
    case FTP_MSG_LIST: call(INET_FTP_LIST, t, arg(a1)); return 0;
    case FTP_MSG_CANCEL: call(INET_FTP_CANCEL, t); return 0;
    // The callbacks send these to the object; 0 is the answer when they get as far as this
    // handler.
    case FTP_MSG_PROGRESS: case FTP_MSG_ENTRY: return 0;
  }
  return INETTRANSFER_HANDLER(o, m, a1, a2);
}

int32_t HTTPTRANSFER_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(INET_RECORD_T));
  if (!o) return INETTRANSFER_HANDLER(o, m, a1, a2);
  INET_RECORD_T* r = rec(o);
  void* t = r->transfer;
  int32_t length = 0;
  switch (m) {
    case MSG_CREATE:
      INETTRANSFER_HANDLER(o, m, a1, a2);
      // The base handler has run first, so the slot table is filled by now.
      r->transfer = keep(call(INET_HTTP_CREATE, reinterpret_cast<void*>(intptr_t(o->id))));
      return 0;
    case MSG_DESTROY:
      dropTransfer(r);
      return INETTRANSFER_HANDLER(o, m, a1, a2);
    case INET_MSG_ACCEPT_SET: call(INET_HTTP_SET_ACCEPT, t, arg(a1)); return 0;
    case INET_MSG_ACCEPT: return int32_t(call(INET_HTTP_GET_ACCEPT, t));
    case HTTP_MSG_VERSION: return int32_t(call(INET_HTTP_GET_VERSION, t));
    case HTTP_MSG_VERSION_SET: call(INET_HTTP_SET_VERSION, t, arg(a1)); return 0;
    case HTTP_MSG_RESPONSE_FILE: return int32_t(call(INET_HTTP_GET_RESPONSE_FILE, t));
    case HTTP_MSG_RESPONSE_FILE_SET: call(INET_HTTP_SET_RESPONSE_FILE, t, arg(a1)); return 0;
    case HTTP_MSG_ADD_HEADER: return ok(o, call(INET_HTTP_ADD_HEADER, t, arg(a1), arg(a2)));
    case HTTP_MSG_CLEAR_HEADERS: call(INET_HTTP_CLEAR_HEADERS, t); return 0;
    case HTTP_MSG_GET: return ok(o, call(INET_HTTP_GET, t, arg(a1)));
    case HTTP_MSG_POST: return sendBody(o, INET_HTTP_POST);
    case HTTP_MSG_PUT: return sendBody(o, INET_HTTP_PUT);
    case HTTP_MSG_DATA: return 0;
    case HTTP_MSG_HEADER: {
      char* b = answerBuffer(&length);
      r->lastError = int32_t(call(INET_HTTP_QUERY_HEADER, t, arg(a1), arg(a2), intptr_t(b), length));
      // A header that cannot be read answers an empty text; the reason stays in the last error.
      if (r->lastError) b[0] = 0;
      return word(b);
    }
    case HTTP_MSG_STATUS: return int32_t(call(INET_HTTP_STATUS, t));
    case HTTP_MSG_CLIENT_CERT: return ok(o, call(INET_HTTP_CLIENT_CERT, t, arg(a1), arg(a2)));
    case HTTP_MSG_DIALOGS: return int32_t(call(INET_HTTP_GET_DIALOGS, t));
    case HTTP_MSG_DIALOGS_SET: call(INET_HTTP_SET_DIALOGS, t, arg(a1)); return 0;
  }
  return INETTRANSFER_HANDLER(o, m, a1, a2);
}

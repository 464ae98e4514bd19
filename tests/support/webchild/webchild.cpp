// webchild: a web application's program in miniature (see README.md).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HalyardServer/wire/CallTree.h"
#include "platform/codepage/codepage.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/user/winuser.h"

namespace {

constexpr IID DIID_EVENTS = {0x5F1E4B2B, 0xC3ED, 0x480F, {0x81, 0xAE, 0xBC, 0x3B, 0x29, 0x09, 0x20, 0xEF}};
// Indexed by the event's DISPID, from 1 to 16; the empty entry fills the unused index 0, so the
// order must not change.
const char* const EVENT_NAMES[] = {"",          "KillSession",  "SetFileRecordID",  "SetFileFieldValue",
                                   "DDValue",   "RequestDelete", "RequestFind",     "RequestSave",
                                   "DoProcess", "RequestClear", "MXFunc",           "RequestFindByRecId",
                                   "RequestDDUpdate", "AttachSession", "DetachSession", "RequestFindByRowId",
                                   "SetFileRowID"};

// The value an event passes in and out by address. The length is in bytes and text need not end in
// a zero. While notOwned is nonzero the text belongs to someone else and must not be freed here;
// otherwise it is a malloc block that goes with the record.
struct ValueRecord {
  uint32_t notOwned, reserved;
  int32_t number;
  uint32_t length;
  char* text;
};

struct Action {
  std::string verb, argument;
};
// Actions by event name, or by "*" for every event. Entries with an equal key keep the order in
// which the script lists them.
std::multimap<std::string, Action> script;
FILE* logFile = stdout;
IDispatch* session = nullptr;

std::string narrow(const std::u16string& t) {
  std::string out;
  for (char16_t c : t) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}
// Widens byte by byte without decoding, so only ASCII text comes back unchanged through narrow().
std::u16string wide(const std::string& t) { return std::u16string(t.begin(), t.end()); }

// Flushes after each line, so the lines so far are in the log even if a later action brings the
// program down.
void logLine(const std::string& line) {
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

// Calls a member of the session by name; false (and a logged error) when it fails.
bool call(const char* name, std::vector<VARIANT> args, VARIANT* result = nullptr) {
  std::u16string n = wide(name);
  LPOLESTR names[1] = {n.data()};
  DISPID id = 0;
  if (FAILED(session->GetIDsOfNames(IID{}, names, 1, 0, &id))) {
    logLine(std::string("ERROR no member ") + name);
    return false;
  }
  EXCEPINFO excep{};
  HRESULT hr = platDispCall(session, id, DISPATCH_METHOD, args.data(), uint32_t(args.size()), result, &excep, nullptr);
  // The arguments are used up by the call: BSTRs made by text() are freed here whether or not the
  // member succeeded.
  for (VARIANT& v : args) VariantClear(&v);
  if (SUCCEEDED(hr)) return true;
  logLine("ERROR " + narrow(excep.bstrDescription ? excep.bstrDescription : u""));
  platExcepInfoClear(&excep);
  return false;
}
// The returned VARIANT owns its BSTR; call() clears it after invoking the member.
VARIANT text(const std::string& t) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(wide(t).c_str());
  return v;
}
VARIANT number(int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// Takes over a record returned as a 32-bit number that is really its address: copies the text,
// then frees the record, and the text too if the record owns it. The handle must not be used again
// afterwards. Zero gives an empty string.
std::string recordText(int32_t handle) {
  auto* r = reinterpret_cast<ValueRecord*>(uintptr_t(uint32_t(handle)));
  std::string t = r && r->text ? std::string(r->text, r->length) : std::string();
  if (r) {
    if (!r->notOwned) std::free(r->text);
    std::free(r);
  }
  return t;
}

// Carries out one script action. Verbs that fill in the record do nothing when the event has none,
// and an unknown verb is ignored; both answer S_OK. A session call that fails is only logged by
// call() and does not fail the event; just "fail" and "serverfault" return an error.
HRESULT runAction(const Action& a, ValueRecord* record) {
  if (a.verb == "number" && record) record->number = std::atoi(a.argument.c_str());
  else if (a.verb == "pid" && record) record->number = int32_t(getpid());
  else if (a.verb == "text" && record) {
    if (!record->notOwned) std::free(record->text);
    std::u16string w = wide(a.argument);
    bool tree = record->notOwned != 0;  // MXFunc hands its call tree, owned elsewhere
    if (tree) {
      // The tree's replacement text is UTF-16, two bytes a character, so "abc" gives a length of
      // 6; the plain branch below would give 3. calloc leaves room for a terminating zero that the
      // length does not count.
      record->text = static_cast<char*>(std::calloc(w.size() + 1, 2));
      std::memcpy(record->text, w.data(), w.size() * 2);
      record->length = uint32_t(w.size() * 2);
    } else {
      record->text = static_cast<char*>(std::calloc(a.argument.size() + 1, 1));
      std::memcpy(record->text, a.argument.data(), a.argument.size());
      record->length = uint32_t(a.argument.size());
    }
    // The new buffer was allocated here, so whoever takes the record must now free it.
    record->notOwned = 0;
  } else if (a.verb == "reply" && record) {
    // The reply is a call tree whose unnamed root has one item, the argument. The encoded bytes
    // are copied into a malloc block because the record's text is released with free, which the
    // vector's own storage could not be.
    std::vector<BYTE> blob = EncodeCallTree(u"", {CallTreeNode{wide(a.argument), {}}});
    if (!record->notOwned) std::free(record->text);
    record->text = static_cast<char*>(std::malloc(blob.size()));
    std::memcpy(record->text, blob.data(), blob.size());
    record->length = uint32_t(blob.size());
    record->notOwned = 0;
  } else if (a.verb == "output") call("OutputString", {text(a.argument)});
  else if (a.verb == "plain") call("OutputPlainText", {text(a.argument)});
  else if (a.verb == "form" || a.verb == "query") {
    VARIANT r;
    VariantInit(&r);
    if (call(a.verb == "form" ? "HtmlFormValue" : "HtmlQueryString", {text(a.argument)}, &r)) {
      // HtmlFormValue answers a record handle, which recordText() frees, while HtmlQueryString
      // answers a BSTR, which VariantClear frees.
      std::string value = a.verb == "form" ? recordText(r.lVal) : narrow(r.bstrVal ? r.bstrVal : u"");
      VariantClear(&r);
      call("OutputString", {text(value)});
    }
  } else if (a.verb == "getcookie" || a.verb == "variable") {
    // "getcookie NAME" or "getcookie NAME:KEY"; "variable NAME".
    VARIANT r;
    VariantInit(&r);
    // Without a colon the find gives npos, so substr(0, npos) is the whole name and the key is
    // empty. "user:lang" asks for key "lang" of cookie "user".
    size_t colon = a.verb == "getcookie" ? a.argument.find(':') : std::string::npos;
    bool asked = a.verb == "getcookie"
                     ? call("GetCookie", {text(a.argument.substr(0, colon)),
                                          text(colon == std::string::npos ? "" : a.argument.substr(colon + 1))},
                            &r)
                     : call("HttpServerVariable", {text(a.argument)}, &r);
    if (asked) {
      std::string value = recordText(r.lVal);
      VariantClear(&r);
      call("OutputString", {text(value)});
    }
  } else if (a.verb == "cookieattr") {
    // "cookieattr NAME|EXPIRES|DOMAIN|PATH|SECURE", EXPIRES an OLE date.
    std::vector<std::string> parts;
    std::stringstream in(a.argument);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    // Pads missing trailing parts with empty strings, so the indexes below exist; a missing
    // EXPIRES becomes 0 and a missing SECURE becomes false.
    parts.resize(5);
    VARIANT expires, secure;
    VariantInit(&expires);
    expires.vt = VT_DATE;
    expires.date = std::atof(parts[1].c_str());
    VariantInit(&secure);
    secure.vt = VT_BOOL;
    secure.boolVal = std::atoi(parts[4].c_str()) ? VARIANT_TRUE : VARIANT_FALSE;
    call("SetCookieAttrib", {text(parts[0]), expires, text(parts[2]), text(parts[3]), secure});
  } else if (a.verb == "log") call("LogEvent", {number(1), text(a.argument)});
  else if (a.verb == "cookie") {
    // Splits at the first "=" only: "a=b=c" sets cookie "a" to "b=c". Without "=" the whole
    // argument is the name and the value is empty.
    size_t eq = a.argument.find('=');
    call("SetCookie", {text(a.argument.substr(0, eq)), text(""), text(eq == std::string::npos ? "" : a.argument.substr(eq + 1))});
  } else if (a.verb == "header") call("AddWebServiceResponseHeader", {number(int32_t(uintptr_t(a.argument.c_str())))});
  else if (a.verb == "records") call("RequestFileRecords", {number(std::atoi(a.argument.c_str()))});
  else if (a.verb == "fields") call("RequestFileFieldValues", {number(std::atoi(a.argument.c_str()))});
  else if (a.verb == "fail") return E_FAIL;
  else if (a.verb == "serverfault") return RPC_E_SERVERFAULT;
  else if (a.verb == "fault") throw std::runtime_error("unhandled fault in the program");
  return S_OK;
}

// Receives the session's events. It lives on main's stack, so Release only counts and never
// deletes.
struct Sink final : IDispatch {
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IUnknown::IID_) && !(iid == IDispatch::IID_) && !(iid == DIID_EVENTS)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(uint32_t* c) override { return *c = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Logs the event as one line, its name and arguments separated by "|", then runs the script's
  // actions for it and returns their result to the session.
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    // Keeps the index into EVENT_NAMES in range.
    if (id < 1 || id > 16) return DISP_E_MEMBERNOTFOUND;
    const std::string name = EVENT_NAMES[id];
    std::string line = name;
    ValueRecord* record = nullptr;
    // These five events have no value record; in the others the last declared argument is the
    // address of one.
    const bool hasRecord = id != 1 && id != 2 && id != 13 && id != 14 && id != 16;
    // IDispatch passes arguments in reverse, so counting down logs them in declared order and
    // index 0 is the last one. SetFileFieldValue with 5, 7 and a record holding "Bob" logs
    // "SetFileFieldValue|5|7|Bob".
    for (uint32_t i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      line += "|";
      if (hasRecord && i == 0) {
        record = reinterpret_cast<ValueRecord*>(uintptr_t(uint32_t(v.lVal)));
        // MXFunc's record holds an encoded call tree, logged as its text followed by its items,
        // each after a comma.
        if (id == 10 && record) {
          CallTreeNode call;
          DecodeCallTree(reinterpret_cast<BYTE*>(record->text), record->length, call);
          line += narrow(call.text);
          for (const CallTreeNode& c : call.items) line += "," + narrow(c.text);
        } else if (id == 3 && record) {
          line += std::string(record->text ? record->text : "", record->length);
        } else {
          // Other records are logged as a bare "#", without their content.
          line += "#";
        }
      } else if (v.vt == VT_BSTR) line += narrow(v.bstrVal ? v.bstrVal : u"");
      else if (v.vt == VT_BOOL) line += std::to_string(v.boolVal);
      else line += std::to_string(v.lVal);
    }
    logLine(line);
    HRESULT hr = S_OK;
    // The event's own actions run before the "*" ones. The first failing result stops both loops
    // and becomes the event's answer.
    for (const std::string& key : {name, std::string("*")}) {
      auto range = script.equal_range(key);
      for (auto it = range.first; it != range.second && SUCCEEDED(hr); ++it) hr = runAction(it->second, record);
    }
    // Makes GetMessageA in main return 0, which ends the message loop; this happens even when an
    // action failed.
    if (id == 1) PostQuitMessage(0);
    return hr;
  }
};

// Reads lines of the form "EVENT VERB ARGUMENT". Empty lines and lines starting with "#" are
// skipped, and a trailing carriage return is dropped.
bool readScript(const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string event, verb;
    words >> event >> verb;
    std::string rest;
    std::getline(words, rest);
    // Removes only the one separating space, so further leading spaces belong to the argument.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    script.insert({event, Action{verb, rest}});
  }
  return true;
}

}  // namespace

// Loads the script, creates the session, subscribes the sink and then pumps messages until
// KillSession arrives; the rest happens inside Sink::Invoke. Exit code 2 means bad arguments or an
// unopenable log, 3 that the session could not be created or advised.
int main(int argc, char** argv) {
  if (argc < 2 || !readScript(argv[1])) {
    std::fprintf(stderr, "usage: webchild SCRIPT [LOG]\n");
    return 2;
  }
  if (argc > 2 && !(logFile = std::fopen(argv[2], "a"))) return 2;
  CoInitialize(nullptr);
  CLSID clsid;
  void* object = nullptr;
  if (FAILED(CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, &object))) {
    std::fprintf(stderr, "webchild: HalyardServer.ClientSession cannot be created\n");
    return 3;
  }
  session = static_cast<IDispatch*>(object);
  Sink sink;
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  uint32_t cookie = 0;
  if (FAILED(session->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&container))) ||
      FAILED(container->FindConnectionPoint(DIID_EVENTS, &point)) || FAILED(point->Advise(&sink, &cookie))) {
    std::fprintf(stderr, "webchild: the session's events cannot be advised\n");
    return 3;
  }
  MSG m;
  while (GetMessageA(&m, 0, 0, 0) > 0) DispatchMessageA(&m);
  // The sink is unsubscribed before the interfaces are released, since the session must not call
  // it once main's stack is gone.
  point->Unadvise(cookie);
  point->Release();
  container->Release();
  session->Release();
  CoFreeUnusedLibraries();
  CoUninitialize();
  return 0;
}

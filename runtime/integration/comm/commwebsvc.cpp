// The web-service object class (see commwebsvc.h): the method table, the
// description grammar, the query messages and the XML Schema types text.
#include "runtime/integration/comm/commwebsvc.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mxerror.h"
#include "mxheap.h"
#include "mxstr.h"
#include "runtime/integration/comm/wsprivate.h"
#include "structarr.h"
#include "uistubs.h"
#include "value.h"
#include "vmstate.h"

namespace {
const char EMPTY[] = "";
const char XML_TYPE_NAME[] = "xmlhandle";

WS_OBJECT_T* rec(OBJECT_T* o) { return reinterpret_cast<WS_OBJECT_T*>(o); }
// Pointers are answered as 32-bit words, so whatever is answered through here must lie at an
// address that fits in 32 bits.
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t w) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(w))); }

bool equalNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The entries argument must include the result entry, which is why callers pass the parameter
// count plus one. A null table is accepted.
void freeParams(WS_PARAM_T* params, int32_t entries) {
  for (int32_t i = 0; params && i < entries; ++i) mx_free(&params[i].name);
  mx_free(&params);
}

// The typed flag decides whether a parameter table is walked: an untyped method has a count of
// tokens but no table behind it.
void freeMethod(WS_METHOD_T* m) {
  if (!m) return;
  mx_free(&m->name);
  mx_free(&m->upperName);
  mx_free(&m->description);
  mx_free(&m->note);
  if (m->typed) freeParams(m->params, m->paramCount + 1);
  mx_free(&m);
}

void freeAll(WS_OBJECT_T* ws) {
  for (WS_METHOD_T* m = ws->first; m;) {
    // The link is read before its record is freed.
    WS_METHOD_T* next = m->next;
    freeMethod(m);
    m = next;
  }
  ws->first = ws->last = nullptr;
  ws->count = 0;
}

// The objects of this class alive in the run: the end of a run frees object
// records without a destroy message, so their methods are freed here.
std::vector<std::pair<int32_t, WS_OBJECT_T*>> liveObjects;

void releaseRunObjects() {
  for (const auto& [id, ws] : liveObjects) {
    // The noted pointer is compared, not read, until the id still leads to the same address, since
    // the record may be gone or its id reused by then.
    if (objFromId(id) != &ws->object) continue;   // not the record noted: left alone
    freeAll(ws);
    mx_free(&ws->pendingError);
  }
  liveObjects.clear();
}

// A record is noted once per id. The end handler is registered with each new entry, because the
// methods of a noted object are released from there.
void noteLive(WS_OBJECT_T* ws) {
  for (const auto& [id, have] : liveObjects)
    if (have == ws && id == ws->object.id) return;
  liveObjects.push_back({ws->object.id, ws});
  objAddEndHandler(releaseRunObjects);
}

void forgetLive(WS_OBJECT_T* ws) {
  for (size_t i = 0; i < liveObjects.size(); ++i)
    if (liveObjects[i].second == ws) {
      liveObjects.erase(liveObjects.begin() + long(i));
      return;
    }
}

// Drops the methods and a stored error, and makes the object its own target again, as after
// creation.
void initialise(WS_OBJECT_T* ws) {
  freeAll(ws);
  mx_free(&ws->pendingError);
  ws->target = ws->object.id;
}

// Positions count from 0 in order of registration, so removing a method moves the later ones down
// by one. A negative position or one past the end gives null.
WS_METHOD_T* methodAt(WS_OBJECT_T* ws, int32_t n) {
  if (n < 0) return nullptr;
  WS_METHOD_T* m = ws->first;
  for (int32_t i = 0; m && i < n; ++i) m = m->next;
  return m;
}

// Entry k of method n's table (k may be the result entry), or null.
const WS_PARAM_T* entryAt(WS_OBJECT_T* ws, int32_t n, int32_t k, bool resultToo) {
  WS_METHOD_T* m = methodAt(ws, n);
  if (!m || !m->typed || !m->params || k < 0) return nullptr;
  // The result sits right behind the parameters. With two parameters, entries 0 and 1 are theirs,
  // 2 is the result and passes only with resultToo, and 3 is refused.
  if (k > m->paramCount || (!resultToo && k == m->paramCount)) return nullptr;
  return &m->params[k];
}

// ---- Description grammar ----------------------------------------------------

struct WS_TOKEN_T {
  std::string text;
  bool bracket;
};

// The comparison is signed: bytes from 128 up turn negative and separate tokens just as blanks and
// control characters do.
bool separator(char c) { return int8_t(c) < 33; }

// Splits a description into words and bracket groups; a group keeps the text between its brackets.
// "T[,] a" gives the word "T", the bracket token "," and the word "a".
std::vector<WS_TOKEN_T> tokens(const char* text) {
  std::vector<WS_TOKEN_T> out;
  const char* p = text ? text : "";
  while (*p) {
    if (separator(*p)) {
      ++p;
      continue;
    }
    if (*p == '[') {
      const char* end = std::strchr(p + 1, ']');
      if (!end) end = p + std::strlen(p);   // unbalanced: the rest of the text
      out.push_back({std::string(p + 1, end), true});
      // After an unbalanced bracket p stays on the terminator, so the loop ends instead of reading
      // past the text.
      p = *end ? end + 1 : end;
      continue;
    }
    const char* start = p;
    while (*p && !separator(*p) && *p != '[') ++p;
    out.push_back({std::string(start, p), false});
  }
  return out;
}

// Type token: a data type's name, a struct type of the program, or the XML
// handle word. "struct" and "array" name no value a parameter can take.
bool resolveType(const std::string& token, WS_PARAM_T* entry) {
  // The order sets precedence: a data type's name hides a struct of the same name, and a struct of
  // the program hides the XML handle word.
  for (const VALTYPE_NAME_T* t = valTypeNames; t->name; ++t) {
    if (t->id == TYPE_STRUCT || t->id == TYPE_ARRAY) continue;
    if (equalNoCase(token, t->name)) {
      entry->type = t->id;
      return true;
    }
  }
  if (!token.empty()) {
    if (uint32_t id = sdtFindByName(token.c_str())) {
      entry->type = TYPE_STRUCT;
      entry->structId = id;
      return true;
    }
  }
  if (equalNoCase(token, XML_TYPE_NAME)) {
    entry->type = WS_TYPE_XML;
    return true;
  }
  return false;
}

// Answers false so that the parser can raise the error and give up in one statement.
bool badDescription(const std::string& what) {
  errorWithText(WS_ERR_BAD_DESCRIPTION, what.c_str());
  return false;
}

// Reads parameters as type, bracket groups, optional "byref" and optional name, until "returns" or
// the end. With T and U as type names, "T[] byref a U b returns T" gives a by reference with one
// dimension, then b, then the result T. On failure the entries already in params still own their
// names, and the caller must free them.
bool parseTyped(const std::vector<WS_TOKEN_T>& t, std::vector<WS_PARAM_T>* params, WS_PARAM_T* result) {
  size_t i = 0;
  auto brackets = [&](WS_PARAM_T* e) {
    while (i < t.size() && t[i].bracket) {
      // Each bracket group adds one dimension whatever it contains: "[][]" makes 2, "[,]" makes 1.
      ++e->dims;
      ++i;
    }
  };
  bool returns = false;
  while (i < t.size()) {
    if (!t[i].bracket && equalNoCase(t[i].text, "returns")) {
      ++i;
      returns = true;
      break;
    }
    // The extra one keeps room for the result entry, so parameters and result together stay within
    // WS_MAX_ENTRIES.
    if (params->size() + 1 >= size_t(WS_MAX_ENTRIES)) return badDescription("too many parameters");
    WS_PARAM_T e{};
    if (t[i].bracket || !resolveType(t[i].text, &e)) return badDescription("unknown type " + t[i].text);
    ++i;
    brackets(&e);
    if (i < t.size() && !t[i].bracket && equalNoCase(t[i].text, "byref")) {
      e.byRef = 1;
      ++i;
    }
    std::string name;
    // Whatever follows is taken as the name, even a word that is also a type: "T U" is one
    // parameter of type T called U. An unnamed parameter can therefore stand only last or right
    // before "returns".
    if (i < t.size() && !(!t[i].bracket && equalNoCase(t[i].text, "returns"))) name = t[i++].text;
    if (!mx_stralloc(&e.name, name.c_str())) return false;
    params->push_back(e);
  }
  *result = WS_PARAM_T{WS_TYPE_NONE, 0, 0, 0, nullptr};
  // A "returns" with nothing behind it leaves the result at WS_TYPE_NONE, and tokens after the
  // result type are ignored.
  if (returns && i < t.size()) {
    if (t[i].bracket || !resolveType(t[i].text, result)) return badDescription("unknown type " + t[i].text);
    ++i;
    brackets(result);
  }
  return true;
}

// ---- Types text -------------------------------------------------------------

struct WS_TYPES_T {
  std::vector<uint32_t> list;
};

// Adds a struct after the structs its members use, looking through arrays to their elements: if A
// holds B, the list becomes B, A. The depth limit ends cycles that run through several structs.
void collect(WS_TYPES_T* types, uint32_t id, int depth) {
  if (depth > int(DESC_MAX_DEPTH) || types->list.size() >= size_t(WS_MAX_TYPES)) return;
  for (uint32_t have : types->list)
    if (have == id) return;
  const uint8_t* desc = sdtDescAt(id);
  if (!desc) return;
  for (uint32_t m = 0; m < sdtMemberCount(desc); ++m) {
    int32_t type = sdtMemberType(desc, m);
    uint32_t ref = sdtMemberRef(desc, m);
    if (type == TYPE_ARRAY) {
      const uint8_t* a = arrDescAt(ref);
      uint32_t dims = 0;
      if (a) wsArrayShape(a, &type, &ref, &dims);
    }
    // A struct that refers directly to itself needs no descent.
    if (type == TYPE_STRUCT && ref != id) collect(types, ref, depth + 1);
  }
  // Checked again because the recursion may have added this id meanwhile: with A holding B and B
  // holding A, a deeper call lists A before the outer one gets here. The size limit is tested
  // again for the same reason.
  for (uint32_t have : types->list)
    if (have == id) return;
  if (types->list.size() < size_t(WS_MAX_TYPES)) types->list.push_back(id);
}

std::string lower(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// Follows nested array descriptors to the innermost element type and adds up their dimensions: a
// two-dimensional array of one-dimensional arrays gives 3. With a null descriptor type and ref
// keep the caller's values and dims is 0.
void wsArrayShape(const void* desc, int32_t* type, uint32_t* ref, uint32_t* dims) {
  *dims = 0;
  for (uint32_t guard = 0; desc && guard < ARR_MAX_DIMS; ++guard) {
    *dims += arrDimCount(desc);
    *type = arrElemType(desc);
    *ref = arrElemRef(desc);
    if (*type != TYPE_ARRAY) return;
    desc = arrNextDesc(desc);
  }
}

const char* wsMemberName(const void* desc, uint32_t m) {
  // The compiler writes the name of member m into the word in front of its
  // record: the fourth word of the header for the first member, the fourth
  // word of the record before it for the others (the debugger reads it there
  // as the first word of a member entry).
  uint32_t at = descWord(desc, SDT_HEADER_SIZE - 4 + m * SDT_MEMBER_SIZE);
  const uint8_t* p = at ? valDescAt(at) : nullptr;
  if (!p) return "";
  // The name counts only if its terminator lies within the program's data; otherwise the answer is
  // empty rather than a text that runs past the end.
  return std::memchr(p, 0, size_t(prog.data + prog.dataSize - p)) ? reinterpret_cast<const char*>(p) : "";
}

// Expects a name already in upper case, since the hash itself does not fold case. "AB" gives 65,
// then 65 * 16 + 66 = 1106, before the modulus.
int32_t wsHashName(const char* upperName) {
  uint32_t h = 0;
  for (const char* p = upperName ? upperName : ""; *p; ++p) {
    h = (h << 4) + uint32_t(int32_t(int8_t(*p)));
    uint32_t g = h & 0xF0000000u;
    // Folds the top four bits back in and clears them, so the next shift by four pushes nothing
    // out of the word.
    if (g) h = h ^ (g >> 24) ^ g;
  }
  return int32_t(h % uint32_t(WS_HASH_MODULUS));
}

// Fills the method's count and table. Untyped descriptions are not checked; their count is the
// number of tokens, brackets included, so "T[] a" counts 3.
bool wsParseDescription(WS_METHOD_T* method, const char* description, bool typed) {
  std::vector<WS_TOKEN_T> t = tokens(description);
  if (!typed) {
    method->paramCount = int32_t(t.size());
    method->params = nullptr;
    return true;
  }
  std::vector<WS_PARAM_T> params;
  WS_PARAM_T result{};
  bool ok = parseTyped(t, &params, &result);
  WS_PARAM_T* table = nullptr;
  if (ok && mx_newzero(&table, sizeof(WS_PARAM_T) * (params.size() + 1))) {
    // The plain copies hand the name pointers over to the table, which owns them from here on; the
    // vector must not free them on this path.
    for (size_t i = 0; i < params.size(); ++i) table[i] = params[i];
    table[params.size()] = result;
    method->paramCount = int32_t(params.size());
    method->params = table;
    return true;
  }
  // Reached when parsing or the table's allocation failed: no table took the names over, so they
  // are freed here.
  for (WS_PARAM_T& p : params) mx_free(&p.name);
  return false;
}

// Case does not matter, because the name is raised to upper case and compared with the stored
// upper-case form. The hash just spares most text comparisons; equal hashes still need equal
// texts. Position may be null, and receives -1 when nothing matches.
WS_METHOD_T* wsFindMethod(WS_OBJECT_T* ws, const char* name, int32_t* position) {
  std::string upper(name ? name : "");
  strUpper(upper.data());
  int32_t hash = wsHashName(upper.c_str()), i = 0;
  for (WS_METHOD_T* m = ws->first; m; m = m->next, ++i) {
    if (m->hash == hash && std::strcmp(m->upperName, upper.c_str()) == 0) {
      if (position) *position = i;
      return m;
    }
  }
  if (position) *position = -1;
  return nullptr;
}

// Leaves the text in valReg, from where the handler answers it. Untyped methods contribute
// nothing, as they have no table.
void wsWriteTypes(WS_OBJECT_T* ws, const char* prefixText, const char* uri) {
  WS_TYPES_T types;
  for (WS_METHOD_T* m = ws->first; m; m = m->next) {
    if (!m->typed || !m->params) continue;
    // Runs up to and including paramCount so that a struct used only as a result is listed too.
    for (int32_t k = 0; k <= m->paramCount; ++k)
      if (m->params[k].type == TYPE_STRUCT) collect(&types, m->params[k].structId, 0);
  }
  std::string p(prefixText ? prefixText : "");
  // The prefix may come with or without its colon: "w:" and "w" both give "<w:types xmlns:w=".
  if (!p.empty() && p.back() == ':') p.pop_back();
  std::string s = "<" + p + ":types xmlns:" + p + "=\"" + (uri ? uri : "") + "\">";
  for (uint32_t id : types.list) {
    const uint8_t* desc = sdtDescAt(id);
    if (!desc) continue;
    s += "<" + p + ":struct name=\"" + sdtName(desc) + "\">";
    for (uint32_t m = 0; m < sdtMemberCount(desc); ++m) {
      int32_t type = sdtMemberType(desc, m);
      uint32_t ref = sdtMemberRef(desc, m), dims = 0;
      if (type == TYPE_ARRAY) {
        const uint8_t* a = arrDescAt(ref);
        if (a) wsArrayShape(a, &type, &ref, &dims);
      }
      s += "<" + p + ":member name=\"" + wsMemberName(desc, m) + "\"";
      if (type == TYPE_STRUCT) {
        const uint8_t* inner = sdtDescAt(ref);
        s += std::string(" typeRef=\"") + (inner ? sdtName(inner) : "") + "\"";
      } else {
        s += " type=\"" + lower(valTypeName(type)) + "\"";
      }
      if (dims) s += " arrayDimCount=\"" + std::to_string(dims) + "\"";
      s += "/>";
    }
    s += "</" + p + ":struct>";
  }
  s += "</" + p + ":types>";
  valSetText(s.data(), uint32_t(s.size()));
  valReg.type = TYPE_STRING;
}

namespace {
// Registration (1291, 1296): message, name, description and note from the
// send command. The position of a method of that name already there, else 1
// for a new method, 0 when it could not be built.
int32_t registerMethod(WS_OBJECT_T* ws, bool typed) {
  int32_t list = objArgValue();
  // Evaluating the arguments can raise an error, so nothing is built while one is pending.
  if (errState.pending) return 0;
  int32_t count = objArgCount(list);
  int32_t message = count > 1 ? objArgFetch(list, 1) : 0;
  std::string texts[3];
  for (int k = 0; k < 3; ++k) {
    // Item 1 of the list is the message; name, description and note are items 2, 3 and 4. For the
    // note k is 2, so it is fetched only when the count exceeds 4.
    if (count <= k + 2) continue;
    objArgStore(list, k + 2, TYPE_STRING);
    if (errState.pending) return 0;
    // Copied at once, because the next argument is stored through the same value register.
    texts[k].assign(valReg.text ? valReg.text : "", size_t(valReg.textLength));
  }
  int32_t position = -1;
  // An existing method keeps its message, description and note; the new values are dropped.
  if (wsFindMethod(ws, texts[0].c_str(), &position)) return position;
  WS_METHOD_T* m = nullptr;
  if (!mx_newzero(&m, sizeof *m)) return 0;
  m->message = message;
  m->typed = typed ? 1 : 0;
  // The description stays null when the argument was left out, and the query for it then answers
  // an empty text.
  bool built = mx_stralloc(&m->name, texts[0].c_str()) && mx_stralloc(&m->upperName, texts[0].c_str()) &&
               mx_stralloc(&m->note, texts[2].c_str()) &&
               (count <= 3 || mx_stralloc(&m->description, texts[1].c_str()));
  if (built) {
    strUpper(m->upperName);
    m->hash = wsHashName(m->upperName);
    built = wsParseDescription(m, texts[1].c_str(), typed);
  }
  if (!built) {
    m->typed = 0;   // no table was made
    freeMethod(m);
    return 0;
  }
  // Appending at the end keeps the positions of the methods already registered.
  if (ws->last) ws->last->next = m;
  else ws->first = m;
  ws->last = m;
  ++ws->count;
  return 1;
}

// Removes the first method with this message; others that share it stay. The last pointer moves
// back when the tail goes, and becomes null together with first when the list runs empty.
void removeByMessage(WS_OBJECT_T* ws, int32_t message) {
  WS_METHOD_T* previous = nullptr;
  for (WS_METHOD_T* m = ws->first; m; previous = m, m = m->next) {
    if (m->message != message) continue;
    if (previous) previous->next = m->next;
    else ws->first = m->next;
    if (ws->last == m) ws->last = previous;
    freeMethod(m);
    --ws->count;
    return;
  }
}

// The answer buffer of 1300: it stays until the next call.
std::string callNameAnswer;
}  // namespace

int32_t MXWEBSERVICEHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Answered before the null check, so the size can be asked for without an object.
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(WS_OBJECT_T));
  if (!o) return COBJECT_HANDLER(o, m, a1, a2);
  WS_OBJECT_T* ws = rec(o);
  switch (m) {
    case MSG_CREATE:
      COBJECT_HANDLER(o, m, a1, a2);
      ws->target = o->id;
      noteLive(ws);
      return 0;
    case WS_MSG_INIT: {
      // The base handler's answer is kept and passed on after the object's own state has been
      // reset.
      int32_t answer = COBJECT_HANDLER(o, m, a1, a2);
      initialise(ws);
      return answer;
    }
    case MSG_DESTROY:
      // Taken off the live list before the base handler runs, so the end of the run finds no entry
      // for a destroyed record.
      forgetLive(ws);
      freeAll(ws);
      mx_free(&ws->pendingError);
      return COBJECT_HANDLER(o, m, a1, a2);
    case WS_MSG_CALL:
      return wsExecuteCall(ws, reinterpret_cast<WS_VALUE_RECORD_T*>(uintptr_t(uint32_t(a1))), a2 != 0);
    case WS_MSG_NAME: {
      WS_METHOD_T* method = methodAt(ws, a1);
      return word(method && method->name ? method->name : EMPTY);
    }
    case WS_MSG_MESSAGE: {
      WS_METHOD_T* method = methodAt(ws, a1);
      // The message number goes into the value register as well as into the direct answer.
      valReg.integer = method ? method->message : 0;
      return valReg.integer;
    }
    case WS_MSG_DESCRIPTION: {
      WS_METHOD_T* method = methodAt(ws, a1);
      return word(method && method->description ? method->description : EMPTY);
    }
    case WS_MSG_NOTE: {
      WS_METHOD_T* method = methodAt(ws, a1);
      return word(method && method->note ? method->note : EMPTY);
    }
    case WS_MSG_FIND: {
      int32_t position = -1;
      wsFindMethod(ws, textAt(a1), &position);
      return position;
    }
    case WS_MSG_FIND_MESSAGE: {
      WS_METHOD_T* method = wsFindMethod(ws, textAt(a1), nullptr);
      return method ? method->message : 0;
    }
    case WS_MSG_REGISTER: return registerMethod(ws, false);
    case WS_MSG_REGISTER_TYPED: return registerMethod(ws, true);
    case WS_MSG_REMOVE: removeByMessage(ws, a1); return 0;
    case WS_MSG_REMOVE_ALL: freeAll(ws); return 0;
    case WS_MSG_TARGET_SET: ws->target = a1; return 0;
    case WS_MSG_TARGET: return ws->target;
    case WS_MSG_RESERVED_1297: case WS_MSG_RESERVED_1299: case WS_MSG_RESERVED_1301: return 0;
    case WS_MSG_COUNT: return ws->count;
    case WS_MSG_CALL_NAME: {
      char name[ERR_TEXT_BUFFER];
      const WS_VALUE_RECORD_T* r = reinterpret_cast<const WS_VALUE_RECORD_T*>(uintptr_t(uint32_t(a1)));
      // The local buffer ends with this call, so the text is moved to the lasting one before its
      // address is answered.
      callNameAnswer = wsCallName(r, name, sizeof name) ? name : "";
      return word(callNameAnswer.c_str());
    }
    case WS_MSG_TYPED: {
      WS_METHOD_T* method = methodAt(ws, a1);
      return method ? method->typed : 0;
    }
    case WS_MSG_PARAM_COUNT: {
      WS_METHOD_T* method = methodAt(ws, a1);
      return method ? method->paramCount : 0;
    }
    case WS_MSG_PARAM_TYPE: {
      const WS_PARAM_T* e = entryAt(ws, a1, a2, true);
      // Here -1 marks a missing method, an untyped one or an index out of range; the result entry
      // is a valid index.
      return e ? e->type : -1;
    }
    case WS_MSG_PARAM_TYPE_NAME: {
      const WS_PARAM_T* e = entryAt(ws, a1, a2, true);
      // A missing entry answers 0, no address at all, whereas a struct whose description cannot be
      // found answers an empty text.
      if (!e) return 0;
      if (e->type == WS_TYPE_XML) return word(XML_TYPE_NAME);
      if (e->type == TYPE_STRUCT) {
        const uint8_t* desc = sdtDescAt(e->structId);
        return word(desc ? sdtName(desc) : EMPTY);
      }
      return word(valTypeName(e->type));
    }
    case WS_MSG_PARAM_DIMS: {
      const WS_PARAM_T* e = entryAt(ws, a1, a2, true);
      return e ? e->dims : -1;
    }
    case WS_MSG_PARAM_NAME: {
      // The result entry has no name and is refused here, so its index answers 0 like one out of
      // range.
      const WS_PARAM_T* e = entryAt(ws, a1, a2, false);
      return e && e->name ? word(e->name) : 0;
    }
    case WS_MSG_PARAM_BYREF: {
      const WS_PARAM_T* e = entryAt(ws, a1, a2, false);
      return e ? e->byRef : 0;
    }
    case WS_MSG_TYPES:
      wsWriteTypes(ws, textAt(a1), textAt(a2));
      return word(valReg.text);
    case WS_MSG_FAIL: {
      char* copy = nullptr;
      // The copy is made before the old error is freed: a failed allocation leaves the earlier
      // error in place, and the new text may even be the old one.
      if (!mx_stralloc(&copy, textAt(a1) ? textAt(a1) : "")) return 0;
      mx_free(&ws->pendingError);
      ws->pendingError = copy;
      return 0;
    }
  }
  return COBJECT_HANDLER(o, m, a1, a2);
}

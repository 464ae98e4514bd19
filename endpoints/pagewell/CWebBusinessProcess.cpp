/*
 * Turns script calls on a business process object into fixed-size request records, sends them to
 * the session's server process and hands the answers back as text. A request method fills a record
 * through NewRecord and the put helpers and passes it to TransactRequest, most of them by way of
 * RequestToVariant and Request. TransactRequest looks up the session's context again, exchanges
 * the record and any blob, and turns a failure into an error text. CallMethod differs in sending
 * and receiving a tree of texts as a blob. The UTF-8 conversions work locally and need no session.
 * Late-bound callers enter through GetIDsOfNames and Invoke, which unpack the arguments and call
 * the same methods.
 */
#include "endpoints/pagewell/CWebBusinessProcess.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "HalyardServer/wire/CallTree.h"
#include "platform/com/comref.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"

namespace {
// Opens the failure texts built in TransactRequest and ReportServerException; EVENT_LOG_HINT
// closes them. The detail goes between the two, so its own spacing and full stop must fit there.
const char16_t APPLICATION_ERROR[] =
    u"Application error occurred during processing.Technical details for the site administrator: ";
const char16_t EVENT_LOG_HINT[] = u" Please check the Windows event log for further information about the problem.";
// The largest value an int32_t can hold.
constexpr int32_t DEBUG_SCRIPT_TIMEOUT = 2147483647;

// Field layouts of the request records (bytes from the record's start;
// texts are WCHAR arrays of the given width).
enum : size_t {
  // The body fields start here, and each later offset is the sum of the widths before it. An
  // 80-character text takes 160 bytes, so the field after a leading file name is at 112 + 160 =
  // 272. The other end of the connection reads the same positions, so no offset can change on this
  // side alone.
  AT_FIRST = 112,
  FILE_CHARS = 80, FIELD_CHARS = 80, PARAMETER_CHARS = 256, USER_TEXT_CHARS = 256, ID_CHARS = 256,
  // 272 + 160 = 432 for the option, and its four bytes put the parameter at 436.
  DD_FIELD = 272, DD_OPTION = 432, DD_PARAMETER = 436,
  DO_TEXT = 116,
  // The find mode takes two bytes at 112, so the file name starts at 114 and the index name at 114
  // + 160 = 274.
  FIND_FILE = 114, FIND_INDEX = 274,
  SECOND = 272, THIRD = 276,
  LONG_ROW_ID = 254,  // a row id of this many characters or more travels as a blob
};

// GetIDsOfNames searches this table. A method added to Invoke also needs a row here, or late-bound
// callers cannot find it by name.
const PAGEWELL_NAME_T NAMES[] = {
    {DISPID_WBP_ON_START_PAGE, "OnStartPage"},
    {DISPID_WBP_ON_END_PAGE, "OnEndPage"},
    {DISPID_WBP_NAME, "Name"},
    {DISPID_WBP_DO_PROCESS, "DoProcess"},
    {DISPID_WBP_REQUEST_FIND, "RequestFind"},
    {DISPID_WBP_REQUEST_SAVE, "RequestSave"},
    {DISPID_WBP_REQUEST_CLEAR, "RequestClear"},
    {DISPID_WBP_REQUEST_DELETE, "RequestDelete"},
    {DISPID_WBP_DD_VALUE, "DDValue"},
    {DISPID_WBP_MX_FUNC, "MXFunc"},
    {DISPID_WBP_REQUEST_FIND_BY_REC_ID, "RequestFindByRecId"},
    {DISPID_WBP_REQUEST_DD_UPDATE, "RequestDDUpdate"},
    {DISPID_WBP_CALL, "Call"},
    {DISPID_WBP_UTF8_TO_STRING, "UTF8ToString"},
    {DISPID_WBP_STRING_TO_UTF8, "StringToUTF8"},
    {DISPID_WBP_REQUEST_FIND_BY_ROW_ID, "RequestFindByRowId"},
};

HRESULT fail(const std::u16string& text) { return pagewellReportError(WBP_PROGID, text); }

// Clears its VARIANT on every way out of a scope. Copying is forbidden because two owners would
// free the same string or array.
struct OwnedVariant {
  VARIANT v;
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

// Takes the length from the BSTR and not from a terminator, so embedded zero characters survive. A
// null BSTR counts as empty text.
std::u16string textOf(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
BSTR bstrOf(const std::u16string& s) { return SysAllocStringLen(s.data(), uint32_t(s.size())); }

// Automation marks an omitted optional argument with this error value. Args::Optional produces the
// same mark for positions the caller did not pass.
bool missing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The value as text; false when it is missing or does not convert.
bool optionalText(const VARIANT& v, std::u16string& out) {
  // Cleared first, so the caller has an empty text whenever the result is false.
  out.clear();
  if (missing(v)) return false;
  OwnedVariant text;
  // The conversion goes into a separate variant, so the caller's value stays as it was.
  if (FAILED(VariantChangeType(&text.v, &v, 0, VT_BSTR)) || text.v.vt != VT_BSTR) return false;
  out = textOf(text.v.bstrVal);
  return true;
}
// Missing or not convertible: 0.
int32_t optionalNumber(const VARIANT& v) {
  if (missing(v)) return 0;
  OwnedVariant n;
  if (FAILED(VariantChangeType(&n.v, &v, 0, VT_I4)) || n.v.vt != VT_I4) return 0;
  return n.v.lVal;
}
// A logical, sign-extended (-1 true, 0 false); missing or not convertible: 0.
int32_t optionalLogical(const VARIANT& v) {
  if (missing(v)) return 0;
  OwnedVariant b;
  if (FAILED(VariantChangeType(&b.v, &v, 0, VT_BOOL)) || b.v.vt != VT_BOOL) return 0;
  // A fixed -1 or 0 fills all 32 bits of the record field, whatever nonzero value the variant
  // held.
  return b.v.boolVal ? -1 : 0;
}

// Copied bytewise because a BYTE buffer promises no alignment for wider types. The value is stored
// in the machine's own byte order.
void putI16(BYTE* r, size_t at, int16_t v) { std::memcpy(r + at, &v, 2); }
void putI32(BYTE* r, size_t at, int32_t v) { std::memcpy(r + at, &v, 4); }
// At most chars - 1 characters; the rest of the field stays zero.
void putText(BYTE* r, size_t at, size_t chars, const std::u16string& text) {
  // One character is held back for the terminator, which is not written here: it is there because
  // NewRecord zeroed the record. An 80-character field therefore carries at most 79 characters,
  // and longer text is cut without an error.
  size_t n = std::min(text.size(), chars - 1);
  std::memcpy(r + at, text.data(), n * 2);
}

// Neither this nor getU32 checks the range: at + 4 must not exceed the size of the vector.
void putU32(std::vector<BYTE>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
uint32_t getU32(const std::vector<BYTE>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Writes each character low byte first, then a two-byte terminator, so an empty text still takes
// two bytes.
void appendText(std::vector<BYTE>& b, const std::u16string& s) {
  for (char16_t c : s) b.push_back(BYTE(c)), b.push_back(BYTE(c >> 8));
  b.push_back(0), b.push_back(0);
}

std::u16string widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// The result of a call: the text of the answer tree's first value; null
// when there is none or its text offset is 0.
BSTR callResult(const std::vector<BYTE>& blob) {
  if (blob.size() <= CALL_TREE_MIN_BLOB) return nullptr;
  CallTreeNode root;
  if (!DecodeCallTree(blob.data(), blob.size(), root) || root.items.empty()) return nullptr;
  // Same layout as in BuildCallBlob: the word at 8 is the offset of the first child's entry, and
  // that entry begins with the offset of its text. The raw word is read because an offset of 0
  // must give a null result, not an empty text.
  uint32_t first = getU32(blob, 8);
  if (getU32(blob, first) == 0) return nullptr;
  return bstrOf(root.items[0].text);
}
}  // namespace

// ---- conversions and texts ----

std::u16string ReportServerException(const CHalyardServerException& e) {
  // The first matching type decides the text. A new exception class derived from one tested here
  // needs its branch above that of its base.
  std::u16string middle;
  if (dynamic_cast<const CHalyardServerIOException*>(&e)) {
    middle = u"Communication error: " + e.GetText();
  } else if (dynamic_cast<const CHalyardServerInternalError*>(&e)) {
    middle = u"Internal error: " + e.GetText() + u" " + e.GetText2();
  } else if (dynamic_cast<const CMessageTransporter::CMessageTimeOutException*>(&e)) {
    middle = u"Message time out. The child process did not process the message in a timely manner. ";
  } else if (dynamic_cast<const CMessageTransporter::CTransactionTimeOutException*>(&e)) {
    middle = u"Transaction time out. The method call did not return in a timely manner. ";
  } else if (dynamic_cast<const CMessageTransporter::COutOfBandMessageException*>(&e)) {
    middle = u"Internal error: " + e.GetText();
  } else if (dynamic_cast<const CMessageTransporter::CPipeClosedException*>(&e)) {
    middle = u"The Web Application Server session was unexpectedly terminated.";
  } else {
    // The reference is polymorphic, so typeid names the class that was thrown and not the base
    // class in the signature.
    const std::type_info& type = typeid(e);
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::u16string className = widen(name && status == 0 ? name : type.name());
    // The demangled name is allocated with malloc and belongs to this function. It is freed only
    // after widen has copied it; when demangling failed the pointer is null, which free accepts.
    std::free(name);
    middle = u"Unexpected exception: " + className + u" " + e.GetText() + u" " + e.GetText2();
  }
  return APPLICATION_ERROR + middle + EVENT_LOG_HINT;
}

// Builds a two-level tree: the root holds the method name and its children hold the parameters. A
// node starts with the offset of its text and its number of children, followed by one offset for
// each child. With two parameters the root takes bytes 0 to 15, the children's entries are at 16
// and 24, and the texts begin at 32.
std::vector<BYTE> BuildCallBlob(const std::u16string& method, const std::vector<std::u16string>& parameters) {
  const size_t n = parameters.size();
  const size_t entries = 8 + 4 * n;  // the root's descriptor ends here
  // 8 bytes for the root, 4 for each child offset and 8 for each child's entry make 8 + 12n. The
  // zero fill leaves the second word of each child at 0, meaning no children of its own.
  std::vector<BYTE> b(8 + 12 * n, 0);
  // The size before an append is the offset at which the text will land, so it must be stored
  // first. For method "Add" with "1" and "22", the method is at 32, "1" at 40 and "22" at 44, and
  // the blob ends at 50.
  putU32(b, 0, uint32_t(b.size()));
  putU32(b, 4, uint32_t(n));
  appendText(b, method);
  for (size_t i = 0; i < n; ++i) {
    size_t entry = entries + 8 * i;
    putU32(b, 8 + 4 * i, uint32_t(entry));
    putU32(b, entry, uint32_t(b.size()));
    appendText(b, parameters[i]);
  }
  return b;
}

std::string pagewellToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 10000 + F400 + 200 = 1F600
    // (hex), written below as F0 9F 98 80. The second unit is consumed here as well.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes the replacement character.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F)),
          out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string pagewellFromUtf8(const BYTE* bytes, size_t count) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one UTF-16 unit: a four-byte sequence gives
  // two.
  out.reserve(count);
  size_t i = 0;
  while (i < count) {
    BYTE lead = bytes[i];
    if (lead < 0x80) {
      out += char16_t(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t c = 0;
    BYTE low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F;
      // The narrowed second-byte ranges refuse what the bit pattern alone would let through: E0
      // and F0 exclude overlong forms, ED excludes surrogates, and F4 excludes values above
      // 10FFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Reached for a stray continuation byte, for C0 and C1, and for F5 and above. One byte is
    // skipped, so the loop always advances.
    if (!length) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < length && i + k < count; ++k) {
      BYTE b = bytes[i + k];
      BYTE lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (b < lo || b > hi) break;
      c = c << 6 | (b & 0x3F);
    }
    // Skips only the bytes accepted so far; the offending byte is read again as a new lead. E2 82
    // 41 therefore gives one replacement character followed by "A".
    i += k;
    if (k < length) {
      out += u'\uFFFD';  // the longest valid beginning counts as one bad sequence
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10)), out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// ---- life ----

CWebBusinessProcess::CWebBusinessProcess() : CAspEndPointHandler(u"__") { pagewellLock(); }

// Gives back the module lock that the constructor took.
CWebBusinessProcess::~CWebBusinessProcess() { pagewellUnlock(); }

// The object is released after the query in either case. On success the caller's reference keeps
// it alive; on failure the release destroys it.
HRESULT CWebBusinessProcess::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) CWebBusinessProcess;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// The scripting context passed in is not used. The old context is dropped before the new one is
// fetched, so that a context from an earlier page is not carried into this one. Finding none is
// not an error here; a request will report it.
HRESULT CWebBusinessProcess::OnStartPage(IUnknown*) {
  ForgetContext();
  GetContext();
  return S_OK;
}

// Nothing is undone here, because the context is looked up again for each request.
HRESULT CWebBusinessProcess::OnEndPage() { return S_OK; }

HRESULT CWebBusinessProcess::get_Name(BSTR* value) {
  if (!value) return E_POINTER;
  *value = bstrOf(name_);
  return S_OK;
}

// The name is copied, so the caller keeps its BSTR. It affects records created afterwards, since
// NewRecord writes it into each one.
HRESULT CWebBusinessProcess::put_Name(BSTR value) {
  name_ = textOf(value);
  return S_OK;
}

// ---- requests ----

void CWebBusinessProcess::NewRecord(BYTE* record, DWORD id) const {
  // The zero fill must come before InitMessage writes the header. The request methods rely on it
  // for omitted fields and for the terminators of their texts.
  std::memset(record, 0, MESSAGE_BUFFER_SIZE);
  CMessageTransporter::InitMessage(record, id, true, name_);
}

void CWebBusinessProcess::RefreshContext() {
  // Where no session object can be found the context found earlier may
  // belong to a session object that is gone: it is forgotten, and the call
  // is refused.
  HalyardContextInfo* current = nullptr;
  // Starting from null means that a look-up which sets nothing counts as no session.
  LookUpHalyardContext(current);
  if (current) UseContext(current);
  else ForgetContext();
}

// Sends one record with its optional blob and waits for the answer. Callers ask for the answer as
// text, as raw blob bytes, or both, and pass null for what they do not want. On failure neither
// output is written.
HRESULT CWebBusinessProcess::TransactRequest(const BYTE* record, const void* blob, DWORD blobLength,
                                             std::u16string* text, std::vector<BYTE>* answerBlob) {
  RefreshContext();
  HRESULT hr = EnsureTransporter();
  if (FAILED(hr)) {
    // Clears the thread's error object, so that an older error text is not taken for the
    // description of this failure.
    SetErrorInfo(0, nullptr);
    return hr;
  }
  BYTE answer[MESSAGE_BUFFER_SIZE] = {};
  std::vector<BYTE> bytes;
  try {
    Transporter()->Transact(true, answer, record, blob, blobLength);
    // The blob is read before the completion status is looked at, so a refused request leaves no
    // unread answer bytes for the next one.
    if (DWORD length = recordBlobLength(answer)) bytes = Transporter()->ReadBlob(length);
  } catch (const CHalyardServerException& e) {
    // After a transport failure the session is abandoned. A request the server merely answers with
    // an error leaves it in use, as the status check further down shows.
    HalyardContextInfo* c = GetContext();
    if (c && c->session) c->session->Abandon();
    return fail(ReportServerException(e));
  } catch (const std::bad_alloc&) {
    return fail(APPLICATION_ERROR + std::u16string(u"Out of memory.") + EVENT_LOG_HINT);
  }
  if (!recordCompleteOk(answer)) return fail(APPLICATION_ERROR + recordCompleteText(answer) + EVENT_LOG_HINT);
  if (text) {
    if (!bytes.empty()) {
      text->clear();
      // A blob takes precedence over the text in the record. Characters arrive low byte first and
      // end at the first zero, so 41 00 42 00 00 00 gives "AB"; an odd last byte is ignored.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t ch = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (!ch) break;
        *text += ch;
      }
    } else {
      *text = recordCompleteText(answer);
    }
  }
  // Moves the bytes away, so it must stay after the text has been decoded from them.
  if (answerBlob) *answerBlob = std::move(bytes);
  return S_OK;
}

HRESULT CWebBusinessProcess::Request(const BYTE* record, const void* blob, DWORD blobLength, std::u16string& text) {
  // A page under the debugger must not time out while the program is stopped.
  RefreshContext();
  // Read after the refresh, so the debug pipe and the server object belong to the current session.
  HalyardContextInfo* c = GetContext();
  if (c && c->debugPipe && c->server) c->server->put_ScriptTimeout(DEBUG_SCRIPT_TIMEOUT);
  return TransactRequest(record, blob, blobLength, &text, nullptr);
}

HRESULT CWebBusinessProcess::RequestToVariant(const BYTE* record, VARIANT* result, const void* blob,
                                              DWORD blobLength) {
  // Checked before sending, so a request whose answer has nowhere to go never reaches the server.
  if (!result) return E_POINTER;
  std::u16string text;
  HRESULT hr = Request(record, blob, blobLength, text);
  if (FAILED(hr)) return hr;
  // Releases what the variant held, so it must be initialised on entry. When the request fails it
  // is left untouched.
  VariantClear(result);
  result->vt = VT_BSTR;
  result->bstrVal = bstrOf(text);
  return S_OK;
}

HRESULT CWebBusinessProcess::DoProcess(VARIANT userNumber, VARIANT userText, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_DO_PROCESS);
  // An omitted number travels as 0 and an omitted text as an empty field, so the record does not
  // tell them from a passed 0 or "".
  putI32(r, AT_FIRST, optionalNumber(userNumber));
  std::u16string text;
  if (optionalText(userText, text)) putText(r, DO_TEXT, USER_TEXT_CHARS, text);
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestFind(BSTR file, BSTR indexName, int16_t findMode, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_FIND);
  // Only two bytes wide, which is why the file name that follows has its own offset and does not
  // use SECOND.
  putI16(r, AT_FIRST, findMode);
  putText(r, FIND_FILE, FILE_CHARS, textOf(file));
  putText(r, FIND_INDEX, FILE_CHARS, textOf(indexName));
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestSave(VARIANT file, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_SAVE);
  std::u16string text;
  if (optionalText(file, text)) putText(r, AT_FIRST, FILE_CHARS, text);
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestClear(VARIANT file, VARIANT clearAll, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_CLEAR);
  std::u16string text;
  if (optionalText(file, text)) putText(r, AT_FIRST, FILE_CHARS, text);
  // Written even when omitted, as 0. It sits directly after the 80-character file name.
  putI32(r, SECOND, optionalLogical(clearAll));
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestDelete(VARIANT file, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_DELETE);
  std::u16string text;
  if (optionalText(file, text)) putText(r, AT_FIRST, FILE_CHARS, text);
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::DDValue(BSTR fileField, VARIANT option, VARIANT parameter, BSTR* value) {
  if (!value) return E_POINTER;
  std::u16string file, field;
  // The key names file and field around a dot. One that SplitKey refuses ends here, before a
  // record is built.
  if (!SplitKey(u".", textOf(fileField), file, field)) return E_INVALIDARG;
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_DD_VALUE);
  putText(r, AT_FIRST, FILE_CHARS, file);
  putText(r, DD_FIELD, FIELD_CHARS, field);
  putI32(r, DD_OPTION, optionalNumber(option));
  std::u16string text;
  if (optionalText(parameter, text)) putText(r, DD_PARAMETER, PARAMETER_CHARS, text);
  std::u16string answer;
  HRESULT hr = Request(r, nullptr, 0, answer);
  if (FAILED(hr)) return hr;
  *value = bstrOf(answer);
  return S_OK;
}

HRESULT CWebBusinessProcess::RequestFindByRecId(BSTR file, VARIANT recordId, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_FIND_BY_REC_ID);
  putText(r, AT_FIRST, FILE_CHARS, textOf(file));
  std::u16string text;
  if (optionalText(recordId, text)) putText(r, SECOND, ID_CHARS, text);
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestDDUpdate(BSTR file, VARIANT showErrors, VARIANT extra, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_DD_UPDATE);
  putText(r, AT_FIRST, FILE_CHARS, textOf(file));
  putI32(r, SECOND, optionalLogical(showErrors));
  // Directly behind the four-byte logical at 272, hence offset 276.
  putI32(r, THIRD, optionalNumber(extra));
  return RequestToVariant(r, result);
}

HRESULT CWebBusinessProcess::RequestFindByRowId(BSTR file, BSTR rowId, VARIANT* result) {
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_REQUEST_FIND_BY_ROW_ID);
  putText(r, AT_FIRST, FILE_CHARS, textOf(file));
  std::u16string id = textOf(rowId);
  // An id of up to 253 characters fits the record field, which can hold 255, so putText never cuts
  // one. An id of 254 characters goes as a blob of 254 * 2 + 2 = 510 bytes, with the field in the
  // record left empty.
  if (id.size() < LONG_ROW_ID) {
    putText(r, SECOND, ID_CHARS, id);
    return RequestToVariant(r, result);
  }
  std::vector<BYTE> blob;
  appendText(blob, id);
  // The length in the record announces the blob and must equal the number of bytes passed along
  // with it.
  recordSetBlobLength(r, DWORD(blob.size()));
  return RequestToVariant(r, result, blob.data(), DWORD(blob.size()));
}

// A non-null parameters must point to WBP_CALL_PARAMETERS variants, with unused ones marked as
// missing. Those that are missing or have no text form are left out and later ones move up: "a",
// missing, "b" is sent as two parameters.
HRESULT CWebBusinessProcess::CallMethod(BSTR method, const VARIANT* parameters, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; parameters && i < WBP_CALL_PARAMETERS; ++i) {
    OwnedVariant copy;
    // Follows a reference to the value behind it and copies that, so the script's own variable is
    // not touched.
    if (FAILED(VariantCopyInd(&copy.v, &parameters[i]))) continue;
    std::u16string text;
    if (optionalText(copy.v, text)) texts.push_back(std::move(text));
  }
  std::vector<BYTE> blob = BuildCallBlob(textOf(method), texts);
  BYTE r[MESSAGE_BUFFER_SIZE];
  NewRecord(r, MSG_CALL);
  recordSetBlobLength(r, DWORD(blob.size()));
  std::vector<BYTE> answer;
  // Asks for the raw blob and no text, because the result has to be picked out of the answer tree.
  HRESULT hr = TransactRequest(r, blob.data(), DWORD(blob.size()), nullptr, &answer);
  if (FAILED(hr)) return hr;
  *result = callResult(answer);
  return S_OK;
}

HRESULT CWebBusinessProcess::MXFunc(BSTR method, const VARIANT* parameters, BSTR* result) {
  return CallMethod(method, parameters, result);
}

HRESULT CWebBusinessProcess::Call(BSTR method, const VARIANT* parameters, BSTR* result) {
  return CallMethod(method, parameters, result);
}

// ---- UTF-8 ----

HRESULT CWebBusinessProcess::StringToUTF8(BSTR data, VARIANT* result) {
  if (!data || !result) return E_INVALIDARG;
  VariantClear(result);
  std::string bytes = pagewellToUtf8(textOf(data));
  // Counted in UTF-8 bytes, not characters. An empty text still gives an array, one without
  // elements.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, uint32_t(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  if (!bytes.empty()) {
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(array, &p))) {
      SafeArrayDestroy(array);
      return E_OUTOFMEMORY;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
  }
  // Set only once the array is filled, so a failure leaves the result empty. From here the variant
  // owns the array.
  result->vt = VT_ARRAY | VT_UI1;
  result->parray = array;
  return S_OK;
}

HRESULT CWebBusinessProcess::UTF8ToString(VARIANT* data, BSTR* result) {
  if (!data || !result) return E_INVALIDARG;
  VARIANT* value = data;
  // Script engines may pass a variable as a reference to another variant; one such level is
  // followed.
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  if (!(value->vt & VT_ARRAY)) return E_INVALIDARG;
  // With VT_BYREF the variant holds the address of the array pointer, not the pointer itself.
  SAFEARRAY* array = (value->vt & VT_BYREF) ? (value->byref ? *static_cast<SAFEARRAY**>(value->byref) : nullptr)
                                            : value->parray;
  // Tests the element size and not the element type, so arrays of any one-byte type are accepted.
  if (!array || SafeArrayGetDim(array) < 1 || SafeArrayGetElemsize(array) != 1) return E_INVALIDARG;
  int32_t lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return E_INVALIDARG;
  // An array without elements is the empty text.
  size_t count = upper >= lower ? size_t(int64_t(upper) - lower + 1) : 0;
  // Multiplies the extents of the remaining dimensions, since the elements lie in one contiguous
  // block. Bounds are inclusive: 0 to 2 by 0 to 3 gives 3 * 4 = 12 bytes. The 64-bit difference
  // keeps extreme bounds from overflowing, and an empty dimension makes the count 0.
  for (uint32_t d = 2; count && d <= SafeArrayGetDim(array); ++d) {
    int32_t lo = 0, hi = 0;
    if (FAILED(SafeArrayGetLBound(array, d, &lo)) || FAILED(SafeArrayGetUBound(array, d, &hi))) return E_INVALIDARG;
    count = hi >= lo ? count * size_t(int64_t(hi) - lo + 1) : 0;
  }
  std::u16string text;
  if (count) {
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(array, &p))) return E_INVALIDARG;
    text = pagewellFromUtf8(static_cast<const BYTE*>(p), count);
    SafeArrayUnaccessData(array);
  }
  *result = bstrOf(text);
  // An empty text still yields a non-null BSTR, so null here can only mean that the allocation
  // failed.
  return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWebBusinessProcess::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IWebBusinessProcess_12_0 ? S_OK : S_FALSE;
}

// ---- late binding ----

HRESULT CWebBusinessProcess::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CWebBusinessProcess::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) {
  return pagewellInterfaceInfo(IID_IWebBusinessProcess_12_0, index, info);
}

HRESULT CWebBusinessProcess::GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Only the first name is a member; the rest would be argument names, which are not supported.
    // Every id is still filled in, and one unknown name is enough to fail the call.
    ids[i] = i == 0 ? pagewellFindName(names[0], NAMES, std::size(NAMES)) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {
// Arguments of one late-bound call, fetched by natural position.
class Args {
 public:
  Args(DISPPARAMS* params, uint32_t* argError) : params_(params), argError_(argError) {}
  // A required text; the dispatch error when missing or not a text.
  HRESULT Text(uint32_t position, OwnedVariant& out) {
    HRESULT hr = DispGetParam(params_, position, VT_BSTR, &out.v, argError_);
    // A null BSTR is a legal empty text, but StringToUTF8 refuses null, so an empty string is put
    // in its place.
    if (SUCCEEDED(hr) && !out.v.bstrVal) out.v.bstrVal = SysAllocString(u"");
    return hr;
  }
  HRESULT Short(uint32_t position, int16_t& out) {
    OwnedVariant v;
    HRESULT hr = DispGetParam(params_, position, VT_I2, &v.v, argError_);
    if (SUCCEEDED(hr)) out = v.v.iVal;
    return hr;
  }
  // A VARIANT as passed (references followed); missing when absent.
  void Optional(uint32_t position, OwnedVariant& out) {
    // No argError is passed, because an absent optional argument is not an error to report.
    if (FAILED(DispGetParam(params_, position, VT_VARIANT, &out.v, nullptr))) {
      VariantClear(&out.v);
      out.v.vt = VT_ERROR;
      out.v.scode = DISP_E_PARAMNOTFOUND;
    }
  }

 private:
  DISPPARAMS* params_;
  uint32_t* argError_;
};

// Hands over the content by plain copy, without duplicating it. The caller must reset its own
// variant afterwards, or both would free the same content; when no result is wanted the value is
// freed here.
HRESULT variantResult(VARIANT* result, VARIANT& value) {
  if (result) *result = value;
  else VariantClear(&value);
  return S_OK;
}
// Takes ownership of the text: it goes to the caller's variant, or is freed when no result is
// wanted.
HRESULT textResult(VARIANT* result, BSTR text) {
  if (!result) {
    SysFreeString(text);
    return S_OK;
  }
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}
}  // namespace

HRESULT CWebBusinessProcess::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO* excep, uint32_t* argError) {
  // Stands in for a null params, so the argument count and fetches below see an empty list.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  // Initialised and not cleared, as the caller's variant may hold nothing valid on entry.
  if (result) VariantInit(result);
  Args args(params, argError);
  HRESULT hr;
  auto count = [&](uint32_t least, uint32_t most) { return platDispArgCount(params, least, most); };

  // The only property, handled before the test for DISPATCH_METHOD, which would turn away a plain
  // get or put.
  if (id == DISPID_WBP_NAME) {
    if (flags & DISPATCH_PROPERTYPUT) {
      OwnedVariant value;
      // A property's new value arrives as a named argument with this id, not at a numbered
      // position.
      if (FAILED(hr = DispGetParam(params, uint32_t(DISPID_PROPERTYPUT), VT_BSTR, &value.v, argError))) return hr;
      return put_Name(value.v.bstrVal);
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(hr = count(0, 0))) return hr;
    BSTR name = nullptr;
    get_Name(&name);
    return textResult(result, name);
  }
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;

  // Owned by this frame, so each early return below frees whatever has been fetched.
  OwnedVariant a, b, c, out;
  switch (id) {
    case DISPID_WBP_ON_START_PAGE:
      if (FAILED(hr = count(1, 1))) return hr;
      args.Optional(0, a);
      // Both kinds share the same pointer slot in the variant, and IDispatch derives from
      // IUnknown, so punkVal serves for either.
      return OnStartPage(a.v.vt == VT_UNKNOWN || a.v.vt == VT_DISPATCH ? a.v.punkVal : nullptr);
    case DISPID_WBP_ON_END_PAGE:
      if (FAILED(hr = count(0, 0))) return hr;
      return OnEndPage();
    case DISPID_WBP_DO_PROCESS:
      if (FAILED(hr = count(0, 2))) return hr;
      args.Optional(0, a);
      args.Optional(1, b);
      hr = DoProcess(a.v, b.v, &out.v);
      break;
    case DISPID_WBP_REQUEST_FIND: {
      if (FAILED(hr = count(3, 3))) return hr;
      int16_t mode = 0;
      if (FAILED(hr = args.Text(0, a)) || FAILED(hr = args.Text(1, b)) || FAILED(hr = args.Short(2, mode))) return hr;
      hr = RequestFind(a.v.bstrVal, b.v.bstrVal, mode, &out.v);
      break;
    }
    case DISPID_WBP_REQUEST_SAVE:
      if (FAILED(hr = count(0, 1))) return hr;
      args.Optional(0, a);
      hr = RequestSave(a.v, &out.v);
      break;
    case DISPID_WBP_REQUEST_CLEAR:
      if (FAILED(hr = count(0, 2))) return hr;
      args.Optional(0, a);
      args.Optional(1, b);
      hr = RequestClear(a.v, b.v, &out.v);
      break;
    case DISPID_WBP_REQUEST_DELETE:
      if (FAILED(hr = count(0, 1))) return hr;
      args.Optional(0, a);
      hr = RequestDelete(a.v, &out.v);
      break;
    case DISPID_WBP_DD_VALUE: {
      if (FAILED(hr = count(1, 3))) return hr;
      if (FAILED(hr = args.Text(0, a))) return hr;
      args.Optional(1, b);
      args.Optional(2, c);
      BSTR value = nullptr;
      hr = DDValue(a.v.bstrVal, b.v, c.v, &value);
      // Text results leave here directly, since out is not used for them. Failures go on to the
      // common handling after the switch.
      if (SUCCEEDED(hr)) return textResult(result, value);
      break;
    }
    case DISPID_WBP_MX_FUNC:
    case DISPID_WBP_CALL: {
      if (FAILED(hr = count(1, 1 + WBP_CALL_PARAMETERS))) return hr;
      if (FAILED(hr = args.Text(0, a))) return hr;
      OwnedVariant parameters[WBP_CALL_PARAMETERS];
      VARIANT values[WBP_CALL_PARAMETERS];
      for (uint32_t i = 0; i < WBP_CALL_PARAMETERS; ++i) {
        args.Optional(i + 1, parameters[i]);
        // A shallow copy that gives CallMethod a plain array. The parameters array remains the
        // owner, so these copies must not be cleared and must not outlive it.
        values[i] = parameters[i].v;
      }
      BSTR value = nullptr;
      hr = id == DISPID_WBP_CALL ? Call(a.v.bstrVal, values, &value) : MXFunc(a.v.bstrVal, values, &value);
      if (SUCCEEDED(hr)) return textResult(result, value);
      break;
    }
    case DISPID_WBP_REQUEST_FIND_BY_REC_ID:
      if (FAILED(hr = count(2, 2))) return hr;
      if (FAILED(hr = args.Text(0, a))) return hr;
      // Fetched directly and not through Optional, because the record id is required and its
      // absence must be reported.
      if (FAILED(hr = DispGetParam(params, 1, VT_VARIANT, &b.v, argError))) return hr;
      hr = RequestFindByRecId(a.v.bstrVal, b.v, &out.v);
      break;
    case DISPID_WBP_REQUEST_DD_UPDATE:
      if (FAILED(hr = count(1, 3))) return hr;
      if (FAILED(hr = args.Text(0, a))) return hr;
      args.Optional(1, b);
      args.Optional(2, c);
      hr = RequestDDUpdate(a.v.bstrVal, b.v, c.v, &out.v);
      break;
    case DISPID_WBP_UTF8_TO_STRING: {
      if (FAILED(hr = count(1, 1))) return hr;
      if (FAILED(hr = DispGetParam(params, 0, VT_VARIANT, &a.v, argError))) return hr;
      BSTR value = nullptr;
      hr = UTF8ToString(&a.v, &value);
      if (SUCCEEDED(hr)) return textResult(result, value);
      // The two UTF-8 conversions record no error text, so their failures return as plain codes
      // without filling excep.
      return hr;
    }
    case DISPID_WBP_STRING_TO_UTF8:
      if (FAILED(hr = count(1, 1))) return hr;
      if (FAILED(hr = args.Text(0, a))) return hr;
      hr = StringToUTF8(a.v.bstrVal, &out.v);
      if (FAILED(hr)) return hr;
      break;
    case DISPID_WBP_REQUEST_FIND_BY_ROW_ID:
      if (FAILED(hr = count(2, 2))) return hr;
      if (FAILED(hr = args.Text(0, a)) || FAILED(hr = args.Text(1, b))) return hr;
      hr = RequestFindByRowId(a.v.bstrVal, b.v.bstrVal, &out.v);
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  if (FAILED(hr)) {
    // Failed requests and calls meet here to fill excep for the script host. The result is still
    // the empty variant set at the start.
    pagewellFillException(hr, excep);
    return hr;
  }
  hr = variantResult(result, out.v);
  // The result now owns the content; without this reset the destructor of out would free it a
  // second time.
  VariantInit(&out.v);
  return hr;
}

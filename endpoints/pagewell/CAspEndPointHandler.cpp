/*
 * Answers what the server's program asks of the current ASP page while a transaction runs on the
 * session's pipe. EnsureTransporter builds a transporter on the pipe named in the shared
 * HalyardContextInfo, Attach and Detach transact over it, and HandleMessage passes an arriving
 * record to its handler. A handler takes the record's blob off the pipe first, then reaches the
 * page's request, response or server object through GetContext, and replies if the message has an
 * answer. Values sent back travel inside the fixed record when short and as a blob behind it when
 * long.
 */
#include "endpoints/pagewell/CAspEndPointHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "endpoints/pagewell/IHalyardServerSession.h"
#include "endpoints/session/CHalyardServerEndPointSession.h"
#include "platform/com/comref.h"
#include "platform/com/objcontext.h"

// A namespace-scope const is local to its file by default; the extern declaration in the header is
// what makes this text visible to other files.
const char16_t ASP_ENDPOINT_NOT_SUPPORTED[] =
    u"invalid message, or message not supported by Web Application Server ASP endpoint";

namespace {
constexpr char16_t FORM_FAILED[] = u"Unable to get the form value";
constexpr char16_t QUERY_FAILED[] = u"Unable to get the query string value";
constexpr char16_t VARIABLE_FAILED[] = u"Unable to get the server variable";
constexpr char16_t COOKIE_FAILED[] = u"Unable to get the cookie value";
constexpr char16_t QUERY_RECORDS_FAILED[] = u"Unable to sync query string record identifiers";
constexpr char16_t FORM_RECORDS_FAILED[] = u"Unable to sync form field record identifiers";
constexpr char16_t QUERY_FIELDS_FAILED[] = u"Unable to sync query string file/field values";
constexpr char16_t FORM_FIELDS_FAILED[] = u"Unable to sync form file/field values";

// Field layouts of the records read and written here (bytes from the
// record's start; texts are WCHAR arrays of the given width).
enum : size_t {
  // The offsets follow from the widths at two bytes a character: the cookie name at 112 takes 255
  // * 2 = 510 bytes, so the key starts at 622 and the value at 1132. Changing a width moves what
  // follows it, and both ends of the pipe must agree on the result.
  AT_HWBPO = 112,              // 500, 501, 12, 13, 26
  AT_NAME = 112, NAME_CHARS = 256,  // 502, 503, 510
  AT_PLAIN = 112, AT_OUTPUT_TEXT = 116, OUTPUT_CHARS = 256,  // 504
  AT_COOKIE = 112, COOKIE_CHARS = 255, AT_COOKIE_KEY = 622, COOKIE_KEY_CHARS = 255,  // 507, 508
  AT_COOKIE_VALUE = 1132, COOKIE_VALUE_CHARS = 256,  // 508
  AT_EXPIRES = 624, AT_DOMAIN = 632, AT_PATH = 1142, ATTRIB_CHARS = 255, AT_SECURE = 1652,  // 509
  AT_FILE = 116, FILE_CHARS = 80, AT_FIELD = 276, FIELD_CHARS = 80,  // 12, 13, 26
  AT_FIELD_VALUE = 436, AT_RECORD_ID = 276, VALUE_CHARS = 256,
  LONG_VALUE = 254,            // a value of this many characters or more travels as a blob
};

// Copied bytewise because a record is a plain byte buffer and promises no alignment for an
// int32_t.
int32_t getI32(const BYTE* r, size_t at) {
  int32_t v;
  std::memcpy(&v, r + at, 4);
  return v;
}
void putI32(BYTE* r, size_t at, int32_t v) { std::memcpy(r + at, &v, 4); }
// The text cut to one character fewer than the field holds, with its NUL.
void putText(BYTE* r, size_t at, size_t chars, const std::u16string& text) {
  // An 80-character field takes at most 79 characters: a name of 100 is cut to 79 and its NUL
  // lands 158 bytes into the field. The width must be at least 1, or chars - 1 wraps around.
  size_t n = std::min(text.size(), chars - 1);
  std::memcpy(r + at, text.data(), n * 2);
  std::memset(r + at + n * 2, 0, 2);
}
std::u16string textField(const BYTE* r, size_t at, size_t chars) { return recordTextField(r, at, chars); }

// UTF-16 characters of a blob, up to the first NUL and at most length / 2.
std::u16string blobText(const std::vector<BYTE>& blob) {
  std::u16string s;
  // Joins two bytes, low byte first, into one character. An odd last byte is ignored, so 5 bytes
  // give at most 2 characters.
  for (size_t i = 0; i + 1 < blob.size(); i += 2) {
    char16_t c = char16_t(blob[i] | blob[i + 1] << 8);
    if (!c) break;
    s += c;
  }
  return s;
}

// A blob that this message does not use is read and dropped, so that the
// next record starts where it should.
void discardBlob(const BYTE* message, CMessageTransporter& t) {
  // Length 0 means that no blob follows; reading in that case would wait for bytes that belong to
  // no blob.
  if (DWORD length = recordBlobLength(message)) t.ReadBlob(length);
}

// Owns whatever the VARIANT comes to hold, so the early returns below need no cleanup. Copying is
// barred because two owners would clear the same string or interface.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

struct Bstr {
  BSTR s;
  // Allocated by length, so the text need not end in a NUL and may contain one.
  explicit Bstr(const std::u16string& text) : s(SysAllocStringLen(text.data(), uint32_t(text.size()))) {}
  ~Bstr() { SysFreeString(s); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

// A VARIANT holding a copy of the text (VT_BSTR), owned by the caller.
struct TextVariant : Variant {
  explicit TextVariant(const std::u16string& text) {
    v.vt = VT_BSTR;
    // The base destructor frees this string through VariantClear, which relies on vt being
    // VT_BSTR.
    v.bstrVal = SysAllocStringLen(text.data(), uint32_t(text.size()));
  }
};

// The "no argument" VARIANT of an omitted key.
struct NoKey : Variant {
  NoKey() {
    // Automation marks an omitted optional argument with this pair of type and code; an empty
    // string would instead be a real key with no characters.
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
  }
};

// The value as text: VT_EMPTY and VT_NULL are the empty text; false when it
// does not convert.
bool textOf(const VARIANT& value, std::u16string& out) {
  out.clear();
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return true;
  Variant text;
  // Converts into a second VARIANT, so the caller's value keeps its type and the converted string
  // is freed on every return.
  if (FAILED(VariantChangeType(&text.v, &value, 0, VT_BSTR)) || text.v.vt != VT_BSTR) return false;
  // A null BSTR is a valid empty string in Automation; out is already cleared, so nothing more is
  // needed for it.
  if (text.v.bstrVal) out.assign(text.v.bstrVal, SysStringLen(text.v.bstrVal));
  return true;
}

// The item `name` of a collection into `value`; false when it cannot be read.
bool itemOf(IRequestDictionary* collection, const std::u16string& name, VARIANT* value) {
  if (!collection) return false;
  // The key is only lent for the call and freed on return, while whatever get_Item stores in value
  // is the caller's to clear.
  TextVariant key(name);
  return SUCCEEDED(collection->get_Item(key.v, value));
}

// The dispatch pointer a VARIANT holds asked for I; null otherwise.
template <class I>
ComRef<I> objectOf(const VARIANT& value) {
  // QueryInterface adds a reference of its own, so the result stays usable after the VARIANT is
  // cleared. A value that is no object, or a null pointer in one, leaves u null and the result
  // empty.
  ComRef<I> out;
  IDispatch* d = value.vt == VT_DISPATCH ? value.pdispVal : nullptr;
  IUnknown* u = value.vt == VT_UNKNOWN ? value.punkVal : d;
  if (u) u->QueryInterface(I::IID_, out.putVoid());
  return out;
}

// MSG_COMPLETE ok 1 with the value: in the text field below 254 characters,
// else as a blob with its NUL.
void sendValue(CMessageTransporter& t, const std::u16string& text) {
  // 253 characters still fit the text field; 254 go out as a blob of 254 * 2 + 2 = 510 bytes.
  if (text.size() < LONG_VALUE) {
    t.SendComplete(true, text);
    return;
  }
  BYTE record[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(record, MSG_COMPLETE, false);
  WORD ok = 1;
  std::memcpy(record + offsetof(MSG_COMPLETE_T, ok), &ok, 2);
  DWORD length = DWORD(text.size() * 2 + 2);
  // The length has to be in the record before it is sent, since the receiver learns from it how
  // many bytes follow.
  recordSetBlobLength(record, length);
  std::u16string withNul = text + u'\0';
  t.SendMessage(record, withNul.data(), length);
}

// Answers the value, or the failure text when it does not convert.
void answerValue(CMessageTransporter& t, const VARIANT& value, const char16_t* failure) {
  std::u16string text;
  // Conversion comes before anything is sent, so the program gets exactly one completion, either
  // the value or the failure.
  if (!textOf(value, text)) {
    t.SendComplete(false, failure);
    return;
  }
  sendValue(t, text);
}

bool sameLetters(const std::u16string& a, const char16_t* b) {
  size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  // Folds A to Z only and ignores the locale, so RECNUM matches Recnum under any language setting.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (size_t i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// One record identifier or field value to the program: the value in its
// field when short, else as a blob (field values with their NUL, record and
// row ids without).
void sendFileValue(CMessageTransporter& t, DWORD id, int32_t hWbpo, const std::u16string& file,
                   const std::u16string& field, const std::u16string& value) {
  // Record and row ids put their value at offset 276, where a field-value record has the field
  // name; that record has its value at 436. The message id therefore decides the layout, and the
  // receiver must go by it too.
  BYTE record[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(record, id, false);
  putI32(record, AT_HWBPO, hWbpo);
  putText(record, AT_FILE, FILE_CHARS, file);
  bool fieldValue = id == MSG_SET_FILE_FIELD_VALUE;
  if (fieldValue) putText(record, AT_FIELD, FIELD_CHARS, field);
  size_t at = fieldValue ? AT_FIELD_VALUE : AT_RECORD_ID;
  if (value.size() < LONG_VALUE) {
    putText(record, at, VALUE_CHARS, value);
    t.SendMessage(record);
    return;
  }
  std::u16string blob = value;
  // A field value of 300 characters makes a blob of 602 bytes with its NUL, a record id of the
  // same length one of 600.
  if (fieldValue) blob += u'\0';
  DWORD length = DWORD(blob.size() * 2);
  recordSetBlobLength(record, length);
  t.SendMessage(record, blob.data(), length);
}
}  // namespace

// Walks from the thread's object context to the Session, to its static objects and to the session
// object among them. The address found is not reference-counted: it points into that object, whose
// references taken here are released on return, so it holds only while the ASP session keeps the
// object alive.
void LookUpHalyardContext(HalyardContextInfo*& context) {
  ComRef<IGetContextProperties> properties;
  if (FAILED(CoGetObjectContext(IGetContextProperties::IID_, properties.putVoid())) || !properties) return;
  Variant sessionProperty;
  {
    Bstr name(u"Session");
    if (FAILED(properties->GetProperty(name.s, &sessionProperty.v))) return;
  }
  if (sessionProperty.v.vt != VT_DISPATCH) return;
  ComRef<ISessionObject> session = objectOf<ISessionObject>(sessionProperty.v);
  if (!session) return;
  ComRef<IVariantDictionary> statics;
  if (FAILED(session->get_StaticObjects(statics.put())) || !statics) return;
  Variant item;
  TextVariant key(u"HalyardServerSession");
  if (FAILED(statics->get_Item(key.v, &item.v)) || item.v.vt != VT_DISPATCH) return;
  ComRef<IHalyardServerSession_12_0> aspSession = objectOf<IHalyardServerSession_12_0>(item.v);
  if (!aspSession) return;
  void* address = nullptr;
  // The caller's pointer is written only here, after every step has succeeded.
  if (SUCCEEDED(aspSession->GetHalyardContextInfo(&address)) && address)
    context = static_cast<HalyardContextInfo*>(address);
}

bool SplitKey(const std::u16string& separator, const std::u16string& name, std::u16string& file,
              std::u16string& field) {
  if (separator.empty()) return false;
  // Only the first separator counts. With "__" as separator, "Orders__Item__No" gives file
  // "Orders" and field "Item__No", while "__Item" is refused because its file part would be empty.
  size_t at = name.find(separator);
  if (at == std::u16string::npos || at == 0) return false;
  file = name.substr(0, at);
  field = name.substr(at + separator.size());
  return true;
}

CAspEndPointHandler::CAspEndPointHandler(std::u16string keySeparator) : keySeparator_(std::move(keySeparator)) {}

CAspEndPointHandler::~CAspEndPointHandler() = default;

HalyardContextInfo* CAspEndPointHandler::GetContext() {
  // Only a found context is kept: after a failed lookup the pointer is still null and the next
  // call tries again.
  if (!context_) LookUpHalyardContext(context_);
  return context_;
}

HRESULT CAspEndPointHandler::EnsureTransporter() {
  HalyardContextInfo* context = GetContext();
  // Checked on every call, because the session object can replace or close the pipe in the shared
  // context between two uses.
  if (!context || context->pipe < 0) {
    transporter_.reset();
    return E_FAIL;
  }
  // Only the handle number is compared, and the system may give a new pipe the number of a closed
  // one. Whoever closes the pipe under this object's own transporter therefore calls
  // DropTransporter first.
  if (transporter_ && transporter_->GetMessageHandle() == context->pipe) return S_OK;
  transporter_.reset();
  DWORD messageTimeOut = context->debugPipe ? INFINITE : GetMessageTimeout();
  DWORD transactionTimeOut = context->debugPipe ? INFINITE : GetTransactionTimeout();
  // The same handle serves reading and writing, and this object is passed as the handler of
  // incoming messages. The transporter keeps that pointer, so it must not outlive the object.
  transporter_ = std::make_unique<CMessageTransporter>(context->pipe, context->pipe, this, messageTimeOut,
                                                       transactionTimeOut, nullptr);
  return S_OK;
}

void CAspEndPointHandler::Attach() {
  // Without a pipe the mark stays false, so a later Attach can still do the work once a session
  // has been opened.
  if (attached_ || FAILED(EnsureTransporter())) return;
  // Marked before the transaction, so a nested call made while it runs returns at once instead of
  // attaching twice.
  attached_ = true;
  try {
    BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_ATTACH_SESSION, true);
    transporter_->Transact(true, nullptr, record);
  } catch (...) {
  }
}

void CAspEndPointHandler::Detach() {
  if (!attached_) return;
  // Cleared before the pipe is checked, so a page that ends without a session still lets the next
  // page attach.
  attached_ = false;
  if (FAILED(EnsureTransporter())) return;
  try {
    BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_DETACH_SESSION, true);
    transporter_->Transact(true, nullptr, record);
  } catch (...) {
  }
}

// A handler called here must consume the blob of its record even when it refuses the request, or
// the next read would take blob bytes for a record. The MSG_COMPLETE case leaves its blob unread
// for whoever started the transaction.
bool CAspEndPointHandler::HandleMessage(const BYTE* message, CMessageTransporter& t) {
  switch (recordMessageId(message)) {
    case MSG_COMPLETE: return false;
    case MSG_REQUEST_FILE_RECORDS: SyncFileRecordIds(message, t); break;
    case MSG_REQUEST_FILE_FIELD_VALUES: SyncFileFieldValues(message, t); break;
    case MSG_HTML_FORM_VALUE: SendFormValue(message, t); break;
    case MSG_HTML_QUERY_STRING: SendQueryStringValue(message, t); break;
    case MSG_OUTPUT: WriteOutput(message, t); break;
    case MSG_RESERVED505: discardBlob(message, t); break;
    case MSG_GET_COOKIE: SendCookieValue(message, t); break;
    case MSG_SET_COOKIE: SetCookie(message, t); break;
    case MSG_SET_COOKIE_ATTRIB: SetCookieAttributes(message, t); break;
    case MSG_HTTP_SERVER_VARIABLE: SendServerVariable(message, t); break;
    default:
      // The blob goes first, then the refusal, and only when the record asks for a reply: an
      // unasked MSG_COMPLETE would be taken as the answer to something else.
      discardBlob(message, t);
      if (recordReplyExpected(message)) t.SendComplete(false, ASP_ENDPOINT_NOT_SUPPORTED);
      break;
  }
  return true;
}

namespace {
// Folds a missing context and a missing request into one null, so callers need a single check. The
// pointer is borrowed: no reference is added, and the context keeps the ownership.
IRequest* requestOf(HalyardContextInfo* c) { return c ? c->request : nullptr; }

// A form or query-string value: refused when the collection or the item
// cannot be read or the field is absent.
void answerField(CMessageTransporter& t, IRequest* request, HRESULT (IRequest::*collectionOf)(IRequestDictionary**),
                 const std::u16string& name, const char16_t* failure) {
  ComRef<IRequestDictionary> collection;
  Variant value;
  // The tests run in order and stop at the first failure, so the collection is used only after the
  // request has delivered it. VT_EMPTY is refused here because textOf would turn it into an empty
  // text and report success.
  if (!request || FAILED((request->*collectionOf)(collection.put())) || !itemOf(collection.get(), name, &value.v) ||
      value.v.vt == VT_EMPTY) {
    t.SendComplete(false, failure);
    return;
  }
  answerValue(t, value.v, failure);
}
}  // namespace

void CAspEndPointHandler::SendFormValue(const BYTE* message, CMessageTransporter& t) {
  discardBlob(message, t);
  // The member pointer picks the collection; form and query-string values otherwise share one path
  // and differ just in the failure text.
  answerField(t, requestOf(GetContext()), &IRequest::get_Form, textField(message, AT_NAME, NAME_CHARS), FORM_FAILED);
}

void CAspEndPointHandler::SendQueryStringValue(const BYTE* message, CMessageTransporter& t) {
  discardBlob(message, t);
  answerField(t, requestOf(GetContext()), &IRequest::get_QueryString, textField(message, AT_NAME, NAME_CHARS),
              QUERY_FAILED);
}

void CAspEndPointHandler::SendServerVariable(const BYTE* message, CMessageTransporter& t) {
  discardBlob(message, t);
  IRequest* request = requestOf(GetContext());
  ComRef<IRequestDictionary> variables;
  Variant value;
  if (!request || FAILED(request->get_ServerVariables(variables.put())) ||
      !itemOf(variables.get(), textField(message, AT_NAME, NAME_CHARS), &value.v)) {
    t.SendComplete(false, VARIABLE_FAILED);
    return;
  }
  // An empty VARIANT is not refused here as it is for form fields: it converts to an empty text
  // and is answered with ok.
  answerValue(t, value.v, VARIABLE_FAILED);
}

void CAspEndPointHandler::SendCookieValue(const BYTE* message, CMessageTransporter& t) {
  discardBlob(message, t);
  IRequest* request = requestOf(GetContext());
  ComRef<IRequestDictionary> cookies;
  Variant cookie;
  if (!request || FAILED(request->get_Cookies(cookies.put())) ||
      !itemOf(cookies.get(), textField(message, AT_COOKIE, COOKIE_CHARS), &cookie.v)) {
    t.SendComplete(false, COOKIE_FAILED);
    return;
  }
  if (cookie.v.vt == VT_EMPTY) {  // no such cookie
    // An absent cookie is no failure, unlike an absent form field: the program gets ok without a
    // text.
    t.SendComplete(true);
    return;
  }
  ComRef<IReadCookie> read = objectOf<IReadCookie>(cookie.v);
  if (!read) {
    t.SendComplete(false, COOKIE_FAILED);
    return;
  }
  std::u16string keyText = textField(message, AT_COOKIE_KEY, COOKIE_KEY_CHARS);
  Variant value;
  HRESULT hr;
  // An empty key field asks for the cookie's own value instead of one of its keyed values. The
  // branches are separate because the two key types differ and the key must live through the call.
  if (keyText.empty()) {
    NoKey key;
    hr = read->get_Item(key.v, &value.v);
  } else {
    TextVariant key(keyText);
    hr = read->get_Item(key.v, &value.v);
  }
  if (FAILED(hr)) {
    t.SendComplete(false, COOKIE_FAILED);
    return;
  }
  answerValue(t, value.v, COOKIE_FAILED);
}

void CAspEndPointHandler::WriteOutput(const BYTE* message, CMessageTransporter& t) {
  std::u16string text;
  // The blob is read before the context is checked, so a missing page loses the output but not the
  // position in the pipe. Nothing is sent back on any path of this method.
  if (DWORD length = recordBlobLength(message)) text = blobText(t.ReadBlob(length));
  else text = textField(message, AT_OUTPUT_TEXT, OUTPUT_CHARS);
  HalyardContextInfo* c = GetContext();
  if (!c) return;
  if (getI32(message, AT_PLAIN) != 0) {
    // Plain text reaches the page only HTML-encoded.
    if (!c->server) return;
    Bstr plain(text);
    BSTR encoded = nullptr;
    // When encoding fails the output is dropped; writing the raw text would let its characters act
    // as markup.
    if (FAILED(c->server->HTMLEncode(plain.s, &encoded))) return;
    text.assign(encoded ? encoded : u"", encoded ? SysStringLen(encoded) : 0);
    // HTMLEncode hands over the string, so it is freed here once text has its copy.
    SysFreeString(encoded);
  }
  if (c->response) {
    TextVariant value(text);
    c->response->Write(value.v);
  }
}

namespace {
// The response's cookie `name` with its write interface, or null.
ComRef<IWriteCookie> responseCookie(HalyardContextInfo* c, const std::u16string& name) {
  ComRef<IRequestDictionary> cookies;
  Variant cookie;
  if (!c || !c->response || FAILED(c->response->get_Cookies(cookies.put())) ||
      !itemOf(cookies.get(), name, &cookie.v))
    return {};
  return objectOf<IWriteCookie>(cookie.v);
}
}  // namespace

void CAspEndPointHandler::SetCookie(const BYTE* message, CMessageTransporter& t) {
  std::u16string value;
  // Read before the cookie is looked up, so the blob is off the pipe even if the method then
  // returns early. Like output, this message gets no reply.
  if (DWORD length = recordBlobLength(message)) value = blobText(t.ReadBlob(length));
  else value = textField(message, AT_COOKIE_VALUE, COOKIE_VALUE_CHARS);
  ComRef<IWriteCookie> cookie = responseCookie(GetContext(), textField(message, AT_COOKIE, COOKIE_CHARS));
  if (!cookie) return;
  Bstr text(value);
  std::u16string keyText = textField(message, AT_COOKIE_KEY, COOKIE_KEY_CHARS);
  if (keyText.empty()) {
    NoKey key;
    cookie->put_Item(key.v, text.s);
  } else {
    TextVariant key(keyText);
    cookie->put_Item(key.v, text.s);
  }
}

void CAspEndPointHandler::SetCookieAttributes(const BYTE* message, CMessageTransporter& t) {
  discardBlob(message, t);
  ComRef<IWriteCookie> cookie = responseCookie(GetContext(), textField(message, AT_COOKIE, COOKIE_CHARS));
  if (!cookie) return;
  double expires;
  // The date is an 8-byte double at 624, running up to the domain at 632. Zero leaves the cookie's
  // expiry untouched, whereas domain and path are put even when they are empty.
  std::memcpy(&expires, message + AT_EXPIRES, sizeof expires);
  if (expires != 0) cookie->put_Expires(expires);
  Bstr domain(textField(message, AT_DOMAIN, ATTRIB_CHARS));
  Bstr path(textField(message, AT_PATH, ATTRIB_CHARS));
  cookie->put_Domain(domain.s);
  cookie->put_Path(path.s);
  // Keeps the low 16 bits, the size of a VARIANT_BOOL: -1 becomes 0xFFFF, which is VARIANT_TRUE.
  cookie->put_Secure(VARIANT_BOOL(getI32(message, AT_SECURE) & 0xFFFF));
}

void CAspEndPointHandler::SyncFileRecordIds(const BYTE* message, CMessageTransporter& t) {
  SyncFiles(message, t, true);
}

void CAspEndPointHandler::SyncFileFieldValues(const BYTE* message, CMessageTransporter& t) {
  SyncFiles(message, t, false);
}

namespace {
// Sends the record ids (or the field values) that the collection's keys
// name; false when the collection cannot be walked.
bool walkCollection(IRequestDictionary* collection, const std::u16string& separator, bool recordIds, int32_t hWbpo,
                    CMessageTransporter& t) {
  if (!collection) return false;
  ComRef<IUnknown> unknown;
  if (FAILED(collection->get__NewEnum(unknown.put())) || !unknown) return false;
  ComRef<IEnumVARIANT> keys;
  if (FAILED(unknown->QueryInterface(IEnumVARIANT::IID_, keys.putVoid())) || !keys) return false;
  if (FAILED(keys->Reset())) return false;
  for (;;) {
    // Declared inside the loop so that each round's key is cleared before the next is fetched.
    Variant key;
    ULONG fetched = 0;
    if (keys->Next(1, &key.v, &fetched) != S_OK || fetched != 1) break;
    std::u16string name, file, field;
    // A name that does not split is an ordinary form field that belongs to no file; it is skipped
    // and does not fail the walk.
    if (!textOf(key.v, name) || !SplitKey(separator, name, file, field)) continue;
    bool isRecnum = sameLetters(field, u"Recnum"), isRowId = sameLetters(field, u"RowID");
    // Each request takes one half of the names: with "__" as separator, "Orders__RowID" is sent
    // only when ids were asked for and "Orders__Total" only when field values were.
    if (recordIds != (isRecnum || isRowId)) continue;
    Variant item;
    std::u16string value;
    // A failure here can come after earlier values were sent; those stay sent, and the caller
    // follows them with a failed completion.
    if (!itemOf(collection, name, &item.v) || !textOf(item.v, value)) return false;
    DWORD id = !recordIds ? MSG_SET_FILE_FIELD_VALUE : isRecnum ? MSG_SET_FILE_RECORD_ID : MSG_SET_FILE_ROW_ID;
    sendFileValue(t, id, hWbpo, file, field, value);
  }
  return true;
}
}  // namespace

// Sends one record for each matching name, query string before form, and then a single completion
// that tells the program no more will come. The number at AT_HWBPO is copied unchanged from the
// request into each record sent.
void CAspEndPointHandler::SyncFiles(const BYTE* message, CMessageTransporter& t, bool recordIds) {
  discardBlob(message, t);
  int32_t hWbpo = getI32(message, AT_HWBPO);
  IRequest* request = requestOf(GetContext());
  ComRef<IRequestDictionary> query, form;
  // A query string that cannot be walked ends the request at once, so the form is not touched and
  // only one completion goes out.
  if (!request || FAILED(request->get_QueryString(query.put())) ||
      !walkCollection(query.get(), keySeparator_, recordIds, hWbpo, t)) {
    t.SendComplete(false, recordIds ? QUERY_RECORDS_FAILED : QUERY_FIELDS_FAILED);
    return;
  }
  if (FAILED(request->get_Form(form.put())) || !walkCollection(form.get(), keySeparator_, recordIds, hWbpo, t)) {
    t.SendComplete(false, recordIds ? FORM_RECORDS_FAILED : FORM_FIELDS_FAILED);
    return;
  }
  t.SendComplete(true);
}

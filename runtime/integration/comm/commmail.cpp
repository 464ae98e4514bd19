// The mail class (see commmail.h): the binding of the Simple MAPI library,
// the object's message and lists, and the messages of the class.
#include "runtime/integration/comm/commmail.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/module/winmodule.h"
#include "runtime/Ui/textmode/editint.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/wintext.h"
#include "uistubs.h"

// Serves the messages of a mail object by calling the Simple MAPI functions of MAPI32.DLL, which
// mailBind() looks up by the names in this table. An object keeps one current message, one
// recipient list and one file list, and ownership words beside them tell whether the memory is its
// own or the MAPI client's, which decides how it is freed. Changing a list that lives in client
// memory first makes an own copy, and sending puts the lists into the message just before the
// call. Live objects are noted in a run-wide list, so that the end of a run can release them.
MAIL_LIBRARY_T mailLibrary = {{{"MAPILogon", nullptr}, {"MAPILogoff", nullptr}, {"MAPISendMail", nullptr},
                               {"MAPISendDocuments", nullptr}, {"MAPIFindNext", nullptr},
                               {"MAPIReadMail", nullptr}, {"MAPISaveMail", nullptr}, {"MAPIDeleteMail", nullptr},
                               {"MAPIFreeBuffer", nullptr}, {"MAPIAddress", nullptr}, {"MAPIDetails", nullptr},
                               {"MAPIResolveName", nullptr}},
                              0};

namespace {
const char EMPTY[] = "";
// Simple MAPI reads an nPosition of all ones as an attachment without a place in the note text.
const uint32_t NOT_PLACED = 0xFFFFFFFFu;
const int32_t EDIT_MSG_SET_LINE = 18;   // the edit classes' line text (line, text)

MAIL_RECORD_T* rec(OBJECT_T* o) { return reinterpret_cast<MAIL_RECORD_T*>(o); }
// Texts travel through messages as 32-bit integers, and textAt() is the way back. The unsigned
// steps keep an address above 0x7FFFFFFF from being sign-extended.
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t w) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(w))); }
const char* orEmpty(const char* t) { return t ? t : EMPTY; }

// The index counts in the order of the table above. A null result means that the library or this
// one name was not found, so callers test it before use.
template <class F>
F entry(int32_t which) {
  return reinterpret_cast<F>(mailLibrary.entries[which].address);
}

// Where a list's records live: the object's own, inside the client's current
// message, or a buffer of the client's of its own (a replacing address book).
enum LIST_OWNER : int32_t { LIST_OWN = 0, LIST_IN_MESSAGE = 1, LIST_CLIENT = 2 };

// What the object must free beside its published fields: who owns each
// list, and the current message's own texts and originator.
struct MAIL_OWN_T {
  // These hold LIST_OWNER values. LIST_OWN is 0, so a zeroed record starts with empty lists of its
  // own.
  int32_t recipOwner, fileOwner;
  void* recipRoot;                   // LIST_CLIENT: the client's buffer
  char* subject;                     // own texts of the current message
  char* note;
  MapiRecipDesc* originator;         // own originator record (texts own too)
};
}  // namespace

// The object's record: the published fields, then its ownership words.
struct MAIL_FULL_T {
  // Must stay first: rec() reads the object's address as this type, own() as the whole record.
  MAIL_RECORD_T pub;
  MAIL_OWN_T own;
};

namespace {
MAIL_OWN_T* own(OBJECT_T* o) { return &reinterpret_cast<MAIL_FULL_T*>(o)->own; }

// Null becomes an empty text, so a null result can only mean that memory ran out.
char* copyText(const char* t) { return strdup(t ? t : EMPTY); }

// The fields are nulled after freeing, so a second call on the same record frees nothing.
void freeRecipTexts(MapiRecipDesc* r) {
  std::free(r->lpszName);
  std::free(r->lpszAddress);
  std::free(r->lpEntryID);
  r->lpszName = r->lpszAddress = nullptr;
  r->lpEntryID = nullptr;
}

// Copies of a recipient's texts and entry id into `to`; false when memory ran out.
bool copyRecip(MapiRecipDesc* to, const MapiRecipDesc& from) {
  *to = MapiRecipDesc{};
  to->ulRecipClass = from.ulRecipClass;
  to->lpszName = copyText(from.lpszName);
  to->lpszAddress = copyText(from.lpszAddress);
  // An entry id needs both an address and a size; one without the other is left out and is no
  // failure.
  if (from.lpEntryID && from.ulEIDSize) {
    to->lpEntryID = std::malloc(from.ulEIDSize);
    if (to->lpEntryID) {
      std::memcpy(to->lpEntryID, from.lpEntryID, from.ulEIDSize);
      to->ulEIDSize = from.ulEIDSize;
    }
  }
  // Success needs both texts, and the entry id if there was one. Otherwise the partial copy is
  // freed, so the caller has nothing to clean up in it.
  if (to->lpszName && to->lpszAddress && (to->lpEntryID || !from.lpEntryID || !from.ulEIDSize)) return true;
  freeRecipTexts(to);
  return false;
}

// Memory that the client allocated must go back through MAPIFreeBuffer, not through free().
void freeClient(void* buffer) {
  if (!buffer) return;
  if (auto f = entry<MAPIFREEBUFFER_T>(MAIL_FREE_BUFFER)) f(buffer);
}

void releaseRecips(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  // An own list is freed text by text, and a list with a client buffer of its own in one call. A
  // list inside the message is not freed here, because it goes with the message.
  if (w->recipOwner == LIST_OWN) {
    for (uint32_t i = 0; i < r->recipCount; ++i) freeRecipTexts(&r->recips[i]);
    std::free(r->recips);
  } else if (w->recipOwner == LIST_CLIENT) {
    freeClient(w->recipRoot);
  }
  r->recips = nullptr;
  r->recipCount = 0;
  w->recipOwner = LIST_OWN;
  w->recipRoot = nullptr;
}

void releaseFiles(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  // Files never have a client buffer of their own, so a list that is not the object's lies in the
  // message and goes with it.
  if (w->fileOwner == LIST_OWN) {
    for (uint32_t i = 0; i < r->fileCount; ++i) {
      std::free(r->files[i].lpszPathName);
      std::free(r->files[i].lpszFileName);
    }
    std::free(r->files);
  }
  r->files = nullptr;
  r->fileCount = 0;
  w->fileOwner = LIST_OWN;
}

void freeOriginator(MapiRecipDesc** p) {
  if (!*p) return;
  freeRecipTexts(*p);
  std::free(*p);
  *p = nullptr;
}

void releaseMessage(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  // These texts are the object's copies even when the message that points to them is the client's,
  // so freeing the message would not free them.
  std::free(w->subject);
  std::free(w->note);
  w->subject = w->note = nullptr;
  freeOriginator(&w->originator);
  if (r->message) {
    // A client message takes its inner texts and lists along, so a list marked LIST_IN_MESSAGE is
    // gone after this and the callers release the lists as well. An own message is a single block.
    if (r->messageIsClient) freeClient(r->message);
    else std::free(r->message);
  }
  r->message = nullptr;
  r->messageIsClient = 0;
}

// Makes a recipient list that lives in client memory the object's own.
bool ownRecips(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  if (w->recipOwner == LIST_OWN) return true;
  // Room for at least one record, because calloc() of 0 bytes may answer null, which would pass
  // for lack of memory.
  MapiRecipDesc* copy = static_cast<MapiRecipDesc*>(std::calloc(r->recipCount ? r->recipCount : 1, sizeof *copy));
  if (!copy) return false;
  for (uint32_t i = 0; i < r->recipCount; ++i) {
    // On a failure copyRecip() has already cleaned record i, so only the earlier ones are undone:
    // a failure at 2 frees 1 and then 0.
    if (copyRecip(&copy[i], r->recips[i])) continue;
    while (i--) freeRecipTexts(&copy[i]);
    std::free(copy);
    return false;
  }
  uint32_t count = r->recipCount;
  void* root = w->recipOwner == LIST_CLIENT ? w->recipRoot : nullptr;
  r->recips = copy;
  w->recipOwner = LIST_OWN;
  w->recipRoot = nullptr;
  r->recipCount = count;
  // The old buffer goes last, since the copies were read from it. For a list inside the message
  // root is null and nothing is freed.
  freeClient(root);
  return true;
}

// The counterpart of ownRecips() for files. The old records are not freed, as they are part of the
// client's message.
bool ownFiles(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  if (w->fileOwner == LIST_OWN) return true;
  MapiFileDesc* copy = static_cast<MapiFileDesc*>(std::calloc(r->fileCount ? r->fileCount : 1, sizeof *copy));
  if (!copy) return false;
  for (uint32_t i = 0; i < r->fileCount; ++i) {
    copy[i].nPosition = r->files[i].nPosition;
    copy[i].flFlags = r->files[i].flFlags;
    copy[i].lpszPathName = copyText(r->files[i].lpszPathName);
    copy[i].lpszFileName = copyText(r->files[i].lpszFileName);
    if (copy[i].lpszPathName && copy[i].lpszFileName) continue;
    // Record i is included, because one of its two texts may have been copied; free() ignores the
    // other, null one.
    for (uint32_t j = 0; j <= i; ++j) {
      std::free(copy[j].lpszPathName);
      std::free(copy[j].lpszFileName);
    }
    std::free(copy);
    return false;
  }
  r->files = copy;
  w->fileOwner = LIST_OWN;
  return true;
}

// Appends a recipient (its texts already the object's); false leaves the list as it was.
bool appendRecip(OBJECT_T* o, const MapiRecipDesc& added) {
  MAIL_RECORD_T* r = rec(o);
  // realloc() may only be given the object's own memory, so a client list is copied first.
  if (!ownRecips(o)) return false;
  MapiRecipDesc* grown =
      static_cast<MapiRecipDesc*>(std::realloc(r->recips, (size_t(r->recipCount) + 1) * sizeof(MapiRecipDesc)));
  // A failed realloc() leaves the old block in place, and the texts in the new record still belong
  // to the caller.
  if (!grown) return false;
  grown[r->recipCount] = added;
  r->recips = grown;
  ++r->recipCount;
  return true;
}

MapiRecipDesc* recipAt(OBJECT_T* o, int32_t n) {
  MAIL_RECORD_T* r = rec(o);
  // Positions count from 0. A negative one or one past the end gives null, which the messages
  // answer with an empty text or 0.
  return n >= 0 && uint32_t(n) < r->recipCount ? &r->recips[n] : nullptr;
}
MapiFileDesc* fileAt(OBJECT_T* o, int32_t n) {
  MAIL_RECORD_T* r = rec(o);
  return n >= 0 && uint32_t(n) < r->fileCount ? &r->files[n] : nullptr;
}

// Replaces one of the current message's own texts with a copy.
bool replaceText(char** ownSlot, char** messageSlot, const char* text) {
  char* copy = copyText(text);
  // The copy is made before the old text is freed, so a failure changes nothing and the new text
  // may even be the old one.
  if (!copy) return false;
  std::free(*ownSlot);
  *ownSlot = copy;
  *messageSlot = copy;
  return true;
}

// Resets the current message, or makes one with an originator record of its own, and empties the
// recipient list. A null subject or note leaves the present one. The answer is 0 even when memory
// runs out; r->message is then still null, which sendMessage() tests.
int32_t newMessage(OBJECT_T* o, const char* subject, const char* note) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  if (!r->message) {
    MapiMessage* m = static_cast<MapiMessage*>(std::calloc(1, sizeof(MapiMessage)));
    MapiRecipDesc* from = static_cast<MapiRecipDesc*>(std::calloc(1, sizeof(MapiRecipDesc)));
    if (!m || !from) {
      std::free(m);
      std::free(from);
      return 0;
    }
    m->lpOriginator = from;
    w->originator = from;
    r->message = m;
    r->messageIsClient = 0;
  }
  MapiMessage* m = r->message;
  if (subject) replaceText(&w->subject, &m->lpszSubject, subject);
  if (note) replaceText(&w->note, &m->lpszNoteText, note);
  m->ulReserved = 0;
  m->lpszMessageType = nullptr;
  m->lpszDateReceived = nullptr;
  m->flFlags = 0;
  if (m->lpOriginator) {
    // The originator's texts are cleared; its own copies, if any, go.
    if (m->lpOriginator == w->originator) freeRecipTexts(w->originator);
    m->lpOriginator->ulReserved = 0;
    m->lpOriginator->ulRecipClass = 0;
    m->lpOriginator->lpszName = nullptr;
    m->lpOriginator->lpszAddress = nullptr;
  }
  m->nRecipCount = 0;
  m->lpRecips = nullptr;
  // Only the message's fields are emptied: the object's file list stays, and sendMessage()
  // attaches it again.
  m->nFileCount = 0;
  m->lpFiles = nullptr;
  releaseRecips(o);
  return 0;
}

int32_t sendMessage(OBJECT_T* o, uint32_t flags) {
  MAIL_RECORD_T* r = rec(o);
  auto send = entry<MAPISENDMAIL_T>(MAIL_SEND_MAIL);
  if (!send) return MAPI_E_NOT_SUPPORTED;
  if (!r->message) {
    // The new message must not take the recipients already listed with it.
    MAIL_RECORD_T kept = *r;
    // newMessage() releases the recipients, so the list and its owner are set aside and the object
    // gets an empty list meanwhile.
    MAIL_OWN_T keptOwn = *own(o);
    r->recips = nullptr;
    r->recipCount = 0;
    own(o)->recipOwner = LIST_OWN;
    own(o)->recipRoot = nullptr;
    // Empty texts rather than null ones, so the new message gets an empty subject and note instead
    // of none.
    objSend(o, MAIL_MSG_NEW, word(EMPTY), word(EMPTY));
    // Frees recipients added while the message was handled, before the kept list takes their
    // place.
    releaseRecips(o);
    r->recips = kept.recips;
    r->recipCount = kept.recipCount;
    own(o)->recipOwner = keptOwn.recipOwner;
    own(o)->recipRoot = keptOwn.recipRoot;
  }
  if (!r->message) return 0;
  // The lists are joined to the message only now, because adding or clearing entries may have
  // moved them since it was made.
  r->message->nRecipCount = r->recipCount;
  r->message->lpRecips = r->recips;
  r->message->nFileCount = r->fileCount;
  r->message->lpFiles = r->files;
  return int32_t(send(r->session, 0, r->message, flags, 0));
}

int32_t addressBook(OBJECT_T* o, const char* caption) {
  MAIL_RECORD_T* r = rec(o);
  auto address = entry<MAPIADDRESS_T>(MAIL_ADDRESS);
  if (!address) return MAPI_E_NOT_SUPPORTED;
  MAPI_ULONG count = 0;
  MapiRecipDesc* list = nullptr;
  // The present recipients go in as the starting list, and the client answers with a new list in a
  // buffer of its own.
  MAPI_ULONG rc = address(r->session, 0, caption, MAIL_EDIT_FIELDS, nullptr, r->recipCount, r->recips, 0, 0,
                          &count, &list);
  if (rc != SUCCESS_SUCCESS) return int32_t(rc);
  // An empty answer keeps the present recipients.
  if (!count || !list) {
    freeClient(list);
    return 0;
  }
  // The old list is released only now, since the call above was reading it.
  releaseRecips(o);
  r->recips = list;
  r->recipCount = count;
  own(o)->recipOwner = LIST_CLIENT;
  own(o)->recipRoot = list;
  return 0;
}

int32_t readMessage(OBJECT_T* o, const char* id, uint32_t flags) {
  MAIL_RECORD_T* r = rec(o);
  auto read = entry<MAPIREADMAIL_T>(MAIL_READ_MAIL);
  if (!read) return MAPI_E_NOT_SUPPORTED;
  // Everything goes before the read, so a failed read leaves the object without message,
  // recipients and files.
  releaseMessage(o);
  releaseRecips(o);
  releaseFiles(o);
  MapiMessage* m = nullptr;
  MAPI_ULONG rc = read(r->session, 0, id, flags, 0, &m);
  if (rc != SUCCESS_SUCCESS || !m) {
    freeClient(m);
    // A success that brought no message is reported as MAPI_E_FAILURE.
    return int32_t(rc != SUCCESS_SUCCESS ? rc : MAPI_E_FAILURE);
  }
  r->message = m;
  r->messageIsClient = 1;
  // The lists are borrowed from inside the message. Marked that way, they are not freed
  // separately, and a later change copies them first.
  r->recips = m->lpRecips;
  r->recipCount = m->nRecipCount;
  r->files = m->lpFiles;
  r->fileCount = m->nFileCount;
  own(o)->recipOwner = LIST_IN_MESSAGE;
  own(o)->fileOwner = LIST_IN_MESSAGE;
  return 0;
}

int32_t addRecipient(OBJECT_T* o, uint32_t recipClass, const char* name) {
  MAIL_RECORD_T* r = rec(o);
  auto resolve = entry<MAPIRESOLVENAME_T>(MAIL_RESOLVE_NAME);
  if (!resolve) return MAPI_E_NOT_SUPPORTED;
  MapiRecipDesc* found = nullptr;
  MapiRecipDesc added{};
  bool made;
  if (resolve(r->session, 0, orEmpty(name), 0, 0, &found) == SUCCESS_SUCCESS && found) {
    made = copyRecip(&added, *found);
  } else {
    // A name that the client cannot resolve is still taken: an unknown "Sales" becomes a recipient
    // with "Sales" as both name and address.
    added.lpszName = copyText(name);
    added.lpszAddress = copyText(name);
    made = added.lpszName && added.lpszAddress;
  }
  freeClient(found);
  // The class asked for replaces the one that came with the resolved record.
  added.ulRecipClass = recipClass;
  // Once appended, the texts belong to the list; otherwise they are freed here. The answer is 0 in
  // both cases.
  if (!made || !appendRecip(o, added)) freeRecipTexts(&added);
  return 0;
}

// Turns the current message into a reply: its originator becomes the only recipient, and an empty
// originator record takes the old one's place. Everything is allocated before anything is changed,
// so a failure leaves the message as it was.
void replySetUp(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  MapiMessage* m = r->message;
  if (!m) return;
  MapiRecipDesc* to = static_cast<MapiRecipDesc*>(std::calloc(1, sizeof(MapiRecipDesc)));
  MapiRecipDesc* fresh = static_cast<MapiRecipDesc*>(std::calloc(1, sizeof(MapiRecipDesc)));
  MapiRecipDesc empty{};
  if (!to || !fresh || !copyRecip(to, m->lpOriginator ? *m->lpOriginator : empty)) {
    std::free(to);
    std::free(fresh);
    return;
  }
  to->ulRecipClass = MAPI_TO;
  // This also sets the owner back to LIST_OWN, as the newly allocated record put in below
  // requires.
  releaseRecips(o);
  m->lpRecips = to;
  m->nRecipCount = 1;
  r->recips = to;
  r->recipCount = 1;
  // Must wait until the copy is made: after an earlier reply or a new message, the originator
  // copied above is this very record.
  freeOriginator(&w->originator);
  w->originator = fresh;
  m->lpOriginator = fresh;
}

void clearRecips(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  // After a send the message still points to this list, so its fields are cleared before the list
  // is freed.
  if (r->message) {
    r->message->nRecipCount = 0;
    r->message->lpRecips = nullptr;
  }
  releaseRecips(o);
}

void clearFiles(OBJECT_T* o) {
  MAIL_RECORD_T* r = rec(o);
  if (r->message) {
    r->message->nFileCount = 0;
    r->message->lpFiles = nullptr;
  }
  releaseFiles(o);
}

void addFile(OBJECT_T* o, const char* path, const char* name) {
  MAIL_RECORD_T* r = rec(o);
  if (!ownFiles(o)) return;
  MapiFileDesc added{};
  added.nPosition = NOT_PLACED;
  added.lpszPathName = copyText(path);
  added.lpszFileName = copyText(name);
  // The list grows only when both texts were copied. If any of the three allocations fails, the
  // texts are freed below and the list stays unchanged.
  MapiFileDesc* grown = added.lpszPathName && added.lpszFileName
                            ? static_cast<MapiFileDesc*>(
                                  std::realloc(r->files, (size_t(r->fileCount) + 1) * sizeof(MapiFileDesc)))
                            : nullptr;
  if (!grown) {
    std::free(added.lpszPathName);
    std::free(added.lpszFileName);
    return;
  }
  grown[r->fileCount] = added;
  r->files = grown;
  ++r->fileCount;
}

// An object of the edit kind (class 4 and every class derived from it), or null.
OBJECT_T* editObject(int32_t id) {
  OBJECT_T* e = objFromId(id);
  if (!e) return nullptr;
  CLASS_T* c = clsRecord(e->classNumber);
  return c && (c->kind & CLS_KIND_MASK) == KIND_EDIT ? e : nullptr;
}

HWND liveWindow(OBJECT_T* e) {
  WINDOW_PART_T* part = guiWindowPart(e);
  // A handle whose window no longer exists counts as no window, and the callers then work on the
  // edit object itself.
  return part && part->window && IsWindow(part->window) ? part->window : 0;
}

// The edit object's text: its window's, else its lines (a paragraph end as
// CR LF).
std::string editText(OBJECT_T* e) {
  if (HWND w = liveWindow(e)) {
    std::string text(MAIL_NOTE_MAX + 1, '\0');
    int32_t* oem = guiOemFlag(e);
    LRESULT n = winGetText(w, text.data(), int32_t(text.size()), oem ? *oem : 0);
    // Cuts the buffer to the length read; a result of 0 or less gives an empty text.
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }
  EDIT_T* ed = editOf(e);
  std::string text;
  if (!ed) return text;
  // lastLine is the index of the last line, not a count, so it is included.
  for (int32_t i = 0; i <= ed->lastLine; ++i) {
    int32_t length = 0;
    bool paraEnd = false;
    const char* line = editLineText(ed, i, &length, &paraEnd);
    if (line && length > 0) text.append(line, size_t(length));
    if (paraEnd && i < ed->lastLine) text += '\n';
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// The note into the edit object: its window's text, else its line 0.
void setEditText(OBJECT_T* e, const char* note) {
  if (HWND w = liveWindow(e)) {
    int32_t* oem = guiOemFlag(e);
    winSetText(w, note, oem ? *oem : 0);
    return;
  }
  if (editOf(e)) objSend(e, EDIT_MSG_SET_LINE, 0, word(note));
}

// The mail objects alive in the run: the end of a run frees object records
// without a destroy message, so their messages and lists are released here.
std::vector<std::pair<int32_t, OBJECT_T*>> liveObjects;

void releaseAll(OBJECT_T* o) {
  releaseMessage(o);
  releaseRecips(o);
  releaseFiles(o);
  MAIL_RECORD_T* r = rec(o);
  // A session still open is logged off, and its handle is cleared so that a second release does
  // not log off again.
  if (r->session) {
    if (auto logoff = entry<MAPILOGOFF_T>(MAIL_LOGOFF)) logoff(r->session, 0, 0, 0);
    r->session = 0;
  }
}

void releaseRunObjects() {
  for (const auto& [id, o] : liveObjects)
    if (objFromId(id) == o) releaseAll(o);   // a record no longer noted is left alone
  liveObjects.clear();
}

void noteLive(OBJECT_T* o) {
  // Both the record and the id must match, because a record's memory can be used again for an
  // object with another id.
  for (const auto& [id, have] : liveObjects)
    if (have == o && id == o->id) return;
  liveObjects.push_back({o->id, o});
  objAddEndHandler(releaseRunObjects);
}

void forgetLive(OBJECT_T* o) {
  for (size_t i = 0; i < liveObjects.size(); ++i)
    if (liveObjects[i].second == o) {
      liveObjects.erase(liveObjects.begin() + long(i));
      return;
    }
}

int32_t windowClassSend(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  CLASS_T* c = clsRecord(MAIL_WINDOW_CLASS);
  CLASS_HANDLER h = c ? c->handler : nullptr;
  // If the window class has no handler, or has this very one, the base object's is used; calling
  // MXMAPIHANDLER from itself would never end.
  if (!h || h == MXMAPIHANDLER) h = COBJECT_HANDLER;
  return h(o, m, a1, a2);
}
}  // namespace

void mailBind() {
  // Called for nearly every message, but does its work only until the library is loaded. While it
  // is not found, the next message tries again.
  if (mailLibrary.module) return;
  UINT saved = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA("MAPI32.DLL");
  // The error mode holds for the whole process, so the earlier one is put back right after the
  // load.
  SetErrorMode(saved);
  mailLibrary.module = uint32_t(module);
  for (MAIL_BINDING_T& b : mailLibrary.entries)
    b.address = module ? reinterpret_cast<void*>(GetProcAddress(module, b.name)) : nullptr;
}

int32_t MXMAPIHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // The size includes the ownership words, which own() finds behind the published fields.
  if (m == MSG_RECORD_SIZE) return int32_t(sizeof(MAIL_FULL_T));
  mailBind();
  if (!o) return windowClassSend(o, m, a1, a2);
  MAIL_RECORD_T* r = rec(o);
  MAIL_OWN_T* w = own(o);
  switch (m) {
    case MSG_CREATE: {
      int32_t answer = windowClassSend(o, m, a1, a2);
      noteLive(o);
      return answer;
    }
    case MSG_DESTROY:
      // Taken off the list first, so that the end of the run does not release this object again.
      forgetLive(o);
      releaseAll(o);
      return windowClassSend(o, m, a1, a2);
    case MAIL_MSG_LOGON: {
      auto logon = entry<MAPILOGON_T>(MAIL_LOGON);
      if (!logon) return MAPI_E_NOT_SUPPORTED;
      // The client writes the session handle straight into the record, from where the later calls
      // take it.
      return int32_t(logon(0, textAt(a1), textAt(a2), r->logonFlags, 0, &r->session));
    }
    case MAIL_MSG_LOGOFF: {
      auto logoff = entry<MAPILOGOFF_T>(MAIL_LOGOFF);
      if (!logoff) return MAPI_E_NOT_SUPPORTED;
      MAPI_ULONG rc = logoff(r->session, 0, 0, 0);
      // A refused logoff keeps the handle, so logging off can be tried again.
      if (rc == SUCCESS_SUCCESS) r->session = 0;
      return int32_t(rc);
    }
    case MAIL_MSG_LOGON_FLAGS: r->logonFlags = uint32_t(a1); return 0;
    case MAIL_MSG_SEND_DOCUMENTS: {
      auto documents = entry<MAPISENDDOCUMENTS_T>(MAIL_SEND_DOCUMENTS);
      if (!documents) return MAPI_E_NOT_SUPPORTED;
      // The ";" tells the client how the paths in the first text, and the names in the second, are
      // separated.
      return int32_t(documents(0, ";", orEmpty(textAt(a1)), orEmpty(textAt(a2)), 0));
    }
    case MAIL_MSG_NEW: return newMessage(o, textAt(a1), textAt(a2));
    case MAIL_MSG_SEND: return sendMessage(o, uint32_t(a1));
    case MAIL_MSG_ADDRESS_BOOK: return addressBook(o, textAt(a1));
    case MAIL_MSG_FIND_NEXT: {
      auto find = entry<MAPIFINDNEXT_T>(MAIL_FIND_NEXT);
      r->messageId[0] = '\0';
      if (!find) return word(r->messageId);
      // The client writes into a local buffer and only a successful search reaches the record, so
      // a failed one answers an empty text.
      char id[MAPI_MESSAGE_ID_SIZE] = {};
      if (find(r->session, 0, nullptr, orEmpty(textAt(a1)), uint32_t(a2) | MAPI_LONG_MSGID, 0, id) ==
          SUCCESS_SUCCESS) {
        // Forces an end on the id, even if the client filled the whole buffer.
        id[MAPI_MESSAGE_ID_SIZE - 1] = '\0';
        std::memcpy(r->messageId, id, sizeof id);
      }
      return word(r->messageId);
    }
    case MAIL_MSG_SUBJECT: return word(r->message ? orEmpty(r->message->lpszSubject) : EMPTY);
    case MAIL_MSG_READ: return readMessage(o, orEmpty(textAt(a1)), uint32_t(a2));
    case MAIL_MSG_ORIGINATOR:
      return word(r->message && r->message->lpOriginator ? orEmpty(r->message->lpOriginator->lpszName) : EMPTY);
    case MAIL_MSG_DATE: return word(r->message ? orEmpty(r->message->lpszDateReceived) : EMPTY);
    case MAIL_MSG_NOTE_FROM: {
      OBJECT_T* e = editObject(a1);
      if (e && r->message) {
        std::string text = editText(e);
        // The message points to the object's own copy, so the local text may go; releaseMessage()
        // frees the copy.
        replaceText(&w->note, &r->message->lpszNoteText, text.c_str());
      }
      return 0;
    }
    case MAIL_MSG_NOTE_TO: {
      OBJECT_T* e = editObject(a1);
      if (e && r->message) setEditText(e, orEmpty(r->message->lpszNoteText));
      return 0;
    }
    case MAIL_MSG_RECIP_NAME: {
      MapiRecipDesc* p = recipAt(o, a1);
      return word(p ? orEmpty(p->lpszName) : EMPTY);
    }
    case MAIL_MSG_ADD_RECIP: return addRecipient(o, uint32_t(a1), textAt(a2));
    case MAIL_MSG_RECIP_COUNT: return int32_t(r->recipCount);
    case MAIL_MSG_SET_RECIP_NAME:
    case MAIL_MSG_SET_RECIP_ADDRESS: {
      if (!recipAt(o, a1) || !ownRecips(o)) return 0;
      // Looked up again, because ownRecips() may have moved the list to new memory.
      MapiRecipDesc* p = recipAt(o, a1);
      char* copy = copyText(textAt(a2));
      if (!copy) return 0;
      char** slot = m == MAIL_MSG_SET_RECIP_NAME ? &p->lpszName : &p->lpszAddress;
      std::free(*slot);
      *slot = copy;
      return 0;
    }
    case MAIL_MSG_RECIP_ADDRESS: {
      MapiRecipDesc* p = recipAt(o, a1);
      return word(p ? orEmpty(p->lpszAddress) : EMPTY);
    }
    case MAIL_MSG_SET_RECIP_CLASS:
      if (recipAt(o, a1) && ownRecips(o)) recipAt(o, a1)->ulRecipClass = uint32_t(a2);
      return 0;
    case MAIL_MSG_RECIP_CLASS: {
      MapiRecipDesc* p = recipAt(o, a1);
      return p ? int32_t(p->ulRecipClass) : 0;
    }
    case MAIL_MSG_SET_SUBJECT:
      // Answers the address of the stored copy, or 0 when there is no message or no memory for the
      // copy.
      if (!r->message || !replaceText(&w->subject, &r->message->lpszSubject, orEmpty(textAt(a1)))) return 0;
      return word(r->message->lpszSubject);
    case MAIL_MSG_REPLY: replySetUp(o); return 0;
    case MAIL_MSG_CLEAR_RECIPS: clearRecips(o); return 0;
    case MAIL_MSG_CLEAR_FILES: clearFiles(o); return 0;
    case MAIL_MSG_ADD_FILE: addFile(o, textAt(a1), textAt(a2)); return 0;
    case MAIL_MSG_FILE_COUNT: return int32_t(r->fileCount);
    case MAIL_MSG_FILE_PATH: {
      MapiFileDesc* f = fileAt(o, a1);
      return word(f ? orEmpty(f->lpszPathName) : EMPTY);
    }
    case MAIL_MSG_FILE_NAME: {
      MapiFileDesc* f = fileAt(o, a1);
      return word(f ? orEmpty(f->lpszFileName) : EMPTY);
    }
  }
  return windowClassSend(o, m, a1, a2);
}

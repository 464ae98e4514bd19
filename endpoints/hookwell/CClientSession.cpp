/*
 * Carries one session between a Halyard program and the server's end of a pipe. Start, on the
 * program's thread, registers the program's event interface and launches a session thread. That
 * thread runs Run, which waits for the program to go idle, opens the pipe and serves requests
 * through the transporter. HandleMessage turns each request into an event raised by Fire, and the
 * handlers that owe an answer send it afterwards. Output appended meanwhile is buffered and
 * flushed ahead of that answer. Stop ends the session from the program's thread and must run
 * messages while it waits, because the session thread may be calling into it.
 */
#include "CClientSession.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "HalyardServer/wire/CallTree.h"
#include "CHalyardServerClientSession.h"
#include "SessionPipe.h"
#include "platform/com/comclass.h"
#include "platform/com/gitable.h"
#include "platform/com/vartext.h"
#include "platform/pipe/vxpipe.h"
#include "platform/process/winprocess.h"

CClientSessionEvents::~CClientSessionEvents() = default;

namespace {

const char STANDALONE_TEXT[] =
    "This program is a Halyard program and cannot be run standalone. This program must be run under Visual Morvex "
    "Web Application Server.\nPlease click OK to close this program.";
const char IDLE_WINDOW_CLASS[] = "HookwellIdleProbe";
// The base 0x0400 is WM_USER, so this is 0x05A1, in the range private to a window class.
constexpr UINT IDLE_MESSAGE = 0x0400 + 0x1A1;
constexpr IID IID_NULL{};

// Reached by the program's loop: the program is idle for input.
LRESULT idleProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != IDLE_MESSAGE) return DefWindowProcA(h, m, w, l);
  // The message owns a heap-allocated shared_ptr, passed as a 32-bit value. Its own reference
  // keeps the event alive even if the session has gone by the time the loop gets here.
  auto* event = reinterpret_cast<std::shared_ptr<CManualResetEvent>*>(uintptr_t(uint32_t(l)));
  (*event)->Set();
  delete event;
  return 0;
}

// Must run on the program's thread: a window's posted messages are delivered to the thread that
// created it, and that is what makes the notice prove the loop is turning. The class is looked up
// first because a second session in the process finds it already registered. The window has no
// size and is never shown.
HWND makeIdleWindow() {
  WNDCLASSA info{};
  if (!GetClassInfoA(0, IDLE_WINDOW_CLASS, &info)) {
    WNDCLASSA wc{CS_GLOBALCLASS, idleProc, 0, 0, 0, 0, 0, 0, nullptr, IDLE_WINDOW_CLASS};
    RegisterClassA(&wc);
  }
  return CreateWindowExA(0, IDLE_WINDOW_CLASS, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

// Returns a reference the caller must release, or null when the table cannot be had.
IGlobalInterfaceTable* globalTable() {
  void* p = nullptr;
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IGlobalInterfaceTable::IID_, &p)))
    return nullptr;
  return static_cast<IGlobalInterfaceTable*>(p);
}

// A copy that owns its text; a failed copy is out of memory.
struct OutOfMemory {};
BSTR copyText(const std::u16string& text) {
  BSTR b = SysAllocStringLen(text.data(), uint32_t(text.size()));
  if (!b) throw OutOfMemory{};
  return b;
}

// Event arguments, natural order, cleared when they go.
struct Args {
  std::vector<VARIANT> v;
  ~Args() {
    for (VARIANT& x : v) VariantClear(&x);
  }
  // Appends in the order the event declares its arguments; Fire does the reversing that COM wants.
  void i4(int32_t n) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = n;
    v.push_back(x);
  }
  void text(const std::u16string& t) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    // copyText may throw, but x is not yet in the list then, so the destructor never sees a
    // half-made value.
    x.bstrVal = copyText(t);
    v.push_back(x);
  }
  void flag(WORD f) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    // The 16 bits go through as they came; they are not normalised to VARIANT_TRUE (-1).
    x.boolVal = VARIANT_BOOL(f);
    v.push_back(x);
  }
  // The record travels as an integer handle, so clearing the arguments does not free it. It must
  // stay alive until Fire returns.
  void record(VALUE_RECORD_T* r) { i4(valueRecordHandle(r)); }
};

// Copied with memcpy because the offset need not be aligned for an int32_t.
int32_t i32At(const BYTE* m, size_t at) {
  int32_t v;
  std::memcpy(&v, m + at, 4);
  return v;
}
// Little-endian: bytes 34 12 give 0x1234.
WORD u16At(const BYTE* m, size_t at) { return WORD(m[at] | m[at + 1] << 8); }

// A text carried in a blob: its code units up to the first NUL or its end;
// an odd trailing byte is no code unit and is dropped.
std::u16string blobText(const std::vector<BYTE>& blob) {
  // Bytes 41 00 42 00 00 00 43 give "AB": the loop stops at the zero unit and never pairs the last
  // byte.
  std::u16string t;
  for (size_t p = 0; p + 1 < blob.size(); p += 2) {
    char16_t c = char16_t(blob[p] | blob[p + 1] << 8);
    if (!c) break;
    t.push_back(c);
  }
  return t;
}

// A text field, or the blob's text when the record carries a blob.
std::u16string fieldOrBlob(const BYTE* m, CMessageTransporter& t, size_t at, size_t chars) {
  // Reading the blob consumes it from the stream, so this must be called just once per message,
  // and a handler using it must not read the blob again.
  DWORD length = recordBlobLength(m);
  if (length) return blobText(t.ReadBlob(length));
  return recordTextField(m, at, chars);
}

// A request's value record, freed on every way out of its handler.
struct RecordFree {
  void operator()(VALUE_RECORD_T* r) const { valueRecordFree(r); }
};
using RecordPtr = std::unique_ptr<VALUE_RECORD_T, RecordFree>;

std::u16string decimal(int32_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// The idle event is shared, not a plain member, because a posted notice can outlive the session.
CClientSession::CClientSession() : idle_(std::make_shared<CManualResetEvent>()) {}

CClientSession::~CClientSession() {
  // The thread holds a shared_ptr to this object, so the last reference may go on that very
  // thread, which cannot join itself. Destroying a joinable std::thread would call std::terminate.
  if (thread_.joinable()) thread_.detach();
}

// Call on the program's thread, with the object already held by a shared_ptr, since
// shared_from_this needs one. The interface goes through the global table because the session
// thread is another apartment and may not use the raw pointer. If the thread cannot be started,
// the registration and the window remain until Stop releases them.
HRESULT CClientSession::Start(CClientSessionEvents* owner, IDispatch* eventSource) {
  owner_ = owner;
  programThread_ = GetCurrentThreadId();
  IGlobalInterfaceTable* git = globalTable();
  if (!git) return E_FAIL;
  uint32_t cookie = 0;
  HRESULT hr = git->RegisterInterfaceInGlobal(eventSource, IDispatch::IID_, &cookie);
  gitCookie_ = cookie;
  git->Release();
  if (FAILED(hr)) return E_FAIL;
  idleWindow_ = makeIdleWindow();
  std::shared_ptr<CClientSession> self = shared_from_this();
  // The running thread holds the library: it may outlive the object's wait
  // for it (the object released inside an event) and still runs its code.
  hookwellLock();
  try {
    thread_ = std::thread([self] {
      self->Run();
      hookwellUnlock();
    });
  } catch (...) {
    hookwellUnlock();
    return E_FAIL;
  }
  return S_OK;
}

// Call on the thread that called Start, which owns the idle window. The owner is cleared first, so
// events arriving during the wait are answered S_OK without reaching it; then the terminate event
// wakes the session thread.
void CClientSession::Stop() {
  owner_ = nullptr;
  terminate_.Set();
  if (thread_.joinable()) {
    // The session thread may be sending this thread a call (an event, the
    // release of its proxy): run what is sent while waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOOKWELL_THREAD_END_WAIT);
    std::unique_lock<std::mutex> hold(endLock_);
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      hold.unlock();
      MSG m;
      // PeekMessage runs calls sent from other threads even though PM_NOREMOVE leaves posted
      // messages in the queue. The lock is dropped around it because the session thread needs it
      // to report its end, and a call run here may take a while.
      PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);
      hold.lock();
      // The short wait brings the loop back to PeekMessage every 5 ms or so; a longer one would
      // stall a session thread blocked in a call to this one.
      endSignal_.wait_for(hold, std::chrono::milliseconds(5), [this] { return bool(ended_); });
    }
    hold.unlock();
    // Run sets ended_ as its last act, so this join is brief. A thread that missed the deadline is
    // detached and keeps the object alive through its own shared_ptr.
    if (ended_) thread_.join();
    else thread_.detach();
  }
  // Swapping in 0 makes a repeated Stop skip the revocation.
  if (uint32_t cookie = gitCookie_.exchange(0)) {
    if (IGlobalInterfaceTable* git = globalTable()) {
      git->RevokeInterfaceFromGlobal(cookie);
      git->Release();
    }
  }
  if (idleWindow_) {
    // A notice the program's loop never reached still holds its event.
    MSG m;
    // Must come before DestroyWindow, which discards the window's queued messages and with them
    // the pointers to free.
    while (PeekMessageA(&m, idleWindow_, IDLE_MESSAGE, IDLE_MESSAGE, PM_REMOVE))
      delete reinterpret_cast<std::shared_ptr<CManualResetEvent>*>(uintptr_t(uint32_t(m.lParam)));
    DestroyWindow(idleWindow_);
  }
  idleWindow_ = 0;
  // While the session thread still runs, the transporter is its to use and to reset.
  if (ended_) transporter_.reset();
  output_.clear();
}

// Body of the session thread. The inner handler reports a broken session to the program with a
// kill event that has no text. A terminating exception passes it by and ends the session silently,
// as does a Fire that cannot reach the program.
void CClientSession::Run() {
  sessionThread_ = GetCurrentThreadId();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  try {
    if (!ConnectSessionPipe()) {
      // A failed connection during shutdown is expected, so the message about running standalone
      // is raised only when nobody asked the session to end.
      if (!terminate_.IsSet()) {
        std::vector<VARIANT> none;
        std::u16string text(STANDALONE_TEXT, STANDALONE_TEXT + sizeof STANDALONE_TEXT - 1);
        Fire(EVT_KILL_SESSION, none, text.c_str());
      }
    } else {
      try {
        transporter_ = std::make_unique<CMessageTransporter>(pipe_.Get(), pipe_.Get(), this, GetMessageTimeout(),
                                                             GetTransactionTimeout(), &terminate_);
        transporter_->Transact(false);
      } catch (const CHalyardServerTerminatingException&) {
        throw;
      } catch (...) {
        if (!terminate_.IsSet()) {
          std::vector<VARIANT> none;
          Fire(EVT_KILL_SESSION, none);
        }
      }
    }
  } catch (...) {
    // The object is going away (its terminate event), or the program can no
    // longer be reached: the session ends quietly, without an event.
  }
  // The teardown order matters: the transporter uses the pipe and goes before it closes, and the
  // proxy must be released before CoUninitialize ends its apartment.
  transporter_.reset();
  if (proxy_) proxy_->Release();
  proxy_ = nullptr;
  // Withdrawn before the close, so that the runtime does not write a fatal error to a closed or
  // reused descriptor.
  platPipeSetSessionConnection(-1);
  pipe_.Close();
  CoUninitialize();
  std::lock_guard<std::mutex> hold(endLock_);
  // Set last and under the lock: once Stop sees it, nothing of the session is still in use on this
  // thread.
  ended_ = true;
  endSignal_.notify_all();
}

// Call on the session thread, whose apartment the proxy belongs to. The proxy is fetched at the
// first event and kept until Run releases it.
bool CClientSession::ReachProgram() {
  if (proxy_) return true;
  void* p = nullptr;
  IGlobalInterfaceTable* git = globalTable();
  HRESULT hr = git ? git->GetInterfaceFromGlobal(gitCookie_, IDispatch::IID_, &p) : E_FAIL;
  if (git) git->Release();
  if (FAILED(hr)) return false;
  proxy_ = static_cast<IDispatch*>(p);
  return true;
}

// Returns when the program's loop has handled the notice, when termination is asked for, when the
// time is up or when poll fails. Without a window no notice is posted, and the wait runs to the
// limit or to termination.
void CClientSession::WaitForProgramIdle() {
  if (idleWindow_) {
    auto* event = new std::shared_ptr<CManualResetEvent>(idle_);
    // On success the message owns the pointer; if posting fails nobody will receive it, so it is
    // freed here.
    if (!PostMessageA(idleWindow_, IDLE_MESSAGE, 0, LPARAM(uint32_t(reinterpret_cast<uintptr_t>(event)))))
      delete event;
  }
  pollfd fds[2] = {{idle_->Descriptor(), POLLIN, 0}, {terminate_.Descriptor(), POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOOKWELL_INPUT_IDLE_WAIT);
  for (;;) {
    // Recomputed on each pass, so an interrupted poll does not extend the total wait. The cast
    // truncates: less than one millisecond left counts as none.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    int n = ::poll(fds, 2, int(left.count()));
    if (n > 0 || (n < 0 && errno != EINTR)) return;
  }
}

bool CClientSession::ConnectSessionPipe() {
  WaitForProgramIdle();  // its outcome does not matter
  // Checked after the wait, which termination also ends. Run tells this false from a missing pipe
  // by testing the same event.
  if (terminate_.IsSet()) return false;
  std::string name = hookwellSessionPipeName(GetCurrentProcessId());
  int fd = platPipeOpen(name.c_str(), std::getenv("MXPIPEDIR"));
  if (fd < 0) return false;
  pipe_ = CDescriptor(fd);
  platPipeSetSessionConnection(fd);   // the runtime's fatal error goes here
  return true;
}

// Raises an event on the program: through the proxy when called on the session thread, straight to
// the owner on any other. The copy is in COM's order, last argument first, so (name, field,
// record) becomes (record, field, name). It is shallow: the caller's list still owns the strings,
// and the copy must not be cleared. Throws the terminating exception when the session thread
// cannot reach the program.
HRESULT CClientSession::Fire(DISPID event, std::vector<VARIANT>& args, const char16_t* killText) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  if (GetCurrentThreadId() == sessionThread_) {
    if (!ReachProgram()) throw CHalyardServerTerminatingException();
    // FireKillSession takes the box's text; the other Fire methods the event's arguments.
    VARIANT kill;
    VariantInit(&kill);
    BSTR killCopy = nullptr;
    // Whatever arguments came in are replaced by one string. Without a text it is a null BSTR,
    // which COM reads as an empty string.
    if (event == EVT_KILL_SESSION) {
      if (killText) killCopy = copyText(killText);
      kill.vt = VT_BSTR;
      kill.bstrVal = killCopy;
      reversed.assign(1, kill);
    }
    DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = proxy_->Invoke(EVENT_SOURCE_DISPID_BASE + event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                &dp, &result, nullptr, nullptr);
    VariantClear(&result);
    SysFreeString(killCopy);
    return hr;
  }
  DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
  try {
    // With no owner left, after Stop, the event counts as delivered.
    return owner_ ? owner_->DeliverEvent(event, &dp, killText) : S_OK;
  } catch (...) {
    return RPC_E_SERVERFAULT;  // the program's handler faulted on its own thread
  }
}

// Unlike the direct path in Fire, an exception from the owner goes on to the caller here.
HRESULT CClientSession::DeliverFromSource(DISPID event, DISPPARAMS* args, const char16_t* killText) {
  return owner_ ? owner_->DeliverEvent(event, args, killText) : S_OK;
}

// Does not return, so handlers need no branch after it. It takes over the record, hence the
// release() in its callers; those without a record pass null. The callers supply the final period,
// as in "Unhandled exception occurred while processing DDValue."
void CClientSession::FatalPath(CMessageTransporter& transporter, const std::string& name, VALUE_RECORD_T* record) {
  std::string text = "Unhandled exception occurred while processing " + name;
  try {
    // A failure to send is swallowed, because the process ends either way.
    transporter.SendOutOfBandMessage(text);
  } catch (...) {
  }
  EmptyOutput();
  valueRecordFree(record);
  // Ends the process without running destructors or exit handlers.
  std::_Exit(1);
}

// Returns false for an id outside the known range and after an end-of-session message, which gets
// no answer; otherwise true. OutOfMemory is private to this source file, so it is translated
// before it leaves.
bool CClientSession::HandleMessage(const BYTE* m, CMessageTransporter& t) {
  const DWORD id = recordMessageId(m);
  if (id < MSG_HELLO || id > MSG_SET_FILE_ROW_ID) return false;
  switch (id) {
    case MSG_HELLO:
      if (DWORD n = recordBlobLength(m)) t.ReadBlob(n);
      t.SendComplete(true);
      return true;
    case MSG_END_SESSION: {
      environment_ = recordSenderKind(m);
      std::vector<VARIANT> none;
      Fire(EVT_KILL_SESSION, none);
      return false;
    }
    default:
      break;
  }
  environment_ = recordSenderKind(m);
  try {
    switch (id) {
      case MSG_SET_FILE_FIELD_VALUE: HandleFieldValue(m, t); break;
      case MSG_SET_FILE_RECORD_ID:
      case MSG_SET_FILE_ROW_ID: HandleId(m, t); break;
      case MSG_DD_VALUE: HandleDDValue(m, t); break;
      case MSG_CALL: HandleCall(m, t); break;
      case MSG_ATTACH_SESSION:
      case MSG_DETACH_SESSION: HandleAttach(m, t); break;
      // An id inside the range without a case above lands in HandleNumeric, whose own default
      // treats it as a find by row id. A new message therefore needs a case in one of the two.
      default: HandleNumeric(m, t); break;
    }
  } catch (const OutOfMemory&) {
    throw CHalyardServerIOException(u"Out of memory");
  }
  return true;
}

// Serves the requests whose result is the number the handler leaves in the value record; it is
// sent back as decimal text, so 12 answers "12".
void CClientSession::HandleNumeric(const BYTE* m, CMessageTransporter& t) {
  const DWORD id = recordMessageId(m);
  // A blob that belongs to no field of the record is read and dropped, so
  // that the stream stays in step.
  std::u16string rowId;
  if (id == MSG_REQUEST_FIND_BY_ROW_ID) rowId = fieldOrBlob(m, t, 272, 256);
  else if (DWORD n = recordBlobLength(m)) t.ReadBlob(n);
  EmptyOutput();
  RecordPtr record(valueRecordNew());
  if (!record) {
    t.SendComplete(false, u"Out of memory");
    return;
  }
  const std::u16string wpo = recordObjectName(m);
  DISPID event = 0;
  HRESULT hr;
  {
    // The block ends the arguments' life, and frees their strings, before any answer is sent.
    Args a;
    switch (id) {
      case MSG_DO_PROCESS:
        event = EVT_DO_PROCESS;
        a.text(wpo), a.i4(i32At(m, 112)), a.text(recordTextField(m, 116, 256));
        break;
      case MSG_REQUEST_FIND:
        event = EVT_REQUEST_FIND;
        // The 16-bit number at 112 pushes the texts to 114 and 274: 114 + 80 * 2 = 274.
        a.text(wpo), a.text(recordTextField(m, 114, 80)), a.text(recordTextField(m, 274, 81));
        // The cast to int16_t keeps the sign: 0xFFFF reaches the handler as -1.
        a.i4(int16_t(u16At(m, 112)));
        break;
      case MSG_REQUEST_SAVE:
      case MSG_REQUEST_DELETE:
        event = id == MSG_REQUEST_SAVE ? EVT_REQUEST_SAVE : EVT_REQUEST_DELETE;
        // An 80-character field takes 160 bytes, so whatever follows it in these records starts at
        // 112 + 160 = 272.
        a.text(wpo), a.text(recordTextField(m, 112, 80));
        break;
      case MSG_REQUEST_CLEAR:
        event = EVT_REQUEST_CLEAR;
        a.text(wpo), a.text(recordTextField(m, 112, 80)), a.flag(u16At(m, 272));
        break;
      case MSG_REQUEST_FIND_BY_REC_ID:
        event = EVT_REQUEST_FIND_BY_REC_ID;
        a.text(wpo), a.text(recordTextField(m, 112, 80)), a.text(recordTextField(m, 272, 256));
        break;
      case MSG_REQUEST_DD_UPDATE:
        event = EVT_REQUEST_DD_UPDATE;
        // The flag takes 272 and 273; the number is aligned to 4 and starts at 276.
        a.text(wpo), a.text(recordTextField(m, 112, 80)), a.flag(u16At(m, 272)), a.i4(i32At(m, 276));
        break;
      default:  // MSG_REQUEST_FIND_BY_ROW_ID
        event = EVT_REQUEST_FIND_BY_ROW_ID;
        a.text(wpo), a.text(recordTextField(m, 112, 80)), a.text(rowId);
        break;
    }
    a.record(record.get());
    hr = Fire(event, a.v);
  }
  // Output written by the handler must reach the server before the completion that ends the
  // request.
  if (!output_.empty()) {
    FlushOutput();
    EmptyOutput();
  }
  if (hr == RPC_E_SERVERFAULT) FatalPath(t, std::string(hookwellEventName(event)) + ".", record.release());
  // Read before the record is freed on the next line.
  int32_t number = record->number;
  record.reset();
  t.SendComplete(true, decimal(number));
}

// Answers with the text the handler put in the record, converted from the OEM code page. No text
// at all is still a success, with an empty answer.
void CClientSession::HandleDDValue(const BYTE* m, CMessageTransporter& t) {
  if (DWORD n = recordBlobLength(m)) t.ReadBlob(n);
  RecordPtr record(valueRecordNew());
  if (!record) {
    t.SendComplete(false, u"Out of memory");
    return;
  }
  HRESULT hr;
  {
    Args a;
    a.text(recordObjectName(m)), a.text(recordTextField(m, 112, 80)), a.text(recordTextField(m, 272, 80));
    a.i4(i32At(m, 432)), a.text(recordTextField(m, 436, 256)), a.record(record.get());
    hr = Fire(EVT_DD_VALUE, a.v);
  }
  if (hr == RPC_E_SERVERFAULT) FatalPath(t, "DDValue.", record.release());
  if (!record->text) {
    record.reset();
    t.SendComplete(true);
    return;
  }
  const uint32_t length = record->length;
  // One unit more than the length, all zero, so the text stays terminated whether the conversion
  // comes out shorter or is cut at the length.
  std::u16string wide(size_t(length) + 1, u'\0');
  std::u16string converted = hwFromOem(record->text, length);
  std::copy(converted.begin(), converted.begin() + std::min(converted.size(), size_t(length)), wide.begin());
  record.reset();
  // A text too long for the completion's own field goes as a blob with its NUL: length n takes (n
  // + 1) * 2 bytes.
  if (length > FIELD_TEXT_CHARS) {
    MSG_COMPLETE_T answer;
    CMessageTransporter::InitMessage(&answer, MSG_COMPLETE, false);
    answer.ok = 1;
    DWORD bytes = DWORD(wide.size() * 2);
    recordSetBlobLength(reinterpret_cast<BYTE*>(&answer), bytes);
    t.SendMessage(&answer, wide.data(), bytes);
  } else {
    // Going through c_str() cuts the text at its first NUL and so drops the padding.
    t.SendComplete(true, std::u16string(wide.c_str()));
  }
}

void CClientSession::HandleCall(const BYTE* m, CMessageTransporter& t) {
  // Declared before the record, which borrows its bytes, so that it is destroyed after it.
  std::vector<BYTE> blob = t.ReadBlob(recordBlobLength(m));
  RecordPtr record(valueRecordNew());
  if (!record) {
    t.SendComplete(false, u"Out of memory");
    return;
  }
  // Marks the text as borrowed: it lies in the vector, and the record must not free it.
  record->notOwned = 1;
  record->length = uint32_t(blob.size());
  record->text = blob.empty() ? nullptr : reinterpret_cast<char*>(blob.data());
  EmptyOutput();
  HRESULT hr;
  {
    Args a;
    a.text(recordObjectName(m)), a.record(record.get());
    hr = Fire(EVT_MX_FUNC, a.v);
  }
  if (!output_.empty()) {
    FlushOutput();
    EmptyOutput();
  }
  if (hr == RPC_E_SERVERFAULT) {
    std::string name = hwToAnsi(CallTreeRootText(blob.data(), blob.size()));
    FatalPath(t, name.empty() ? "unknown message." : name + ".", record.release());
  }
  // The handler's outcome is read from the record: no text is a plain success, a text with a
  // nonzero number is an error message, and a text with number 0 is the result.
  if (!record->text) {
    t.SendComplete(true);
  } else if (record->number != 0) {
    // The error message, NUL-terminated UTF-16; the answer keeps 254 characters.
    // A text that still lies in the call's blob (the handler set only the
    // number) ends with the blob: the bytes after it are not the request's.
    std::u16string text;
    const BYTE* p = reinterpret_cast<const BYTE*>(record->text);
    size_t chars = MESSAGE_COMPLETE_TEXT_CHARS - 1;
    // Finds whether the text still points into the request. With 10 bytes of blob left from that
    // point, at most 5 characters are read.
    if (!blob.empty() && p >= blob.data() && p < blob.data() + blob.size())
      chars = std::min(chars, size_t(blob.data() + blob.size() - p) / 2);
    for (size_t i = 0; i < chars; ++i) {
      char16_t c = char16_t(p[2 * i] | p[2 * i + 1] << 8);
      if (!c) break;
      text.push_back(c);
    }
    t.SendComplete(false, text);
  } else {
    MSG_COMPLETE_T answer;
    CMessageTransporter::InitMessage(&answer, MSG_COMPLETE, false);
    answer.ok = 1;
    // The result's bytes go back unconverted. A handler that leaves the record untouched thus
    // returns the request's own blob.
    recordSetBlobLength(reinterpret_cast<BYTE*>(&answer), record->length);
    t.SendMessage(&answer, record->text, record->length);
  }
}

// Sends no completion, since the sender gets no answer to this message. That is also why a failed
// allocation throws here, where the answering handlers send a refusal.
void CClientSession::HandleFieldValue(const BYTE* m, CMessageTransporter& t) {
  DWORD blobLength = recordBlobLength(m);
  std::u16string value = fieldOrBlob(m, t, 436, 256);
  RecordPtr record(valueRecordNew());
  // A blob's text gets its own length plus a NUL; a text from the fixed field always gets 256
  // bytes, of which up to 255 are filled.
  size_t size = blobLength ? value.size() + 1 : 256;
  char* buffer = record ? static_cast<char*>(hwHeapAlloc(size)) : nullptr;
  if (!buffer) throw OutOfMemory{};
  record->text = buffer;  // owned by the record from here on
  std::string oem = hwToOem(value);
  std::memcpy(buffer, oem.data(), std::min(oem.size(), size - 1));
  // The copy never touches the last byte, so this relies on hwHeapAlloc returning zeroed memory
  // for the terminator.
  record->length = uint32_t(std::strlen(buffer));
  HRESULT hr;
  {
    Args a;
    a.i4(i32At(m, 112)), a.text(recordTextField(m, 116, 80)), a.text(recordTextField(m, 276, 80));
    a.record(record.get());
    hr = Fire(EVT_SET_FILE_FIELD_VALUE, a.v);
  }
  if (hr == RPC_E_SERVERFAULT) FatalPath(t, "SetFileFieldValue.", record.release());
}

// Both ids share one layout, a number at 112, a name at 116 and the value at 276, and differ only
// in the event raised. No answer is sent.
void CClientSession::HandleId(const BYTE* m, CMessageTransporter& t) {
  const bool row = recordMessageId(m) == MSG_SET_FILE_ROW_ID;
  std::u16string value = fieldOrBlob(m, t, 276, 256);
  HRESULT hr;
  {
    Args a;
    a.i4(i32At(m, 112)), a.text(recordTextField(m, 116, 80)), a.text(value);
    hr = Fire(row ? EVT_SET_FILE_ROW_ID : EVT_SET_FILE_RECORD_ID, a.v);
  }
  if (hr == RPC_E_SERVERFAULT) FatalPath(t, row ? "SetFileRowID." : "SetFileRecordID.", nullptr);
}

void CClientSession::HandleAttach(const BYTE* m, CMessageTransporter& t) {
  if (DWORD n = recordBlobLength(m)) t.ReadBlob(n);
  const bool attach = recordMessageId(m) == MSG_ATTACH_SESSION;
  std::vector<VARIANT> none;
  HRESULT hr = Fire(attach ? EVT_ATTACH_SESSION : EVT_DETACH_SESSION, none);
  EmptyOutput();
  if (hr == RPC_E_SERVERFAULT) FatalPath(t, attach ? "AttachSession." : "DetachSession.", nullptr);
  // Success is reported whatever the event returned, short of a fault in the handler.
  t.SendComplete(true);
}

// ---- the program's side of the exchange ----

void CClientSession::CallEndPoint(std::u16string* answer, const void* message, const void* blob, DWORD blobLength) {
  // Sends a message and waits for its completion. Every failure leaves as CClientSessionError: a
  // refusal with the server's text, other errors with a fixed one. A null answer means the caller
  // does not want the text.
  if (!transporter_) throw CClientSessionError{u"Attempt to use unconnected client session"};
  CMessageTransporter& t = *transporter_;
  std::u16string text;
  bool failed = false;
  try {
    alignas(4) BYTE last[MESSAGE_BUFFER_SIZE];
    t.Transact(true, last, message, blob, blobLength);
    if (recordMessageId(last) != MSG_COMPLETE) throw CClientSessionError{u"Invalid response message"};
    if (!recordCompleteOk(last)) {
      // The refusal is only noted here and thrown at the end, after its blob has been read.
      failed = true;
      text = recordCompleteText(last);
      // a blob of a refusal is read and dropped so that the stream stays in step
      if (DWORD n = recordBlobLength(last)) t.ReadBlob(n);
    } else if (answer) {
      DWORD n = recordBlobLength(last);
      *answer = n ? blobText(t.ReadBlob(n)) : recordCompleteText(last);
    } else if (DWORD n = recordBlobLength(last)) {
      t.ReadBlob(n);
    }
  } catch (const CClientSessionError&) {
    throw;
  } catch (...) {
    throw CClientSessionError{u"Error occurred during message processing"};
  }
  if (failed) throw CClientSessionError{text};
}

// Sends without waiting for an answer, so success means no more than that the message was sent.
void CClientSession::PostToEndPoint(const void* message, const void* blob, DWORD blobLength) {
  if (!transporter_) throw CClientSessionError{u"Attempt to use unconnected client session"};
  try {
    transporter_->SendMessage(message, blob, blobLength);
  } catch (...) {
    throw CClientSessionError{u"Error occurred during message processing"};
  }
}

// Sends the buffer as one message, with the kind flag at 112 and the text at 116, or as a
// NUL-terminated blob when it is too long for the field. The buffer is left as it is; the caller
// empties it.
void CClientSession::FlushOutput() {
  alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(record, MSG_OUTPUT, false);
  const int32_t plain = outputKind_ == 1 ? 1 : 0;
  std::memcpy(record + 112, &plain, 4);
  if (output_.size() > FIELD_TEXT_CHARS) {
    std::u16string withNul = output_ + u'\0';
    DWORD bytes = DWORD(withNul.size() * 2);
    recordSetBlobLength(record, bytes);
    PostToEndPoint(record, withNul.data(), bytes);
  } else {
    std::memcpy(record + 116, output_.data(), output_.size() * 2);
    PostToEndPoint(record);
  }
}

// The buffer holds text of one kind. A change of kind, or a text that would take it past the
// limit, first sends what is there. A single text longer than the limit is not split but kept
// whole in the emptied buffer.
void CClientSession::AppendOutput(const std::u16string& text, int kind) {
  if (outputKind_ != kind || output_.size() + text.size() > OUTPUT_BUFFER_CHARS) {
    if (!output_.empty()) {
      try {
        FlushOutput();
      } catch (...) {
        // Dropped on failure too, or the next append would try to send the same text again. The
        // new text is not added.
        output_.clear();
        throw;
      }
      output_.clear();
    }
    // Changed only after the flush, which reads the kind to label the old text.
    outputKind_ = kind;
  }
  output_ += text;
}

// The session part of the client session object: the session thread, the
// connection to the session pipe, the dispatch of the server's requests to
// events (HandleMessage) and the exchanges of the program's calls with the
// endpoint. It is shared between the COM object and the session thread, so
// that a session thread that outlives the object's wait still finds its
// state.
//
// Two threads use it: the program's thread (which created the object; all
// events, all calls, destruction) and the session thread (reading the pipe,
// firing through the event source's proxy). The session thread is blocked in
// the proxy call while the program handles an event, so the transporter is
// never used by both at once.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CManualResetEvent.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HookwellIds.h"
#include "ValueRecord.h"
#include "platform/com/variant.h"
#include "platform/user/winuser.h"

// Raises an event on the program's thread: the COM object's connection
// points. `killText` is the message-box text of KillSession, or null.
class CClientSessionEvents {
 public:
  virtual ~CClientSessionEvents();
  virtual HRESULT DeliverEvent(DISPID event, DISPPARAMS* args, const char16_t* killText) = 0;
};

// The failure of a call of the program, with its text.
struct CClientSessionError {
  std::u16string text;
};

class CClientSession : public CMessageTransporter::CMessageHandler,
                       public std::enable_shared_from_this<CClientSession> {
 public:
  CClientSession();
  ~CClientSession() override;

  // On the program's thread: registers the event source for the session
  // thread and starts it; E_FAIL when either fails.
  HRESULT Start(CClientSessionEvents* owner, IDispatch* eventSource);
  // On the program's thread, when the object goes: no more events, the
  // terminate event set, the thread waited for (running the calls it sends
  // meanwhile) at most HOOKWELL_THREAD_END_WAIT ms; a thread that has not
  // ended then is left to end on its own with this state kept alive (it
  // holds a lock of the library until it ends).
  void Stop();
  // Whether the session thread has ended.
  bool ThreadEnded() const { return ended_; }

  // Called by the event source on the program's thread.
  HRESULT DeliverFromSource(DISPID event, DISPPARAMS* args, const char16_t* killText);

  // The transporter's handler: one message of the server.
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;

  // The program's calls (program's thread); failures throw CClientSessionError.
  // Exchange with an answer: the answer's text (blob or field) when asked for.
  void CallEndPoint(std::u16string* answer, const void* message, const void* blob = nullptr, DWORD blobLength = 0);
  // Writes a message that gets no answer.
  void PostToEndPoint(const void* message, const void* blob = nullptr, DWORD blobLength = 0);
  // Sends the buffered output as one MSG_OUTPUT; the caller empties the buffer.
  void FlushOutput();
  // Appends output of `kind` (0 HTML, 1 plain text), flushing first when
  // the kind changes or the buffer would pass OUTPUT_BUFFER_CHARS.
  void AppendOutput(const std::u16string& text, int kind);
  WORD Environment() const { return environment_; }

  enum : size_t { OUTPUT_BUFFER_CHARS = 250, FIELD_TEXT_CHARS = 253 };

 private:
  void Run();
  // The event source's proxy for the session thread, taken when the first
  // event is raised: its lookup runs on the program's thread, which may not
  // take messages yet, and the session connects and answers the server
  // without it. False when the program can no longer be reached.
  bool ReachProgram();
  bool ConnectSessionPipe();
  void WaitForProgramIdle();
  // Raises an event: through the proxy on the session thread, directly on
  // the program's thread. `args` in natural order.
  HRESULT Fire(DISPID event, std::vector<VARIANT>& args, const char16_t* killText = nullptr);
  [[noreturn]] void FatalPath(CMessageTransporter& transporter, const std::string& name, VALUE_RECORD_T* record);
  void EmptyOutput() { output_.clear(); }

  void HandleNumeric(const BYTE* m, CMessageTransporter& t);
  void HandleDDValue(const BYTE* m, CMessageTransporter& t);
  void HandleCall(const BYTE* m, CMessageTransporter& t);
  void HandleFieldValue(const BYTE* m, CMessageTransporter& t);
  void HandleId(const BYTE* m, CMessageTransporter& t);
  void HandleAttach(const BYTE* m, CMessageTransporter& t);

  CManualResetEvent terminate_;
  std::shared_ptr<CManualResetEvent> idle_;
  HWND idleWindow_ = 0;
  CDescriptor pipe_;
  std::unique_ptr<CMessageTransporter> transporter_;
  std::u16string output_;
  int outputKind_ = 0;
  WORD environment_ = 0;
  CClientSessionEvents* owner_ = nullptr;  // program's thread only
  DWORD programThread_ = 0;
  std::atomic<DWORD> sessionThread_{0};
  std::atomic<uint32_t> gitCookie_{0};
  IDispatch* proxy_ = nullptr;  // session thread only
  std::thread thread_;
  std::mutex endLock_;
  std::condition_variable endSignal_;
  std::atomic<bool> ended_{false};
};

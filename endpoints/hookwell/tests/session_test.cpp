// The client session in the program's process: created by ProgID on an
// apartment thread with a message loop, its events recorded by sinks, the
// test playing the server on the session pipe.
#include <dirent.h>
#include <future>
#include <sys/socket.h>

#include "hookwelltest.h"
#include "platform/com/classinfo.h"

using namespace hwtest;

namespace {

// Drives the session from two sides: the test's thread plays the server through peer, while the
// thread started by StartProgram owns the COM object and runs the message loop in which the sinks
// receive events. A test sets behave, sends a request with peer.Exchange and then looks at the
// completion and the recorded events. Calls on the object are made on the program's thread, inside
// a handler or through RunOnProgram. The records, ready, destroyed and jobsDone are guarded by
// lock and announced through signal.
constexpr UINT DESTROY_OBJECT = WM_USER + 0x71;
constexpr UINT STOP_LOOP = WM_USER + 0x72;
// Its lParam carries the address of a std::function to run.
constexpr UINT RUN_JOB = WM_USER + 0x73;

// A sink of the session's events: records each event (name of its id and
// arguments) and answers through `behave`.
struct Sink final : IDispatch {
  // Runs on the thread that delivers the event; when empty, the event is answered S_OK.
  std::function<HRESULT(DISPID, DISPPARAMS*)> behave;
  // Both pointers lead to the fixture's members and are set in SetUp; Invoke uses them unchecked,
  // so they must be set before any event arrives.
  std::mutex* lock = nullptr;
  std::condition_variable* signal = nullptr;
  // Ordered by the end of each event, not its start, because Invoke records after behave has
  // returned.
  std::vector<std::pair<DISPID, std::vector<std::u16string>>> events;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IUnknown::IID_) && !(iid == IDispatch::IID_) && !(iid == DIID_EVENTS)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // The counts are constants because the fixture owns the sinks; releasing one never destroys it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t* c) override { return *c = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    std::vector<std::u16string> args;
    // DISPPARAMS holds the arguments last to first, so counting down restores their natural order;
    // testing before the decrement also copes with cArgs of 0.
    for (uint32_t i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      // A null BSTR is recorded as an empty text, and a true VT_BOOL as "-1"; other types are read
      // through lVal.
      if (v.vt == VT_BSTR) args.push_back(v.bstrVal ? v.bstrVal : u"");
      else if (v.vt == VT_BOOL) args.push_back(w(std::to_string(v.boolVal)));
      else args.push_back(w(std::to_string(v.lVal)));
    }
    // Called without the lock, since behave may call the session and cause a nested Invoke on this
    // same sink, which takes the lock itself. A test that has waited for the event therefore also
    // knows that behave is finished.
    HRESULT hr = behave ? behave(id, p) : S_OK;
    std::lock_guard<std::mutex> hold(*lock);
    events.push_back({id, args});
    signal->notify_all();
    return hr;
  }
};

// Counts the entries of /proc/self/task, one for each thread of the process, leaving out the dot
// entries; the answer is 0 if the directory cannot be opened.
int threadCount() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++count;
    closedir(d);
  }
  return count;
}

class ClientSession : public Registered {
 protected:
  Peer peer;
  Sink sinks[2];
  // Read when StartProgram advises the sinks, so a test has to change it before Connect; sinks has
  // room for two.
  int sinkCount = 1;
  // Set before ready is announced, so the test's thread may look at it once StartProgram has
  // returned.
  IDispatch* object = nullptr;  // the apartment thread's
  DWORD apartment = 0;
  std::thread thread;
  std::mutex lock;
  std::condition_variable signal;
  // StartProgram waits for ready; a test that starts a second program must reset it first, or that
  // wait would end at once.
  bool ready = false, destroyed = false;
  int jobsDone = 0;
  std::function<void()> releaseObject;  // on the program's thread: unadvise and release
  std::function<void()> beforeLoop;     // on the program's thread, before its message loop
  int threadsBefore = 0;

  void SetUp() override {
    Registered::SetUp();
    for (Sink& s : sinks) s.lock = &lock, s.signal = &signal;
  }
  // The program's thread has to release the object and end before the base class unregisters and
  // frees the library whose code it runs. A test that joined the thread itself leaves nothing to
  // stop here.
  void TearDown() override {
    if (thread.joinable()) {
      PostThreadMessageA(apartment, STOP_LOOP, 0, 0);
      thread.join();
    }
    Registered::TearDown();
  }
  // Starts the program's thread: the object created by ProgID, the sinks advised.
  void StartProgram() {
    // Taken before the program's thread exists, so that thread and the session's own both count as
    // additions.
    threadsBefore = threadCount();
    thread = std::thread([this] {
      CoInitialize(nullptr);
      CLSID clsid{};
      void* p = nullptr;
      std::vector<uint32_t> cookies;
      IConnectionPoint* point = nullptr;
      // If the class cannot be found or created, object stays null but the thread still announces
      // ready; the failure then shows at once in the check of object and not as a timeout.
      if (SUCCEEDED(CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid)) &&
          SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, &p))) {
        object = static_cast<IDispatch*>(p);
        IConnectionPointContainer* c = nullptr;
        object->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&c));
        c->FindConnectionPoint(DIID_EVENTS, &point);
        c->Release();
        for (int i = 0; i < sinkCount; ++i) {
          uint32_t cookie = 0;
          point->Advise(&sinks[i], &cookie);
          cookies.push_back(cookie);
        }
      }
      MSG m;
      PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts to it
      {
        std::lock_guard<std::mutex> hold(lock);
        apartment = GetCurrentThreadId();
        ready = true;
        signal.notify_all();
      }
      // Does nothing once object is null, so it may run from DESTROY_OBJECT or from inside a
      // handler and again after the loop. The sinks are unadvised before the object is released.
      auto release = [&] {
        if (!object) return;
        for (uint32_t c : cookies) point->Unadvise(c);
        point->Release();
        object->Release();
        object = nullptr;
      };
      // The stored function refers to locals of this thread, so it may be called only on this
      // thread and while its loop runs.
      releaseObject = release;
      // Comes after ready is announced, so StartProgram can return while this function still keeps
      // the thread from its loop.
      if (beforeLoop) beforeLoop();
      while (GetMessageA(&m, 0, 0, 0) > 0) {
        // Messages posted to a thread have no window; one with the same number but a window
        // belongs to that window and is dispatched.
        if (!m.hwnd && m.message == STOP_LOOP) break;
        if (!m.hwnd && m.message == RUN_JOB) {
          (*reinterpret_cast<std::function<void()>*>(uintptr_t(uint32_t(m.lParam))))();
          // Taken only after the job has returned, since the job may call the session and raise
          // events that need the same lock.
          std::lock_guard<std::mutex> hold(lock);
          ++jobsDone;
          signal.notify_all();
          continue;
        }
        if (!m.hwnd && m.message == DESTROY_OBJECT) {
          release();
          std::lock_guard<std::mutex> hold(lock);
          destroyed = true;
          signal.notify_all();
          continue;
        }
        DispatchMessageA(&m);
      }
      // Covers the end through STOP_LOOP, where nobody has released the object yet; it must happen
      // before CoUninitialize.
      release();
      CoUninitialize();
    });
    std::unique_lock<std::mutex> hold(lock);
    // The predicate also catches a thread that was ready before this wait began, whose
    // notification nobody heard.
    ASSERT_TRUE(signal.wait_for(hold, std::chrono::milliseconds(WAIT_MS), [this] { return ready; }));
    ASSERT_NE(object, nullptr);
  }
  // Listens, starts the program and takes the connection with MSG_HELLO answered.
  void Connect() {
    // The pipe must exist before the object does: with no listener the session takes the program
    // for one run standalone, as StandaloneShowsOneBoxThenKillSession shows.
    ASSERT_TRUE(peer.Listen(GetCurrentProcessId(), pipeDir));
    StartProgram();
    ASSERT_TRUE(peer.Accept());
    std::vector<Received> hello = peer.Exchange(request(MSG_HELLO, SENDER_SERVER, u""));
    // One record means the completion alone: the greeting causes no output.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_TRUE(recordCompleteOk(hello[0].record.data()));
    EXPECT_EQ(recordCompleteText(hello[0].record.data()), u"");
  }
  // Runs `job` on the program's thread, outside any event, and waits for it.
  void RunOnProgram(std::function<void()> job) {
    int before;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Read before posting, so that the wait below ends with this job and not with an earlier
      // one.
      before = jobsDone;
    }
    // The job travels as its address, not as a copy, so this function has to stay until jobsDone
    // shows that it has run.
    PostThreadMessageA(apartment, RUN_JOB, 0, LPARAM(uint32_t(reinterpret_cast<uintptr_t>(&job))));
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(signal.wait_for(hold, std::chrono::milliseconds(WAIT_MS), [&] { return jobsDone > before; }));
  }
  // Waits until sink 0 has recorded `count` events.
  bool WaitEvents(size_t count, int sink = 0) {
    std::unique_lock<std::mutex> hold(lock);
    // Accepts more events than asked for and returns false when WAIT_MS runs out, so callers
    // assert the result and then compare the exact list.
    return signal.wait_for(hold, std::chrono::milliseconds(WAIT_MS),
                           [&] { return sinks[sink].events.size() >= count; });
  }
  std::vector<DISPID> EventIds(int sink = 0) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<DISPID> ids;
    for (auto& e : sinks[sink].events) ids.push_back(e.first);
    return ids;
  }
  std::vector<std::u16string> Args(size_t index, int sink = 0) {
    std::lock_guard<std::mutex> hold(lock);
    // Returns a copy made under the lock; at() throws if the event was never recorded.
    return sinks[sink].events.at(index).second;
  }
  // Calls the session from inside a handler (the program's thread).
  HRESULT Call(const char* name, std::vector<VARIANT> args, VARIANT* result = nullptr, std::u16string* error = nullptr) {
    return callByName(object, name, std::move(args), result, error);
  }
  // The record is an event's last argument and so the first in rgvarg; its address comes as a
  // 32-bit integer.
  static VALUE_RECORD_T* Record(DISPPARAMS* p) {
    return reinterpret_cast<VALUE_RECORD_T*>(uintptr_t(uint32_t(p->rgvarg[0].lVal)));
  }
  // Allocates with calloc and clears notOwned, which hands the text to the module to free. The
  // length leaves out the added NUL: "ab" takes 3 bytes and has length 2.
  static void SetText(VALUE_RECORD_T* r, const std::string& text) {
    r->text = static_cast<char*>(std::calloc(text.size() + 1, 1));
    std::memcpy(r->text, text.data(), text.size());
    r->length = uint32_t(text.size());
    r->notOwned = 0;
  }
  // The kinds and texts of the MSG_OUTPUT messages among `got`.
  static std::vector<std::pair<int32_t, std::u16string>> Outputs(const std::vector<Received>& got) {
    std::vector<std::pair<int32_t, std::u16string>> out;
    for (const Received& r : got)
      if (r.id() == MSG_OUTPUT) {
        // A short output stands in the record's text field and a long one in the blob. The blob's
        // closing NUL is cut off below, so both forms compare equal to the text that was written.
        std::u16string t = r.blob.empty() ? r.text(116, 256) : r.blobText();
        if (!t.empty() && t.back() == u'\0') t.pop_back();
        out.push_back({r.i32(112), t});
      }
    return out;
  }
};

// Builds a request with the number at 112 and the text after it at 116, the second and third
// arguments of event 8.
std::vector<BYTE> doProcess(WORD kind = SENDER_ASP_ENDPOINT, int32_t param = 5, const std::u16string& text = u"p") {
  std::vector<BYTE> r = request(MSG_DO_PROCESS, kind);
  putI32(r, 112, param);
  putText(r, 116, text);
  return r;
}

}  // namespace

TEST_F(ClientSession, PipeNameEndsInTheProcessIdInUpperCaseHex) {
  // The id is written without leading zeros: 0x1A4 follows the fixed part as "1A4".
  EXPECT_EQ(hookwellSessionPipeName(0x1A4), "\\\\.\\pipe\\HalyardServerSession1201A4");
  EXPECT_EQ(hookwellSessionPipeName(0xABCDEF01), "\\\\.\\pipe\\HalyardServerSession120ABCDEF01");
}

TEST_F(ClientSession, StandaloneShowsOneBoxThenKillSession) {
  StartProgram();  // nobody listens on the session pipe
  ASSERT_TRUE(WaitEvents(1));
  // Event 1 is KillSession, which has to come even though no connection was ever made.
  EXPECT_EQ(EventIds(), std::vector<DISPID>{1});
  const auto& log = platMessageLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text,
            "This program is a Halyard program and cannot be run standalone. This program must be run under Visual "
            "Morvex Web Application Server.\nPlease click OK to close this program.");
  // The mask keeps the icon bits of the style, so the buttons and other flags do not matter here.
  EXPECT_EQ(log[0].style & 0xF0, uint32_t(MB_ICONEXCLAMATION));
}

TEST_F(ClientSession, HelloIsAnsweredAndLeavesTheEnvironment) {
  Connect();  // answered ok 1 with an empty text
  EXPECT_TRUE(EventIds().empty());
  // The server's MSG_HELLO (sender kind 3) leaves the environment at none,
  // which allows every operation: the output waits in the buffer.
  HRESULT hr = E_FAIL;
  std::u16string error;
  // Run outside any event, so the environment left by the greeting alone decides whether the call
  // is allowed.
  RunOnProgram([&] { hr = Call("OutputPlainText", {bstr(u"early")}, nullptr, &error); });
  EXPECT_EQ(hr, S_OK) << n(error);
  // After a web-service request a MSG_HELLO keeps its kind.
  peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  std::vector<Received> hello = peer.Exchange(request(MSG_HELLO, SENDER_SERVER, u""));
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_TRUE(recordCompleteOk(hello[0].record.data()));
  VARIANT env;
  VariantInit(&env);
  // Read after the second greeting: had that one reset the environment, the 2 set by the
  // web-service request would be gone.
  RunOnProgram([&] { callByName(object, "CurrentEnvironment", {}, &env, nullptr, DISPATCH_PROPERTYGET); });
  EXPECT_EQ(env.lVal, 2);  // envWebService
}

TEST_F(ClientSession, EndSessionRaisesKillSessionOnceAndWritesNothing) {
  Connect();
  VARIANT env;
  VariantInit(&env);
  // Starts at a value the property is not expected to give, so the 0 checked below must have been
  // read inside the handler.
  env.lVal = -1;
  sinks[0].behave = [&](DISPID id, DISPPARAMS*) {
    if (id == 1) callByName(object, "CurrentEnvironment", {}, &env, nullptr, DISPATCH_PROPERTYGET);
    return S_OK;
  };
  // Sent without waiting for an answer, since the session ends without a completion; Exchange
  // would run into the closed pipe.
  peer.transporter().SendMessage(request(MSG_END_SESSION, SENDER_SERVER, u"").data());
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_TRUE(peer.ClosedQuietly());
  EXPECT_EQ(EventIds(), std::vector<DISPID>{1});
  EXPECT_EQ(env.lVal, 0);  // the server's sender kind allows no endpoint operation
  EXPECT_TRUE(platMessageLog().empty());
}

TEST_F(ClientSession, ServerEndClosedRaisesKillSessionWithoutABox) {
  Connect();
  // The pipe closes with no MSG_END_SESSION before it. A session that was once connected must end
  // without the standalone box.
  peer.Close();
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(EventIds(), std::vector<DISPID>{1});
  EXPECT_TRUE(platMessageLog().empty());
}

TEST_F(ClientSession, BadMessagesEndTheSession) {
  struct Case {
    const char* what;
    DWORD id;
    DWORD blobLength;
    bool killSession;
  };
  // An id of the table outside 10 to 26 ends the loop without an event; an
  // id whose record size nobody knows, or a call whose blob is over 16 MB
  // (never allocated), is a broken stream.
  const Case cases[] = {{"a completion", MSG_COMPLETE, 0, false},
                        {"an endpoint message", MSG_OUTPUT, 0, false},
                        {"an unknown id", 99, 0, true},
                        {"a call of 16 MB and a byte", MSG_CALL, (16u << 20) + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    // Starts from a valid greeting and overwrites the id at 104 and the blob length at 108, so
    // just these two fields make the record bad.
    std::vector<BYTE> r = request(MSG_HELLO, SENDER_SERVER, u"");
    std::memcpy(r.data() + 104, &c.id, 4);
    // The bytes go straight to the socket, past the transport's own sending. An id without a known
    // size is sent as the 112 bytes of the header, and the announced blob never follows.
    std::memcpy(r.data() + 108, &c.blobLength, 4);
    ::send(peer.transporter().GetMessageHandle(), r.data(), messageRecordSize(c.id) ? messageRecordSize(c.id) : 112,
           MSG_NOSIGNAL);
    EXPECT_TRUE(peer.ClosedQuietly());
    if (c.killSession) {
      EXPECT_TRUE(WaitEvents(1));
    }
    // Looked at after the pipe has closed; the cases without KillSession must have recorded
    // nothing at all.
    EXPECT_EQ(EventIds().size(), c.killSession ? 1u : 0u);
    // Each case needs a new program and pipe. The old thread is joined before its events are
    // cleared, and ready is reset so that the next StartProgram really waits.
    PostThreadMessageA(apartment, STOP_LOOP, 0, 0);
    thread.join();
    sinks[0].events.clear();
    peer = Peer();
    ready = false;
  }
}

TEST_F(ClientSession, DestroyWhileWaitingEndsTheThreadQuietly) {
  Connect();
  // Destroys the object from the program's loop while the session thread is waiting for the
  // server's next message.
  PostThreadMessageA(apartment, DESTROY_OBJECT, 0, 0);
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(signal.wait_for(hold, std::chrono::milliseconds(WAIT_MS), [this] { return destroyed; }));
  }
  EXPECT_TRUE(EventIds().empty());
  // The session thread was waited for, not left behind: the apartment
  // thread alone remains (a thread that has just returned may still be
  // listed by the system for a moment).
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
  // The one thread above threadsBefore is the program's own, which still runs its loop; the
  // session thread must be gone.
  while (threadCount() != threadsBefore + 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(threadCount(), threadsBefore + 1);
  EXPECT_TRUE(peer.ClosedQuietly());
}

TEST_F(ClientSession, DoProcessAnswersTheNumber) {
  Connect();
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    // The handler's number becomes the text of the completion, here "-7".
    if (id == 8) Record(p)->number = -7;
    return S_OK;
  };
  std::vector<Received> got = peer.Exchange(doProcess(SENDER_ASP_ENDPOINT, 42, u"go"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"-7");
  ASSERT_EQ(EventIds(), std::vector<DISPID>{8});
  std::vector<std::u16string> args = Args(0);
  // The fourth argument is the record's address, which no test can predict, so it is counted but
  // not compared.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], u"wbpo");
  EXPECT_EQ(args[1], u"42");
  EXPECT_EQ(args[2], u"go");
}

TEST_F(ClientSession, NumericRequestsPassTheirFields) {
  Connect();
  std::vector<BYTE> find = request(MSG_REQUEST_FIND, SENDER_ASP_ENDPOINT, u"obj");
  int16_t mode = -2;
  // The mode takes two bytes, so the first name begins at 114; its 80 characters take 160 bytes
  // and the second begins at 274.
  std::memcpy(find.data() + 112, &mode, 2);
  putText(find, 114, u"CUSTOMER");
  putText(find, 274, u"BYNAME");
  std::vector<BYTE> clear = request(MSG_REQUEST_CLEAR, SENDER_ASP_ENDPOINT, u"obj");
  putText(clear, 112, u"ORDERS");
  // All bits set reach the program as -1, which is how VARIANT_TRUE is recorded.
  WORD all = 0xFFFF;
  std::memcpy(clear.data() + 272, &all, 2);
  std::vector<BYTE> update = request(MSG_REQUEST_DD_UPDATE, SENDER_ASP_ENDPOINT, u"obj");
  putText(update, 112, u"F");
  std::memcpy(update.data() + 272, &all, 2);
  // The flag at 272 is two bytes long, and the number follows at the next multiple of four, 276.
  putI32(update, 276, 77);
  std::vector<BYTE> byRow = request(MSG_REQUEST_FIND_BY_ROW_ID, SENDER_ASP_ENDPOINT, u"obj");
  putText(byRow, 112, u"F");
  // The row id is taken from the blob, so this text must not show up among the arguments.
  putText(byRow, 272, u"ignored");
  std::vector<BYTE> save = request(MSG_REQUEST_SAVE, SENDER_ASP_ENDPOINT, u"obj");
  putText(save, 112, u"ORDERS");
  std::vector<BYTE> remove = request(MSG_REQUEST_DELETE, SENDER_ASP_ENDPOINT, u"obj");
  putText(remove, 112, u"LINES");
  std::vector<BYTE> byRecId = request(MSG_REQUEST_FIND_BY_REC_ID, SENDER_ASP_ENDPOINT, u"obj");
  putText(byRecId, 112, u"F");
  // Passed on as the text it is: the event gets "0000002A" and not 42.
  putText(byRecId, 272, u"0000002A");
  std::vector<BYTE> oddBlob = {'R', 0, 'W', 0, 0x41};  // an odd trailing byte is no character
  struct Case {
    std::vector<BYTE> record, blob;
    DISPID event;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {find, {}, 6, {u"obj", u"CUSTOMER", u"BYNAME", u"-2"}},
      {clear, {}, 9, {u"obj", u"ORDERS", u"-1"}},
      {update, {}, 12, {u"obj", u"F", u"-1", u"77"}},
      {byRow, oddBlob, 15, {u"obj", u"F", u"RW"}},
      {save, {}, 7, {u"obj", u"ORDERS"}},
      {remove, {}, 5, {u"obj", u"LINES"}},
      {byRecId, {}, 11, {u"obj", u"F", u"0000002A"}},
  };
  size_t i = 0;
  for (const Case& c : cases) {
    std::vector<Received> got = peer.Exchange(c.record, c.blob);
    ASSERT_EQ(got.size(), 1u);
    // No handler is set, so the record's number stays at 0 and that is the answer.
    EXPECT_EQ(recordCompleteText(got[0].record.data()), u"0");
    ASSERT_TRUE(WaitEvents(i + 1));
    EXPECT_EQ(EventIds()[i], c.event);
    std::vector<std::u16string> args = Args(i);
    // The record's address differs from event to event, so it is removed before the comparison.
    args.pop_back();  // the record
    EXPECT_EQ(args, c.args);
    ++i;
  }
}

TEST_F(ClientSession, OutputIsSentBeforeTheCompletion) {
  Connect();
  // Each case puts its own function here; behave holds a reference to it and so needs setting only
  // once.
  std::function<void()> write;
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    write();
    return S_OK;
  };
  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::pair<int32_t, std::u16string>> outputs;
    size_t blobBytes;  // of the first output, 0 for a text field
  };
  const std::u16string html300(300, u'h');
  const std::u16string thirty(30, u'x');
  const Case cases[] = {
      {"300 characters", [&] { Call("OutputString", {bstr(html300)}); }, {{0, html300}}, 602},
      {"ten of 30",
       [&] {
         // Eight pieces make 240 characters; a ninth would make 270, more than the 256 of the text
         // field, so the 240 are sent first and the last two pieces go as 60.
         for (int k = 0; k < 10; ++k) Call("OutputString", {bstr(thirty)});
       },
       {{0, std::u16string(240, u'x')}, {0, std::u16string(60, u'x')}},
       0},
      {"html then plain",
       [&] {
         // A change of kind closes the message being gathered: html goes out as kind 0 and plain
         // text as kind 1, in the order written.
         Call("OutputString", {bstr(u"<b>")});
         Call("OutputPlainText", {bstr(u"plain")});
       },
       {{0, u"<b>"}, {1, u"plain"}},
       0},
      {"OEM data", [&] {
         static const char data[] = "d\x81t";  // u-umlaut in the OEM code page
         // The member takes the address of the bytes as a 32-bit integer, not a string.
         Call("OutputData", {i4(int32_t(uintptr_t(data)))});
       },
       {{0, u"d\u00fct"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write = c.write;
    std::vector<Received> got = peer.Exchange(doProcess());
    // The completion must be last: the server stops reading there and would miss output sent after
    // it.
    EXPECT_EQ(got.back().id(), DWORD(MSG_COMPLETE));
    EXPECT_EQ(Outputs(got), c.outputs);
    ASSERT_GE(got.size(), 2u);
    // 300 characters and a closing NUL are 301 units, hence the 602 bytes; text that fits the
    // field leaves the blob empty.
    EXPECT_EQ(got[0].blob.size(), c.blobBytes);
    // Output asks for no reply, so the peer must not answer it.
    EXPECT_EQ(recordReplyExpected(got[0].record.data()), 0);
    EXPECT_EQ(recordSenderKind(got[0].record.data()), SENDER_RUNTIME_CLIENT);
  }
}

TEST_F(ClientSession, OutputOutsideARequestIsDroppedExceptByDDValue) {
  Connect();
  // Only event 4 writes. The DoProcess that follows adds nothing, so any output seen there could
  // only be the stale text.
  sinks[0].behave = [&](DISPID id, DISPPARAMS*) {
    if (id == 4) Call("OutputString", {bstr(u"stale")});  // written in DDValue, kept in the buffer
    return S_OK;
  };
  std::vector<BYTE> dd = request(MSG_DD_VALUE, SENDER_ASP_ENDPOINT);
  std::vector<Received> got = peer.Exchange(dd);
  EXPECT_TRUE(Outputs(got).empty());  // DDValue neither empties nor sends
  got = peer.Exchange(doProcess());   // the stale output is dropped before the handler runs
  EXPECT_TRUE(Outputs(got).empty());
}

TEST_F(ClientSession, DDValueAnswersTextOrBlob) {
  Connect();
  std::string answer;
  bool leaveNull = false;
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    // With leaveNull the record goes back as the module made it, which has to count as an empty
    // answer and not as a failure.
    if (id == 4 && !leaveNull) SetText(Record(p), answer);
    return S_OK;
  };
  std::vector<BYTE> dd = request(MSG_DD_VALUE, SENDER_ASP_ENDPOINT);
  putText(dd, 112, u"FILE");
  putText(dd, 272, u"FIELD");
  putI32(dd, 432, 3);
  // The request's layout is two names of 80 characters at 112 and 272, a number at 432 and this
  // text at 436.
  putText(dd, 436, u"PARAM");
  // 253 characters are still answered in the completion's text field.
  answer = std::string(253, 'a');
  std::vector<Received> got = peer.Exchange(dd);
  EXPECT_TRUE(got[0].blob.empty());
  EXPECT_EQ(recordCompleteText(got[0].record.data()), std::u16string(253, u'a'));
  // One character more moves the answer to the blob: 254 and the NUL are 255 units, 510 bytes, and
  // the text field stays empty.
  answer = std::string(254, 'b');
  got = peer.Exchange(dd);
  ASSERT_EQ(got[0].blob.size(), 510u);
  EXPECT_EQ(got[0].blobText(), std::u16string(254, u'b') + u'\0');
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"");
  leaveNull = true;
  got = peer.Exchange(dd);
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"");
  // The last expected item is taken from the event itself, because the record's address cannot be
  // known beforehand.
  EXPECT_EQ(Args(0), (std::vector<std::u16string>{u"wbpo", u"FILE", u"FIELD", u"3", u"PARAM", Args(0).back()}));
}

TEST_F(ClientSession, MXFuncPassesTheCallTreeAndItsAnswer) {
  Connect();
  std::function<void(VALUE_RECORD_T*)> reply;
  std::vector<BYTE> seen;
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    if (id != 10) return S_OK;
    VALUE_RECORD_T* r = Record(p);
    // On entry the text is the call's blob, which the module still owns; notOwned is therefore not
    // zero.
    EXPECT_NE(r->notOwned, 0u);
    // Copied inside the handler, since the comparison is made only after the event has ended.
    seen.assign(reinterpret_cast<BYTE*>(r->text), reinterpret_cast<BYTE*>(r->text) + r->length);
    reply(r);
    return S_OK;
  };
  const std::vector<BYTE> call = {8, 0, 0, 0, 0, 0, 0, 0, 'F', 0, 0, 0};
  // the handler leaves no text
  reply = [](VALUE_RECORD_T* r) { r->text = nullptr; };
  std::vector<Received> got = peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), call);
  EXPECT_EQ(seen, call);
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_TRUE(got[0].blob.empty());
  // an error: number 1 and a UTF-16 message
  reply = [](VALUE_RECORD_T* r) {
    static const char16_t message[] = u"No such order";
    // Number 1 marks the call as failed and makes the text its message. notOwned is left as it
    // was, because a static array must never be freed.
    r->number = 1;
    r->text = reinterpret_cast<char*>(const_cast<char16_t*>(message));
  };
  got = peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), call);
  EXPECT_FALSE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"No such order");
  // a reply tree on the heap, which the module frees
  const std::vector<BYTE> tree = {8, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  reply = [&](VALUE_RECORD_T* r) {
    r->text = static_cast<char*>(std::malloc(tree.size()));
    std::memcpy(r->text, tree.data(), tree.size());
    // A tree contains zero bytes, so its size comes from length and not from a terminator.
    r->length = uint32_t(tree.size());
    r->notOwned = 0;
  };
  got = peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), call);
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(got[0].blob, tree);
  EXPECT_EQ(Args(0)[0], u"svc");
}

TEST_F(ClientSession, AttachAndDetachAreAnsweredAndDropOutput) {
  Connect();
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    // Both handlers write output, yet each exchange must yield the completion alone.
    Call("OutputString", {bstr(u"lost")});
    return S_OK;
  };
  for (DWORD id : {DWORD(MSG_ATTACH_SESSION), DWORD(MSG_DETACH_SESSION)}) {
    std::vector<Received> got = peer.Exchange(request(id, SENDER_ASP_ENDPOINT));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  }
  EXPECT_EQ(EventIds(), (std::vector<DISPID>{13, 14}));
  // With the handler gone the next request writes nothing, so output seen there would be left over
  // from the attach or the detach.
  sinks[0].behave = nullptr;
  EXPECT_TRUE(Outputs(peer.Exchange(doProcess())).empty());
}

TEST_F(ClientSession, EndpointCallsFollowTheEnvironment) {
  Connect();
  std::function<void()> body;
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    body();
    return S_OK;
  };
  std::u16string error;
  HRESULT hr = S_OK;
  // During a web-service request an ASP operation is refused, nothing sent.
  body = [&] { hr = Call("HtmlFormValue", {bstr(u"name")}, nullptr, &error); };
  // The sender kind of the request sets the environment that the calls made inside its event are
  // measured by.
  std::vector<Received> got = peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(error, u"Unsupported endpoint subsystem operation. HtmlFormValue is not available.");
  // The completion is the only record, so the refused call never reached the server.
  EXPECT_EQ(got.size(), 1u);
  // The refusal names the operation without the "Get" of the member that was called.
  body = [&] { hr = Call("GetWebServiceRequestHeaders", {}, nullptr, &error); };
  peer.Exchange(doProcess(SENDER_ASP_ENDPOINT));
  EXPECT_EQ(error, u"Unsupported endpoint subsystem operation. WebServiceRequestHeaders is not available.");
  static const char header[] = "<h/>";
  body = [&] { hr = Call("AddWebServiceResponseHeader", {i4(int32_t(uintptr_t(header)))}, nullptr, &error); };
  got = peer.Exchange(doProcess(SENDER_ASP_ENDPOINT));
  EXPECT_EQ(error, u"Unsupported endpoint subsystem operation. AddWebServiceResponseHeader is not available.");
  EXPECT_EQ(got.size(), 1u);
  // LogEvent goes whatever the endpoint.
  body = [&] { hr = Call("LogEvent", {i4(3), bstr(u"logged")}, nullptr, &error); };
  // The logged event arrives first and the completion second; it asks for no reply, so the handler
  // did not wait.
  got = peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id(), DWORD(MSG_LOG_EVENT));
  EXPECT_EQ(got[0].i32(112), 3);
  EXPECT_EQ(got[0].text(116, 256), u"logged");
  // The error object names the class.
  body = [&] {
    Call("HtmlFormValue", {bstr(u"name")});
    IErrorInfo* info = nullptr;
    // The error object belongs to the calling thread, so it has to be fetched here in the handler;
    // the test's thread would not find it.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR source = nullptr;
    info->GetSource(&source);
    error = source;
    SysFreeString(source);
    info->Release();
  };
  peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  EXPECT_EQ(error, u"HalyardServer.ClientSession.12.0");
}

TEST_F(ClientSession, EndpointAnswersComeBackToTheProgram) {
  Connect();
  std::function<void()> body;
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    body();
    return S_OK;
  };
  // Exchange calls this for each request that expects a reply while the program's handler is still
  // waiting inside its call.
  peer.answer = [](const Received& r, CMessageTransporter& t) {
    std::u16string name = r.text(112, 256);
    if (r.id() == MSG_HTML_FORM_VALUE && name == u"refused") return t.SendComplete(false, u"Form value refused");
    if (r.id() == MSG_HTML_QUERY_STRING) {  // a long answer as blob, with a NUL
      std::u16string v = u"q=" + name + u'\0' + u"tail";
      std::vector<BYTE> c(MESSAGE_BUFFER_SIZE, 0);
      CMessageTransporter::InitMessage(c.data(), MSG_COMPLETE, false);
      // Byte 112 is the completion's success flag; left at 0 it would mean a refusal.
      c[112] = 1;
      // The record has to state the blob's length before it is sent, since the reader takes that
      // many bytes after it.
      recordSetBlobLength(c.data(), DWORD(v.size() * 2));
      return t.SendMessage(c.data(), v.data(), DWORD(v.size() * 2));
    }
    // The two fields hold 255 characters each: 510 bytes from 112 end where the second begins, at
    // 622. Joining them shows that neither was swapped or cut.
    if (r.id() == MSG_GET_COOKIE) return t.SendComplete(true, r.text(112, 255) + u"/" + r.text(622, 255));
    t.SendComplete(true, u"value of " + name);
  };
  std::u16string error, text;
  HRESULT hr = S_OK;
  body = [&] {
    VARIANT r;
    VariantInit(&r);
    hr = Call("HtmlFormValue", {bstr(u"city")}, &r);
    auto* record = reinterpret_cast<VALUE_RECORD_T*>(uintptr_t(uint32_t(r.lVal)));
    // The text is read by its length; it and the record are two heap blocks, and the caller has to
    // free both.
    text = w(std::string(record->text, record->length));
    EXPECT_EQ(record->notOwned, 0u);
    std::free(record->text);
    std::free(record);
  };
  peer.Exchange(doProcess());
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(text, u"value of city");
  body = [&] { hr = Call("HtmlFormValue", {bstr(u"refused")}, nullptr, &error); };
  peer.Exchange(doProcess());
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(error, u"Form value refused");
  body = [&] {
    VARIANT r;
    VariantInit(&r);
    hr = Call("HtmlQueryString", {bstr(u"id")}, &r);
    // Assigning from the pointer reads up to the first NUL, so the comparison covers what precedes
    // it: "q=id".
    text = r.bstrVal;
    VariantClear(&r);
  };
  peer.Exchange(doProcess());
  EXPECT_EQ(text, u"q=id");
  body = [&] {
    VARIANT r;
    VariantInit(&r);
    hr = Call("GetCookie", {bstr(u"c"), bstr(u"k")}, &r);
    auto* record = reinterpret_cast<VALUE_RECORD_T*>(uintptr_t(uint32_t(r.lVal)));
    text = w(std::string(record->text, record->length));
    std::free(record->text);
    std::free(record);
  };
  peer.Exchange(doProcess());
  EXPECT_EQ(text, u"c/k");
  body = [&] {
    VARIANT r;
    VariantInit(&r);
    hr = Call("GetWebServiceRequestHeaders", {}, &r);
    auto* record = reinterpret_cast<VALUE_RECORD_T*>(uintptr_t(uint32_t(r.lVal)));
    // An empty answer comes back as a record without a text, so the record is the only block to
    // free.
    text = record->text ? u"text" : u"null";
    std::free(record);
  };
  peer.answer = [](const Received&, CMessageTransporter& t) { t.SendComplete(true); };
  peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  EXPECT_EQ(text, u"null");
}

TEST_F(ClientSession, PostedMessagesCarryTheirFields) {
  Connect();
  std::function<void()> body;
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    body();
    return S_OK;
  };
  body = [&] {
    // A value of 254 characters goes as a blob without a closing NUL, 508 bytes, and leaves the
    // value's text field empty.
    Call("SetCookie", {bstr(u"name"), bstr(u"key"), bstr(std::u16string(254, u'v'))});
    // At 253 characters the value still fits the field at 1132, so no blob is sent.
    Call("SetCookie", {bstr(u"n2"), bstr(u""), bstr(std::u16string(253, u'w'))});
    VARIANT date;
    VariantInit(&date);
    date.vt = VT_DATE;
    date.date = 45000.5;
    VARIANT secure;
    VariantInit(&secure);
    secure.vt = VT_BOOL;
    secure.boolVal = VARIANT_TRUE;
    Call("SetCookieAttrib", {bstr(u"name"), date, bstr(u"example.org"), bstr(u"/app"), secure});
  };
  std::vector<Received> got = peer.Exchange(doProcess());
  // Three posted messages and the completion; the peer has no answer set, as none of them asks for
  // one.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].id(), DWORD(MSG_SET_COOKIE));
  EXPECT_EQ(got[0].text(112, 255), u"name");
  EXPECT_EQ(got[0].text(622, 255), u"key");
  EXPECT_EQ(got[0].text(1132, 256), u"");
  EXPECT_EQ(got[0].blob.size(), 508u);
  EXPECT_EQ(got[0].blobText(), std::u16string(254, u'v'));
  EXPECT_TRUE(got[1].blob.empty());
  EXPECT_EQ(got[1].text(1132, 256), std::u16string(253, u'w'));
  EXPECT_EQ(got[2].id(), DWORD(MSG_SET_COOKIE_ATTRIB));
  double expires = 0;
  // The name ends at 622, and the 8-byte date starts at the next multiple of eight, 624.
  std::memcpy(&expires, got[2].record.data() + 624, 8);
  EXPECT_EQ(expires, 45000.5);
  EXPECT_EQ(got[2].text(632, 255), u"example.org");
  EXPECT_EQ(got[2].text(1142, 255), u"/app");
  // The boolean is sent as a four-byte number, -1 for true, after the path that ends at 1652.
  EXPECT_EQ(got[2].i32(1652), -1);
  static std::string longHeader(300, 'z');
  body = [&] {
    static const char shortHeader[] = "<a/>";
    Call("AddWebServiceResponseHeader", {i4(int32_t(uintptr_t(shortHeader)))});
    // 300 characters and the NUL make the 602 bytes checked below; the short header goes in the
    // text field.
    Call("AddWebServiceResponseHeader", {i4(int32_t(uintptr_t(longHeader.c_str())))});
  };
  got = peer.Exchange(doProcess(SENDER_WEB_SERVICE_ENDPOINT));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text(112, 256), u"<a/>");
  EXPECT_EQ(got[1].text(112, 256), u"");
  EXPECT_EQ(got[1].blob.size(), 602u);
}

TEST_F(ClientSession, FieldValuesArriveOnTheProgramsThread) {
  Connect();
  DWORD handlerThread = 0, nestedThread = 0;
  std::string nestedValue;
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    if (id == 8) {
      handlerThread = GetCurrentThreadId();
      // Called from inside event 8: the call returns only at the peer's completion, and the events
      // for the values sent before it run within the call.
      Call("RequestFileFieldValues", {i4(9)});
    }
    if (id == 3) {
      nestedThread = GetCurrentThreadId();
      VALUE_RECORD_T* r = Record(p);
      nestedValue.assign(r->text, r->length);
    }
    if (id == 2) nestedThread = GetCurrentThreadId();
    return S_OK;
  };
  peer.answer = [](const Received& r, CMessageTransporter& t) {
    EXPECT_EQ(r.id(), DWORD(MSG_REQUEST_FILE_FIELD_VALUES));
    EXPECT_EQ(r.i32(112), 9);
    // The values are requests of their own, sent while the program's request is still open; the
    // number 9 ties them to it.
    std::vector<BYTE> v = request(MSG_SET_FILE_FIELD_VALUE, SENDER_ASP_ENDPOINT);
    putI32(v, 112, 9);
    putText(v, 116, u"CUST");
    putText(v, 276, u"NAME");
    const BYTE blob[] = {'B', 0, 'l', 0, 'o', 0, 'b', 0, 'X'};  // the odd byte is dropped
    // Nine bytes hold four whole characters and one byte over, so the handler gets "Blob" without
    // the X.
    recordSetBlobLength(v.data(), sizeof blob);
    t.SendMessage(v.data(), blob, sizeof blob);
    std::vector<BYTE> id = request(MSG_SET_FILE_RECORD_ID, SENDER_ASP_ENDPOINT);
    putI32(id, 112, 9);
    putText(id, 116, u"CUST");
    putText(id, 276, u"R17");
    t.SendMessage(id.data());
    // Ends the program's call; both values have to be sent before it.
    t.SendComplete(true);
  };
  std::vector<Received> got = peer.Exchange(doProcess());
  EXPECT_EQ(got.back().id(), DWORD(MSG_COMPLETE));
  EXPECT_EQ(recordCompleteText(got.back().record.data()), u"0");
  EXPECT_EQ(EventIds(), (std::vector<DISPID>{3, 2, 8}));  // the nested events end first
  // Event 2 is the last to set nestedThread, so this compares its thread with that of event 8.
  EXPECT_EQ(nestedThread, handlerThread);
  EXPECT_EQ(nestedValue, "Blob");
  EXPECT_EQ(Args(0)[0], u"9");
  EXPECT_EQ(Args(0)[2], u"NAME");
  EXPECT_EQ(Args(1), (std::vector<std::u16string>{u"9", u"CUST", u"R17"}));
}

TEST_F(ClientSession, AFailingSinkEndsTheDelivery) {
  // Set before Connect, because the sinks are advised while the program starts.
  sinkCount = 2;
  Connect();
  sinks[0].behave = [](DISPID, DISPPARAMS* p) {
    // Stored before the failure is returned: the number still becomes the answer, although the
    // second sink is never called.
    Record(p)->number = 4;
    return E_FAIL;
  };
  std::vector<Received> got = peer.Exchange(doProcess());
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"4");  // the failure is handled as done
  EXPECT_EQ(EventIds(0).size(), 1u);
  EXPECT_TRUE(EventIds(1).empty());
}

TEST_F(ClientSession, WithoutSinksRequestsAreAnswered) {
  // With nobody advised the event reaches no one, and the untouched number 0 is the answer.
  sinkCount = 0;
  Connect();
  std::vector<Received> got = peer.Exchange(doProcess());
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), u"0");
}

TEST_F(ClientSession, AfterTheSessionCallsReportAnUnconnectedSession) {
  Connect();
  peer.transporter().SendMessage(request(MSG_END_SESSION, SENDER_SERVER, u"").data());
  ASSERT_TRUE(WaitEvents(1));
  // Waiting for the pipe to close makes sure that the calls below meet a session that has ended.
  EXPECT_TRUE(peer.ClosedQuietly());
  std::u16string error;
  HRESULT hr = S_OK;
  RunOnProgram([&] {
    // LogEvent is allowed in any environment, so it gets as far as the missing connection;
    // OutputPlainText below is already refused by its environment, hence the different text.
    hr = Call("LogEvent", {i4(1), bstr(u"late")}, nullptr, &error);
  });
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(error, u"Attempt to use unconnected client session");
  // The server's sender kind of MSG_END_SESSION allows no endpoint operation.
  RunOnProgram([&] { hr = Call("OutputPlainText", {bstr(u"b")}, nullptr, &error); });
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(error, u"Unsupported endpoint subsystem operation. OutputPlainText is not available.");
}

TEST_F(ClientSession, ProgramInterfaceByDispatch) {
  Connect();
  std::vector<HRESULT> results;
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    // Results are gathered inside the handler and compared as one list outside it, which also
    // shows a call that was left out.
    VARIANT r;
    VariantInit(&r);
    results.push_back(Call("OutputImage", {bstr(u"a.gif")}, &r));
    results.push_back(Call("OutputTextFile", {bstr(u"a.txt")}, &r));
    results.push_back(Call("SetDevelopmentOnly", {}, &r));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // No member has this id, so Invoke has to refuse it by itself.
    results.push_back(object->Invoke(99, IID{}, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr));
    std::u16string lower = u"outputstring";
    LPOLESTR names[1] = {lower.data()};
    DISPID id = 0;
    // Names are matched without regard to case: "outputstring" is found and has the id 1, recorded
    // next.
    results.push_back(object->GetIDsOfNames(IID{}, names, 1, 0, &id));
    results.push_back(HRESULT(id));
    // Starts at 7 so that the 0 expected for it shows that the call stored its answer.
    uint32_t count = 7;
    results.push_back(object->GetTypeInfoCount(&count));
    results.push_back(HRESULT(count));
    return S_OK;
  };
  peer.Exchange(doProcess());
  EXPECT_EQ(results, (std::vector<HRESULT>{E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, DISP_E_MEMBERNOTFOUND, S_OK, 1, S_OK, 0}));
  results.clear();
  RunOnProgram([&] {
    constexpr IID IID_ProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
    constexpr IID IID_Session = {0x76431523, 0x0A4D, 0x4062, {0x8A, 0x71, 0x4D, 0x9F, 0x93, 0x9D, 0x14, 0xCB}};
    constexpr IID IID_PropertyNotifySink = {0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    void* p = nullptr;
    results.push_back(object->QueryInterface(IID_ProvideClassInfo2, &p));
    auto* info = static_cast<IProvideClassInfo2*>(p);
    GUID g{};
    // Kind 1 asks for the default source interface, which has to be the events' id.
    results.push_back(info->GetGUID(1, &g));
    results.push_back(g == DIID_EVENTS ? S_OK : E_FAIL);
    ITypeInfo* type = nullptr;
    // The class can name its event interface but has no type information to give.
    results.push_back(info->GetClassInfo(&type));
    info->Release();
    results.push_back(object->QueryInterface(ISupportErrorInfo::IID_, &p));
    results.push_back(static_cast<ISupportErrorInfo*>(p)->InterfaceSupportsErrorInfo(IID_Session));
    static_cast<ISupportErrorInfo*>(p)->Release();
    IConnectionPointContainer* c = nullptr;
    object->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&c));
    IConnectionPoint* notify = nullptr;
    results.push_back(c->FindConnectionPoint(IID_PropertyNotifySink, &notify));
    if (notify) notify->Release();
    c->Release();
    IClassFactory* factory = nullptr;
    CLSID clsid{};
    CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid);
    CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, reinterpret_cast<void**>(&factory));
    // Passing an outer object asks for aggregation, which the class refuses; the session serves
    // here only as a pointer that is not null.
    results.push_back(factory->CreateInstance(reinterpret_cast<IUnknown*>(object), IUnknown::IID_, &p));
    factory->Release();
  });
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK, E_NOTIMPL, S_OK, S_OK, S_OK, CLASS_E_NOAGGREGATION}));
}

TEST_F(ClientSession, MXFuncErrorWithTheCallTreeLeftAsTextStaysInsideTheBlob) {
  Connect();
  // The handler marks an error but leaves the call tree as the text: the
  // message is read from the blob the module holds, never past its end.
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    // Only the number is changed, so text and length still describe the call's own blob.
    if (id == 10) Record(p)->number = 1;
    return S_OK;
  };
  struct Case {
    std::vector<BYTE> blob;
    std::u16string text;
  };
  // The message ends at the first NUL or after the last whole character: three bytes give "x" and
  // drop the odd one, and "q" ends at its NUL although "r" follows.
  const Case cases[] = {
      {{'A', 0, 'B', 0, 'C', 0, 'D', 0}, u"ABCD"},
      {{'x', 0, 'y'}, u"x"},
      {{'q', 0, 0, 0, 'r', 0}, u"q"},
  };
  for (const Case& c : cases) {
    std::vector<Received> got = peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), c.blob);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(recordCompleteOk(got[0].record.data()));
    EXPECT_EQ(recordCompleteText(got[0].record.data()), c.text);
  }
}

TEST_F(ClientSession, ReleasedInsideItsEventTheLibraryStaysUntilTheSessionThreadEnds) {
  Connect();
  // The handler of KillSession releases the object while the session thread
  // waits for the event's return: the object's wait for it cannot succeed,
  // so the thread outlives the object, and the library must stay loaded
  // until it has ended.
  HRESULT whileThreadRuns = S_OK;
  sinks[0].behave = [&](DISPID id, DISPPARAMS*) {
    if (id == 1) {
      // Runs on the program's thread, as it must. It leaves object null, so the release after the
      // loop has nothing more to do.
      releaseObject();
      // Asked before the handler returns, while the session thread is certainly still waiting for
      // this event.
      whileThreadRuns = Export("DllCanUnloadNow");
    }
    return S_OK;
  };
  peer.Close();
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(whileThreadRuns, S_FALSE);
  HRESULT afterwards = S_FALSE;
  // The session thread ends some time after the event, so the answer is polled: up to 1000 tries
  // of 10 ms, which is WAIT_MS in all.
  for (int i = 0; i < int(WAIT_MS / 10) && afterwards != S_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    afterwards = Export("DllCanUnloadNow");
  }
  EXPECT_EQ(afterwards, S_OK);
}

TEST_F(ClientSession, OutputThatCannotBeSentEndsTheSession) {
  Connect();
  // The server's end goes away while the handler runs: the output sent after
  // the event fails, the request is not answered and KillSession follows.
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    if (id == 8) {
      Record(p)->number = 3;
      // Only gathered at this point; it is sent after the handler returns, when the pipe has
      // already been shut down in both directions.
      Call("OutputString", {bstr(u"<p>lost</p>")});
      ::shutdown(peer.transporter().GetMessageHandle(), SHUT_RDWR);
    }
    return S_OK;
  };
  // The number 3 never arrives: without the completion it waits for, Exchange meets the closed
  // pipe.
  EXPECT_THROW(peer.Exchange(doProcess()), CMessageTransporter::CPipeClosedException);
  ASSERT_TRUE(WaitEvents(2));
  EXPECT_EQ(EventIds(), (std::vector<DISPID>{8, 1}));
}

TEST_F(ClientSession, BlobsThatBelongToNoFieldAreReadAndDropped) {
  Connect();
  // Each request carries a blob it has no use for; the session stays in step,
  // so the request after it is read and answered as usual.
  std::vector<BYTE> byRecId = request(MSG_REQUEST_FIND_BY_REC_ID, SENDER_ASP_ENDPOINT);
  putText(byRecId, 112, u"F");
  putText(byRecId, 272, u"R1");
  // Twelve bytes that would read as a text, so a blob wrongly taken for a field would show in the
  // events.
  const std::vector<BYTE> stray = {'s', 0, 't', 0, 'r', 0, 'a', 0, 'y', 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<BYTE> record;
  };
  const Case cases[] = {
      {"hello", request(MSG_HELLO, SENDER_SERVER, u"")},
      {"DDValue", request(MSG_DD_VALUE, SENDER_ASP_ENDPOINT)},
      {"DoProcess", doProcess()},
      {"RequestFindByRecId", byRecId},
      {"AttachSession", request(MSG_ATTACH_SESSION, SENDER_ASP_ENDPOINT)},
      {"DetachSession", request(MSG_DETACH_SESSION, SENDER_ASP_ENDPOINT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Received> got = peer.Exchange(c.record, stray);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
    // A plain request after each case: had the stray bytes been left in the pipe, they would be
    // read as its start.
    got = peer.Exchange(doProcess());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(recordCompleteText(got[0].record.data()), u"0");
  }
  // Each case adds its own event and then the 8 of the plain request; the greeting raises none, so
  // the list opens with a single 8.
  EXPECT_EQ(EventIds(), (std::vector<DISPID>{8, 4, 8, 8, 8, 11, 8, 13, 8, 14, 8}));
  EXPECT_EQ(Args(5)[2], u"R1");  // the record id of the field, not the blob
  // The endpoint's answers to the program's calls may carry blobs too: a
  // refusal's, and one of an answer without a wanted text.
  peer.answer = [&](const Received& r, CMessageTransporter& t) {
    std::vector<BYTE> c(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(c.data(), MSG_COMPLETE, false);
    // The flag is 0 for the form value alone, which makes that answer a refusal; the others
    // succeed and carry a blob nobody asked for.
    c[112] = r.id() == MSG_HTML_FORM_VALUE ? 0 : 1;
    recordSetBlobLength(c.data(), DWORD(stray.size()));
    t.SendMessage(c.data(), stray.data(), DWORD(stray.size()));
  };
  std::vector<HRESULT> results;
  sinks[0].behave = [&](DISPID id, DISPPARAMS*) {
    if (id != 8) return S_OK;
    results.push_back(Call("HtmlFormValue", {bstr(u"name")}));
    results.push_back(Call("RequestFileRecords", {i4(5)}));
    results.push_back(Call("LogEvent", {i4(1), bstr(u"after")}));
    return S_OK;
  };
  std::vector<Received> got = peer.Exchange(doProcess());
  EXPECT_EQ(results, (std::vector<HRESULT>{DISP_E_EXCEPTION, S_OK, S_OK}));
  // The form value, the file request, the logged event and the completion; LogEvent in third place
  // shows that the earlier blobs were read to their end.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].id(), DWORD(MSG_LOG_EVENT));
  EXPECT_EQ(got[2].text(116, 256), u"after");
}

TEST_F(ClientSession, TheSessionConnectsOnceTheProgramRunsItsLoop) {
  ASSERT_TRUE(peer.Listen(GetCurrentProcessId(), pipeDir));
  std::promise<void> loop;
  // Shared, because beforeLoop is a std::function and needs a target that can be copied, which a
  // plain future cannot.
  std::shared_future<void> go = loop.get_future().share();
  // The program peeks at its queue for a while (calls sent to it run, its
  // posted messages stay) and is then busy before it enters its loop.
  beforeLoop = [go] {
    // Twenty peeks 10 ms apart keep the thread looking at its queue for about 200 ms without
    // taking a posted message.
    for (int i = 0; i < 20; ++i) {
      MSG m;
      PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    go.wait();
  };
  StartProgram();
  // 300 ms outlast the peeking and reach into the blocked time after it, so neither may bring a
  // connection.
  EXPECT_FALSE(peer.Pending(300));  // no connection while the program cannot take events
  // Lets the program into its loop; without it Accept would have nothing to take.
  loop.set_value();
  ASSERT_TRUE(peer.Accept());
  std::vector<Received> hello = peer.Exchange(request(MSG_HELLO, SENDER_SERVER, u""));
  EXPECT_TRUE(recordCompleteOk(hello[0].record.data()));
}

TEST_F(ClientSession, MXFuncErrorTextKeeps254Characters) {
  Connect();
  // The program's message fills its buffer of 254 characters with no NUL
  // after it: the answer is those characters, nothing is read beyond.
  sinks[0].behave = [&](DISPID id, DISPPARAMS* p) {
    if (id != 10) return S_OK;
    VALUE_RECORD_T* r = Record(p);
    // Exactly 508 bytes, with no room for a terminator, so length is the only bound on the text.
    r->text = static_cast<char*>(std::malloc(254 * 2));
    // Each character is a letter in the low byte and 0 in the high one; the letters repeat after
    // 26, so a shifted or shortened copy would not compare equal.
    for (int i = 0; i < 254; ++i) r->text[2 * i] = char('a' + i % 26), r->text[2 * i + 1] = 0;
    r->length = 254 * 2;
    r->notOwned = 0;
    r->number = 1;
    return S_OK;
  };
  std::vector<Received> got = peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), {8, 0, 0, 0, 0, 0, 0, 0, 'F', 0, 0, 0});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(recordCompleteOk(got[0].record.data()));
  std::u16string expected;
  for (int i = 0; i < 254; ++i) expected.push_back(char16_t('a' + i % 26));
  EXPECT_EQ(recordCompleteText(got[0].record.data()), expected);
}

TEST_F(ClientSession, ABusyProgramIsConnectedAfterTheIdleWait) {
  // The program creates the object and then works without looking at its
  // queue: the session waits for it at most HOOKWELL_INPUT_IDLE_WAIT, then
  // connects and answers the server; the first event waits for the loop.
  ASSERT_TRUE(peer.Listen(GetCurrentProcessId(), pipeDir));
  std::promise<void> work;
  std::shared_future<void> done = work.get_future().share();
  std::atomic<DWORD> program{0};
  std::atomic<int> events{0};
  sinks[0].behave = [&](DISPID, DISPPARAMS*) {
    ++events;
    return S_OK;
  };
  // A thread of its own instead of StartProgram, which creates the queue with a peek before it
  // reports ready; this program must not look at its queue at all.
  std::thread busy([&] {
    CoInitialize(nullptr);
    CLSID clsid{};
    void* p = nullptr;
    IConnectionPoint* point = nullptr;
    uint32_t cookie = 0;
    if (SUCCEEDED(CLSIDFromProgID(u"HalyardServer.ClientSession", &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, &p))) {
      IConnectionPointContainer* c = nullptr;
      static_cast<IDispatch*>(p)->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&c));
      c->FindConnectionPoint(DIID_EVENTS, &point);
      c->Release();
      point->Advise(&sinks[0], &cookie);
    }
    done.wait();  // busy, never at its queue
    MSG m;
    PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE);
    // Stored after the peek has made the queue, so whoever sees a nonzero id can post to the
    // thread.
    program = GetCurrentThreadId();
    while (GetMessageA(&m, 0, 0, 0) > 0) {
      if (!m.hwnd && m.message == STOP_LOOP) break;
      DispatchMessageA(&m);
    }
    if (point) {
      point->Unadvise(cookie);
      point->Release();
    }
    if (p) static_cast<IDispatch*>(p)->Release();
    CoUninitialize();
  });
  // The connection comes only after the idle wait has run out, so that time is added to the usual
  // bound.
  EXPECT_TRUE(peer.Pending(int(HOOKWELL_INPUT_IDLE_WAIT + WAIT_MS)));
  if (peer.Accept()) {
    std::vector<Received> hello = peer.Exchange(request(MSG_HELLO, SENDER_SERVER, u""));
    EXPECT_TRUE(recordCompleteOk(hello.back().record.data()));
    // The program is still blocked, so the greeting was answered without its help and without an
    // event.
    EXPECT_EQ(events, 0);
    // Has to come before the next exchange, whose completion waits for the event to run on the
    // program's thread.
    work.set_value();  // the program enters its loop: the request's event runs
    std::vector<Received> got = peer.Exchange(doProcess());
    EXPECT_EQ(recordCompleteText(got.back().record.data()), u"0");
    EXPECT_EQ(events, 1);
  } else {
    // Frees the program even when no connection came, since the join below would otherwise never
    // end.
    work.set_value();
  }
  while (!program) std::this_thread::yield();
  PostThreadMessageA(program, STOP_LOOP, 0, 0);
  busy.join();
}

// While connected, the process's session connection is known to the runtime's
// fatal-error path; it is forgotten before the pipe closes.
TEST_F(ClientSession, TheSessionConnectionIsPublishedWhileOpen) {
  // With no session open there is no descriptor to report.
  EXPECT_EQ(platPipeSessionConnection(), -1);
  Connect();
  int fd = platPipeSessionConnection();
  ASSERT_GE(fd, 0);
  PLAT_PIPE_PEER_T peerProcess{};
  ASSERT_EQ(platPipePeer(fd, &peerProcess), 0);
  // Both ends of the pipe are in this process, so the peer's id is the test's own.
  EXPECT_EQ(DWORD(peerProcess.pid), GetCurrentProcessId());
  peer.transporter().SendMessage(request(MSG_END_SESSION, SENDER_SERVER, u"").data());
  EXPECT_TRUE(peer.ClosedQuietly());
  // Can be checked without waiting: the descriptor is withdrawn before the close that
  // ClosedQuietly has just seen.
  EXPECT_EQ(platPipeSessionConnection(), -1);
}

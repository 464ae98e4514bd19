// The server core's tests meet real child processes: private registry,
// event-log and pipe directories per test, programs assembled with vxasm and
// run by vexrun, sessionchild (a raw session peer) and webchild (the client
// session class, registered in the test's registry). The endpoint side is
// the real transport over a socket pair handed to RunSession.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "tests/support/wireexchange.h"

namespace coretest {

constexpr DWORD WAIT_MS = 15000;   // bound of every wait for the other side

inline std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
inline std::u16string w(const std::string& s) { return FromUtf8(s); }
inline std::string n(const std::u16string& s) { return ToUtf8(s); }

inline void setValue(const std::u16string& keyPath, const std::u16string& name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(keyPath.c_str()), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  ASSERT_EQ(RegSetValueExW(k, reinterpret_cast<LPCWSTR>(name.c_str()), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), 4),
            0);
  RegCloseKey(k);
}
inline void setValue(const std::u16string& keyPath, const std::u16string& name, const std::u16string& text) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(keyPath.c_str()), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  ASSERT_EQ(RegSetValueExW(k, reinterpret_cast<LPCWSTR>(name.c_str()), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2)),
            0);
  RegCloseKey(k);
}
inline std::u16string appKey(const std::u16string& name) {
  return std::u16string(HALYARD_APPLICATIONS_KEY) + u"\\" + name;
}

// Private registry, event log and pipe directory; short server time-outs.
class ServerTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/halyardcore-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directory(dir / "pipes");
    ::chmod((dir / "pipes").c_str(), 0700);
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
    setenv("MXPIPEDIR", (dir / "pipes").c_str(), 1);
    setenv("VX_LIBRARY_PATH", (buildDir() + "/lib").c_str(), 1);
    setValue(HALYARD_SERVER_KEY, u"TransactionTimeout", 5000);
    setValue(HALYARD_SERVER_KEY, u"MessageTimeout", 5000);
    setValue(HALYARD_SERVER_KEY, u"GracefulTerminate", 1000);
  }
  void TearDown() override {
    for (const char* v : {"VX_REGISTRY_DIR", "VX_EVENTLOG_DIR", "MXPIPEDIR", "VX_LIBRARY_PATH"}) unsetenv(v);
    std::filesystem::remove_all(dir);
  }
  // The server's events of `id`, each as its insertion texts.
  std::vector<std::vector<std::string>> Events(DWORD id) {
    std::vector<PLAT_EVENT_RECORD_T> all;
    platEventLogRead(n(SERVER_EVENT_SOURCE).c_str(), &all);
    std::vector<std::vector<std::string>> out;
    for (const PLAT_EVENT_RECORD_T& e : all)
      if (e.eventId == id) out.push_back(e.strings);
    return out;
  }
  // A program file assembled from `source`.
  std::string Program(const std::string& name, const std::string& source) {
    std::string src = (dir / (name + ".vxa")).string(), exe = (dir / (name + ".exe")).string();
    std::ofstream(src) << source;
    std::string cmd = buildDir() + "/bin/vxasm " + src + " " + exe + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << source;
    return exe;
  }
  static std::string SessionChild() { return buildDir() + "/bin/sessionchild"; }
  // A web application record.
  void Configure(const std::u16string& name, const std::string& programPath, const std::string& parameters = {}) {
    setValue(appKey(name), u"ProgramPath", w(programPath));
    if (!parameters.empty()) setValue(appKey(name), u"ProgramParameters", w(parameters));
  }
};

// A received message with its blob.
struct Received {
  std::vector<BYTE> record;
  std::vector<BYTE> blob;
  DWORD id() const { return recordMessageId(record.data()); }
  bool ok() const { return recordCompleteOk(record.data()); }
  std::string text() const { return n(recordCompleteText(record.data())); }
};

inline std::vector<BYTE> request(DWORD id, bool reply = true) {
  std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
  CMessageTransporter::InitMessage(r.data(), id, reply, u"wbpo");
  return r;
}

// The endpoint's end of a session: RunSession runs on a thread of its own
// over a socket pair.
class Endpoint final : public CMessageTransporter::CMessageHandler {
 public:
  // Answers the runtime's requests that expect a reply (default ok 1, "").
  std::function<void(const Received&, CMessageTransporter&)> answer;
  std::string denied;   // the refusal RunSession threw, if any

  Endpoint(CHalyardApplication& application, const std::u16string& sessionId) {
    MakeSocketPair(mine_, theirs_);
    t_ = std::make_unique<CMessageTransporter>(mine_.Get(), mine_.Get(), this, WAIT_MS, WAIT_MS, nullptr);
    // As the listener does, the session's thread holds a use reference.
    application.AddRef();
    thread_ = std::thread([this, &application, sessionId] {
      CHalyardApplicationRef hold(&application);
      try {
        application.RunSession(sessionId, u"10.0.0.7", theirs_.Get());
      } catch (const CHalyardServerSessionDeniedException& e) {
        denied = n(e.GetText());
      }
      ::shutdown(theirs_.Get(), SHUT_RDWR);
    });
  }
  ~Endpoint() override { Join(); }
  void Join() {
    if (thread_.joinable()) {
      ::shutdown(mine_.Get(), SHUT_RDWR);
      thread_.join();
    }
  }
  // Waits for the session's end without closing this side first.
  void WaitEnd() {
    if (thread_.joinable()) thread_.join();
  }
  Received Read() { return tsReadReceived<Received>(*t_, WAIT_MS); }
  // Sends a record and reads up to its MSG_COMPLETE, answering requests.
  std::vector<Received> Exchange(const std::vector<BYTE>& record, const std::vector<BYTE>& blob = {}) {
    return tsExchange(*t_, WAIT_MS, answer, record, blob);
  }
  // The last answer of an exchange.
  Received Ask(DWORD id) { return Exchange(request(id)).back(); }
  void End() { t_->SendMessage(request(MSG_END_SESSION, false).data()); }
  CMessageTransporter& transporter() { return *t_; }
  bool HandleMessage(const BYTE*, CMessageTransporter&) override { return false; }

 private:
  CDescriptor mine_, theirs_;
  std::unique_ptr<CMessageTransporter> t_;
  std::thread thread_;
};

}  // namespace coretest

// Load balancing end to end: real halyardserver processes on loopback, each
// with its own registry, endpoint, pipe and event-log directories. Two
// slaves run webchild for the application "Master"; a master spreads that
// application's sessions over them. Hand-made peers on test sockets stand
// in for a master or a slave where the wire itself is under test.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/nodes/NodeLinkKey.h"
#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/com/comclass.h"
#include "platform/eventlog/eventlog.h"
#include "platform/module/module.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr DWORD WAIT_MS = 20000;   // bound of every wait for a server
// The last component is also the name of the file in the sandbox's endpoint directory that
// Sandbox::Start waits for.
const char ENDPOINT[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
// Must stay below SERVER_KEY: both are built at start-up, in the order of their definitions.
const std::u16string APPS_KEY = SERVER_KEY + u"\\Web Applications";
// 51 characters, above the 32-byte minimum for a key file. SetUp writes them without a line end,
// so the file's content and this text are the same key.
const char KEY_TEXT[] = "0123456789abcdef0123456789abcdef-node-link-test-key";

std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
// Widens byte by byte without decoding, and n() narrows the same way, so both suit the ASCII names
// and paths used here and nothing wider.
std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string n(const std::u16string& s) { return std::string(s.begin(), s.end()); }
// The pointer is good only while the string lives; a temporary passed here lasts until the end of
// the full call expression, which is enough for the registry calls.
LPCWSTR wide(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

// Creates the key when it is missing, so nested paths need no step of their own. The write goes to
// whichever registry the environment names, hence Sandbox::Use comes first. A failed ASSERT leaves
// this helper but not the calling test.
void setValue(const std::u16string& path, const std::u16string& name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegSetValueExW(k, wide(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
}
void setValue(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  // The size is in bytes and includes the terminating NUL: "Master" is stored as (6 + 1) * 2 = 14
  // bytes.
  RegSetValueExW(k, wide(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
  RegCloseKey(k);
}

// A TCP port that nothing listens on now.
uint16_t freePort() {
  // The port in the address stays 0, so the kernel picks a free one at bind and getsockname reads
  // it back. The socket is bound but never listens.
  CDescriptor fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// A TCP connection to 127.0.0.1:port from `source` (any when empty).
CDescriptor dial(uint16_t port, const char* source = nullptr) {
  CDescriptor fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (source) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &s.sin_addr);
    ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&s), sizeof s);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return CDescriptor();
  return fd;
}

// One server's private place and process.
struct Sandbox {
  fs::path dir;
  // -1 while no process runs. Kill() tests for a positive value first, because kill() with -1
  // would signal every process the user may signal.
  pid_t pid = -1;
  void Make(const fs::path& root, const char* name) {
    dir = root / name;
    fs::create_directories(dir / "pipes");
    ::chmod((dir / "pipes").c_str(), 0700);
    fs::create_directories(dir / "endpoint");
    fs::create_directories(dir / "product" / "Bin");
  }
  // The environment names this sandbox (registry writes, the next start).
  void Use() const {
    // These variables belong to the whole test process, so the last sandbox used is the one that
    // registry writes, event reads and endpoint opens refer to. A forked server inherits the
    // values and keeps them when the test moves on to another sandbox.
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_EVENTLOG_DIR", (dir / "events").c_str(), 1);
    setenv("MXPIPEDIR", (dir / "pipes").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (dir / "endpoint").c_str(), 1);
    setenv("VX_LIBRARY_PATH", (buildDir() + "/lib").c_str(), 1);
  }
  void Start() {
    Use();
    // A server ended by SIGKILL has no chance to remove its endpoint; a leftover file would end
    // the wait below before the new process is ready.
    fs::remove(dir / "endpoint" / "HalyardServerEndPoint120");
    pid = ::fork();
    if (pid == 0) {
      // execl returns only on failure. _exit then ends the child without running the exit handlers
      // and destructors it copied from the test process.
      std::string exe = buildDir() + "/bin/halyardserver";
      ::execl(exe.c_str(), exe.c_str(), "--foreground", static_cast<char*>(nullptr));
      _exit(127);
    }
    auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (Clock::now() < end && !fs::exists(dir / "endpoint" / "HalyardServerEndPoint120"))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir / "endpoint" / "HalyardServerEndPoint120")) << "server did not start in " << dir;
  }
  void Kill() {
    // SIGKILL cannot be handled, so to its peers this looks like a crash and not an orderly stop.
    // waitpid reaps the process, and the reset to -1 makes a second Kill(), as in TearDown, do
    // nothing.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  std::vector<PLAT_EVENT_RECORD_T> Events(DWORD id) const {
    // A side effect to keep in mind: reading one sandbox's events leaves the environment on that
    // sandbox, so a registry write for another one needs its Use() again.
    Use();
    std::vector<PLAT_EVENT_RECORD_T> all, out;
    platEventLogRead(n(SERVER_EVENT_SOURCE).c_str(), &all);
    for (const PLAT_EVENT_RECORD_T& e : all)
      if (e.eventId == id) out.push_back(e);
    return out;
  }
  bool WaitEvent(DWORD id, const std::string& first, DWORD ms = WAIT_MS) const {
    // Reads the whole log again on each turn, because the server writes it from another process.
    // The match is exact and on the first string alone; the other strings are ignored.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      for (const PLAT_EVENT_RECORD_T& e : Events(id))
        if (!e.strings.empty() && e.strings[0] == first) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// An endpoint client of a server.
class Client {
 public:
  // fd_ is declared before t_, so the descriptor is built first and destroyed last, after the
  // transporter that reads and writes through it.
  explicit Client(int fd) : fd_(fd), t_(fd, fd, nullptr, WAIT_MS, WAIT_MS, nullptr) {}
  std::vector<BYTE> Read() {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    // A transporter exception of whatever cause, a timeout or a closed connection alike, becomes
    // an empty vector; isOk, textOf and the loops below treat empty as the end of the
    // conversation.
    try {
      t_.ReadMessage(r.data(), WAIT_MS);
    } catch (const CHalyardServerException&) {
      return {};
    }
    return r;
  }
  std::vector<BYTE> Open(const std::u16string& application, const std::u16string& id) {
    // The whole strings are copied without a length check, so callers must pass names that fit the
    // record's fields.
    MSG_OPEN_SESSION_T open;
    CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
    application.copy(reinterpret_cast<char16_t*>(open.application), application.size());
    id.copy(reinterpret_cast<char16_t*>(open.sessionId), id.size());
    t_.SendMessage(&open);
    return Read();
  }
  // DoProcess: its MSG_COMPLETE, form requests answered "Paris" (after
  // `beforeAnswer` when given).
  std::vector<BYTE> DoProcess(const std::function<void()>& beforeAnswer = {}) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_DO_PROCESS, true, u"wbpo");
    // As the ASP endpoint sends it: its form values are available.
    WORD asp = SENDER_ASP_ENDPOINT;
    std::memcpy(r.data() + 2, &asp, 2);
    int32_t v = 5;
    std::memcpy(r.data() + 112, &v, 4);
    t_.SendMessage(r.data());
    for (;;) {
      // The loop ends with MSG_COMPLETE or a lost connection. Until then the server may send other
      // records: a blob that follows one has to be read off first, or the next Read() would take
      // its bytes for a record header, and a record that expects a reply has to be answered, or
      // the server would keep waiting.
      std::vector<BYTE> got = Read();
      if (got.empty() || recordMessageId(got.data()) == MSG_COMPLETE) return got;
      if (DWORD length = recordBlobLength(got.data())) t_.ReadBlob(length);
      if (recordReplyExpected(got.data())) {
        if (beforeAnswer) beforeAnswer();
        // The server may have gone while beforeAnswer ran. A failed send is dropped here, so that
        // the outcome is whatever the next Read() returns.
        try {
          t_.SendComplete(true, u"Paris");
        } catch (const CHalyardServerException&) {
        }
      }
    }
  }
  // A request without fields (MSG_ATTACH_SESSION, MSG_DETACH_SESSION).
  std::vector<BYTE> Ask(DWORD id) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), id, true, u"wbpo");
    t_.SendMessage(r.data());
    // The same loop as in DoProcess, but requests on the way get a plain successful completion
    // without a text.
    for (;;) {
      std::vector<BYTE> got = Read();
      if (got.empty() || recordMessageId(got.data()) == MSG_COMPLETE) return got;
      if (DWORD length = recordBlobLength(got.data())) t_.ReadBlob(length);
      if (recordReplyExpected(got.data())) t_.SendComplete(true);
    }
  }
  void End() {
    // Asks for no reply and waits for none, so the server may still be ending the session when
    // this returns.
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), MSG_END_SESSION, false, u"wbpo");
    t_.SendMessage(r.data());
  }

 private:
  CDescriptor fd_;
  CMessageTransporter t_;
};

bool isOk(const std::vector<BYTE>& r) { return !r.empty() && recordCompleteOk(r.data()); }
// "<closed>" stands for an empty record, which lets a failed expectation show a lost connection as
// readable text.
std::string textOf(const std::vector<BYTE>& r) { return r.empty() ? "<closed>" : n(recordCompleteText(r.data())); }

// The parent process id of a running process, or -1.
pid_t parentOf(pid_t p) {
  std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The second field is the program name in parentheses and may itself hold blanks or parentheses,
  // so parsing starts after the last ')'. From "412 (a) b) S 37 ..." this reads state S and parent
  // 37.
  size_t close = line.rfind(')');
  char state = 0;
  int ppid = -1;
  if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

// The running processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  // A snapshot: a process that ends during the walk gets -1 from parentOf and drops out. One that
  // has ended but is not yet reaped still has its entry in /proc and still counts.
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    // /proc also holds names such as "self"; only those made of digits are process ids, and
    // std::stoi would throw on the others.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parentOf(std::stoi(name)) == parent) out.push_back(std::stoi(name));
  }
  return out;
}

// The master's side of the node link, by hand: each step can be bent.
class MasterPeer {
 public:
  // t_ takes its handles from fd_, which works because fd_ is declared first. A failed dial leaves
  // fd_ invalid; connected() tells.
  MasterPeer(uint16_t port, const char* source = nullptr)
      : fd_(dial(port, source)), t_(fd_.Get(), fd_.Get(), nullptr, WAIT_MS, WAIT_MS, nullptr) {}
  bool connected() const { return fd_.IsValid(); }
  CMessageTransporter& t() { return t_; }
  // The line, or "<closed>" once the slave closed the connection.
  std::string Line() {
    try {
      return t_.ReadLine();
    } catch (const CHalyardServerException&) {
      return "<closed>";
    }
  }
  // Reads the banner; the slave's challenge.
  std::string Banner() {
    // Both lines are read before either is checked, so the next line from the slave is its answer
    // to ENTER even when an expectation fails.
    std::string first = Line(), second = Line();
    EXPECT_EQ(first.rfind("Halyard Server 12.0", 0), 0u) << first;
    EXPECT_EQ(second, "Supported protocols (Unicode only): HYPV11");
    // The challenge is what follows the last blank. With no blank, as in "<closed>", npos + 1
    // wraps to 0 and the whole line is returned.
    return first.substr(first.rfind(' ') + 1);
  }
  // The ENTER line with this peer's challenge and the proof under `key`.
  std::string EnterLine(const std::string& slaveNonce, const std::string& key = KEY_TEXT) {
    // The challenge is kept because Handshake needs it to check the slave's proof. The line has 13
    // + 32 + 1 + 64 = 110 characters: the command with its blank, the challenge, a blank and the
    // proof.
    nonce_ = NewNodeLinkNonce();
    return "ENTER HYPV11 " + nonce_ + " " + NodeLinkProof(key, "M" + slaveNonce + nonce_);
  }
  // The whole handshake; true when the slave said "HYPV11: Ready".
  bool Handshake(const std::string& prefix = "") {
    std::string slave = Banner();
    t_.WriteLine(prefix + EnterLine(slave));
    std::string ok = Line();
    // The slave's proof covers this peer's challenge first and its own second, the reverse of the
    // order under "M". With the different first letter, a proof from one side cannot serve as the
    // other side's.
    if (ok != "OK: " + NodeLinkProof(KEY_TEXT, "S" + nonce_ + slave)) return false;
    t_.WriteLine("OK");
    if (Line() != "Switching to Halyard Server Protocol Version 1.1. Wait for MSG_COMPLETE.") return false;
    std::vector<BYTE> sync = Read();
    if (sync.empty()) return false;
    // The slave's request is turned into the answer by changing its text. The old text is longer
    // than the 12 units of the new one, so it is cleared first; otherwise its tail would remain.
    auto* c = reinterpret_cast<MSG_COMPLETE_T*>(sync.data());
    std::memset(c->text, 0, sizeof c->text);
    std::u16string(u"HYPV11: Sync").copy(reinterpret_cast<char16_t*>(c->text), 12);
    t_.SendMessage(sync.data());
    return textOf(Read()) == "HYPV11: Ready";
  }
  std::vector<BYTE> Read() {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    try {
      t_.ReadMessage(r.data(), WAIT_MS);
    } catch (const CHalyardServerException&) {
      return {};
    }
    return r;
  }
  void Send(DWORD id, bool reply = false) {
    std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
    CMessageTransporter::InitMessage(r.data(), id, reply);
    t_.SendMessage(r.data());
  }
  std::vector<BYTE> Open(const std::u16string& application) {
    MSG_OPEN_SESSION_T open;
    CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
    // Names beyond 254 units are cut instead of running past that length in the record.
    application.copy(reinterpret_cast<char16_t*>(open.application), std::min<size_t>(application.size(), 254));
    t_.SendMessage(&open);
    return Read();
  }
  // Whether the slave closed the connection (bounded wait).
  bool Closed(DWORD ms = WAIT_MS) {
    char c;
    // Whole seconds only, so the default 20000 ms gives 20. A value below 1000 would give 0, which
    // SO_RCVTIMEO takes as no limit at all. The limit applies to each recv, not to the loop as a
    // whole.
    timeval tv{time_t(ms / 1000), 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
      // Data still in transit is read and thrown away until the end shows. 0 is an orderly close;
      // a reset counts as well, since a socket closed with unread input resets the connection. A
      // timeout gives another errno and so false.
      ssize_t got = ::recv(fd_.Get(), &c, 1, 0);
      if (got == 0) return true;
      if (got < 0) return errno == ECONNRESET;
    }
  }

 private:
  CDescriptor fd_;
  CMessageTransporter t_;
  std::string nonce_;
};

// Gives every test a fresh directory with two slaves and a master that share one key file. SetUp
// writes files and registry values but starts no server, so a test can change the configuration
// first and then start what it needs.
class LoadBalancing : public ::testing::Test {
 protected:
  fs::path root;
  Sandbox slaves[2], masterBox;
  uint16_t ports[2] = {};
  void* library = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/halyardnodes-XXXXXX";
    root = mkdtemp(tmpl);
    // The stream is a temporary that closes at the end of this statement, so the key is complete
    // before the mode is set. Mode 0600 is needed because a key file that others can read is
    // refused.
    std::ofstream(root / "node.key") << KEY_TEXT;
    ::chmod((root / "node.key").c_str(), 0600);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const char* names[] = {"slave1", "slave2"};
    for (int i = 0; i < 2; ++i) {
      ports[i] = freePort();
      slaves[i].Make(root, names[i]);
      // Has to come before the writes below: Common, setValue, Application and the class
      // registration act on the sandbox the environment names.
      slaves[i].Use();
      Common();
      setValue(SERVER_KEY, u"EnableSlaveNode", 1);
      setValue(SERVER_KEY, u"Listen", ports[i]);
      // The runtime's answer to DoProcess carries its process id, from which Session finds the
      // slave. The form request makes it wait for the client, which the test that kills a runtime
      // uses.
      Application(slaves[i], u"Master", "DoProcess pid\nDoProcess form city\n");
      RegisterClientSession();
    }
    masterBox.Make(root, "master");
    masterBox.Use();
    Common();
    setValue(APPS_KEY + u"\\Master", u"OperationMode", u"Master");
    // The nodes get different loopback addresses as well as ports, so the host in a logged event
    // tells them apart. Weights 2 and 1 make a rotation of three entries, two of them for the
    // first slave.
    setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.1", u"Port", ports[0]);
    setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.1", u"Weight", 2);
    setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.2", u"Port", ports[1]);
    setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.2", u"Weight", 1);
  }
  void TearDown() override {
    // The servers go first, since they still use the directories removed below.
    for (Sandbox* s : {&masterBox, &slaves[0], &slaves[1]}) s->Kill();
    if (library) platFreeModule(library);
    CoUninitialize();
    // The variables would otherwise outlive the test and point the next one at a directory that no
    // longer exists.
    for (const char* v : {"VX_REGISTRY_DIR", "VX_EVENTLOG_DIR", "MXPIPEDIR", "VX_ENDPOINT_DIR", "VX_LIBRARY_PATH",
                          "VX_HALYARD_MAINTENANCE_MS"})
      unsetenv(v);
    fs::remove_all(root);
  }
  void Common() {
    setValue(SERVER_KEY, u"TransactionTimeout", 10000);
    setValue(SERVER_KEY, u"MessageTimeout", 10000);
    setValue(SERVER_KEY, u"GracefulTerminate", 1000);
    setValue(SERVER_KEY, u"NodeLinkKeyFile", w((root / "node.key").string()));
  }
  void Application(const Sandbox& box, const std::u16string& name, const std::string& script) {
    std::string file = (box.dir / (n(name) + ".script")).string();
    std::ofstream(file) << script;
    setValue(APPS_KEY + u"\\" + name, u"ProgramPath", w(buildDir() + "/bin/webchild"));
    // The script and the log path are passed as one string separated by a blank, so neither path
    // may contain one.
    setValue(APPS_KEY + u"\\" + name, u"ProgramParameters", w(file + " " + (box.dir / (n(name) + ".log")).string()));
  }
  // webchild creates the client session class: registered in the registry
  // the environment names.
  void RegisterClientSession() {
    // Loaded once and kept until TearDown, while the registration below runs for each slave, as
    // each has its own registry.
    if (!library) library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  // Starts a slave and waits until its node port takes connections (the
  // listener starts after the endpoint socket).
  void StartSlave(int i) {
    slaves[i].Start();
    // A dial that succeeds is closed again at once, so the slave sees a short connection before
    // the test's own. When time runs out the loop just ends, and the failure shows at the test's
    // first connection.
    auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (Clock::now() < end && !dial(ports[i]).IsValid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void StartAll() {
    // The slaves come first so that the master finds its nodes reachable from the start. The
    // variable is set around the master's start alone: the process forked in between inherits it,
    // the slaves do not.
    StartSlave(0);
    StartSlave(1);
    setenv("VX_HALYARD_MAINTENANCE_MS", "300", 1);
    masterBox.Start();
    unsetenv("VX_HALYARD_MAINTENANCE_MS");
  }
  std::unique_ptr<Client> Connect(const Sandbox& box) {
    // Selects the server: the endpoint has the same name in every sandbox and only the directory
    // in the environment differs.
    box.Use();
    int fd = platEndpointOpen(ENDPOINT, nullptr, WAIT_MS);
    EXPECT_GE(fd, 0);
    return std::make_unique<Client>(fd);
  }
  // One session through the master: the index of the slave whose runtime
  // served it, -1 when it was not served (with the answer in `text`).
  int Session(const std::u16string& id, std::string* text = nullptr) {
    auto c = Connect(masterBox);
    std::vector<BYTE> opened = c->Open(u"Master", id);
    if (text) *text = textOf(opened);
    if (!isOk(opened)) return -1;
    std::vector<BYTE> done = c->DoProcess();
    if (!isOk(done)) return -1;
    pid_t runtime = std::atoi(textOf(done).c_str());
    // Looked up before End(), because the runtime may exit once its session ends and its parent
    // could then no longer be read.
    pid_t parent = parentOf(runtime);
    c->End();
    for (int i = 0; i < 2; ++i)
      if (parent == slaves[i].pid) return i;
    // The runtime belongs to neither slave. A session the master ran on its own machine would end
    // here and count as not served.
    return -1;
  }
};

TEST_F(LoadBalancing, SessionsSpreadByWeightFailOverAndComeBackAfterAProbe) {
  StartAll();
  // 30 sessions are ten full rounds of the three-entry rotation. A round holds two entries of the
  // first slave and one of the second in whatever order the shuffle gives, so the counts are
  // exactly 20 and 10.
  int served[2] = {};
  for (int i = 0; i < 30; ++i) {
    int slave = Session(u"S" + w(std::to_string(i)));
    ASSERT_GE(slave, 0) << "session " << i;
    served[slave]++;
  }
  EXPECT_EQ(served[0], 20);
  EXPECT_EQ(served[1], 10);

  slaves[0].Kill();
  // Index 1 is expected from the first session on: the one that meets the dead node must move on
  // to the other within the same open.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Session(u"F" + w(std::to_string(i))), 1) << "session " << i;
  size_t logged = 0;
  for (const PLAT_EVENT_RECORD_T& e : masterBox.Events(EVT_REMOTE_NODE_FAILED))
    logged += !e.strings.empty() && e.strings[0] == "127.0.0.1";
  // The first failed connection marks the node offline and the rotation then skips it, so the
  // later sessions add no further event.
  EXPECT_EQ(logged, 1u);

  StartSlave(0);
  masterBox.Use();
  bool back = false;
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  // One session may not be enough even when the node is online again, as the next entry of the
  // rotation can belong to the second slave. Repeated sessions move the cursor on until the first
  // slave is reached.
  for (int i = 0; !back && Clock::now() < end; ++i) {
    back = Session(u"B" + w(std::to_string(i))) == 0;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back) << "the restarted slave got no session";
}

// A node whose weight the rotation cannot hold is left out and named in
// the log; the master starts and serves its sessions on the other node.
TEST_F(LoadBalancing, ANodeWeightTooLargeLeavesThatNodeOut) {
  masterBox.Use();
  // 4294967295 entries. The test counts on append refusing them, by the size limit or by a failed
  // allocation, and on the entries of the other node staying as they were.
  setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.2", u"Weight", 0xFFFFFFFF);
  StartAll();
  // Three sessions are enough to pass the two remaining entries and go through a reshuffle.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Session(u"W" + w(std::to_string(i))), 0) << "session " << i;
  EXPECT_TRUE(masterBox.WaitEvent(EVT_REMOTE_NODE_FAILED, "127.0.0.2"));
}

TEST_F(LoadBalancing, AMastersPoolHoldsItsProcessesOnTheSlaves) {
  masterBox.Use();
  setValue(APPS_KEY + u"\\Master", u"UseConnectorPool", 1);
  // Equal bounds fix the pool at three processes, one for each entry of the rotation, so the split
  // between the slaves is known in advance.
  setValue(APPS_KEY + u"\\Master", u"MinPool", 3);
  setValue(APPS_KEY + u"\\Master", u"MaxPool", 3);
  StartAll();
  // Filled by weight: two processes on the first slave, one on the second.
  auto pooled = [&] {
    std::vector<pid_t> all = childrenOf(slaves[0].pid), second = childrenOf(slaves[1].pid);
    all.insert(all.end(), second.begin(), second.end());
    return all;
  };
  // The loop waits for the total only; the assertions after it check how the three are divided.
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  while (Clock::now() < end && pooled().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(childrenOf(slaves[0].pid).size(), 2u);
  ASSERT_EQ(childrenOf(slaves[1].pid).size(), 1u);
  std::vector<pid_t> before = pooled();
  // Four sessions over three processes, so at least one process serves twice. Attaching before
  // DoProcess and detaching after it leaves the process free for a later session.
  for (int i = 0; i < 4; ++i) {
    auto c = Connect(masterBox);
    ASSERT_TRUE(isOk(c->Open(u"Master", u"P" + w(std::to_string(i)))));
    ASSERT_TRUE(isOk(c->Ask(MSG_ATTACH_SESSION)));
    std::vector<BYTE> done = c->DoProcess();
    ASSERT_TRUE(isOk(done)) << textOf(done);
    pid_t runtime = std::atoi(textOf(done).c_str());
    EXPECT_NE(std::find(before.begin(), before.end(), runtime), before.end()) << "not a pooled process";
    ASSERT_TRUE(isOk(c->Ask(MSG_DETACH_SESSION)));
    c->End();
  }
  // No session left an additional process behind and none used one up.
  EXPECT_EQ(pooled().size(), 3u);
}

TEST_F(LoadBalancing, TheSlaveAnswersTheHandshakeLineForLine) {
  StartSlave(0);
  struct Case {
    const char* name;
    std::string prefix;        // before the ENTER line
    bool lowerCase;            // "enter hypv11"
    const char* okLine;        // the answer to "OK: "
    bool served;
  } cases[] = {
      {"plain", "", false, "OK", true},
      {"leading blanks", "   ", false, "OK", true},
      {"lower case", "", true, "OK", false},
      {"OK with a blank", "", false, "OK ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.connected());
    std::string slave = m.Banner();
    std::string enter = m.EnterLine(slave);
    // The command and its blank-separated protocol name are 12 characters. The challenge and the
    // proof stay valid, so the refusal can only come from the letter case.
    if (c.lowerCase) enter.replace(0, 12, "enter hypv11");
    m.t().WriteLine(c.prefix + enter);
    std::string ok = m.Line();
    if (c.lowerCase) {
      EXPECT_EQ(ok, "Unrecognized command. Closing connection");
      EXPECT_TRUE(m.Closed());
      continue;
    }
    ASSERT_EQ(ok.rfind("OK: ", 0), 0u) << ok;
    m.t().WriteLine(c.okLine);
    std::string next = m.Line();
    if (!c.served) {
      // A wrong answer after the proofs ends the connection without a text, unlike the unknown
      // command above, which is told why.
      EXPECT_EQ(next, "<closed>");
      continue;
    }
    EXPECT_EQ(next, "Switching to Halyard Server Protocol Version 1.1. Wait for MSG_COMPLETE.");
  }
  // A probe: the handshake, then MSG_END_SESSION, closes without a session.
  {
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.Handshake());
    m.Send(MSG_END_SESSION);
    EXPECT_TRUE(m.Closed());
  }
  // MSG_HELLO before the session and during it is answered by the slave.
  {
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.Handshake());
    m.Send(MSG_HELLO, true);
    EXPECT_EQ(textOf(m.Read()), "Hello");
    // Opened on the connection that has just said hello: the earlier exchange must not have been
    // taken for the first message of a session.
    std::vector<BYTE> opened = m.Open(u"Master");
    ASSERT_TRUE(isOk(opened)) << textOf(opened);
    m.Send(MSG_HELLO, true);
    EXPECT_EQ(textOf(m.Read()), "Hello");
    m.Send(MSG_END_SESSION);
    EXPECT_TRUE(m.Closed());
  }
}

TEST_F(LoadBalancing, TheSlaveRefusesPeersThatCannotProveTheKey) {
  StartSlave(0);
  // Holds a line whose proof was valid once. It fails on a later connection because the slave's
  // banner then carries a new challenge, which the old proof does not cover.
  std::string replayed;
  {
    MasterPeer m(ports[0]);
    std::string slave = m.Banner();
    replayed = m.EnterLine(slave);
    m.t().WriteLine(replayed);
    EXPECT_EQ(m.Line().rfind("OK: ", 0), 0u);
  }
  struct Case {
    const char* name;
    std::function<std::string(MasterPeer&, const std::string&)> enter;
  } cases[] = {
      {"no proof", [](MasterPeer&, const std::string&) { return std::string("ENTER HYPV11"); }},
      {"wrong key",
       [](MasterPeer& m, const std::string& slave) {
         // The proof has the right form and length and covers the right challenges, so its value
         // alone can give it away.
         return m.EnterLine(slave, "another key of at least thirty-two bytes");
       }},
      {"replayed line", [&](MasterPeer&, const std::string&) { return replayed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MasterPeer m(ports[0]);
    std::string slave = m.Banner();
    m.t().WriteLine(c.enter(m, slave));
    EXPECT_EQ(m.Line(), "<closed>");
  }
  // 3 is the number of refused cases above; the check is a lower bound, so further rejections in
  // the log do not matter.
  EXPECT_GE(slaves[0].Events(EVT_MASTER_REJECTED).size(), 3u);
  // The next master that proves the key is served.
  MasterPeer good(ports[0]);
  EXPECT_TRUE(good.Handshake());
}

// A slave by hand for one connection: the handshake with the key, bent
// where a case says so.
struct FakeSlave {
  // The settings from here to `unrecognized` are read by the serving thread without a lock, so a
  // case has to set them before Start().
  std::string protocols = "Supported protocols (Unicode only): HYPV11";
  std::string ending = "\r\n";   // of every line
  bool wrongProof = false;
  bool unrecognized = false;     // answers the ENTER line with the refusal

  CDescriptor listener{::socket(AF_INET, SOCK_STREAM, 0)};
  uint16_t port = 0;
  std::thread thread;

  // The socket listens before the thread starts, so the port is known and a master can connect as
  // soon as this returns, even if the thread has not reached accept yet.
  void Start() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&a), &size);
    ::listen(listener.Get(), 4);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { Serve(); });
  }
  void Serve() {
    // Serves one connection and no more. It also returns here, with an invalid descriptor, when
    // the destructor shuts the listener down before a master came.
    CDescriptor fd(::accept(listener.Get(), nullptr, nullptr));
    if (!fd.IsValid()) return;
    CMessageTransporter t(fd.Get(), fd.Get(), nullptr, WAIT_MS, WAIT_MS, nullptr);
    auto line = [&](const std::string& text) {
      // Sent past the transporter so that the line end can be varied. MSG_NOSIGNAL turns a write
      // to a closed connection into an error; SIGPIPE would end the whole test process.
      std::string bytes = text + ending;
      ::send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
    try {
      std::string mine = NewNodeLinkNonce();
      // Shorter than NODE_LINK_BANNER but with the challenge last as there; the case that passes
      // shows that the master accepts it.
      line("Halyard Server 12.0 node; challenge " + mine);
      line(protocols);
      std::string enter = t.ReadLine();
      if (unrecognized) return line("Unrecognized command. Closing connection");
      // "ENTER HYPV11 " takes 13 characters, so the master's challenge is the 32 characters from
      // index 13 on.
      std::string theirs = enter.substr(13, 32);
      // 64 zeros have the length and the alphabet of a real proof, so the master has to compare
      // the value to notice.
      line("OK: " + (wrongProof ? std::string(64, '0') : NodeLinkProof(KEY_TEXT, "S" + theirs + mine)));
      t.ReadLine();
      line("Switching to Halyard Server Protocol Version 1.1. Wait for MSG_COMPLETE.");
      t.SendComplete(true, u"HYPV11: Send MSG_COMPLETE and specify \"HYPV11: Sync\" to synchronize.");
      BYTE r[MESSAGE_BUFFER_SIZE];
      t.ReadMessage(r, WAIT_MS);
      t.SendComplete(true, u"HYPV11: Ready");
      t.ReadMessage(r, WAIT_MS);   // MSG_OPEN_SESSION
      // Refuses the session with a text of its own. When that text comes out at the client, the
      // handshake went through to the end.
      t.SendComplete(false, u"fake slave: handshake passed");
    } catch (const CHalyardServerException&) {
    }
  }
  // The shutdown wakes a thread still blocked in accept. The join is required: the thread uses
  // this object, and destroying a joinable std::thread terminates the process.
  ~FakeSlave() {
    ::shutdown(listener.Get(), SHUT_RDWR);
    if (thread.joinable()) thread.join();
  }
};

TEST_F(LoadBalancing, TheMasterChecksTheSlavesHandshake) {
  struct Case {
    const char* name;
    std::function<void(FakeSlave&)> bend;
    const char* logged;   // the master's reason, or null when it passes
  } cases[] = {
      {"an older slave", [](FakeSlave& f) { f.protocols = "Supported protocols: HYPV10"; },
       "Visual Morvex 9.1 Web Application Server Protocol not supported by remote host"},
      {"refused ENTER", [](FakeSlave& f) { f.unrecognized = true; },
       "Visual Morvex 9.1 Web Application Server Protocol not supported by remote host"},
      {"wrong proof", [](FakeSlave& f) { f.wrongProof = true; }, "node link authentication failed"},
      {"lines without CR", [](FakeSlave& f) { f.ending = "\n"; }, nullptr},
  };
  masterBox.Use();
  HKEY app = 0;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(APPS_KEY + u"\\Master"), 0, KEY_ALL_ACCESS, &app);
  // With the second node gone, the fake slave is the master's only choice; otherwise a failed
  // handshake would be hidden by a session on the other node.
  EXPECT_EQ(RegDeleteKeyW(app, wide(u"Nodes\\127.0.0.2")), 0);
  RegCloseKey(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSlave fake;
    c.bend(fake);
    fake.Start();
    masterBox.Use();
    // The fake slave gets a new port in each case, so the value is written after its Start() and
    // the master is started anew to read it.
    setValue(APPS_KEY + u"\\Master\\Nodes\\127.0.0.1", u"Port", fake.port);
    masterBox.Start();
    std::string text;
    // -1 in every case, as even the slave that passes the handshake refuses the session. The text
    // and the events tell the cases apart.
    EXPECT_EQ(Session(u"A1", &text), -1);
    if (c.logged) {
      bool named = false;
      for (const PLAT_EVENT_RECORD_T& e : masterBox.Events(EVT_REMOTE_NODE_FAILED))
        named = named || (e.strings.size() > 1 && e.strings[0] == "127.0.0.1" && e.strings[1] == c.logged);
      EXPECT_TRUE(named);
      EXPECT_TRUE(masterBox.WaitEvent(EVT_NO_REMOTE_NODE, "Master")) << text;
    } else {
      EXPECT_EQ(text, "fake slave: handshake passed");
    }
    masterBox.Kill();
    // The first two cases expect the same reason, so an event left over from one would satisfy the
    // next. The master is stopped before its log is removed.
    fs::remove_all(masterBox.dir / "events");
  }
}

TEST_F(LoadBalancing, WithoutAUsableKeyFileTheSlaveDoesNotListen) {
  slaves[0].Use();
  ::chmod((root / "node.key").c_str(), 0644);
  // Started directly, since StartSlave would spend its full 20 seconds waiting for a port that
  // does not open here.
  slaves[0].Start();
  EXPECT_TRUE(slaves[0].WaitEvent(EVT_SERVICE_START_ERROR,
                                  "Failed to setup load balancing slave node: no node link key"));
  // Dialled after the event was seen, when the slave has already given up on listening; an earlier
  // attempt could fail just because the server was still starting.
  EXPECT_FALSE(dial(ports[0]).IsValid());
  }

TEST_F(LoadBalancing, RestrictedSlavesServeListedMastersOnly) {
  slaves[0].Use();
  setValue(SERVER_KEY, u"RestrictRemoteConnections", 1);
  // The name of the value is the address of the master to be admitted.
  setValue(SERVER_KEY + u"\\Remote Nodes", u"127.0.0.2", u"");
  StartSlave(0);
  {
    MasterPeer listed(ports[0], "127.0.0.2");
    EXPECT_TRUE(listed.Handshake());
  }
  MasterPeer other(ports[0], "127.0.0.3");
  // No handshake is tried: the address alone decides, and Closed() discards whatever the slave may
  // have sent before it closed.
  EXPECT_TRUE(other.Closed());
  EXPECT_TRUE(slaves[0].WaitEvent(EVT_MASTER_REJECTED, "127.0.0.3"));
}

TEST_F(LoadBalancing, SlaveRefusalsReachTheEndpoint) {
  StartSlave(0);
  {
    // An application the slave does not have, its name long enough to be cut.
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.Handshake());
    std::u16string name(200, u'x');
    std::vector<BYTE> r = m.Open(name);
    ASSERT_FALSE(r.empty());
    EXPECT_FALSE(recordCompleteOk(r.data()));
    std::string text = textOf(r);
    EXPECT_EQ(text.size(), 254u);
    // The introduction has 36 characters, so with the 200 of the name and the 15 of ". Please
    // verify" this prefix is 251 long and fits into the 254 that are left after the cut.
    EXPECT_EQ(text.rfind("Invalid slave node Web Application: " + n(name) + ". Please verify", 0), 0u) << text;
    EXPECT_TRUE(m.Closed());
  }
  // The application stopped on the second slave: sessions sent there are
  // denied with its text, and it stays in the rotation.
  slaves[1].Use();
  // Written to the second slave's own registry before it starts. The master's configuration is
  // untouched, so it goes on sending sessions there.
  setValue(APPS_KEY + u"\\Master", u"Disable", 1);
  StartSlave(1);
  setenv("VX_HALYARD_MAINTENANCE_MS", "300", 1);
  masterBox.Start();
  unsetenv("VX_HALYARD_MAINTENANCE_MS");
  int denied = 0;
  // Nine sessions are three rounds of the rotation, and each round reaches the second slave once,
  // hence three denials. Had a denial taken the node offline, there would be fewer.
  for (int i = 0; i < 9; ++i) {
    std::string text;
    int slave = Session(u"D" + w(std::to_string(i)), &text);
    if (slave == -1) {
      EXPECT_EQ(text.rfind("Session denied from the slave node. ", 0), 0u) << text;
      denied++;
    } else {
      EXPECT_EQ(slave, 0);
    }
  }
  EXPECT_EQ(denied, 3);
}

// A slave asked to stop ends its master's session and a connection still
// in its handshake, and exits.
TEST_F(LoadBalancing, AStoppingSlaveEndsItsMasterConnectionsAndExits) {
  StartSlave(0);
  MasterPeer m(ports[0]);
  ASSERT_TRUE(m.Handshake());
  ASSERT_TRUE(isOk(m.Open(u"Master")));
  // Says nothing after connecting, so it is still in its handshake when the signal arrives and
  // must not hold up the stop.
  MasterPeer waiting(ports[0]);
  ::kill(slaves[0].pid, SIGTERM);
  bool exited = false;
  int status = 0;
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  while (!exited && Clock::now() < end) {
    // With WNOHANG the call returns 0 while the slave runs and its pid once it has ended, which
    // also reaps it.
    exited = ::waitpid(slaves[0].pid, &status, WNOHANG) == slaves[0].pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(exited) << "the slave did not stop";
  // The process is already reaped. With the old value, Kill() in TearDown would signal a pid that
  // the system may have given to another process.
  slaves[0].pid = -1;
  // Both parts count: the slave ended by itself, not through the signal's default action, and
  // reported success.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(m.Closed());
}

TEST_F(LoadBalancing, StoppingTheApplicationEndsItsSlaveSessions) {
  // Here the variable is meant for the slave, which has to notice a registry change while it runs.
  setenv("VX_HALYARD_MAINTENANCE_MS", "300", 1);
  StartSlave(0);
  unsetenv("VX_HALYARD_MAINTENANCE_MS");
  MasterPeer m(ports[0]);
  ASSERT_TRUE(m.Handshake());
  ASSERT_TRUE(isOk(m.Open(u"Master")));
  std::vector<pid_t> runtimes = childrenOf(slaves[0].pid);
  // One session, one runtime process. This gives the final check a meaning, because the list is
  // known not to have been empty before the stop.
  ASSERT_EQ(runtimes.size(), 1u);
  slaves[0].Use();
  setValue(APPS_KEY + u"\\Master", u"Disable", 1);
  // No request is outstanding: the slave sends this completion on its own when it finds the
  // application disabled.
  std::vector<BYTE> answer = m.Read();
  ASSERT_FALSE(answer.empty());
  EXPECT_FALSE(recordCompleteOk(answer.data()));
  EXPECT_EQ(textOf(answer), "The service is currently shutting down.");
  EXPECT_TRUE(m.Closed());
  auto end = Clock::now() + std::chrono::milliseconds(WAIT_MS);
  // The answer and the end of the runtime are separate steps, so the process may still be there
  // for a moment after the connection closed.
  while (Clock::now() < end && !childrenOf(slaves[0].pid).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(childrenOf(slaves[0].pid).empty()) << "the runtime process outlived its session";
}

TEST_F(LoadBalancing, BadInputClosesThatConnectionOnly) {
  StartSlave(0);
  {
    MasterPeer m(ports[0]);
    m.Banner();
    // The slave reads 1024 characters of it and closes with the rest
    // unread, which may reset the connection before its answer arrives.
    try {
      // The write itself may fail when the slave closes before taking all 3000 characters; that is
      // as good an outcome as a refusal.
      m.t().WriteLine(std::string(3000, 'E'));
    } catch (const CHalyardServerException&) {
    }
    std::string answer = m.Line();
    EXPECT_TRUE(answer == "Unrecognized command. Closing connection" || answer == "<closed>") << answer;
    EXPECT_TRUE(m.Closed());
  }
  {
    // Nothing after the handshake: closed after the first message's wait.
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.Handshake());
    // WAIT_MS has to outlast the slave's own wait for the first message, or this would return
    // false before the slave closes.
    EXPECT_TRUE(m.Closed());
  }
  {
    // A record header whose id has no record size.
    MasterPeer m(ports[0]);
    ASSERT_TRUE(m.Handshake());
    BYTE header[MESSAGE_HEADER_SIZE] = {};
    DWORD id = 777;
    // The message id stands at offset 104 of the header. The bytes go straight to the socket and
    // nothing follows them, so the slave must decide from the header alone.
    std::memcpy(header + 104, &id, 4);
    ASSERT_EQ(::send(m.t().GetMessageHandle(), header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
    EXPECT_TRUE(m.Closed());
  }
  // A complete handshake on a new connection shows that none of the bad ones above stopped the
  // listener.
  MasterPeer good(ports[0]);
  EXPECT_TRUE(good.Handshake());
}

TEST_F(LoadBalancing, ARuntimeKilledMidRequestFailsThatRequestOnly) {
  StartAll();
  auto c = Connect(masterBox);
  ASSERT_TRUE(isOk(c->Open(u"Master", u"K1")));
  // DoProcess asks the endpoint for a form value: the slave's runtime is
  // killed while it waits for the answer.
  bool killed = false;
  // The test does not know which slave got the session, so it kills the children of both. kill
  // stands on the left of ||, so it is called for every process even after one has succeeded. The
  // pause gives the slave time to notice before the answer is sent.
  std::vector<BYTE> done = c->DoProcess([&] {
    for (const Sandbox& s : slaves)
      for (pid_t p : childrenOf(s.pid)) killed = ::kill(p, SIGKILL) == 0 || killed;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_TRUE(killed);
  // Failure may arrive as an unsuccessful completion or as a closed connection; isOk is false for
  // both.
  EXPECT_FALSE(isOk(done)) << textOf(done);
  // Either slave will do, as the shuffled order decides which comes next. What counts is that the
  // master and its nodes still serve after the loss.
  EXPECT_GE(Session(u"K2"), 0);
}

}  // namespace

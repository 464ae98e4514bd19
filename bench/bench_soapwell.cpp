// SOAP requests per second: a one-parameter document-style echo posted by
// eight keep-alive connections of our own small HTTP client to lighttpd with
// the FastCGI host and the extension, answered by the scripted server peer;
// beside lighttpd serving a static file of the response's size, and the
// request cycle in this process without the web server. The metadata
// parse (with its schema validation) of each request is measured alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/RequestDispatch.h"
#include "platform/httpext/httptesthost.h"
#include "platform/registry/registry.h"
#include "tests/support/wspeer/wspeer.h"

// Measures one echo request at several depths: through the web server, in process, and its
// metadata parse alone, with a static file as the yardstick. Setup, built once by setup(), starts
// the web server and the scripted peer and prepares the directories and settings that the
// benchmarks share. Connection carries the HTTP traffic, one object for each benchmark thread.
// Order matters: soapEndToEnd saves an answer as the static file that staticFileSameSize requests,
// so the latter cannot run by itself.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The names here have to agree with the rest of the setup: "Echoer" is the key in the peer's
// script and the Object in Echo.wso, "Echo" is the scripted method, and "urn:echo" is the
// namespace used in REQUEST.
const char16_t METADATA[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"urn:visual-morvex:web-service-"
    u"metadata:12.0\" name=\"Echoer\" namespace=\"urn:echo\"><operation name=\"Echo\" returnType=\"string\">"
    u"<parameter name=\"text\" type=\"string\"/></operation></webServiceObject>";
const char REQUEST[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<Echo xmlns=\"urn:echo\"><text>hello</text></Echo></soap:Body></soap:Envelope>";

// Gives an empty string when the file is missing or empty, which turns the port read in Setup into
// 0.
std::string line(const fs::path& file) {
  std::ifstream in(file);
  std::string t;
  std::getline(in, t);
  return t;
}

// Waits for the program and returns its exit code, or -1 if it could not be started or was ended
// by a signal. The argv pointers refer to the strings in args, which live until the return.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The web server, the peer and the product directory, for the whole run.
struct Setup {
  fs::path state, server, docroot, product;
  int port = 0;
  std::unique_ptr<wspeer::Peer> peer;
  std::string staticName = "static.xml";
  // Stays false on every early return of the constructor; the benchmarks check it before they use
  // anything else here.
  bool ok = false;

  Setup() {
    char tmpl[] = "/tmp/vxbenchsoapXXXXXX";
    if (!mkdtemp(tmpl)) return;
    state = tmpl;
    if (run({"bash", VX_SOURCE_DIR "/tests/support/webserver", "start", (state / "web").string(), VX_BUILD_DIR}) != 0)
      return;
    server = line(state / "web" / "server");
    docroot = line(state / "web" / "docroot");
    port = std::atoi(line(state / "web" / "port").c_str());
    product = state / "product";
    fs::create_directories(product / "Lib");
    fs::copy_file(VX_SOURCE_DIR "/endpoints/soapwell/Lib/WebServiceMetaData.xsd",
                  product / "Lib/WebServiceMetaData.xsd");
    // setRoot also points VX_REGISTRY_DIR at the registry it fills. The server's registry is
    // therefore written first and this process's own last, so that the variable ends up on the
    // latter.
    setRoot(server / "registry");
    setRoot(state / "registry");  // the in-process cycle's own registry
    setenv("VX_REGISTRY_DIR", (state / "registry").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (server / "endpoint").c_str(), 1);
    wspeer::Script script;
    script.metadata[u"Echoer"] = METADATA;
    wspeer::Answer echo;
    // The peer's answer is fixed by the script, not taken from the request; it is the same "hello"
    // that REQUEST sends.
    echo.values = {wspeer::Node{u"hello", {}}};
    script.methods[u"Echo"] = echo;
    peer = std::make_unique<wspeer::Peer>((server / "endpoint").string(), script);
    std::ofstream(docroot / "Echo.wso") << "[WebService]\r\nApplication=echoapp\r\nObject=Echoer\r\n";
    ok = peer->Listening();
  }
  void setRoot(const fs::path& registry) {
    fs::create_directories(registry);
    setenv("VX_REGISTRY_DIR", registry.c_str(), 1);
    HKEY key = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0, nullptr,
                    0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    std::string text = product.string() + "/";
    std::u16string root(text.begin(), text.end());
    // The size is in bytes and includes the terminating zero: a path of 20 characters gives (20 +
    // 1) * 2 = 42.
    RegSetValueExW(key, u"VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                   DWORD((root.size() + 1) * 2));
    RegCloseKey(key);
  }
  // The server is stopped before its directory is removed. An empty state means that no temporary
  // directory was made, and there is nothing to stop or delete.
  ~Setup() {
    peer.reset();
    if (!state.empty()) {
      run({"bash", VX_SOURCE_DIR "/tests/support/webserver", "stop", (state / "web").string()});
      fs::remove_all(state);
    }
  }
};

// The eight benchmark threads may arrive here together; initialization of a local static lets one
// of them build the Setup while the others wait.
Setup& setup() {
  static Setup s;
  return s;
}

// One keep-alive connection: sends a request, reads the answer by its
// Content-Length; false on any failure.
class Connection {
 public:
  explicit Connection(int port) : port_(port) { Open(); }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  // The web server closes a keep-alive connection after its request limit;
  // the request is sent again on a new connection, as a browser does.
  bool Exchange(const std::string& request, std::string& body) {
    if (ExchangeOnce(request, body)) return true;
    // Bytes in the buffer mean that some answer had begun, so the failure is reported. Only a
    // connection that gave nothing back is replaced, and the request is then repeated once.
    if (!buffer_.empty()) return false;
    close(fd_);
    Open();
    return ExchangeOnce(request, body);
  }

 private:
  void Open() {
    // Leftover bytes of the old connection would otherwise be read as the start of the next
    // answer.
    buffer_.clear();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    // Turns off Nagle's delay, so small writes go out at once and waiting for acknowledgements
    // does not distort the request rate.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  bool ExchangeOnce(const std::string& request, std::string& body) {
    if (fd_ < 0) return false;
    for (size_t sent = 0; sent < request.size();) {
      // send may accept only part of the request, hence the loop. MSG_NOSIGNAL makes a connection
      // closed by the server an error return; without it SIGPIPE would end the program before
      // Exchange could reconnect.
      ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return false;
    size_t lengthAt = buffer_.find("Content-Length: ");
    // A match beyond headEnd lies in the body and is no header. The search is case-sensitive, and
    // an answer without this header counts as a failure.
    if (lengthAt == std::string::npos || lengthAt > headEnd) return false;
    size_t length = std::strtoul(buffer_.c_str() + lengthAt + 16, nullptr, 10);
    // The whole answer is the head, the 4 bytes of the blank line and the body: headEnd 150 and
    // length 300 need 454 bytes.
    while (buffer_.size() < headEnd + 4 + length)
      if (!Fill()) return false;
    bool good = buffer_.compare(0, 12, "HTTP/1.1 200") == 0;
    if (!good) buffer_ += " ";  // an answer came: no second try
    status_ = buffer_.substr(0, buffer_.find("\r\n"));
    body = buffer_.substr(headEnd + 4, length);
    // Removes just this answer, leaving the buffer ready for the next one on the same connection.
    if (good) buffer_.erase(0, headEnd + 4 + length);
    return good;
  }

  // Appends whatever has arrived, up to 16 KiB; false means that the server closed the connection
  // or the read failed.
  bool Fill() {
    char chunk[16384];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    return true;
  }
  int port_;
  int fd_ = -1;
  std::string buffer_;

 public:
  std::string status_;  // the last answer's status line
};

std::string soapRequest() {
  return "POST /Echo.wso HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(std::strlen(REQUEST)) + "\r\n\r\n" + REQUEST;
}

std::once_flag staticMade;

void soapEndToEnd(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("the web server or the peer did not start");
  // Connected before the timed loop, so the first connect is not measured, but a reconnect within
  // Exchange is.
  Connection c(s.port);
  std::string request = soapRequest(), body;
  for (auto _ : state)
    if (!c.Exchange(request, body)) return state.SkipWithError("a SOAP request failed");
  // The static file has the SOAP answer's size.
  std::call_once(staticMade, [&] { std::ofstream(s.docroot / s.staticName, std::ios::binary) << body; });
  state.SetItemsProcessed(state.iterations());
}
// Wall time is used because the threads mostly wait for other processes, whose work their own CPU
// time would not show.
BENCHMARK(soapEndToEnd)->Threads(8)->UseRealTime();

void staticFileSameSize(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok || !fs::exists(s.docroot / s.staticName)) return state.SkipWithError("no web server or no static file");
  Connection c(s.port);
  std::string request = "GET /" + s.staticName + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", body;
  for (auto _ : state)
    if (!c.Exchange(request, body)) return state.SkipWithError(("a static request failed: " + c.status_).c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(staticFileSameSize)->Threads(8)->UseRealTime();

DWORD dispatch(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }

void soapInProcess(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("the peer did not start");
  HttpTestRequest r;
  r.method = "POST";
  r.pathInfo = "/Echo.wso";
  // Without a web server nothing maps the URL to a file, so the path of the same Echo.wso is given
  // directly.
  r.pathTranslated = (s.docroot / "Echo.wso").string();
  r.variables["SCRIPT_NAME"] = "/Echo.wso";
  r.variables["REMOTE_ADDR"] = "127.0.0.1";
  r.contentType = "text/xml; charset=utf-8";
  r.body = REQUEST;
  for (auto _ : state) {
    HttpTestResponse resp = httpRunTestRequest(dispatch, r);
    if (resp.status != "200 OK") return state.SkipWithError("the in-process request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(soapInProcess)->UseRealTime();

void soapMetadataParse(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no product directory");
  for (auto _ : state) {
    // A new object in each iteration, so every round pays for the full construction from the text.
    CWebServiceMetaData m(METADATA);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(soapMetadataParse)->UseRealTime();
}  // namespace

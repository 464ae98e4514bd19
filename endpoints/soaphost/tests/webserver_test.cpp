// The web-service extension behind the real web server: lighttpd started by
// the test fixture (tests/support/webserver) runs soapwell-fcgi, and curl
// sends the requests. The second server's host loads a stand-in extension
// that answers with what the host gave it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string firstLine(const fs::path& file) {
  std::string text = readText(file);
  return text.substr(0, text.find('\n'));
}

// One running server of the fixture.
struct Server {
  std::string port;
  fs::path docroot;
  // The fixture's state directory `name` in the build directory.
  explicit Server(const char* name) {
    const char* build = std::getenv("VX_BUILD_DIR");
    if (!build) return;
    port = firstLine(fs::path(build) / name / "port");
    docroot = firstLine(fs::path(build) / name / "docroot");
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port + path; }
};

struct Answer {
  int exitCode = -1;
  std::string out;  // the response as curl -i prints it: head, empty line, body
  std::string err;  // curl's own messages (-v)

  std::string head() const { return out.substr(0, out.find("\r\n\r\n") + 2); }
  std::string body() const {
    size_t end = out.find("\r\n\r\n");
    return end == std::string::npos ? "" : out.substr(end + 4);
  }
  bool hasHeader(const std::string& line) const { return head().find("\r\n" + line + "\r\n") != std::string::npos; }
  std::string status() const { return out.substr(0, out.find("\r\n")); }
};

// Runs curl (from PATH) with `args`, never through a shell, bounded by
// curl's own time limit.
Answer curl(std::vector<std::string> args) {
  std::string curlPath = "curl";
  char tmpl[] = "/tmp/vxcurlXXXXXX";
  if (!mkdtemp(tmpl)) return {};
  fs::path dir = tmpl;
  // No "Expect: 100-continue": the answer is the first head curl prints.
  std::vector<std::string> argv = {curlPath, "-s", "-S", "-i", "--max-time", "120", "-H", "Expect:"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Answer answer;
  pid_t pid = 0;
  if (posix_spawnp(&pid, curlPath.c_str(), &actions, nullptr, cargv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    answer.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  answer.out = readText(dir / "out");
  answer.err = readText(dir / "err");
  fs::remove_all(dir);
  return answer;
}

// A file of `size` bytes of a pattern, for request bodies.
fs::path bodyFile(const fs::path& dir, size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = char('A' + (i * 31 + i / 977) % 58);
  fs::path file = dir / ("body-" + std::to_string(size));
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

class WebServer : public ::testing::Test {
 protected:
  Server web{"webserver"};
  Server echo{"webserver-echo"};
  fs::path tmp;
  std::string service;  // this test's own ".wso" URL path

  void SetUp() override {
    ASSERT_FALSE(web.port.empty()) << "run through ctest: the webserver fixture starts the server";
    ASSERT_FALSE(echo.port.empty());
    char tmpl[] = "/tmp/vxwebtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp = tmpl;
    std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                       std::to_string(getpid()) + ".wso";
    std::ofstream(web.docroot / name) << "[WebService]\r\nApplication=Shop\r\nObject=Orders\r\n";
    service = "/" + name;
  }
  void TearDown() override {
    fs::remove_all(tmp);
    if (!service.empty()) fs::remove(web.docroot / service.substr(1));
  }
};

const char WEB_SERVICE[] = "Web-Service: Visual Morvex 12.0";
const char CACHE_CONTROL[] = "Cache-Control: private, max-age=0";

TEST_F(WebServer, HeadAndGetCarryTheHeaderLines) {
  Answer head = curl({"-I", web.url(service)});
  ASSERT_EQ(head.exitCode, 0) << head.err;
  EXPECT_EQ(head.status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(head.hasHeader(WEB_SERVICE)) << head.out;
  EXPECT_TRUE(head.hasHeader(CACHE_CONTROL)) << head.out;
  EXPECT_TRUE(head.hasHeader("Content-Length: 0")) << head.out;

  // HEAD of a ".wso" file that is not there is the extension's answer too.
  Answer missing = curl({"-I", web.url("/Missing-" + std::to_string(getpid()) + ".wso")});
  EXPECT_EQ(missing.status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(missing.hasHeader(WEB_SERVICE)) << missing.out;

  // The service page misses its stylesheet setting; the others fail by
  // whether another test's scripted server listens on the host's endpoint
  // pipe (no server, no metadata for the object, no stylesheet setting).
  // Each is the error page with its length.
  struct Case {
    const char* query;
    const char* text;
  } cases[] = {{"", "Internal error: Missing ServicePageGenerator setting in .wso file"},
               {"?WSDL", nullptr}, {"?wso", nullptr}, {"?op=GetOrder", nullptr}};
  for (const Case& c : cases) {
    const char* query = c.query;
    Answer get = curl({web.url(service + query)});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.status(), "HTTP/1.1 500 Internal Server Error") << query;
    EXPECT_TRUE(get.hasHeader(WEB_SERVICE)) << get.out;
    EXPECT_TRUE(get.hasHeader(CACHE_CONTROL)) << get.out;
    EXPECT_TRUE(get.hasHeader("Content-Type: text/html; charset=utf-8")) << get.out;
    EXPECT_TRUE(get.hasHeader("Content-Length: " + std::to_string(get.body().size()))) << get.out;
    if (c.text)
      EXPECT_NE(get.body().find(c.text), std::string::npos) << get.out;
    else
      EXPECT_NE(get.body().find("<!--Problem-->Web Service Error"), std::string::npos) << get.out;
  }
}

TEST_F(WebServer, OtherMethodsAreRefusedAndClosed) {
  for (const char* method : {"PUT", "DELETE", "OPTIONS"}) {
    Answer put = curl({"-v", "-X", method, web.url(service)});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(put.status(), "HTTP/1.1 400 Bad Request") << method;
    EXPECT_TRUE(put.hasHeader(WEB_SERVICE)) << put.out;
    EXPECT_TRUE(put.hasHeader("Content-Length: 0")) << put.out;
    EXPECT_TRUE(put.hasHeader("Connection: close")) << put.out;
    EXPECT_EQ(put.body(), "");
    EXPECT_EQ(put.err.find("left intact"), std::string::npos) << put.err;
  }
  // lighttpd answers a method it does not know itself.
  Answer lower = curl({"-X", "post", web.url(service)});
  EXPECT_EQ(lower.status(), "HTTP/1.1 501 Not Implemented");
  EXPECT_FALSE(lower.hasHeader(WEB_SERVICE));
}

TEST_F(WebServer, ExtraPathUnderAMissingFileIsTheServersNotFound) {
  Answer answer = curl({web.url("/Missing-" + std::to_string(getpid()) + ".wso/GetOrder")});
  EXPECT_EQ(answer.status(), "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(answer.hasHeader(WEB_SERVICE));
  Answer present = curl({web.url(service + "/GetOrder")});
  EXPECT_EQ(present.status(), "HTTP/1.1 500 Internal Server Error");
  EXPECT_TRUE(present.hasHeader(WEB_SERVICE));
}

TEST_F(WebServer, LargeBodyIsRefusedBeforeTheExtension) {
  fs::path body = bodyFile(tmp, 5 * 1024 * 1024);
  Answer answer = curl({"-H", "Content-Type: text/xml", "--data-binary", "@" + body.string(), web.url(service)});
  EXPECT_EQ(answer.status(), "HTTP/1.1 413 Payload Too Large") << answer.out.substr(0, 300) << answer.err;
  EXPECT_FALSE(answer.hasHeader(WEB_SERVICE));
}

TEST_F(WebServer, ParallelRequestsAreAllAnswered) {
  constexpr int COUNT = 16;
  std::vector<Answer> answers(COUNT);
  std::vector<std::thread> clients;
  for (int i = 0; i < COUNT; i++)
    clients.emplace_back([&, i] { answers[size_t(i)] = curl({i % 2 ? "-I" : "-sS", web.url(service + "?WSDL")}); });
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < COUNT; i++) {
    const Answer& a = answers[size_t(i)];
    EXPECT_EQ(a.exitCode, 0) << i << a.err;
    EXPECT_EQ(a.status(), i % 2 ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error") << i;
    EXPECT_TRUE(a.hasHeader(WEB_SERVICE)) << i;
  }
}

// What the host gives the extension, as the stand-in reports it.
std::string field(const Answer& answer, const std::string& name) {
  std::string body = answer.body();
  size_t at = body.find(name + "=");
  if (at == std::string::npos) return "(missing)";
  at += name.size() + 1;
  return body.substr(at, body.find('\n', at) - at);
}

std::string windowsForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST_F(WebServer, HostFillsTheControlBlock) {
  fs::create_directories(echo.docroot / "sub");
  std::string name = "Echo-" + std::to_string(getpid()) + ".wso";
  std::ofstream(echo.docroot / "sub" / name) << "[WebService]\r\n";
  // lighttpd passes reserved escapes unchanged (it decodes only those of
  // unreserved characters).
  Answer a = curl({echo.url("/sub/" + name + "/GetOrder?a=1&b=%2B")});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.status(), "HTTP/1.1 200 OK") << a.out;
  EXPECT_EQ(field(a, "method"), "GET");
  EXPECT_EQ(field(a, "query"), "a=1&b=%2B");
  EXPECT_EQ(field(a, "pathinfo"), "/sub/" + name + "/GetOrder");
  EXPECT_EQ(field(a, "translated"), windowsForm((echo.docroot / "sub" / name).string() + "/GetOrder"));
  EXPECT_EQ(field(a, "var_path_info"), field(a, "pathinfo"));
  EXPECT_EQ(field(a, "var_path_translated"), field(a, "translated"));
  EXPECT_EQ(field(a, "script"), "/sub/" + name);
  EXPECT_EQ(field(a, "remote"), "127.0.0.1");
  EXPECT_EQ(field(a, "total"), "0");
  EXPECT_EQ(field(a, "short"), "0,4");  // "GET" and its NUL do not fit 2 bytes
  EXPECT_EQ(field(a, "absent"), "0,64");
  EXPECT_EQ(field(a, "bodylen"), "0");
  EXPECT_FALSE(a.hasHeader("Connection: close")) << a.out;
  EXPECT_TRUE(a.hasHeader(WEB_SERVICE));

  Answer closing = curl({"-v", echo.url("/sub/" + name + "?close")});
  EXPECT_TRUE(closing.hasHeader("Connection: close")) << closing.out;
  fs::remove_all(echo.docroot / "sub");
}

TEST_F(WebServer, HostKeepsTheExtensionsAnswerInItsHead) {
  std::string name = "Head-" + std::to_string(getpid()) + ".wso";
  std::ofstream(echo.docroot / name) << "[WebService]\r\n";
  // No header block at all, and header-like body bytes before one: the host
  // answers 500 and nothing the extension wrote becomes a header.
  for (const char* query : {"?nohead", "?bodyfirst"}) {
    Answer a = curl({echo.url("/" + name + query)});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(a.status(), "HTTP/1.1 500 Internal Server Error") << query << a.out;
    EXPECT_TRUE(a.hasHeader("Content-Length: 0")) << query << a.out;
    EXPECT_EQ(a.body(), "") << query;
    EXPECT_EQ(a.out.find("X-Injected"), std::string::npos) << query << a.out;
  }
  // Status and header lines with line breaks of their own, or a block that
  // ends early, are refused; the answer sent after them is whole.
  Answer a = curl({echo.url("/" + name + "?badhead")});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.status(), "HTTP/1.1 200 OK") << a.out;
  EXPECT_EQ(field(a, "refused"), "7") << a.out;
  EXPECT_EQ(a.out.find("X-Injected"), std::string::npos) << a.out;
  EXPECT_EQ(a.out.find("X-A:"), std::string::npos) << a.out;
  fs::remove(echo.docroot / name);
}

TEST_F(WebServer, BodyReachesTheExtension) {
  std::string name = "Body-" + std::to_string(getpid()) + ".wso";
  std::ofstream(echo.docroot / name) << "[WebService]\r\n";
  struct Case {
    size_t size;
    bool chunked;
  } cases[] = {{0, false}, {100, false}, {49152, false}, {49153, false}, {1024 * 1024 + 17, false}, {70000, true}};
  for (const Case& c : cases) {
    fs::path body = bodyFile(tmp, c.size);
    std::vector<std::string> args = {"-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary",
                                     "@" + body.string()};
    if (c.chunked) args.insert(args.end(), {"-H", "Transfer-Encoding: chunked"});
    args.push_back(echo.url("/" + name));
    Answer a = curl(args);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(field(a, "method"), "POST");
    EXPECT_EQ(field(a, "contenttype"), "application/x-www-form-urlencoded");
    EXPECT_EQ(field(a, "total"), std::to_string(c.size));
    EXPECT_EQ(field(a, "available"), std::to_string(std::min<size_t>(c.size, 49152)));
    EXPECT_EQ(field(a, "bodylen"), std::to_string(c.size)) << c.size;
    std::string all = a.body();
    size_t at = all.find("body:\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(all.compare(at + 6, std::string::npos, readText(body)) == 0) << c.size;
  }
  fs::remove(echo.docroot / name);
}

TEST_F(WebServer, HostRefusesABodyOverItsLimit) {
  // The stand-in's host takes 2 MiB; lighttpd lets 3 MiB through to it.
  std::string name = "Limit-" + std::to_string(getpid()) + ".wso";
  std::ofstream(echo.docroot / name) << "[WebService]\r\n";
  fs::path body = bodyFile(tmp, 3 * 1024 * 1024);
  Answer a = curl({"-v", "--data-binary", "@" + body.string(), echo.url("/" + name)});
  // lighttpd gives the status its own reason text; the host's empty answer
  // is not lighttpd's page.
  EXPECT_EQ(a.status(), "HTTP/1.1 413 Payload Too Large") << a.out.substr(0, 300);
  EXPECT_TRUE(a.hasHeader("Connection: close"));
  EXPECT_TRUE(a.hasHeader("Content-Length: 0")) << a.out.substr(0, 300);
  EXPECT_EQ(a.body(), "");
  EXPECT_EQ(field(a, "method"), "(missing)");
  fs::remove(echo.docroot / name);
}

}  // namespace

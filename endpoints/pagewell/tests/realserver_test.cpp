// A page's requests through the real server: halyardserver started as a
// process, its web application's program webchild asking the page for form,
// query-string, cookie and server-variable values, record identifiers and
// field values, and writing output and cookies while it handles the process
// of a business-process request; the handler answers from the test host's
// page.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "endpoints/pagewell/tests/pagefixture.h"
#include "endpoints/session/CHalyardServerEndPointSession.h"
#include "platform/com/comclass.h"
#include "platform/eventlog/eventlog.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "tests/support/serversandbox.h"

namespace {
namespace fs = std::filesystem;
// Settings go directly under this key, and each web application has its own subkey below "Web
// Applications", as Application() builds it.
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";

// Without VX_BUILD_DIR the relative path "build" is used, so the test then depends on the
// directory it is started from.
std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
// Turns each byte into one UTF-16 unit without decoding, which is right for ASCII; keep the paths
// and texts passed here to that range.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The byte count includes the NUL: a text of 4 characters is stored as (4 + 1) * 2 = 10 bytes. A
// failing ASSERT returns from this helper only, and the caller carries on with the failure
// recorded.
void setText(const std::u16string& path, const char16_t* name, const std::string& text) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  std::u16string t = widen(text);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()), DWORD((t.size() + 1) * 2)),
            0);
  RegCloseKey(k);
}
void setNumber(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
  RegCloseKey(k);
}

// A test writes its script with Application(), then calls StartServer(), and reads the outcome
// through ProgramLog(). gtest runs TearDown even when an assertion in SetUp failed, so the members
// start with values that mean "not there yet".
class RealServer : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t pid = -1;
  void* library = nullptr;

  void SetUp() override {
    dir = serversandbox::make("vxpageserver", buildDir() + "/lib");
    ASSERT_FALSE(dir.empty());
    setText(u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", u"VMXRootDir",
            (dir / "product").string() + "/");
    setNumber(SERVER_KEY, u"TransactionTimeout", 30000);
    setNumber(SERVER_KEY, u"MessageTimeout", 30000);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    // The symbol is tested before it is called, so a module without this export fails the
    // assertion instead of calling a null pointer.
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  // The server is stopped first and its directory removed last, so that no running process still
  // uses the files. The module is freed while COM is still initialized.
  void TearDown() override {
    serversandbox::killServer(&pid);
    if (library) platFreeModule(library);
    CoUninitialize();
    serversandbox::remove(dir);
  }
  void Application(const std::string& script) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // script is complete on disk before StartServer() can run.
    std::ofstream(dir / "shop.script") << script;
    std::u16string key = SERVER_KEY + u"\\Web Applications\\shop";
    setText(key, u"ProgramPath", buildDir() + "/bin/webchild");
    // The program gets two parameters, the script to follow and the log to write; ProgramLog()
    // reads that second path back.
    setText(key, u"ProgramParameters", (dir / "shop.script").string() + " " + (dir / "shop.log").string());
  }
  void StartServer() {
    // FAIL() leaves this method but not the test that called it.
    if (!serversandbox::startServer(buildDir() + "/bin", dir, 60, &pid)) FAIL() << "no endpoint socket";
  }
  // A log that does not exist yet reads as an empty string, so a program that never ran shows up
  // as missing lines.
  std::string ProgramLog() {
    std::ifstream log(dir / "shop.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }
  void ShowEvents() {
    std::vector<PLAT_EVENT_RECORD_T> events;
    platEventLogRead("Visual Morvex 12.0 Web Application Server", &events);
    for (const auto& e : events) std::cerr << std::hex << e.eventId << std::dec << " " << e.text << "\n";
    std::cerr << ProgramLog();
  }
};
}  // namespace

TEST_F(RealServer, ThePagesRequestsTravelThroughServerAndProgram) {
  Application(
      "DoProcess form Customer__Name\n"
      "DoProcess query q\n"
      "DoProcess getcookie prefs:lang\n"
      "DoProcess getcookie prefs\n"
      "DoProcess variable REMOTE_ADDR\n"
      "DoProcess plain <b> & \"c\"\n"
      "DoProcess output <i>html</i>\n"
      "DoProcess cookie visit=2\n"
      "DoProcess cookieattr visit|46000.5|example.com|/shop|1\n"
      "DoProcess cookie cart=1\n"
      "DoProcess cookieattr cart|0|||0\n"
      "DoProcess records 7\n"
      "DoProcess fields 8\n"
      "DoProcess form missing\n");
  StartServer();

  asphost::Host host;
  auto aspSession = ComRef<pagetest::StandInSession>::Adopt(new pagetest::StandInSession);
  host.DeclareSessionObject(u"HalyardServerSession", aspSession.get());
  auto page = host.NewPage();
  page->request->queryString->Add(u"q", u"query text");
  // One record number is in the query string and the other in the form; the log must show both, so
  // both collections have to be searched.
  page->request->queryString->Add(u"Invoice__Recnum", u"42");
  page->request->form->Add(u"Customer__Recnum", u"17");
  page->request->form->Add(u"Customer__Name", u"Smith");
  // 300 characters are more than the 255-character text field of a MSG_COMPLETE record, so this
  // value shows that long row identifiers arrive uncut.
  page->request->form->Add(u"Order__RowID", std::u16string(300, u'r'));
  // This name has no "__" part and so belongs to no file; the check for "never" at the end proves
  // that it is not passed on as a field.
  page->request->form->Add(u"Name", u"never");
  page->request->AddCookie(u"prefs", u"whole", {{u"lang", u"de"}});
  page->request->serverVariables->Add(u"REMOTE_ADDR", u"10.9.8.7");

  {
    // The session owns the descriptor lent to info.pipe, so it has to outlive RunPage. Its
    // destructor ends the session at the close of this block, before the output and the log are
    // examined.
    CHalyardServerEndPointSession endpoint(u"shop", u"ASP:1A", u"10.9.8.7");
    aspSession->info.pipe = endpoint.PipeHandle();
    aspSession->info.debugPipe = endpoint.IsDebugPipe();
    host.RunPage(page.get(), {aspSession.get()}, [&] {
      pagetest::Handler handler(u"__");
      handler.Attach();
      EXPECT_TRUE(handler.IsAttached());
      // A request of the page's business process, served by the program
      // while the handler answers what it asks.
      ASSERT_EQ(handler.EnsureTransporter(), S_OK);
      BYTE request[MESSAGE_BUFFER_SIZE], answer[MESSAGE_BUFFER_SIZE];
      CMessageTransporter::InitMessage(request, MSG_DO_PROCESS, true, u"Order");
      std::u16string process = u"Checkout";
      // No NUL is copied, so the end of the name relies on InitMessage having zeroed the record.
      std::memcpy(request + 116, process.data(), process.size() * 2);
      handler.Transporter()->Transact(true, answer, request);
      // Just the message id is checked, not the ok word, since the script's last step is meant to
      // fail.
      EXPECT_EQ(recordMessageId(answer), uint32_t(MSG_COMPLETE));
      handler.Detach();
      EXPECT_FALSE(handler.IsAttached());
    });
  }

  // The client module gathers output; what counts is the page's text.
  EXPECT_EQ(page->response->Output(), u"Smithquery textdewhole10.9.8.7&lt;b&gt; &amp; &quot;c&quot;<i>html</i>");
  auto* visit = page->response->Cookie(u"visit");
  ASSERT_NE(visit, nullptr);
  EXPECT_EQ(visit->value, u"2");
  // 46000.5 has an exact binary form, so plain equality holds after the trip as a double.
  EXPECT_EQ(visit->expires, 46000.5);
  EXPECT_EQ(visit->domain, u"example.com");
  EXPECT_EQ(visit->path, u"/shop");
  EXPECT_NE(visit->secure, 0);
  auto* cart = page->response->Cookie(u"cart");
  ASSERT_NE(cart, nullptr);
  // An expiry of 0 must leave the cookie's expiry unset, whereas the empty domain and path of the
  // same script line are still assigned, as empty strings.
  EXPECT_FALSE(cart->expiresSet);
  EXPECT_TRUE(cart->domainSet && cart->domain.empty());
  EXPECT_TRUE(cart->pathSet && cart->path.empty());
  std::string log = ProgramLog();
  // Every line is searched together with its line feed, so "Customer|17" would not match a longer
  // number such as 170. The order of the lines is not checked.
  for (const std::string& line :
       {std::string("DoProcess|Order|0|Checkout|#"), std::string("SetFileRecordID|7|Invoice|42"),
        std::string("SetFileRecordID|7|Customer|17"), std::string("SetFileRowID|7|Order|") + std::string(300, 'r'),
        std::string("SetFileFieldValue|8|Customer|Name|Smith"), std::string("ERROR Unable to get the form value")})
    EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("never"), std::string::npos) << log;
  if (HasFailure()) ShowEvents();
}

// helmctl's record commands as a user runs them: the program started as a
// process on a private registry and web-server configuration store, the
// records then read by the server's own reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "admin/helmdesk/cli/tests/helmctlrun.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "platform/registry/registry.h"

// Starts the built helmctl as a child process for each command and checks its exit code, its
// output and the records it leaves behind. The fixture points environment variables at a fresh
// temporary directory; the children inherit them, and a CHalyardConfig constructed in the test
// process reads the same private registry. Commands within a test build on one another's records,
// so their order matters. Exit code 1 goes with a refused value or an unanswered question, 2 with
// malformed words, options or addresses.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// An unset variable becomes an empty string, because a std::string must not be built from the null
// pointer getenv then returns.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// GoogleTest makes a new fixture object for each test, so each has its own directory and starts
// with no records; nothing carries over from one test to the next.
class HelmctlRecords : public ::testing::Test {
 protected:
  fs::path dir;
  std::string build;

  void SetUp() override {
    build = env("VX_BUILD_DIR");
    // A fatal failure in SetUp keeps the test body from running, so no helmctl is started without
    // a build directory to find it in.
    ASSERT_FALSE(build.empty() || env("VX_SOURCE_DIR").empty()) << "run through ctest";
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/helmctlrecXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Set in the test process itself, not just for the child: the configuration reader used in the
    // tests runs here and has to find the same registry as helmctl.
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_WEBSERVER_DIR", (dir / "web").c_str(), 1);
    setenv("VX_LIBRARY_PATH", (build + "/lib").c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : {"VX_REGISTRY_DIR", "VX_WEBSERVER_DIR", "VX_LIBRARY_PATH"}) unsetenv(v);
    // The directory also holds the caught output files, the registry and the web store, so
    // removing it clears away what the test wrote there.
    fs::remove_all(dir);
  }
  int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    return runProgram(dir, std::move(args), out, err);
  }
  int helmctl(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), build + "/bin/helmctl");
    return run(args, out, err);
  }
  void configureWebServer() {
    ASSERT_EQ(run({"bash", env("VX_SOURCE_DIR") + "/tests/support/webserver", "configure", (dir / "web").string(), build}),
              0);
  }
  std::string line(const std::string& out, const std::string& name) {
    size_t at = out.find(name + "\t");
    return at == std::string::npos ? "<none>" : out.substr(at + name.size() + 1, out.find('\n', at) - at - name.size() - 1);
  }
};
}  // namespace

TEST_F(HelmctlRecords, ANewLocalApplicationWithItsWebShare) {
  configureWebServer();
  fs::create_directories(dir / "Orders" / "bin");
  fs::create_directories(dir / "Orders" / "AppHtml");
  std::ofstream(dir / "Orders" / "AppHtml" / "Global.asa") << "\tHalyardServerSession.Initialize \"Orders\"\n";
  std::string program = dir.string() + "\\Orders\\bin\\Order.exe";
  // No application name is given, so the wizard has to take it from the Global.asa in the AppHtml
  // directory beside the program's bin directory.
  std::vector<std::string> args = {"app", "new", "--program", program, "--pool", "1", "--reload-every", "12"};
  std::string out, err;
  ASSERT_EQ(helmctl(args, &out, &err), 0) << err;
  EXPECT_EQ(out, "Orders\n") << "named by its Global.asa";
  CHalyardConfig c(u"Orders");
  EXPECT_EQ(c.ProgramPath, std::u16string(program.begin(), program.end()));
  // No log file was given either: it is derived from the program's path, with .exe replaced by
  // .log.
  std::string log = dir.string() + "\\Orders\\bin\\Order.log";
  EXPECT_EQ(c.LogFile, std::u16string(log.begin(), log.end()));
  EXPECT_TRUE(c.UseConnectorPool);
  // The option counts hours and the record seconds: 12 becomes 43200.
  EXPECT_EQ(c.PurgePoolInterval, 12u * 3600u);
  // The web server's store holds the virtual directory, its application
  // and the script mapping.
  std::string store = readAll(dir / "web" / "metabase.txt");
  size_t key = store.find("key \"/LM/W3SVC/1/ROOT/Orders\"\n");
  ASSERT_NE(key, std::string::npos) << store;
  // Cuts out this key's section, up to the next "key ". The search starts 4 characters on so that
  // it does not find the section's own heading. For the last section find gives npos, and substr
  // then runs to the end of the store.
  std::string entry = store.substr(key, store.find("key ", key + 4) - key);
  // The store keeps a backslash doubled.
  EXPECT_NE(entry.find("3001 1 2 2 \"" + dir.string() + "\\\\Orders\\\\AppHtml\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("6016 1 2 1 513\n"), std::string::npos) << "read and script: " << entry;
  EXPECT_NE(entry.find("65553 0 100 1 0\n"), std::string::npos) << "an in-process application: " << entry;
  EXPECT_NE(entry.find("\".wso,"), std::string::npos) << entry;
  ASSERT_EQ(helmctl({"shares"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("Orders\t" + dir.string() + "\\Orders\\AppHtml\n"), std::string::npos) << out;
  ASSERT_EQ(helmctl({"global-asa", (dir / "Orders" / "AppHtml").string()}, &out), 0);
  EXPECT_EQ(out, "Orders\n");
  // Again: the existing share counts as created.
  ASSERT_EQ(helmctl(args, &out, &err), 0) << err;
  // Running the same command twice succeeds silently: neither the existing record nor the existing
  // share brings a message.
  EXPECT_EQ(err, "");
}

TEST_F(HelmctlRecords, TheWizardsRefusalsChangeNothing) {
  configureWebServer();
  fs::create_directories(dir / "w");
  std::ofstream(dir / "afile") << "x";
  // A Global.asa name that would make a key below another record.
  fs::create_directories(dir / "Evil" / "AppHtml");
  std::ofstream(dir / "Evil" / "AppHtml" / "Global.asa") << "HalyardServerSession.Initialize \"Orders\\Nodes\\1.2.3.4\"\n";
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"app", "new", "X", "--mode", "master"}, 1,
       std::string(helm::TITLE) + ": Please specify at least one slave node.\n"},
      {{"app", "new", "X", "--mode", "slave"}, 1, std::string(helm::TITLE) + ": Please specify the program file.\n"},
      {{"app", "new", "X", "--program", "p.exe", "--pool", "1", "--reload-every", ""}, 1,
       std::string(helm::TITLE) + ": Please specify the auto reload interval.\n"},
      {{"app", "new", "X", "--program", "p.exe", "--max-log-entries", "-3"}, 1,
       std::string(helm::TITLE) + ": Please enter a positive integer.\n"},
      {{"app", "new", "X", "--program", "p.exe", "--share-name", "x", "--share-dir", (dir / "afile").string()}, 1,
       std::string(helm::TITLE) + ": The specified web share location '" + (dir / "afile").string() +
           "' is not a valid directory. Please specify a valid web share location.\n"},
      {{"app", "new", "X", "--mode", "master", "--node", "10.0.0.1", "--node", "10.0.0.1:9"}, 1,
       std::string(helm::TITLE) + ": 10.0.0.1 is already configured as a slave node for this Web Application.\n"},
      {{"app", "new", "--mode", "slave", "--program", "p"}, 1,
       std::string(helm::TITLE) + ": Please specify the application name.\n"},
      {{"app", "new", "X", "--node", "10.1.2.3/x"}, 2, ""},
      {{"app", "new", "--program", dir.string() + "\\Evil\\bin\\p.exe"}, 1,
       "Error creating new application configuration: Error creating registry key for application "
       "'Orders\\Nodes\\1.2.3.4'\n"},
  };
  for (const auto& c : cases) {
    std::string err, all;
    for (const std::string& a : c.args) all += a + " ";
    EXPECT_EQ(helmctl(c.args, nullptr, &err), c.exit) << all;
    // For exit code 2 just the code is compared, so the text of a usage error can change without
    // touching this table.
    if (c.exit == 1) {
      EXPECT_EQ(err, c.err) << all;
    }
  }
  std::string out;
  ASSERT_EQ(helmctl({"apps"}, &out), 0);
  // Checked once after the whole table, so a record left by any of the refused commands would show
  // up here.
  EXPECT_EQ(out, "") << "nothing was written";
  // The standard-structure question is answered with --yes.
  std::vector<std::string> other = {"app", "new", "W", "--program", "C:\\p.exe", "--share-name", "w",
                                    "--share-dir", (dir / "w").string()};
  std::string err;
  // For C:\p.exe the expected share directory is C:\AppHtml, and the one given differs. Without
  // --yes the question counts as refused, hence exit code 1.
  EXPECT_EQ(helmctl(other, nullptr, &err), 1);
  EXPECT_NE(err.find("' is different from the standard structure 'C:\\AppHtml'. Is this information correct?"),
            std::string::npos)
      << err;
  // --yes goes in front of the command words; the rest of the command stays the same, so the
  // answer alone makes the difference.
  other.insert(other.begin(), "--yes");
  EXPECT_EQ(helmctl(other, nullptr, &err), 0) << err;
  ASSERT_EQ(helmctl({"apps"}, &out), 0);
  EXPECT_EQ(out, "W\tenabled\n");
}

TEST_F(HelmctlRecords, AppShowSetAndNodes) {
  std::string out, err;
  EXPECT_EQ(helmctl({"app", "show", "Shop"}, nullptr, &err), 1);
  EXPECT_EQ(err, "helmctl: no application 'Shop'\n");
  // A slave's log boxes are disabled: what is given for them is not written.
  ASSERT_EQ(helmctl({"app", "new", "Shop", "--mode", "slave", "--program", "C:\\Shop\\shop.exe", "--log-access", "0",
                     "--max-log-entries", "7"},
                    &out, &err),
            0)
      << err;
  ASSERT_EQ(helmctl({"app", "show", "Shop"}, &out), 0);
  // The command gave 0 and 7, yet the record shows 1 and 0, the values it has when nothing is
  // written for them.
  EXPECT_EQ(line(out, "LogAccess"), "1");
  EXPECT_EQ(line(out, "MaxLogEntries"), "0");
  ASSERT_EQ(helmctl({"app", "set", "Shop", "--mode", "master", "--log-file", "C:\\Shop\\shop.log", "--pool", "1",
                     "--reload-daily", "1:30 PM", "--max-log-entries", "20"},
                    nullptr, &err),
            0);
  EXPECT_NE(err.find("restarted"), std::string::npos) << "a new log file: " << err;
  ASSERT_EQ(helmctl({"node", "add", "Shop", "10.0.0.1", "--port", "9001", "--weight", "3"}), 0);
  ASSERT_EQ(helmctl({"node", "add", "Shop", "10.0.0.2"}), 0);
  EXPECT_EQ(helmctl({"node", "add", "Shop", "10.0.0.2"}, nullptr, &err), 1);
  EXPECT_EQ(err, std::string(helm::TITLE) + ": 10.0.0.2 is already configured as a slave node for this Web Application.\n");
  EXPECT_EQ(helmctl({"node", "edit", "Shop", "10.0.0.2", "--address", "10.0.0.1"}, nullptr, &err), 1);
  EXPECT_EQ(helmctl({"node", "edit", "Shop", "10.0.0.2", "--weight", "5"}), 0) << "its own address";
  // A backslash makes the address malformed and ends with 2, whereas a port that is not a number
  // is a refused value and ends with 1.
  EXPECT_EQ(helmctl({"node", "add", "Shop", "a\\b"}, nullptr, &err), 2);
  EXPECT_EQ(helmctl({"node", "add", "Shop", "10.0.0.3", "--port", "x"}, nullptr, &err), 1);
  EXPECT_EQ(err, std::string(helm::TITLE) + ": Please enter a positive integer.\n");
  ASSERT_EQ(helmctl({"app", "show", "Shop"}, &out), 0);
  EXPECT_EQ(line(out, "OperationMode"), "Master");
  EXPECT_EQ(line(out, "MaxLogEntries"), "20");
  EXPECT_EQ(line(out, "Reload"), "daily 1:30:00 PM");
  // The second node was added without port or weight: it shows the default port 8000, and the 5
  // set by the later edit, which left the port alone.
  EXPECT_NE(out.find("Node\t10.0.0.1\t9001\t3\nNode\t10.0.0.2\t8000\t5\n"), std::string::npos) << out;
  CHalyardConfig c(u"Shop");
  EXPECT_EQ(c.Nodes.size(), 2u);
  EXPECT_TRUE(c.PurgePoolDaily);
  // 1:30 PM is stored on the 24-hour clock, 1 + 12 = 13.
  EXPECT_EQ(c.PurgeHour, 13);
  ASSERT_EQ(helmctl({"node", "remove", "Shop", "10.0.0.1"}), 0);
  EXPECT_EQ(CHalyardConfig(u"Shop").Nodes.size(), 1u);
  // A slave pools nothing.
  ASSERT_EQ(helmctl({"app", "set", "Shop", "--mode", "slave"}), 0);
  // Pooling was switched on while the application was a master; changing the mode alone switches
  // it off.
  EXPECT_FALSE(CHalyardConfig(u"Shop").UseConnectorPool);
  EXPECT_EQ(helmctl({"app", "set", "Shop", "--mode", "other"}, nullptr, &err), 2);
}

TEST_F(HelmctlRecords, OptionsAndAcceptedHosts) {
  std::string out, err;
  ASSERT_EQ(helmctl({"options", "show"}, &out), 0);
  // No server key exists yet, so these three are the defaults shown for missing values.
  EXPECT_EQ(line(out, "MessageTimeout"), "20000");
  EXPECT_EQ(line(out, "TransactionTimeout"), "120000");
  EXPECT_EQ(line(out, "GracefulTerminate"), "5000");
  // Into a missing server key.
  ASSERT_EQ(helmctl({"options", "set", "--message-timeout", "700", "--slave-node", "1", "--listen", "8100"}, nullptr,
                    &err),
            0)
      << err;
  for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) ASSERT_EQ(helmctl({"accepted-host", "add", a}), 0);
  // A duplicate is refused and the list stays at three. The edit then turns .2 into .9 and the
  // removal drops .3, which leaves .1 and .9 for the listing below.
  EXPECT_EQ(helmctl({"accepted-host", "add", "10.0.0.3"}, nullptr, &err), 1);
  EXPECT_EQ(err, std::string(helm::TITLE) + ": 10.0.0.3 is already in the list of accepted IP addresses.\n");
  EXPECT_EQ(helmctl({"accepted-host", "edit", "10.0.0.2", "--address", "10.0.0.9"}), 0);
  EXPECT_EQ(helmctl({"accepted-host", "remove", "10.0.0.3"}), 0);
  EXPECT_EQ(helmctl({"accepted-host", "add", "10.0.0.1/x"}), 2);
  EXPECT_EQ(helmctl({"options", "set", "--listen", "eighty"}, nullptr, &err), 1);
  EXPECT_EQ(err, std::string(helm::TITLE) + ": Please enter a positive integer.\n");
  ASSERT_EQ(helmctl({"options", "show"}, &out), 0);
  EXPECT_EQ(line(out, "MessageTimeout"), "700");
  EXPECT_EQ(line(out, "EnableSlaveNode"), "1");
  // Still the 8100 set earlier: the refused "eighty" did not overwrite it.
  EXPECT_EQ(line(out, "Listen"), "8100");
  EXPECT_NE(out.find("AcceptedHost\t10.0.0.1\nAcceptedHost\t10.0.0.9\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("10.0.0.3"), std::string::npos);
  // --port belongs to the node commands; given to options set it is a usage error, although its
  // value is a valid number.
  EXPECT_EQ(helmctl({"options", "set", "--port", "1"}), 2);
}

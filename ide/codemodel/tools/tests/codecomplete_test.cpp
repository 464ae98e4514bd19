// codecomplete as a user runs it: a workspace database built by mtdtool on
// a temporary drive C:, then the service's requests on places of a file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "mtdfixture.h"

namespace {

// The component and the editor library both carry the platform layer; only
// definitions that differ in size are one-definition faults.
ToolOutput Codecomplete(const std::string& args) {
  return RunCommand(std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" '") + CODECOMPLETE + "' " +
                    args + " 2>/dev/null");
}

const char WS[] = "--db 'C:\\ws\\WS.mtd' --path 'C:\\ws' ";

class CodecompleteTool : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/App.pkg",
          "Object oObj is a cObject\n"
          "End_Object\n"
          "Send Foo to oObj 1,\n"
          "Move x to y\n"
          "Send \n");
    ASSERT_EQ(Mtdtool(std::string("build ") + WS + "App").status, 0);
  }
};

TEST_F(CodecompleteTool, RequestsOnPlacesOfAFile) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      // Inside the call: the tip's anchor and the argument counters.
      {"'C:\\ws\\App.pkg:3:20' tip", 0, "kind 2 line 3 column 9 argument 0 step 1\n"},
      {"'C:\\ws\\App.pkg:4:12' tip", 1, "kind 1\n"},
      {"'C:\\ws\\App.pkg:3:1' arg 'Function Foo Integer iA String sB Returns Integer' 1 1", 0,
       "kind 2 start 24 end 33 \"String sB\"\n"},
      {"'C:\\ws\\App.pkg:3:1' arg '' 0 1", 1, "kind 1\n"},
      // The lists are not filled yet: nothing applies.
      {"'C:\\ws\\App.pkg:5:6' list", 1, ""},
      {"'C:\\ws\\App.pkg:5:6' auto", 1, ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(WS + std::string(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST_F(CodecompleteTool, WrongCommandLinesAndFilesExitWith2) {
  const std::string ws = WS;
  const std::string cases[] = {
      "",
      "'C:\\ws\\App.pkg:3:20' tip",                       // no database
      "--db 'C:\\ws\\WS.mtd' 'C:\\ws\\App.pkg:3:20' tip",  // no path
      ws + "'C:\\ws\\App.pkg:3' tip",
      ws + "'C:\\ws\\App.pkg:x:1' tip",
      ws + "'C:\\ws\\App.pkg:3:20' show",
      ws + "'C:\\ws\\App.pkg:3:20' tip extra",
      ws + "'C:\\ws\\App.pkg:3:20' arg 'Foo(a)' 1",
      ws + "'C:\\ws\\App.pkg:3:20' arg 'Foo(a)' x 1",
      // Files and places.
      ws + "'C:\\ws\\Missing.pkg:1:1' list",
      ws + "'C:\\ws\\App.pkg:99:1' list",
      ws + "'C:\\ws\\App.pkg:0:1' list",
      ws + "'C:\\ws\\App.pkg:3:21' list",
      "--db '' --path 'C:\\ws' 'C:\\ws\\App.pkg:3:20' tip",
  };
  for (const std::string& args : cases) {
    ToolOutput r = Codecomplete(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

// A command-line tool shows nothing: even in a desktop session it never
// reaches for the display. The "display" is a socket of this test that
// takes connections and never answers (a tool that connects would wait on
// it until the time-out ends it).
TEST_F(CodecompleteTool, NeverConnectsToTheDisplay) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  if (port <= 6000) {
    close(listener);
    GTEST_SKIP() << "no display number for port " << port;
  }
  const std::string display = "DISPLAY=127.0.0.1:" + std::to_string(port - 6000) + " ";
  ToolOutput r = RunCommand(display + "timeout 20 '" + CODECOMPLETE + "' " + WS +
                            "'C:\\ws\\App.pkg:3:20' tip 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kind 2 line 3 column 9 argument 0 step 1\n");
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the tool connected to the display";
  close(listener);
}

}  // namespace

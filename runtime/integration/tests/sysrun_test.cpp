// Programs started by a program run by vexrun: "run and wait" (716) waits for
// the child and takes its exit code; "start" (717) puts "~" in front of the
// command line, which means do not wait, answer 0.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "vexrun_fixture.h"

namespace {
class ProgramStarts : public VexrunTest {
 protected:
  // The child: waits for the file "go" (giving up after about 20 seconds, so
  // that a run that wrongly waits for it still ends), then writes "written"
  // and ends with exit code 5.
  void writeChild() {
    std::ofstream script(dir_ + "/child.sh");
    script << "#!/bin/sh\n"
              "n=0\n"
              "while [ ! -f " << dir_ << "/go ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
              "if [ -f " << dir_ << "/go ]; then echo done; else echo gave up; fi > " << dir_ << "/written\n"
              "exit 5\n";
    script.close();
    ASSERT_EQ(chmod((dir_ + "/child.sh").c_str(), 0755), 0);
  }
  // Waits for the child's file (bounded) and answers its text.
  std::string childResult() {
    std::string path = dir_ + "/written";
    for (int i = 0; i < 600 && tsReadFile(path).find('\n') == std::string::npos; ++i) usleep(50000);
    return tsReadFile(path);
  }
  std::string data() const {
    return ".string child 200 \"" + dir_ + "/child.sh\"\n"
           ".string noargs 1 \"\"\n"
           ".string go 200 \"" + dir_ + "/go\"\n"
           ".string written 200 \"" + dir_ + "/written\"\n"
           ".string results 200 \"" + dir_ + "/results\"\n"
           ".string t 10 \"go\"\n";
  }
};

// System integer 12 and whether the child's file exists, right after the
// command returns, go into "results"; the program makes "go" for the child.
const char RESULTS[] = R"(
        1421 data:written sysint:200
        257 data:results none
        261 sysint:12 none
        261 sysint:200 none
        259 none none
)";
const char MAKE_GO[] = R"(
        257 data:go none
        261 data:t none
        259 none none
)";

TEST_F(ProgramStarts, StartDoesNotWaitForTheChild) {
  writeChild();
  program(data() + "        717 data:child data:noargs\n" + RESULTS + MAKE_GO + "        END\n");
  RUN_T r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tsReadFile(dir_ + "/results"), "0\r\n0\r\n");   // answer 0, the child not yet done
  EXPECT_EQ(childResult(), "done\n");                         // it saw "go", made after the start
}

TEST_F(ProgramStarts, RunWaitsAndTakesTheExitCode) {
  writeChild();
  program(data() + MAKE_GO + "        716 data:child data:noargs\n" + RESULTS + "        END\n");
  RUN_T r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tsReadFile(dir_ + "/results"), "5\r\n1\r\n");   // its exit code; its file written
  EXPECT_EQ(childResult(), "done\n");
}
}  // namespace

// The shapes server as a host meets it: registered by its own
// DllRegisterServer from a registration run of vxtypeinfo, then loaded by
// ProgID into another vxtypeinfo process, which reads its type information
// the way the runtime's COM bridge does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/tests/serverhost.h"

namespace {
// status is the tool's exit code, or -1 when it could not be started or did not exit normally. out
// holds what it wrote, with errors mixed in.
struct RUN_T {
  int status;
  std::string out;
};

// The tool and the server both carry the platform's globals (the server's
// calls reach the tool's); under the sanitizer only definitions that differ
// in size count as one-definition faults.
RUN_T runTool(const std::string& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The assignment in front of the command holds for that one process, so the test's own
  // environment stays as it is. 2>&1 brings error output into the pipe, which is why a failing
  // check can print r.out as the reason.
  const std::string command = "ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":detect_odr_violation=1' " +
                              std::getenv("VX_BUILD_DIR") + "/bin/vxtypeinfo " + args + " 2>&1";
  RUN_T r{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the tool to end, so the pipe is first read until it is empty; a tool blocked
  // on a full pipe would not finish.
  int status = pclose(p);
  // pclose gives a wait status and not the exit code: on Linux an exit with 2 arrives as 0x200,
  // and WEXITSTATUS turns it back into 2.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Gives each test an empty registry directory. The tool inherits both variables through popen, so
// the directory is what carries a registration from one run to the next.
class TypeInfoHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array.
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  char tmpl[32] = "/tmp/vxtypehost.XXXXXX";
  std::filesystem::path dir;
};

TEST_F(TypeInfoHost, AHostReadsTheTypeInformationOfAClassItLoadsByProgId) {
  // Registration happens in a process that ends here, so the next run can find the class through
  // the stored keys alone.
  RUN_T reg = runTool("--register VXSHAPES.DLL");
  ASSERT_EQ(reg.status, 0) << reg.out;
  const std::string lib = "TypeLib\\{3C8E51A0-6F2D-4B19-8E07-5A91D2440B71}\\1.0";
  EXPECT_EQ(serverhost::text(lib), "Shapes 1.0 Type Library");
  EXPECT_EQ(serverhost::text(lib + "\\0\\win32"), "VXSHAPES.DLL");
  EXPECT_EQ(serverhost::text("Vxshapes.Shape\\CLSID"), "{3C8E51A4-6F2D-4B19-8E07-5A91D2440B71}");

  // The names after the ProgID take three paths: Point is a record, nothere is unknown, and Move
  // is known but is a method.
  RUN_T r = runTool("Vxshapes.Shape Point nothere Move");
  ASSERT_EQ(r.status, 0) << r.out;
  // The whole text is compared, so order counts too. Flags 1 mark the default interface, and 3 is
  // default plus source (1 + 2).
  EXPECT_EQ(r.out,
            "class {3C8E51A4-6F2D-4B19-8E07-5A91D2440B71} Vxshapes.Shape\n"
            "interface {3C8E51A2-6F2D-4B19-8E07-5A91D2440B71} IShape dual, 3 members\n"
            "  1 method Move(dx, dy)\n"
            "  2 get Name()\n"
            "  3 get Origin()\n"
            "property Name = square\n"
            "property Origin = record Point {x 0, y 0, name origin}\n"
            "library {3C8E51A0-6F2D-4B19-8E07-5A91D2440B71} 1.0 ShapesLib \"Shapes 1.0 Type Library\", 4 types, "
            "kept in the process\n"
            "source by class information 2: {3C8E51A3-6F2D-4B19-8E07-5A91D2440B71}\n"
            "coclass {3C8E51A4-6F2D-4B19-8E07-5A91D2440B71} Shape, 2 interfaces\n"
            "  implements {3C8E51A2-6F2D-4B19-8E07-5A91D2440B71} IShape flags 1\n"
            "  implements {3C8E51A3-6F2D-4B19-8E07-5A91D2440B71} _ShapeEvents flags 3\n"
            "source by coclass: {3C8E51A3-6F2D-4B19-8E07-5A91D2440B71}\n"
            "record Point size 12: x y name\n"
            "record nothere: not in the type library\n"
            "record Move: not a record\n");

  RUN_T unreg = runTool("--unregister VXSHAPES.DLL");
  ASSERT_EQ(unreg.status, 0) << unreg.out;
  EXPECT_EQ(serverhost::text(lib), "<no key>");
  // The shared start of the library's GUIDs and the ProgID's prefix catch a leftover key at any
  // depth of the tree.
  for (const auto& [key, value] : serverhost::classesTree())
    EXPECT_TRUE(key.find("3C8E51A") == std::string::npos && key.find("Vxshapes") == std::string::npos) << key;
  RUN_T gone = runTool("Vxshapes.Shape");
  // With the ProgID's keys gone the lookup itself fails; 0x800401F3 is COM's invalid class string
  // error.
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.out.find("no class Vxshapes.Shape (0x800401F3)"), std::string::npos) << gone.out;
}

TEST_F(TypeInfoHost, Usage) {
  const struct {
    const char* args;
    // Exit code 2 answers a command line the tool cannot use, 1 a well-formed request that fails,
    // such as a library that does not exist.
    int status;
  } cases[] = {{"", 2}, {"--register", 2}, {"--bogus X.DLL", 2}, {"--register NOSUCH.DLL", 1}};
  for (const auto& c : cases) EXPECT_EQ(runTool(c.args).status, c.status) << c.args;
}
}  // namespace

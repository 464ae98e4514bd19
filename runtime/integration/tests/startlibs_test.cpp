// What the start of a program loads: a program that never draws maps none of
// the drawing engine's libraries (cairo's, FreeType's, fontconfig's and the
// ones below them), nor libgcc_s for the types library.
#include <filesystem>

#include "vexrun_fixture.h"

TEST_F(VexrunTest, AnEmptyProgramLoadsNoDrawingLibrary) {
  program("start: END\n");
  RUN_T r = run("LD_DEBUG=files LD_DEBUG_OUTPUT=" + dir_ + "/ld");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string loaded;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().rfind("ld.", 0) == 0) loaded += tsReadFile(e.path().string());
  ASSERT_NE(loaded.find("libvexcore.so"), std::string::npos) << "the loader's log was not written";
  for (const char* library : {"libvxdraw", "libfontconfig", "libfreetype", "libpixman", "libpng", "libz.so",
                              "libexpat", "libbrotli"})
    EXPECT_EQ(loaded.find(library), std::string::npos) << library;
#if !defined(__SANITIZE_ADDRESS__)   // the sanitizers' own library brings libgcc_s
  EXPECT_EQ(loaded.find("libgcc_s"), std::string::npos);
#endif
}

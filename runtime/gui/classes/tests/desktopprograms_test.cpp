// Programs run by vexrun that write and read the data area of the
// companion's shared block through the desktop object (the staging block
// while no companion runs).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/com/ole/ole.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
class DesktopPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxdesktopXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void assemble(const std::string& source, const std::string& file) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    pbWriteFile(dir_ + "/" + file, b.peFile());
  }
  std::string run(const std::string& source, std::string* err, const std::string& env = "") {
    assemble(source, "prog.exe");
    std::string outFile = dir_ + "/stdout", errFile = dir_ + "/stderr";
    std::string cmd = "cd " + dir_ + " && " + env + " " + tsBuildDir() + "/bin/vexrun prog.exe > " + outFile + " 2> " +
                      errFile;
    int status = std::system(cmd.c_str());
    *err = tsReadFile(errFile);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *err;
    return tsReadFile(outFile);
  }
  std::string dir_;
};

// A shorter text goes with its zero, a longer one is cut to the length
// without one, and a place past the 4000-byte area takes nothing.
TEST_F(DesktopPrograms, TheDataAreaTakesTextsAtAnOffsetAndLength) {
  std::string err;
  std::string out = run(R"(
.string zs 20 "zzzzzz"
.string ab 20 "ab"
.string long 20 "abcdefgh"
.string q 20 "qq"
.string got 40
.sendlist fill1 const:857 data:zs const:30 const:6
.sendlist cut const:857 data:long const:30 const:3
.sendlist read1 const:858 const:30 const:6 data:got
.sendlist fill2 const:857 data:zs const:40 const:6
.sendlist short const:857 data:ab const:40 const:5
.sendlist read2 const:858 const:40 const:6 data:got
.sendlist fill3 const:857 data:zs const:3995 const:5
.sendlist outside const:857 data:q const:3990 const:20
.sendlist read3 const:858 const:3995 const:5 data:got
.sendlist read4 const:858 const:3998 const:5 data:got
        1099 const:2 const:fill1
        1099 const:2 const:cut
        1099 const:2 const:read1
        261 data:got none
        1099 const:2 const:fill2
        1099 const:2 const:short
        1099 const:2 const:read2
        261 data:got none
        1099 const:2 const:fill3
        1099 const:2 const:outside
        1099 const:2 const:read3
        261 data:got none
        1099 const:2 const:read4
        261 data:got none
        END
)", &err);
  EXPECT_EQ(out, "abczzz\r\nab\r\nzzzzz\r\n\r\n") << err;
}

// A program starts the companion named by the settings; the companion sets
// the shared value, which the program reads from its own process, and waits
// in its event loop until the program's stop ends that loop with a quit
// posted to the companion's thread.
TEST_F(DesktopPrograms, TheCompanionSetsTheValueAndEndsAtTheStop) {
  std::filesystem::create_directories(dir_ + "/reg");
  std::ofstream(dir_ + "/reg/hklm.reg") << "[SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0]\n"
                                        << "\"SENTINEL\"=sz:\"" << dir_ << "/companion.exe\"\n";
  assemble(R"(
.sendlist set const:853 const:77
.sendlist timer const:1 const:2 const:6001 const:600000
.string ended 20 "companion ended"
        1099 const:2 const:set
        1117 sysint:211 const:timer
        1128 none
        261 data:ended none
        END
)", "companion.exe");
  std::string err;
  // The value is read once a second, for a minute at most.
  std::string out = run(R"(
.sendlist start const:851 sysint:210
.sendlist value const:854 sysint:211
.sendlist stop const:852
        1099 const:2 const:start
        261 sysint:210 none
        MOVEINT const:0 sysint:200
loop:   1099 const:2 const:value
        CMP/9/10 sysint:211 const:77
        JUMP const:seen none [9]
        718 const:1 none
        INC sysint:200 const:60
        JUMP const:loop none [!122]
seen:   261 sysint:211 none
        1099 const:2 const:stop
        END
)", &err, "VX_REGISTRY_DIR=" + dir_ + "/reg VX_WINDOW_DIR=" + dir_ + "/win");
  // Both write to the one output: the companion's line comes once its loop
  // ended, which may be before this program has ended or after.
  EXPECT_EQ(out.substr(0, 7), "0\r\n77\r\n") << err;
  std::string both = out;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       both.find("companion ended") == std::string::npos && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    both = tsReadFile(dir_ + "/stdout");
  }
  EXPECT_EQ(both, "0\r\n77\r\ncompanion ended\r\n") << err;
}

// A program reads an element of a compound file as base64 text, the long
// one whole and without padding, a missing one as an empty text.
TEST_F(DesktopPrograms, ReadsACompoundFileElementAsText) {
  std::string file = dir_ + "/doc.stg";
  std::u16string wide(file.begin(), file.end());
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
  auto put = [&](const char16_t* name, const std::string& bytes) {
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    stream->Release();
  };
  put(u"Small", "hello");
  put(u"Big", std::string(1800, '\0'));  // 2400 base64 characters, all 'A'
  root->Commit(0);
  root->Release();
  std::string err;
  std::string out = run(R"(
.string file 20 "doc.stg"
.string small 20 "Small"
.string big 20 "Big"
.string none 20 "Missing"
.string got 3000
.sendlist r1 const:1604 data:file data:small data:got
.sendlist r2 const:1604 data:file data:big data:got
.sendlist r3 const:1604 data:file data:none data:got
        1099 const:2 const:r1
        261 data:got none
        1099 const:2 const:r2
        261 data:got none
        1099 const:2 const:r3
        261 data:got none
        END
)", &err);
  EXPECT_EQ(out, "aGVsbG8\r\n" + std::string(2400, 'A') + "\r\n\r\n") << err;
}

// Where libgsf cannot be loaded the program still starts and runs; a
// compound file then reads as holding nothing, and the run's error output
// says why, once.
TEST_F(DesktopPrograms, WithoutLibgsfACompoundFileReadsEmptyAndTheErrorOutputSaysWhy) {
  std::string file = dir_ + "/doc.stg";
  std::u16string wide(file.begin(), file.end());
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(root->CreateStream(u"Small", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
  ULONG written = 0;
  stream->Write("hello", 5, &written);
  stream->Release();
  root->Commit(0);
  root->Release();
  std::string err;
  std::string out = run(R"(
.string file 20 "doc.stg"
.string small 20 "Small"
.string got 3000
.sendlist r1 const:1604 data:file data:small data:got
        1099 const:2 const:r1
        261 data:got none
        1099 const:2 const:r1
        261 data:got none
        END
)", &err, "LD_LIBRARY_PATH=" + tsBuildDir() + "/lib/gsfstub");
  EXPECT_EQ(out, "\r\n\r\n") << err;
  const std::string why = "compound files are not available";
  size_t at = err.find(why);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_NE(err.find("libgsf-1.so", at), std::string::npos) << err;
  EXPECT_EQ(err.find(why, at + 1), std::string::npos) << "said once: " << err;
}
}  // namespace

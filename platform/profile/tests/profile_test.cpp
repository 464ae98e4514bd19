/*
 * Runs the profile calls against a real file in a temporary directory that is made afresh for each
 * test. The fixture points the profile directory setting there and writes a small WIN.INI. One
 * test reads values, lists and cut-short results, one applies a chain of writes and compares the
 * file byte for byte, and one checks that malformed names and values are refused with the file
 * unchanged. The writes build on one another, so their order matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/profile/profile.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// Each oddity serves a check: blanks around "PDF" for trimming, quotes around padded text, a
// number followed by a word, and a comment and a blank line that edits must leave in place.
const char WIN_INI_TEXT[] =
    "; printers of this machine\r\n"
    "[Devices]\r\n"
    "HP LaserJet=winspool,LPT1:\r\n"
    "  PDF  =  winspool, FILE:  \r\n"
    "\r\n"
    "[windows]\r\n"
    "device=HP LaserJet,winspool,LPT1:\r\n"
    "; keep this note\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Count=42 apples\r\n";

class Profile : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxiniXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_PROFILE_DIR", dir.c_str(), 1);
    // The lower-case name makes each call for "WIN.INI" depend on the search that ignores case.
    // Binary mode keeps the CRLFs exact.
    std::ofstream(dir / "win.ini", std::ios::binary) << WIN_INI_TEXT;
  }
  void TearDown() override {
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir);
  }
  // Read in binary so that comparisons see the line ends too.
  std::string text(const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Profile, ReadsValuesAndLists) {
  char buf[256];
  struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    // A std::string because lists hold NULs: "HP LaserJet" and "PDF" with a NUL each make 16
    // bytes, and a C string would stop at the first.
    std::string want;
  };
  const ReadCase cases[] = {
      {"windows", "device", "", "HP LaserJet,winspool,LPT1:"},
      {"WINDOWS", "DEVICE", "", "HP LaserJet,winspool,LPT1:"},
      {"devices", "pdf", "", "winspool, FILE:"},            // trimmed
      {"windows", "quoted", "", "  padded  "},              // quotes removed, inside kept
      {"windows", "missing", "fallback  ", "fallback"},     // default without trailing blanks
      {"nosection", "device", nullptr, ""},
      {"devices", nullptr, "", std::string("HP LaserJet\0PDF\0", 16)},
      {nullptr, nullptr, "", std::string("Devices\0windows\0", 16)},
      {"nosection", nullptr, "", ""},
  };
  for (const ReadCase& c : cases) {
    // The filler shows that a NUL found afterwards was written by the call and not left over.
    std::memset(buf, 'x', sizeof buf);
    DWORD n = GetProfileStringA(c.section, c.key, c.def, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.want) << (c.section ? c.section : "(all)") << "/" << (c.key ? c.key : "(all)");
    EXPECT_EQ(buf[n], 0);
    if ((!c.section || !c.key) && n > 0) {
      EXPECT_EQ(buf[n - 1], 0);   // every name ends with a NUL, the list with another
    }
  }
  // Cut short.
  EXPECT_EQ(GetProfileStringA("windows", "device", "", buf, 5), 4u);
  EXPECT_STREQ(buf, "HP L");
  std::memset(buf, 'x', sizeof buf);
  // Size 8 leaves room for "HP Las" and two NULs, hence the answer 6.
  EXPECT_EQ(GetProfileStringA("devices", nullptr, "", buf, 8), 6u);
  EXPECT_EQ(std::string(buf, 8), std::string("HP Lase\0", 8).substr(0, 6) + std::string("\0\0", 2));
  EXPECT_EQ(GetProfileIntA("windows", "count", 7), 42u);
  EXPECT_EQ(GetProfileIntA("windows", "nothing", 7), 7u);
  // A bare name is found in any letter case; a missing file gives the default.
  EXPECT_EQ(GetPrivateProfileStringA("windows", "device", "", buf, sizeof buf, "Win.Ini"), 26u);
  EXPECT_EQ(GetPrivateProfileStringA("Custom Colors", "ColorA", "0", buf, sizeof buf, "CONTROL.INI"), 1u);
  EXPECT_STREQ(buf, "0");
}

TEST_F(Profile, WritesChangeOnlyTheirLines) {
  // The key is asked for in capitals, yet the expected text shows "device" as it was spelled in
  // the file.
  ASSERT_TRUE(WriteProfileStringA("WINDOWS", "DEVICE", "PDF,winspool,FILE:"));
  // Expected above the blank line that closes [Devices], not below it.
  ASSERT_TRUE(WriteProfileStringA("devices", "Fax", "winspool,COM1:"));
  ASSERT_TRUE(WriteProfileStringA("Intl", "sDecimal", ","));
  ASSERT_TRUE(WriteProfileStringA("windows", "Count", nullptr));
  // The key does not exist; deleting it still has to succeed.
  ASSERT_TRUE(WriteProfileStringA("windows", "NoSuchKey", nullptr));
  EXPECT_EQ(text("win.ini"),
            "; printers of this machine\r\n"
            "[Devices]\r\n"
            "HP LaserJet=winspool,LPT1:\r\n"
            "  PDF  =  winspool, FILE:  \r\n"
            "Fax=winspool,COM1:\r\n"
            "\r\n"
            "[windows]\r\n"
            "device=PDF,winspool,FILE:\r\n"
            "; keep this note\r\n"
            "Quoted=\"  padded  \"\r\n"
            "\r\n"
            "[Intl]\r\n"
            "sDecimal=,\r\n");
  ASSERT_TRUE(WriteProfileStringA("Devices", nullptr, nullptr));   // the whole section
  char buf[64];
  // "windows" and "Intl" with a NUL each: 8 + 5 = 13.
  EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", buf, sizeof buf), 13u);
  EXPECT_EQ(std::string(buf, 13), std::string("windows\0Intl\0", 13));
  // The comment line takes 28 bytes and the header 11, together 39. The blank line after [Devices]
  // belonged to that section and went with it.
  EXPECT_EQ(text("win.ini").substr(0, 39), "; printers of this machine\r\n[windows]\r\n");

  // A new file in a new directory, named by path.
  fs::path other = dir / "sub" / "app.ini";
  // Made beforehand because the write creates missing directories just for bare names.
  fs::create_directory(dir / "sub");
  ASSERT_TRUE(WritePrivateProfileStringA("WebService", "Application", "Orders", other.c_str()));
  EXPECT_EQ(GetPrivateProfileStringA("webservice", "APPLICATION", "", buf, sizeof buf, other.c_str()), 6u);
}

TEST_F(Profile, RefusesTextsThatWouldChangeTheFileShape) {
  const std::string before = text("win.ini");
  struct BadCase {
    const char* section;
    const char* key;
    const char* value;
  };
  // The last case has a null section with a key, which is an error; the flush at the end of the
  // test has all three null.
  const BadCase cases[] = {
      {"windows", "device", "x\r\n[evil]\r\nk=v"},
      {"windows", "a=b", "v"},
      {"win]dows", "k", "v"},
      {"windows\n", "k", "v"},
      {"  ", "k", "v"},
      {nullptr, "k", "v"},
  };
  for (const BadCase& c : cases) {
    // Cleared so that a code left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(WriteProfileStringA(c.section, c.key, c.value)) << (c.key ? c.key : "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(text("win.ini"), before);
  EXPECT_TRUE(WriteProfileStringA(nullptr, nullptr, nullptr));   // a flush
}
}  // namespace

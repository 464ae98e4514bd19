// The built-in driver's server list and its operation table header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin.h"
#include "mxerror.h"

namespace {
// Checks the server list and the file list that hangs on each server. All of it is state shared by
// the process, so the fixture tears the driver down before and after each test. names() walks the
// list from its head, which lets the tests compare order as well as content.
class Servers : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // Errors are cleared after the teardown, so that one posted by it cannot reach the next test.
    natDeinitialize();
    apiClearErrors();
    errClear();
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    NAT_CONFIG_T* c = natConfig();
    for (NAT_SERVER_T* s = c->servers; s; s = s->next) out.push_back(s->name);
    return out;
  }
};

TEST_F(Servers, TheTableNamesTheDriverAndItsSuffix) {
  EXPECT_STREQ(natDriverTable.name, "MORVEX");
  EXPECT_STREQ(natDriverTable.suffix, "DAT");
  char buffer[8] = "x";
  EXPECT_EQ(natDriverTable.GetServerName(0, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(Servers, LoginPutsNewEntriesFirstAndReplacesOneOfTheSameName) {
  natLogin("a", "user", "secret");
  natLogin("b", "", "");
  // A plain insertion would give a, b, a; the older entry goes, which leaves a in front of b.
  natLogin("a", "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(natLogout("B"), 0);  // names compare exactly
  EXPECT_EQ(names().size(), 2u);
  EXPECT_EQ(natLogout("b"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

TEST_F(Servers, LogoutOfAServerWithOpenFilesGives4282AndKeepsTheRest) {
  natLogin("c", "", "");
  // The default server is a list entry like the others and goes in front of c; the later login of
  // a then goes in front of both.
  NAT_SERVER_T* def = natDefaultServer();
  natLogin("a", "", "");
  ASSERT_EQ(names(), (std::vector<std::string>{"a", "", "c"}));
  NATIVE_FILE_RECORD_T record{};
  natLinkFile(def, &record);
  EXPECT_EQ(natLogout(""), -1);
  EXPECT_EQ(errState.number, NAT_ERR_SERVER_HAS_FILES);
  EXPECT_EQ(names(), (std::vector<std::string>{"", "c"}));  // "a" went, the walk ended at ""
  apiClearErrors();
  // Once its only file is unlinked, the server can be logged out.
  natUnlinkFile(&record);
  EXPECT_EQ(def->files, nullptr);
  EXPECT_EQ(natLogout(""), 0);
  EXPECT_TRUE(names().empty());
}

TEST_F(Servers, FilesLinkNewestFirstAndUnlinkFromAnyPlace) {
  NAT_SERVER_T* def = natDefaultServer();
  ASSERT_TRUE(def);
  EXPECT_EQ(natDefaultServer(), def);
  NATIVE_FILE_RECORD_T r[3]{};
  // Linked in the order 0, 1, 2, the list runs 2, 1, 0.
  for (auto& x : r) natLinkFile(def, &x);
  EXPECT_EQ(def->files, &r[2]);
  // The middle goes first, then the head, then the sole entry, so each kind of relinking is met
  // once.
  natUnlinkFile(&r[1]);
  EXPECT_EQ(r[2].next, &r[0]);
  EXPECT_EQ(r[0].prev, &r[2]);
  natUnlinkFile(&r[2]);
  EXPECT_EQ(def->files, &r[0]);
  EXPECT_EQ(r[0].prev, nullptr);
  natUnlinkFile(&r[0]);
  EXPECT_EQ(def->files, nullptr);
}
}  // namespace

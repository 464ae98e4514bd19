// The node link's key file rules and its proofs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HalyardServer/nodes/NodeLinkKey.h"

namespace {
namespace fs = std::filesystem;

TEST(NodeLinkKey, KeyFilesMustBePrivateRegularAndLongEnough) {
  char tmpl[] = "/tmp/halyardkey-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  // Forty bytes is over the 32-byte minimum, so in the four cases that use this key the mode alone
  // decides.
  const std::string key(40, 'k');
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool usable;
  } cases[] = {
      {"owner read-write", key, 0600, true},
      {"owner read only", key, 0400, true},
      {"group readable", key, 0640, false},
      {"world readable", key, 0604, false},
      {"31 bytes", std::string(31, 'k'), 0600, false},
      {"32 bytes", std::string(32, 'k'), 0600, true},
  };
  for (const Case& c : cases) {
    fs::path file = dir / c.name;
    // The unnamed stream closes at the end of the statement, so the content is written out before
    // the mode is set and the file is read.
    std::ofstream(file) << c.content;
    ::chmod(file.c_str(), c.mode);
    EXPECT_EQ(ReadNodeLinkKeyFile(file.string()), c.usable ? c.content : "") << c.name;
  }
  // The link points to a file accepted above, so a refusal can only come from the link itself.
  fs::create_symlink(dir / "owner read-write", dir / "link");
  EXPECT_EQ(ReadNodeLinkKeyFile((dir / "link").string()), "");
  EXPECT_EQ(ReadNodeLinkKeyFile((dir / "missing").string()), "");
  EXPECT_EQ(ReadNodeLinkKeyFile(dir.string()), "");
  fs::remove_all(dir);
}

TEST(NodeLinkKey, ProofsAndChallenges) {
  // RFC 4231 case 2.
  EXPECT_EQ(NodeLinkProof("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  std::string a = NewNodeLinkNonce(), b = NewNodeLinkNonce();
  EXPECT_TRUE(IsNodeLinkNonce(a));
  EXPECT_NE(a, b);
  // Empty, 31 digits, 32 characters ending in a g, and 33 digits: length and alphabet are each
  // checked on their own.
  for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                          "0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(IsNodeLinkNonce(bad)) << bad;
  EXPECT_TRUE(NodeLinkProofEquals("ab", "ab"));
  EXPECT_FALSE(NodeLinkProofEquals("ab", "ac"));
  // Two empty proofs are refused although they are equal, so an absent proof cannot pass by
  // matching another absent one.
  EXPECT_FALSE(NodeLinkProofEquals("", ""));
}

}  // namespace

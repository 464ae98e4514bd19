// The store's text form: its layout, a round trip of random trees, and
// damaged texts refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/metabase/mbtree.h"

namespace {
// Checks that mbFormat and mbParse undo each other, and that mbParse either takes a text whole or
// leaves an empty tree. The helpers build values and compare trees; the tests go from one fixed
// layout, through random trees and hand-written forms, to damaged and randomly edited texts. Both
// random tests use fixed seeds, so a failure comes back on the next run. Where two trees are not
// compared directly, writing the parsed tree a second time and comparing the texts stands in for
// it.
MB_VALUE_T value(DWORD id, DWORD attributes, DWORD userType, DWORD type, std::vector<uint8_t> data) {
  MB_VALUE_T v;
  v.id = id;
  v.attributes = attributes;
  v.userType = userType;
  v.dataType = type;
  v.data = std::move(data);
  return v;
}
// The bytes are in host order, the form in which a DWORD value is kept in the tree.
std::vector<uint8_t> dword(DWORD n) {
  std::vector<uint8_t> d(4);
  std::memcpy(d.data(), &n, 4);
  return d;
}

// Names must agree exactly, case included, and children must stand in the same order. Comparing
// the counts first keeps the index valid for both lists.
bool same(const MB_KEY_T& a, const MB_KEY_T& b) {
  if (a.name != b.name || a.values != b.values || a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!same(*a.children[i], *b.children[i])) return false;
  return true;
}
}  // namespace

TEST(StoreText, LayoutOfASmallTree) {
  MB_KEY_T root;
  MB_KEY_T* site = root.addChild(u"LM")->addChild(u"W3SVC")->addChild(u"1");
  site->values.push_back(value(65537, 0, 1, STRING_METADATA, mbStringData(u"127.0.0.1")));
  site->values.push_back(value(65538, 0, 1, DWORD_METADATA, dword(8080)));
  MB_KEY_T* app = site->addChild(u"ROOT")->addChild(u"caf\u00e9 \"x\"");
  app->values.push_back(value(3001, 1, 2, STRING_METADATA, mbStringData(u"c:\\web\\app")));
  app->values.push_back(value(6014, 1, 2, MULTISZ_METADATA, mbMultiData({u".wso,a,1", u"\u0001"})));
  app->values.push_back(value(7, 0, 2, BINARY_METADATA, {0x00, 0xAB}));
  app->values.push_back(value(8, 0, 2, MULTISZ_METADATA, mbMultiData({})));
  std::string text = mbFormat(root);
  // Drops what comes before the first key line; adding 1 skips the newline that the search
  // includes. If nothing is found, npos plus 1 wraps to 0 and the whole text is compared.
  std::string body = text.substr(text.find("\nkey ") + 1);
  // A value line holds id, attributes, user type, data type and then the data. Binary data is an x
  // with lowercase hex digits, and an empty multi-string has nothing after its type.
  EXPECT_EQ(body,
            "key \"/LM\"\n"
            "key \"/LM/W3SVC\"\n"
            "key \"/LM/W3SVC/1\"\n"
            "  65537 0 1 2 \"127.0.0.1\"\n"
            "  65538 0 1 1 8080\n"
            "key \"/LM/W3SVC/1/ROOT\"\n"
            "key \"/LM/W3SVC/1/ROOT/caf\xc3\xa9 \\\"x\\\"\"\n"
            "  3001 1 2 2 \"c:\\\\web\\\\app\"\n"
            "  6014 1 2 5 \".wso,a,1\" \"\\u0001\"\n"
            "  7 0 2 3 x00ab\n"
            "  8 0 2 5\n");
  MB_KEY_T back;
  ASSERT_TRUE(mbParse(text, back));
  EXPECT_TRUE(same(root, back));
}

TEST(StoreText, RandomTreesComeBackAsWritten) {
  std::mt19937 rng(20261228);
  // These are single UTF-16 units, so the halves of a surrogate pair are drawn separately and
  // mostly end up unpaired; such names and strings have to survive the round trip too.
  const std::u16string alphabet = u"aZ09 _-.,\"\\\u00e9\u20ac\u0001\u007f\xd83d\xde00\xdc00\xd800";
  auto text = [&](size_t maxLength) {
    std::u16string s;
    // The length runs from 1 to maxLength, so this never gives an empty name or an empty
    // multi-string entry, which the parser refuses.
    size_t n = 1 + rng() % maxLength;
    for (size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    MB_KEY_T root;
    std::vector<MB_KEY_T*> keys{&root};
    for (int k = 0; k < 12; ++k) {
      MB_KEY_T* parent = keys[rng() % keys.size()];
      std::u16string name = text(12);
      for (char16_t& c : name)
        if (c == u'/') c = u'x';
      // A second child of the same name would be written as a duplicate key, and the parser
      // refuses those.
      if (parent->child(name)) continue;
      keys.push_back(parent->addChild(name));
    }
    for (MB_KEY_T* k : keys) {
      int count = int(rng() % 4);
      for (int i = 0; i < count; ++i) {
        // Gives types 1 to 5. The string types share the last branch below, where about one string
        // in five is empty.
        DWORD type = 1 + rng() % 5;
        std::vector<uint8_t> data;
        if (type == DWORD_METADATA) data = dword(DWORD(rng()));
        else if (type == BINARY_METADATA) data.resize(rng() % 9, uint8_t(rng()));
        else if (type == MULTISZ_METADATA) data = mbMultiData({text(6), text(6)});
        else data = mbStringData(rng() % 5 ? text(20) : std::u16string());
        if (!k->value(DWORD(i))) k->values.push_back(value(DWORD(i), rng() % 2, DWORD(rng()), type, data));
      }
    }
    MB_KEY_T back;
    std::string written = mbFormat(root);
    ASSERT_TRUE(mbParse(written, back)) << written;
    ASSERT_TRUE(same(root, back)) << written;
    // The text must match as well as the tree, so that saving a loaded store again changes
    // nothing.
    EXPECT_EQ(mbFormat(back), written);
  }
}

TEST(StoreText, HandWrittenFormsAreRead) {
  MB_KEY_T root;
  // Mixes CRLF and LF, a comment, a blank line, a tab, and doubled and trailing slashes. The
  // number is the largest a DWORD can hold.
  ASSERT_TRUE(mbParse("# a comment\r\n\r\nkey \"//LM//W3SVC/1/\"\r\n\t65538 0 1 1 4294967295\r\n"
                      "key \"/\"\n  1 0 0 3 x\n",
                      root));
  MB_KEY_T* site = mbFind(root, {u"lm", u"w3svc", u"1"});
  ASSERT_NE(site, nullptr);
  ASSERT_NE(site->value(65538), nullptr);
  EXPECT_EQ(site->value(65538)->data, dword(0xFFFFFFFFu));
  ASSERT_NE(root.value(1), nullptr);
  // An x with no digits after it is a binary value of no bytes.
  EXPECT_TRUE(root.value(1)->data.empty());
  // A key made by the path of one below it is the key a later line names
  // in another case.
  ASSERT_TRUE(mbParse("key \"/LM/a/x\"\nkey \"/lm/b\"\nkey \"/lm/A\"\n  1 0 0 1 5\n", root));
  // "/LM" and "/lm" must lead to one key, and the third line must add its value to the existing
  // "a". The spelling that came first is kept.
  ASSERT_EQ(root.children.size(), 1u);
  ASSERT_EQ(root.children[0]->children.size(), 2u);
  const MB_KEY_T* a = root.children[0]->children[0].get();
  EXPECT_EQ(a->name, u"a");
  EXPECT_NE(a->value(1), nullptr);
  EXPECT_NE(a->child(u"X"), nullptr);
}

TEST(StoreText, DamagedTextsAreRefusedWhole) {
  // The loop runs from 0 up to and including MB_MAX_DEPTH, which makes a path one level deeper
  // than allowed.
  const std::string deep = [] {
    std::string p = "key \"";
    for (int i = 0; i <= int(MB_MAX_DEPTH); ++i) p += "/k";
    return p + "\"\n";
  }();
  // Size cases sit just past a limit: 2 * MB_MAX_VALUE_BYTES + 2 hex digits make one byte too
  // many. A name of METADATA_MAX_NAME_LEN characters is already refused, so the longest allowed is
  // shorter.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"value before any key", "1 0 0 1 5\n"},
      {"unknown word", "keys \"/LM\"\n"},
      {"path without slash", "key \"LM\"\n"},
      {"unterminated string", "key \"/LM\n"},
      {"text after a key", "key \"/LM\" x\n"},
      {"duplicate key", "key \"/LM\"\nkey \"/lm\"\n"},
      {"duplicate value", "key \"/LM\"\n 1 0 0 1 5\n 1 0 0 1 6\n"},
      {"type 0", "key \"/LM\"\n 1 0 0 0 5\n"},
      {"type 6", "key \"/LM\"\n 1 0 0 6 5\n"},
      {"number too large", "key \"/LM\"\n 1 0 0 1 4294967296\n"},
      {"missing number", "key \"/LM\"\n 1 0 0 1\n"},
      {"signed number", "key \"/LM\"\n 1 0 0 1 -1\n"},
      {"odd hex digits", "key \"/LM\"\n 1 0 0 3 xabc\n"},
      {"bad hex digit", "key \"/LM\"\n 1 0 0 3 xag\n"},
      {"string for a number", "key \"/LM\"\n 1 0 0 1 \"5\"\n"},
      {"empty multi-string entry", "key \"/LM\"\n 1 0 0 5 \"a\" \"\"\n"},
      {"unknown escape", "key \"/LM\\n\"\n"},
      {"short \\u escape", "key \"/LM\\u12\"\n"},
      {"escaped NUL", "key \"/LM\"\n 1 0 0 2 \"a\\u0000b\"\n"},
      {"raw control character", "key \"/L\tM\"\n"},
      {"invalid UTF-8", "key \"/L\xff\"\n"},
      {"overlong UTF-8", "key \"/L\xc0\xaf\"\n"},
      {"encoded surrogate", "key \"/L\xed\xa0\x80\"\n"},
      {"truncated UTF-8", "key \"/L\xe2\x82\"\n"},
      {"name too long", "key \"/" + std::string(METADATA_MAX_NAME_LEN, 'n') + "\"\n"},
      {"too deep", deep},
      {"line too long", "key \"/LM\"\n 1 0 0 3 x" + std::string(MB_MAX_LINE, '0') + "\n"},
      {"value too large", "key \"/LM\"\n 1 0 0 3 x" + std::string(2 * MB_MAX_VALUE_BYTES + 2, '0') + "\n"},
  };
  for (const auto& c : cases) {
    MB_KEY_T root;
    // The tree starts with a key in it, so the check fails if a refused text leaves earlier
    // content behind.
    root.addChild(u"left over");
    EXPECT_FALSE(mbParse(c.text, root)) << c.what;
    EXPECT_TRUE(root.children.empty() && root.values.empty()) << c.what;
  }
}

// Texts edited into nonsense: every one either reads back as a tree that
// writes and reads again the same, or is refused; none crashes.
TEST(StoreText, MangledTextsReadOrAreRefused) {
  MB_KEY_T root;
  MB_KEY_T* app = root.addChild(u"LM")->addChild(u"W3SVC")->addChild(u"1")->addChild(u"ROOT")->addChild(u"app");
  app->values.push_back(value(3001, 1, 2, STRING_METADATA, mbStringData(u"c:\\web\\\u00e9\xd83d\xde00")));
  app->values.push_back(value(6014, 1, 2, MULTISZ_METADATA, mbMultiData({u".wso,a,1", u".b,c,1"})));
  app->values.push_back(value(6016, 1, 2, DWORD_METADATA, dword(513)));
  app->values.push_back(value(7, 0, 0, BINARY_METADATA, {1, 2, 3}));
  const std::string original = mbFormat(root);
  std::mt19937 rng(4242);
  // Characters with a meaning in the format, plus bytes that break UTF-8 sequences; the uses below
  // subtract 1 to leave out the terminating NUL.
  const char pieces[] = "\"\\ \n\tkeyux0123456789/#\x80\xc3\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    for (int edits = 1 + int(rng() % 4); edits > 0; --edits) {
      size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = pieces[rng() % (sizeof pieces - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
        // Cuts the text off at this point, as an incomplete write would.
        default: text.resize(at); break;
      }
      // The next edit takes a remainder by the text's size, which must not be zero.
      if (text.empty()) text = "k";
    }
    MB_KEY_T back;
    // Refusal is a valid outcome here; only a text that was accepted has to write and read again
    // the same.
    if (!mbParse(text, back)) continue;
    MB_KEY_T again;
    std::string written = mbFormat(back);
    ASSERT_TRUE(mbParse(written, again)) << text;
    EXPECT_EQ(mbFormat(again), written);
  }
}

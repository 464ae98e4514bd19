// The code-model walkthrough of examples/ide/README.md, run as written: its
// shell block in a scratch copy of the tree's layout (examples/ and
// build/bin/), every command succeeding and printing the lines the text
// quotes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "toolrun.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so a missing README ends at the "no shell block"
// assertion.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first "```sh" block of a Markdown text, without its fences.
std::string ShellBlock(const std::string& text) {
  // The newline is part of the fence, so a block opened with "```shell" is not taken. A block that
  // is never closed counts as none.
  const std::string open = "```sh\n";
  std::size_t start = text.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  std::size_t end = text.find("```", start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

TEST(Walkthrough, TheReadmeCommandsRunAndPrintWhatItQuotes) {
  const std::string readme = ReadText(EXAMPLES_DIR "/ide/README.md");
  const std::string script = ShellBlock(readme);
  ASSERT_FALSE(script.empty()) << "no shell block in examples/ide/README.md";

  char tmpl[] = "/tmp/walkthroughXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "build");
  // The links let the relative paths in the script resolve while its own output stays in the
  // scratch directory. The final remove_all deletes the links, not what they point to.
  fs::create_directory_symlink(EXAMPLES_DIR, root / "examples");
  fs::create_directory_symlink(TOOLS_DIR, root / "build/bin");
  // The unnamed stream closes at the end of this statement, so the script is fully written before
  // the shell reads it.
  std::ofstream(root / "walk.sh") << script;

  // With -e the shell stops at the first failing command, so status 0 speaks for more than the
  // last one.
  ToolOutput r = RunCommand("cd '" + root.string() + "' && sh -e walk.sh 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  const char* const quoted[] = {
      "Object oShop superClass=cWindow syntax=0 lines=5,5,13,13\n",
      "  Procedure Checkout parameters=() lines=9,9,12,12\n",
      "class cBasket file \"basket.pkg\" line 2 mask 0x00000000\n",
      "  superClass = cObject\n",
      "table NAME\n",
      "table CITY\n",
      "table File_Number\n",
      "-> MethodRefAction",
      "methodKind=2",
      "code 1 autoList 1 value \"Customer.\" -> VariableRefAction",
  };
  // Each text must occur in the output and in the README, so neither can drift alone. The newline
  // pins the end of an output line and is dropped for the README search.
  for (const char* line : quoted) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    std::string inText = line;
    if (inText.back() == '\n') inText.pop_back();
    EXPECT_NE(readme.find(inText), std::string::npos) << "the text does not quote: " << inText;
  }
  EXPECT_TRUE(fs::exists(root / "build/walkthrough/Lib/BaseMetadata.mtd"));
  EXPECT_TRUE(fs::exists(root / "build/walkthrough/shop.mtd"));
  fs::remove_all(root);
}

}  // namespace

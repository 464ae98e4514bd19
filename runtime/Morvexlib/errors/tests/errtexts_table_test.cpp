// The shipped error-text table covers every error number the code posts: the
// sources are scanned for the posting calls, their number (a literal or a
// named constant resolved through the constants defined in the tree) is
// looked up in the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;

// The source tree: the test's environment names it (a compiler cache may have
// made __FILE__ relative to somewhere else).
fs::path sourceRoot() {
  if (const char* root = std::getenv("VX_SOURCE_DIR")) return root;
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path();
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decimal text as a number; -1 for texts too long to be an error number.
int numberOf(const std::string& digits) { return digits.size() > 6 ? -1 : std::stoi(digits); }

std::set<int> tableNumbers() {
  std::set<int> numbers;
  std::ifstream in(sourceRoot() / "runtime" / "errtexts" / "errtexts.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t used = 0;
    int first = std::stoi(line, &used), last = first;
    // "FIRST-LAST": every number of the range.
    if (line[used] == '-') last = std::stoi(line.substr(used + 1));
    for (int n = first; n <= last; ++n) numbers.insert(n);
  }
  return numbers;
}

struct POSTED_T {
  std::map<int, std::string> numbers;  // number -> where it is posted
  std::set<std::string> names;         // constants whose value was not found
};

POSTED_T postedNumbers() {
  static const std::regex call(
      R"(\b(?:error|errQuiet|errorWithText|errQuietWithText|apiPostError)\s*\(\s*([A-Za-z_][A-Za-z0-9_:]*|\d+)\s*[,)])");
  static const std::regex constant(R"(\b([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\b)");
  std::map<std::string, std::set<int>> values;
  std::map<std::string, std::string> uses;  // constant -> a file posting it
  POSTED_T posted;
  for (const char* top : {"runtime", "platform", "drivers", "runtime-ext"}) {
    fs::path dir = sourceRoot() / top;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      if (p.string().find("/tests/") != std::string::npos) continue;
      std::string text = readAll(p);
      for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m)
        values[(*m)[1]].insert(numberOf((*m)[2]));
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        std::string arg = (*m)[1];
        if (std::isdigit(static_cast<unsigned char>(arg[0])))
          posted.numbers.emplace(numberOf(arg), p.filename().string());
        else
          uses.emplace(arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1), p.filename().string());
      }
    }
  }
  for (const auto& [name, file] : uses) {
    auto v = values.find(name);
    if (v == values.end()) {
      posted.names.insert(name);
      continue;
    }
    for (int n : v->second) posted.numbers.emplace(n, file + " (" + name + ")");
  }
  return posted;
}
}  // namespace

TEST(ErrorTextTable, EveryPostedNumberHasAText) {
  std::set<int> table = tableNumbers();
  ASSERT_FALSE(table.empty()) << "table not found under " << sourceRoot();
  POSTED_T posted = postedNumbers();
  ASSERT_GT(posted.numbers.size(), 50u) << "the scan found almost nothing";
  for (const auto& [number, where] : posted.numbers) {
    // Group 7 texts are built into the runtime.
    if (number < 1 || number >= 7 * 4096) continue;
    EXPECT_TRUE(table.count(number)) << "error " << number << " posted in " << where << " has no text: add it to runtime/errtexts/errtexts.tsv";
  }
}

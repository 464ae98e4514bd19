// mkerrtexts TABLE OUTDIR: writes the error-text files of groups 0 to 6
// ("morvexerrs.dat", "mxerr001.dat" ... "mxerr006.dat") from the table of
// error numbers and texts. Each file is a 512-byte header (format byte 0 at
// offset 29) followed by 64-byte records, the record of number n & 4095 at
// 512 + record * 64, its text blank-padded in the first 40 bytes. A range line
// "FIRST-LAST<tab>text" gives each number of the range the text with its one
// "%d" filled with number - FIRST.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {
enum : int { GROUPS = 7, GROUP_SHIFT = 12, RECORD_MASK = 4095, HEADER = 512, RECORD = 64, TEXT = 40 };

int fail(const std::string& what) {
  std::fprintf(stderr, "mkerrtexts: %s\n", what.c_str());
  return 1;
}

std::string fileName(int group) {
  if (group == 0) return "morvexerrs.dat";
  char name[16];
  std::snprintf(name, sizeof name, "mxerr%03d.dat", group);
  return name;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: mkerrtexts TABLE OUTDIR");
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::map<int, std::string> groups[GROUPS];
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string where = std::string(argv[1]) + ":" + std::to_string(lineNo) + ": ";
    if (tab == std::string::npos) return fail(where + "no tab after the number");
    char* end = nullptr;
    long first = std::strtol(line.c_str(), &end, 10), last = first;
    bool range = *end == '-';
    if (range) last = std::strtol(end + 1, &end, 10);
    auto valid = [](long n) { return n >= 1 && (n >> GROUP_SHIFT) < GROUPS && (n & RECORD_MASK); };
    if (end != line.c_str() + tab || !valid(first) || !valid(last) || last < first ||
        (first >> GROUP_SHIFT) != (last >> GROUP_SHIFT))
      return fail(where + "bad error number");
    std::string rule = line.substr(tab + 1);
    size_t fill = rule.find("%d");
    if (range && (fill == std::string::npos || rule.find('%', fill + 2) != std::string::npos))
      return fail(where + "a range text holds one %d");
    for (long number = first; number <= last; ++number) {
      std::string text = range ? rule.substr(0, fill) + std::to_string(number - first) + rule.substr(fill + 2) : rule;
      if (text.empty() || text.size() > TEXT) return fail(where + "text empty or longer than 40 characters");
      auto& group = groups[number >> GROUP_SHIFT];
      if (!group.emplace(int(number & RECORD_MASK), text).second) return fail(where + "number listed twice");
    }
  }
  for (int g = 0; g < GROUPS; ++g) {
    int last = groups[g].empty() ? 0 : groups[g].rbegin()->first;
    std::string bytes(HEADER + size_t(last + 1) * RECORD, '\0');
    for (int r = 1; r <= last; ++r) bytes.replace(HEADER + size_t(r) * RECORD, TEXT, TEXT, ' ');
    for (const auto& [record, text] : groups[g]) bytes.replace(HEADER + size_t(record) * RECORD, text.size(), text);
    std::string path = std::string(argv[2]) + "/" + fileName(g);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) return fail("cannot write " + path);
  }
  return 0;
}

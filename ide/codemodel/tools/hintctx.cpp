// hintctx: the completion context of texts typed before the caret ("\n" in
// an argument is a line break).
//
//   hintctx [--block] [--meta] TEXT...
//       per text (or per line of standard input when no text is given) the
//       context code, autoList, the captured value and the action with its
//       fields, or "none"; --meta reads the texts as tag-set lines, --block
//       adds the parameter block of the call at the caret
//   hintctx --param TEXT INDEX COUNT
//       the range of a declaration the parameter tip highlights: "range
//       START END" and the text, or "range -1 -1"
//   hintctx --splice PREV CURRENT SEP
//       the current line joined to a previous line that ends in ";"
//   hintctx --where TEXT...
//       whether each text ends in a comment, a string literal, an expression
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hintwise/ActionText.h"
#include "hintwise/AuxiliaryParsers.h"
#include "hintwise/CHintwiseParser.h"

namespace {
using namespace hintwise;

std::string b(bool v) { return v ? "1" : "0"; }
std::string q(const std::string& s) { return "\"" + s + "\""; }

// "\n" in an argument stands for a line break.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

void show(impl::CHintwiseParser& parser, const std::string& text, bool withBlock, bool meta) {
  std::unique_ptr<HintwiseAction> action = parser.CreateAction(text.c_str(), meta);
  std::cout << "code " << parser.actionKind << " autoList " << b(parser.autoList) << " value " << q(parser.value)
            << " -> ";
  if (action) {
    std::cout << ActionText(*action) << "\n";
  } else {
    std::cout << "none\n";
  }
  if (withBlock) {
    impl::ParameterBlockContext c = parser.ParseParameterBlock(text.c_str());
    if (!c.hasBlock) {
      std::cout << "block none\n";
    } else {
      std::cout << "block name " << q(c.name) << " kind " << c.kind << " lineOffset " << c.lineOffset << " column "
                << c.column << " argument " << c.argument << " argumentSpan " << c.argumentSpan << " currentScope "
                << b(c.currentScope) << " nested " << b(c.nested) << " argumentListAtEnd "
                << b(c.argumentListAtEnd) << "\n";
    }
  }
}
const char USAGE[] =
    "usage: hintctx [--block] [--meta] TEXT...   (no TEXT: one text per line of standard input)\n"
    "       hintctx --param TEXT INDEX COUNT\n"
    "       hintctx --splice PREV CURRENT SEP\n"
    "       hintctx --where TEXT...\n";

// A whole decimal number of int range.
bool number(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -2147483647L - 1 || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}

int param(int argc, char** argv) {
  int index = 0, count = 0;
  if (argc != 5 || !number(argv[3], index) || !number(argv[4], count)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string text = unescape(argv[2]);
  auto [start, end] = impl::FindParameterPosition(text, index, count);
  std::cout << "range " << start << " " << end;
  if (start >= 0) std::cout << " " << q(text.substr(start, end - start));
  std::cout << "\n";
  return 0;
}

int splice(int argc, char** argv) {
  if (argc != 5) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  impl::CSourceLineSpliceParser parser;
  auto [text, spliced] = parser.Parse(unescape(argv[3]), unescape(argv[2]), unescape(argv[4]));
  std::cout << "spliced " << b(spliced) << " " << q(text) << "\n";
  return 0;
}

int where(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::string text = unescape(argv[i]);
    std::cout << "comment " << b(impl::IsInComment(text.c_str())) << " string "
              << b(impl::IsInStringLiteral(text.c_str())) << " expression " << b(impl::IsInExpression(text.c_str()))
              << "\n";
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--param") == 0) return param(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--splice") == 0) return splice(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--where") == 0) return where(argc, argv);
  bool withBlock = false, meta = false;
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--block") == 0)
      withBlock = true;
    else if (std::strcmp(argv[i], "--meta") == 0)
      meta = true;
    else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    } else
      texts.push_back(unescape(argv[i]));
  }
  impl::CHintwiseParser parser;
  if (texts.empty()) {
    std::string line;
    while (std::getline(std::cin, line)) show(parser, line, withBlock, meta);
  } else {
    for (const std::string& t : texts) show(parser, t, withBlock, meta);
  }
  return 0;
}

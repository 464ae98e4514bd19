// hintctx [--block] TEXT...: the completion context of each text (typed
// before the caret; "\n" in an argument is a line break), or of each line of
// standard input when no text is given. Prints the context code, autoList,
// the captured value and the action with its fields, or "none"; with --block
// the parameter block of the call at the caret.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hintwise/ActionText.h"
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

void show(impl::CHintwiseParser& parser, const std::string& text, bool withBlock) {
  std::unique_ptr<HintwiseAction> action = parser.CreateAction(text.c_str(), false);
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
}  // namespace

int main(int argc, char** argv) {
  bool withBlock = false;
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--block") == 0)
      withBlock = true;
    else if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: hintctx [--block] TEXT...   (no TEXT: one text per line of standard input)");
      return 0;
    } else
      texts.push_back(unescape(argv[i]));
  }
  impl::CHintwiseParser parser;
  if (texts.empty()) {
    std::string line;
    while (std::getline(std::cin, line)) show(parser, line, withBlock);
  } else {
    for (const std::string& t : texts) show(parser, t, withBlock);
  }
  return 0;
}

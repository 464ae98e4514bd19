/*
 * Runs a grammar over the text before the caret and converts the state its semantic actions leave
 * in the parser into a result. Each request first resets that state, then parses, then reads it. A
 * parameter block may come from a partial match, whereas an action needs the whole text matched.
 */
#include "hintwise/CHintwiseParser.h"

#include <cstring>

#include "hintwise/ActionFactory.h"
#include "hintwise/Grammar.h"
#include "hintwise/MetadataGrammar.h"

namespace hintwise {
namespace impl {
namespace {

// Deepest nesting of parentheses and brackets in the text.
int nestingDepth(const char* text) {
  // Closers without an opener are ignored, so ")(a[b" gives 2. Quotes are not considered: a
  // parenthesis in a string counts too.
  int depth = 0, deepest = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '(' || *c == '[') {
      if (++depth > deepest) deepest = depth;
    } else if ((*c == ')' || *c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

CHintwiseParser::CHintwiseParser() = default;
CHintwiseParser::~CHintwiseParser() = default;

void CHintwiseParser::Reset() {
  value.clear();
  actionKind = 0;
  autoList = false;
  brokenVariableRef = false;
  block.start = nullptr;
  block.argumentListStart = nullptr;
  block.argumentSpan = 1;
  block.currentScope = true;
  block.kind = 0;
  block.nested = false;
  while (!blockStack.empty()) blockStack.pop_back();
}

bool CHintwiseParser::Run(const char* text, bool metadata) {
  // Each grammar is built on first use and kept for later calls; it holds a reference to this
  // parser.
  if (metadata && !metadataGrammar) metadataGrammar = std::make_unique<MetadataGrammar>(*this);
  if (!metadata && !grammar) grammar = std::make_unique<Grammar>(*this);
  // Must precede the parse, whose recursion grows with the nesting.
  if (nestingDepth(text) > HINTWISE_NESTING_LIMIT) return false;
  const char* end = text + std::strlen(text);
  return metadata ? sp::parse(text, end, *metadataGrammar).full : sp::parse(text, end, *grammar).full;
}

ParameterBlockContext CHintwiseParser::ParseParameterBlock(const char* text) {
  Reset();
  block.argument = 0;
  ParameterBlockContext context;
  if (!text) return context;
  // The result is ignored on purpose: an unfinished call rarely matches in full, and block.start
  // alone tells whether one was found.
  Run(text, false);
  if (!block.start) return context;
  context.hasBlock = true;
  const char* lineStart = text;
  for (const char* c = text; c < block.start; ++c)
    if (*c == '\n') {
      ++context.lineOffset;
      lineStart = c + 1;
    }
  // Counted from the last line break before the block: in "a\nFoo(" with the block starting after
  // "Foo", lineOffset is 1 and column 3.
  context.column = static_cast<int>(block.start - lineStart);
  context.argument = block.argument;
  context.argumentSpan = block.argumentSpan;
  context.name = block.name;
  context.kind = block.kind;
  context.nested = block.nested;
  context.currentScope = block.currentScope;
  // True only when exactly one character remains from the start of the argument list.
  context.argumentListAtEnd = block.argumentListStart && block.argumentListStart[0] && !block.argumentListStart[1];
  return context;
}

std::unique_ptr<HintwiseAction> CHintwiseParser::CreateAction(const char* text, bool metadata) {
  Reset();
  if (!text || !Run(text, metadata)) return nullptr;
  return MakeAction(actionKind, autoList, value);
}

ParameterBlockContext ParseContext(const char* text) {
  static CHintwiseParser parser;
  return parser.ParseParameterBlock(text);
}

std::unique_ptr<HintwiseAction> ParseExpressionContext(const char* text, bool metadata) {
  static CHintwiseParser parser;
  return parser.CreateAction(text, metadata);
}

}  // namespace impl
}  // namespace hintwise

// The completion context parser: runs the statement grammar over the text
// typed before the caret and turns what its semantic actions left behind into
// a parameter-block context (the call at the caret) or a completion action.
// Not re-entrant: one parser serves one call at a time.
#pragma once
#include <deque>
#include <memory>
#include <string>

#include "hintwise/HintwiseAction.h"

namespace hintwise {
namespace impl {

class Grammar;
class MetadataGrammar;

// The innermost call whose arguments are being typed.
struct ParameterBlock {
  std::string name;                          // method or function name of the call
  const char* start = nullptr;               // just after the name; null: no call
  const char* argumentListStart = nullptr;   // where the argument list begins
  int argument = 0;                          // argument at the caret, 0-based; -2 the receiving variable
  int argumentSpan = 1;                      // parameters the current argument covers
  bool currentScope = true;                  // until a nested call opens or a rule clears it
  int kind = 0;                              // block kind given by the rule that opened it
  bool nested = false;                       // opened inside another call's arguments
};

struct ParameterBlockContext {
  bool hasBlock = false;
  bool currentScope = false;
  int lineOffset = 0;
  int column = 0;
  int argument = 0;
  int argumentSpan = 0;
  std::string name;
  int kind = 0;
  bool nested = false;
  bool argumentListAtEnd = false;
};

// Texts whose parentheses and brackets nest deeper than this give no action
// and no block: the descent would otherwise exhaust the stack.
enum : int { HINTWISE_NESTING_LIMIT = 128 };

class CHintwiseParser {
 public:
  CHintwiseParser();
  ~CHintwiseParser();
  CHintwiseParser(const CHintwiseParser&) = delete;
  CHintwiseParser& operator=(const CHintwiseParser&) = delete;

  ParameterBlockContext ParseParameterBlock(const char* text);
  // Null unless the grammar matched the whole text and left a code 1 to 45.
  // With the metadata flag the metadata-tag grammar is used.
  std::unique_ptr<HintwiseAction> CreateAction(const char* text, bool metadata);

  // State the semantic actions write.
  std::unique_ptr<Grammar> grammar;
  std::unique_ptr<MetadataGrammar> metadataGrammar;
  int actionKind = 0;
  bool autoList = false;
  std::string value;
  bool brokenVariableRef = false;
  ParameterBlock block;
  std::deque<ParameterBlock> blockStack;

 private:
  void Reset();
  // Parses up to the first NUL with the grammar the flag selects; true when
  // the whole text was matched.
  bool Run(const char* text, bool metadata);
};

// Process-wide parsers behind the two entry points.
ParameterBlockContext ParseContext(const char* text);
std::unique_ptr<HintwiseAction> ParseExpressionContext(const char* text, bool metadata);

}  // namespace impl
}  // namespace hintwise

// The small parsers beside the context parser: the parameter to highlight
// in a declaration, the joining of continued lines, and whether a text ends
// inside a comment, a string literal or an open parenthesis or bracket.
// Each parses a NUL-terminated text up to its first NUL.
#pragma once
#include <memory>
#include <string>
#include <utility>

namespace hintwise {
namespace impl {

class ParameterPositionGrammar;

// Finds, in the declaration of a method or function, the characters of
// the parameter the parameter tip highlights.
class CParameterPositionParser {
 public:
  CParameterPositionParser();
  ~CParameterPositionParser();
  CParameterPositionParser(const CParameterPositionParser&) = delete;
  CParameterPositionParser& operator=(const CParameterPositionParser&) = delete;

  // {start, end} offsets of the range covering `count` parameters from the
  // 0-based `index` (-2: the return type, or a property's type and name);
  // {-1, -1} when there is none.
  std::pair<int, int> Find(const char* text, int index, int count);

  // State the semantic actions write.
  std::unique_ptr<ParameterPositionGrammar> grammar;
  const char* begin = nullptr;
  const char* end = nullptr;
  int remaining = 0;  // parameter slots still to pass (the name takes the first)
  int span = 0;       // parameters still to cover
  bool found = false;
};

// A fresh parser per call.
std::pair<int, int> FindParameterPosition(const std::string& text, int index, int count);

// Joins a line that ends in the continuation mark ";" with the next line.
class CSourceLineSpliceParser {
 public:
  // When `previousLine` holds a ";" outside quotes and before any "//":
  // {its text before the ";" with comments dropped + separator + current,
  // true}; else {current, false}.
  std::pair<std::string, bool> Parse(const std::string& current, const std::string& previousLine,
                                     const std::string& separator);

  bool spliced = false;
  std::string result;
};

// A "//" outside quotes.
bool IsInComment(const char* text);
// The text ends inside an unclosed quote (quotes after "//" do not count).
bool IsInStringLiteral(const char* text);
// The last "(" or "[" outside quotes and comments is not closed.
bool IsInExpression(const char* text);

}  // namespace impl
}  // namespace hintwise

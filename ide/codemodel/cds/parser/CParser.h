// The parser: builds the parse tree of one source file or text buffer under a
// given node and reports every node's lines to its event handler.
//
// Each statement is one logical line (";" continues it); the first token of
// the line selects the statement, and blocks (classes, objects, functions,
// procedures, menus, rows, structs) open a nested statement loop that ends at
// the block's closing keyword. Anything else is skipped line by line. Only
// blocks that are not closed count as errors.
//
// One parse at a time per process: a second parse, nested or on another
// thread, throws std::logic_error "Parser is already in use". Blocks nested
// deeper than MAX_BLOCK_DEPTH end the parse with std::runtime_error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cds/Node.h"
#include "cmd/DataType.h"
#include "cds/parser/CParserAssist.h"
#include "cds/parser/Token.h"
#include "utils/stricmpless.h"

namespace cds::parser {

namespace impl {
// Ends the parse at the first unclosed block when abortOnError is set.
struct CAbortParseException {};
}  // namespace impl

class CParser {
 public:
  static constexpr int MAX_BLOCK_DEPTH = 1024;

  // Receives node lines (1-based) and messages of a parse.
  class CEventHandler {
   public:
    virtual void OnNodeStartLine(Node* node, std::int32_t line) = 0;
    virtual void OnNodeEndHeaderLine(Node* node, std::int32_t line) = 0;
    virtual void OnNodeStartFooterLine(Node* node, std::int32_t line) = 0;
    virtual void OnNodeEndLine(Node* node, std::int32_t line) = 0;
    virtual void OnParseError(Node* node, std::int32_t line) = 0;
    virtual void OnParseMessage(std::int32_t line, const std::string& message) = 0;

   protected:
    ~CEventHandler() = default;
  };

  // Both may be null: without a handler nothing is reported, without an
  // assistant no variable declaration is recognised and no symbols are set.
  CParser(CEventHandler* handler, CParserAssist* assist);
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // Parse into `parent`. True at the end of the input; false when
  // abortOnError ended the parse at an unclosed block (the nodes built until
  // then stay under `parent`). std::runtime_error "Unable to open input
  // file: " + name, or "Unable to set parser input buffer".
  bool ParseFile(NonLeafNode* parent, const std::string& fileName);
  bool ParseBuffer(NonLeafNode* parent, const char* text, std::size_t length);

  std::int32_t errorCount = 0;  // unclosed blocks met
  bool abortOnError = false;    // end the parse at the first one

 private:
  enum Context { ctxFile, ctxClass, ctxObject, ctxMethod, ctxMenu, ctxRow, ctxStruct, ctxConstraints };
  enum Outcome { outNext, outAgain, outClosed, outError };
  enum Step { stepNext, stepSkip, stepFileName };

  template <class Open> bool Parse(NonLeafNode* into, Open open);

  bool Advance(Step step = stepNext);
  bool AtEol() const { return token.kind == tkEndOfLine; }
  bool AtKeyword(std::int32_t code) const { return token.kind == tkKeyword && token.code == code; }
  std::int32_t Lt() const { return line + token.pendingLines - (AtEol() ? 1 : 0); }
  bool IsTypeName(const std::string& word);
  void Report(void (CEventHandler::*slot)(Node*, std::int32_t), Node* node, std::int32_t at);
  static std::string CombineTagNumbers(const std::string& high, const std::string& low);

  // Statement loops and blocks.
  bool RunLoop(Context ctx);
  Outcome Dispatch(Context ctx);
  Outcome RunStatement(Context ctx, std::int32_t code);
  void Attach(std::unique_ptr<Node> node);
  Outcome RunBlock(std::unique_ptr<NonLeafNode> node, std::int32_t startLine, Context body);
  void CountError(Node* node);
  Outcome RunConstraints();

  // Statement rules.
  void ParseFileRef(std::unique_ptr<Node> node);
  void ParseNamedLeaf(std::unique_ptr<Node> node);
  Outcome ParseClass();
  Outcome ParseObject(std::int32_t code);
  Outcome ParseFunction();
  Outcome ParseProcedure(bool section);
  void ParseMethodFlags(bool& global, bool& overloaded, std::string& forClass);
  void ParseParameters(std::vector<cmd::Parameter>& params, cmd::DataType& returnType);
  void ParseDimensions(cmd::DataType& type);
  void ParseExternalFunction();
  void ParseProperty();
  void ParseSet();
  void ParseVariable(bool global);
  Outcome ParseStruct();
  Outcome ParseRow();
  Outcome ParseMenu();
  void ParseMenuItem();
  void ParseOpen();
  void ParseReplace(bool define);
  void ParseActiveXResource();
  void ParseTagSet();
  void SkipTagSet();
  void SkipCommand();
  void SkipIsA();

  Token token;
  NonLeafNode* parent = nullptr;
  CEventHandler* handler;
  CParserAssist* assist;
  std::set<std::string, utils::stricmpless> typeNames;
  std::int32_t line = 1;
  bool atEnd = false;
  int depth = 0;
};

}  // namespace cds::parser

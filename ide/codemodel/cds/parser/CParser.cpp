// Parse entry points, token advancing, statement loops and blocks.
#include "cds/parser/CParser.h"

#include <cctype>
#include <stdexcept>

#include "cds/Nodes.h"
#include "cds/parser/Scanner.h"

namespace cds::parser {

namespace {

// The process's scanner, claimed for one parse and closed on every way out.
class ScannerSession {
 public:
  ScannerSession() {
    if (!scanner::Claim()) throw std::logic_error("Parser is already in use");
  }
  ~ScannerSession() { scanner::CloseInput(); }
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;
};

// What each keyword does in each statement loop, columns in Context order
// (file, class, object, method, menu, row, struct, constraints):
// y statement, - ignored, C closes the loop, E ends it with an error,
// G and L a global or local variable declaration.
const char* const statementTable[63] = {
    "--------",  // 0 Null
    "yyyyyyyy",  // 1 Use
    "yyyyyyyy",  // 2 #Include
    "yEEEEEEE",  // 3 Class
    "-CEEEEEE",  // 4 End_Class
    "y-y-EEE-",  // 5 Object
    "--C-EEE-",  // 6 End_Object
    "yyyEEEEE",  // 7 Function
    "---CEEEC",  // 8 End_Function
    "yyyEEEEE",  // 9 Procedure
    "yyy-----",  // 10 Procedure_Section
    "---CEEEC",  // 11 End_Procedure
    "yyyy---y",  // 12 Property
    "--y-----",  // 13 Set
    "--------",  // 14 Is
    "--------",  // 15 A
    "--------",  // 16 To
    "--------",  // 17 Of
    "y-------",  // 18 Deferred_View
    "y-------",  // 19 Activate_View
    "y-------",  // 20 CD_Popup_Object
    "--C-----",  // 21 CD_End_Object
    "yyyy---y",  // 22 { tag set
    "--------",  // 23 }
    "--------",  // 24 =
    "--------",  // 25 +=
    "--------",  // 26 Public
    "--------",  // 27 Private
    "--------",  // 28 Item
    "--------",  // 29 Returns
    "--------",  // 30 For
    "-y------",  // 31 Import_Class_Protocol
    "--------",  // 32 Global
    "--------",  // 33 Desktop
    "--y-----",  // 34 Embed_ActiveX_Resource
    "--------",  // 35 End_Embed_ActiveX_Resource
    "--y--y--",  // 36 Entry_Item
    "--y-----",  // 37 Begin_Row
    "-----C--",  // 38 End_Row
    "--------",  // 39 ByRef
    "GGGGGG-G",  // 40 Global_Variable
    "yyyy---y",  // 41 Struct
    "------C-",  // 42 End_Struct
    "yyyy-yyy",  // 43 #Command
    "--------",  // 44 #EndCommand
    "yyyyyyyy",  // 45 Open
    "yyyyyyyy",  // 46 Declare_DataFile
    "yyy-----",  // 47 #Replace
    "yyy-----",  // 48 Define
    "--------",  // 49 As
    "--------",  // 50 Mode
    "yyy-----",  // 51 External_Function
    "y-y-y---",  // 52 MXCreate_Menu
    "----y---",  // 53 On_Item
    "--------",  // 54 Send
    "----C---",  // 55 End_Pull_Down
    "----C---",  // 56 End_Menu
    "--------",  // 57 Overloaded
    "---L----",  // 58 Local
    "-yy----E",  // 59 Begin_Constraints
    "-------C",  // 60 End_Constraints
    "--------",  // 61 #IfDef
    "--------",  // 62 #If
};

}  // namespace

CParser::CParser(CEventHandler* handler, CParserAssist* assist) : handler(handler), assist(assist) {}

template <class Open>
bool CParser::Parse(NonLeafNode* into, Open open) {
  ScannerSession session;
  const ConditionalSymbols* symbols = assist ? assist->GetConditionalSymbols() : nullptr;
  open(symbols);
  parent = into;
  line = 1;
  token = Token{};
  errorCount = 0;
  typeNames.clear();
  atEnd = false;
  depth = 0;
  try {
    RunLoop(ctxFile);
  } catch (const impl::CAbortParseException&) {
    return false;
  }
  return true;
}

bool CParser::ParseFile(NonLeafNode* into, const std::string& fileName) {
  return Parse(into, [&](const ConditionalSymbols* symbols) {
    if (!scanner::OpenInputFile(fileName, symbols))
      throw std::runtime_error("Unable to open input file: " + fileName);
  });
}

bool CParser::ParseBuffer(NonLeafNode* into, const char* text, std::size_t length) {
  return Parse(into, [&](const ConditionalSymbols* symbols) {
    if (!scanner::OpenInputBuffer(text, length, symbols))
      throw std::runtime_error("Unable to set parser input buffer");
  });
}

bool CParser::Advance(Step step) {
  if (atEnd) return false;
  for (;;) {
    if (token.kind == tkEndOfLine) {
      line += token.pendingLines;
      token.pendingLines = 0;
    }
    bool more = step == stepSkip       ? scanner::SkipRestOfLine(token)
                : step == stepFileName ? scanner::NextFileName(token)
                                       : scanner::NextToken(token);
    atEnd = !more;
    // Continuations are invisible to the statements.
    if (token.kind == tkContinuation && !atEnd) {
      step = stepNext;
      continue;
    }
    return !atEnd;
  }
}

bool CParser::IsTypeName(const std::string& word) {
  if (!assist || word.empty()) return false;
  unsigned char c = static_cast<unsigned char>(word[0]);
  if (c == '|' || c == '\'' || c == '"' || c == '(' || std::isdigit(c)) return false;
  return assist->IsTypeName(word) || typeNames.count(word) != 0;
}

void CParser::Report(void (CEventHandler::*slot)(Node*, std::int32_t), Node* node, std::int32_t at) {
  if (handler) (handler->*slot)(node, at);
}

bool CParser::RunLoop(Context ctx) {
  Advance();
  while (!atEnd) {
    Outcome outcome = Dispatch(ctx);
    if (outcome == outClosed) return true;
    if (outcome == outError) return false;
    if (outcome == outAgain) continue;  // an unclosed block: its ending token starts the next statement
    if (!AtEol()) Advance(stepSkip);
    Advance();
  }
  return false;
}

CParser::Outcome CParser::Dispatch(Context ctx) {
  if (token.kind == tkKeyword) {
    std::int32_t code = token.code;
    if (code < 0 || code > kwIf) return outNext;
    if (ctx == ctxStruct && (code < 1 || code > 46)) return outNext;
    if (ctx == ctxObject && (code < 1 || code > 59)) return outNext;
    return RunStatement(ctx, code);
  }
  if (token.kind == tkWord && ctx != ctxConstraints && IsTypeName(token.text)) {
    ParseVariable(ctx != ctxMethod && ctx != ctxStruct);
  }
  return outNext;
}

CParser::Outcome CParser::RunStatement(Context ctx, std::int32_t code) {
  switch (statementTable[code][ctx]) {
    case 'C': return outClosed;
    case 'E': return outError;
    case 'G': ParseVariable(true); return outNext;
    case 'L': ParseVariable(false); return outNext;
    case '-':
      // An ignored tag set is still read through its "}", so the lines after
      // it are not scanned as tag-set text.
      if (code == kwTagSetOpen) SkipTagSet();
      return outNext;
    default: break;
  }
  switch (code) {
    case kwUse: ParseFileRef(std::make_unique<UseNode>()); break;
    case kwInclude: ParseFileRef(std::make_unique<IncludeNode>()); break;
    case kwDeclareDataFile: ParseFileRef(std::make_unique<DeclareDataFileNode>()); break;
    case kwImportClassProtocol: ParseNamedLeaf(std::make_unique<ImportClassProtocolNode>()); break;
    case kwEntryItem: ParseNamedLeaf(std::make_unique<EntryItemNode>()); break;
    case kwClass: return ParseClass();
    case kwObject:
    case kwDeferredView:
    case kwActivateView:
    case kwCDPopupObject: return ParseObject(code);
    case kwFunction: return ParseFunction();
    case kwProcedure: return ParseProcedure(false);
    case kwProcedureSection: return ParseProcedure(true);
    case kwProperty: ParseProperty(); break;
    case kwSet: ParseSet(); break;
    case kwTagSetOpen: ParseTagSet(); break;
    case kwEmbedActiveXResource: ParseActiveXResource(); break;
    case kwBeginRow: return ParseRow();
    case kwStruct: return ParseStruct();
    case kwCommand: SkipCommand(); break;
    case kwOpen: ParseOpen(); break;
    case kwReplace: ParseReplace(false); break;
    case kwDefine: ParseReplace(true); break;
    case kwExternalFunction: ParseExternalFunction(); break;
    case kwMXCreateMenu: return ParseMenu();
    case kwOnItem: ParseMenuItem(); break;
    case kwBeginConstraints: return RunConstraints();
    default: break;
  }
  return outNext;
}

void CParser::Attach(std::unique_ptr<Node> node) {
  Report(&CEventHandler::OnNodeStartLine, node.get(), line);
  Report(&CEventHandler::OnNodeEndLine, node.get(), Lt());
  parent->InsertChild(nullptr, std::move(node));
}

CParser::Outcome CParser::RunBlock(std::unique_ptr<NonLeafNode> owned, std::int32_t startLine, Context body) {
  if (depth >= MAX_BLOCK_DEPTH)
    throw std::runtime_error("Blocks nested deeper than " + std::to_string(MAX_BLOCK_DEPTH) + " levels");
  NonLeafNode* node = owned.get();
  NonLeafNode* outer = parent;
  Report(&CEventHandler::OnNodeStartLine, node, startLine);
  outer->InsertChild(nullptr, std::move(owned));
  parent = node;
  ++depth;
  if (!AtEol()) Advance(stepSkip);
  Report(&CEventHandler::OnNodeEndHeaderLine, node, Lt());
  bool closed = RunLoop(body);
  if (closed) {
    Report(&CEventHandler::OnNodeStartFooterLine, node, line);
    if (!AtEol()) Advance(stepSkip);
    Report(&CEventHandler::OnNodeEndLine, node, Lt());
  } else {
    CountError(node);
    Report(&CEventHandler::OnNodeEndLine, node, Lt() - 1);
  }
  --depth;
  parent = outer;
  return closed ? outNext : outAgain;
}

void CParser::CountError(Node* node) {
  ++errorCount;
  Report(&CEventHandler::OnParseError, node, Lt());
  if (abortOnError) throw impl::CAbortParseException{};
}

// Begin_Constraints makes no node: its statements go to the enclosing class
// or object, and an abnormal end is no error.
CParser::Outcome CParser::RunConstraints() {
  if (!AtEol()) Advance(stepSkip);
  return RunLoop(ctxConstraints) ? outNext : outAgain;
}

}  // namespace cds::parser

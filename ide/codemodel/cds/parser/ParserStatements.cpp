// The statement rules: each reads its statement's tokens into a node and
// attaches it, or opens its block.
#include <climits>
#include <cstdlib>
#include <string>

#include "cds/Nodes.h"
#include "cds/parser/CParser.h"
#include "utils/stricmpless.h"

namespace cds::parser {

namespace {

// A number as this target's atoi reads it: leading white space, an
// optional sign, decimal digits; 0 without digits, saturated when too big.
std::int32_t ReadNumber(const std::string& text) {
  // A long may be wider than 32 bits, so the two clamps do the saturating: "3000000000" reads as
  // 2147483647, while "abc" reads as 0.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// "high, low": high * 65536 + low, wrapped to 32 bits.
std::string CParser::CombineTagNumbers(const std::string& high, const std::string& low) {
  // Unsigned arithmetic gives the wrap, where a signed product could overflow. "1" and "2" give
  // 65538; "65535" and "65535" give 4294967295, which comes back as "-1".
  std::uint32_t sum = static_cast<std::uint32_t>(ReadNumber(high)) * 65536u + static_cast<std::uint32_t>(ReadNumber(low));
  return std::to_string(static_cast<std::int32_t>(sum));
}

// Each word is optional by itself; the superclass name, if there is one, is then the current
// token.
void CParser::SkipIsA() {
  if (AtKeyword(kwIs)) Advance();
  if (AtKeyword(kwA)) Advance();
}

// Each bracket adds one dimension in source order, kept as text: [5][3] stores "5" and "3".
void CParser::ParseDimensions(cmd::DataType& type) {
  while (token.kind == tkBracket) {
    type.arrayDims.push_back(token.text);
    Advance();
  }
}

// Use, #Include, Declare_DataFile: the file name is the node's name.
void CParser::ParseFileRef(std::unique_ptr<Node> node) {
  // A path can hold characters that a word token cannot, so the scanner is asked for a file name
  // here. Without one the node is still attached.
  Advance(stepFileName);
  if (!AtEol()) node->name = token.text;
  Attach(std::move(node));
}

// Import_Class_Protocol, Entry_Item.
void CParser::ParseNamedLeaf(std::unique_ptr<Node> node) {
  Advance();
  if (!AtEol()) node->name = token.text;
  Attach(std::move(node));
}

CParser::Outcome CParser::ParseClass() {
  auto node = std::make_unique<ClassNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  SkipIsA();
  if (!AtEol()) {
    // The keyword Null stands for no superclass, so the field is left unset.
    if (!AtKeyword(kwNull)) node->superClass = token.text;
    Advance();
  }
  // `line` moves only when Advance leaves a line end, so after a header continued with ";" it
  // still holds the line the class began on.
  return RunBlock(std::move(node), line, ctxClass);
}

// Object, Deferred_View, Activate_View, CD_Popup_Object.
CParser::Outcome CParser::ParseObject(std::int32_t code) {
  // Saved first because the Activate_View search below can pass line ends, which moves `line` off
  // the statement's first line.
  std::int32_t startLine = line;
  auto node = std::make_unique<ObjectNode>();
  node->objectSyntax = code == kwDeferredView    ? cdsObject_Deferred
                       : code == kwCDPopupObject ? cdsObject_CDPopup
                                                 : cdsObject_Normal;
  if (code == kwDeferredView || code == kwActivateView) {
    // The activation message comes first, then the Object part.
    Advance();
    if (!AtEol()) {
      node->activationMsg = token.text;
      Advance();
      while (!AtEol() && !AtKeyword(kwObject)) Advance();
      // Blank lines are passed, then only the first line with a token is searched. If Object is
      // not there, the block still opens, without a name or superclass. A Deferred_View gets no
      // such second chance.
      if (code == kwActivateView && AtEol()) {
        // Activate_View may put its Object statement on a later line.
        while (AtEol() && !atEnd) Advance();
        while (!AtEol() && !AtKeyword(kwObject)) Advance();
      }
    }
  }
  if (!AtEol()) {
    // The current token is the statement's own keyword or the Object found by the search above;
    // either is stepped over to reach the name.
    Advance();
    if (!AtEol()) {
      node->name = token.text;
      Advance();
    }
  }
  SkipIsA();
  if (!AtEol()) {
    node->superClass = token.text;
    Advance();
  }
  return RunBlock(std::move(node), startLine, ctxObject);
}

void CParser::ParseParameters(std::vector<cmd::Parameter>& params, cmd::DataType& returnType) {
  // Every round uses up at least the type token, so the loop ends on any input. "Integer iA String
  // ByRef sB Returns Boolean" gives two parameters, the second by reference, and the return type
  // Boolean.
  while (!AtEol() && !AtKeyword(kwReturns)) {
    cmd::Parameter p;
    p.parameterType.name = token.text;
    Advance();
    ParseDimensions(p.parameterType);
    p.byrefParameter = AtKeyword(kwByRef);
    if (p.byrefParameter) Advance();
    // A type that ends the line still makes a parameter, with no name set.
    if (!AtEol()) {
      p.name = token.text;
      Advance();
    }
    params.push_back(std::move(p));
  }
  if (AtKeyword(kwReturns)) {
    Advance();
    if (!AtEol()) {
      returnType.name = token.text;
      Advance();
    }
    ParseDimensions(returnType);
  }
}


CParser::Outcome CParser::ParseFunction() {
  auto node = std::make_unique<FunctionNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  // Flags go before parameters, because ParseParameters would take a leftover For as a parameter
  // type.
  ParseMethodFlags(node->global, node->overloaded, node->forClass);
  ParseParameters(node->parameters, node->returnType);
  return RunBlock(std::move(node), line, ctxMethod);
}

CParser::Outcome CParser::ParseProcedure(bool section) {
  auto node = std::make_unique<ProcedureNode>();
  Advance();
  if (!section) {
    // Set is tested before the name is read; otherwise "Procedure Set Value" would be named Set.
    node->procedureSet = AtKeyword(kwSet);
    if (node->procedureSet) Advance();
  }
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  // A section takes only its name; RunBlock drops the rest of its line.
  if (!section) {
    ParseMethodFlags(node->global, node->overloaded, node->forClass);
    ParseParameters(node->parameters, node->returnType);
  }
  return RunBlock(std::move(node), line, ctxMethod);
}

// Global, Overloaded, Desktop and For after a method's name, in that order.
void CParser::ParseMethodFlags(bool& global, bool& overloaded, std::string& forClass) {
  // Each flag is tested once, so one out of order is missed: after "Overloaded Global", Global is
  // left over and ParseParameters reads it as a type.
  global = AtKeyword(kwGlobal);
  if (global) Advance();
  overloaded = AtKeyword(kwOverloaded);
  if (overloaded) Advance();
  // Desktop is stepped over but not recorded.
  if (AtKeyword(kwDesktop)) Advance();
  if (AtKeyword(kwFor)) {
    Advance();
    if (!AtEol()) {
      forClass = token.text;
      Advance();
    }
  }
}

void CParser::ParseExternalFunction() {
  auto node = std::make_unique<ExternalFunctionNode>();
  Advance();
  // The three names go by position. A line that ends early leaves the later ones unset, and the
  // node is attached all the same.
  if (!AtEol()) {
    node->name = token.text;
    Advance();
    if (!AtEol()) {
      node->dllFunctionName = token.text;
      Advance();
      if (!AtEol()) {
        node->dllFileName = token.text;
        Advance();
      }
    }
  }
  ParseParameters(node->parameters, node->returnType);
  Attach(std::move(node));
}

void CParser::ParseProperty() {
  auto node = std::make_unique<PropertyNode>();
  Advance();
  if (!AtEol()) {
    node->type.name = token.text;
    Advance();
  }
  // Dimensions follow the type, not the name, so they must be read in between.
  ParseDimensions(node->type);
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  if (AtKeyword(kwPrivate) || AtKeyword(kwPublic)) {
    node->isPrivate = AtKeyword(kwPrivate);
    Advance();
  }
  // Only one token is kept: "Property Integer piCount Private 5" stores "5".
  if (!AtEol()) {
    node->initialValue = token.text;
    Advance();
  }
  Attach(std::move(node));
}

void CParser::ParseSet() {
  auto node = std::make_unique<SetNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  if (AtKeyword(kwOf)) return;  // "Set name Of ...": no node
  // To divides the two lists and Item is dropped: "Set Value Item 2 To 5" puts "2" in arguments1
  // and "5" in arguments2.
  while (!AtEol() && !AtKeyword(kwTo)) {
    if (!AtKeyword(kwItem)) node->arguments1.push_back(token.text);
    Advance();
  }
  if (AtKeyword(kwTo)) {
    Advance();
    while (!AtEol()) {
      if (!AtKeyword(kwItem)) node->arguments2.push_back(token.text);
      Advance();
    }
  }
  Attach(std::move(node));
}

void CParser::ParseVariable(bool global) {
  auto node = std::make_unique<VariableDeclarationNode>();
  node->global = global;
  // Dispatch also calls this with the type name itself as the current token, so the keyword is
  // skipped only when present.
  if (AtKeyword(kwGlobalVariable) || AtKeyword(kwLocal)) Advance();
  if (!AtEol()) {
    node->dataType.name = token.text;
    Advance();
  }
  ParseDimensions(node->dataType);
  // Only global strings carry a length after each name: "String sA 10 sB 20" declares sA and sB.
  // In a method or struct every token after the type counts as a name.
  bool sized = global && utils::striequal(node->dataType.name, "string");
  while (!AtEol()) {
    node->variableNames.push_back(token.text);
    if (node->name.empty()) node->name = token.text;
    Advance();
    if (sized && !AtEol()) Advance();  // the declared length
  }
  Attach(std::move(node));
}

CParser::Outcome CParser::ParseStruct() {
  auto node = std::make_unique<StructDeclarationNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    // Registered before the block runs, so declarations inside the struct and after it can use the
    // name as a type.
    typeNames.insert(node->name);
  }
  return RunBlock(std::move(node), line, ctxStruct);
}

CParser::Outcome CParser::ParseRow() {
  auto node = std::make_unique<EntryItemListNode>();
  node->name = "Entry Item List";
  return RunBlock(std::move(node), line, ctxRow);
}

CParser::Outcome CParser::ParseMenu() {
  auto node = std::make_unique<MenuNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
    // A second token shows that the first was the item text, so the name moves to the second.
    if (!AtEol()) {
      node->itemText = node->name;
      node->name = token.text;
      Advance();
    }
  }
  SkipIsA();
  if (!AtEol()) node->superClass = token.text;
  return RunBlock(std::move(node), line, ctxMenu);
}

void CParser::ParseMenuItem() {
  auto node = std::make_unique<MenuItemNode>();
  Advance();
  // An item may have no name and go straight to Send, which must not be taken for one.
  if (!AtEol() && !AtKeyword(kwSend)) {
    node->name = token.text;
    Advance();
  }
  if (AtKeyword(kwSend)) {
    Advance();
    if (!AtEol()) node->message = token.text;
  }
  Attach(std::move(node));
}

void CParser::ParseOpen() {
  auto node = std::make_unique<OpenNode>();
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
  }
  if (AtKeyword(kwAs)) {
    // As shows that the first token was a file, so it moves to FileName and the name is read
    // again. Without As the first token stays the name.
    node->FileName = node->name;
    Advance();
    if (!AtEol()) {
      node->name = token.text;
      Advance();
    }
  }
  if (AtKeyword(kwMode)) {
    Advance();
    if (!AtEol()) {
      node->tableMode = token.text;
      Advance();
      if (!AtEol()) node->bufferIndex = token.text;
    }
  }
  Attach(std::move(node));
}

// #Replace name value; Define name [For] value. A name bound to a type name
// becomes a type name itself.
void CParser::ParseReplace(bool define) {
  std::unique_ptr<Node> node;
  std::string* value;
  if (define) {
    auto n = std::make_unique<DefineNode>();
    // Points into the node on the heap; moving the unique_ptr does not move the node, so the
    // pointer stays good.
    value = &n->value;
    node = std::move(n);
  } else {
    auto n = std::make_unique<ReplaceNode>();
    value = &n->value;
    node = std::move(n);
  }
  Advance();
  if (!AtEol()) {
    node->name = token.text;
    Advance();
    if (define && AtKeyword(kwFor)) Advance();
    if (!AtEol()) *value = token.text;
  }
  // IsTypeName also looks in typeNames, so aliases chain: after "Define tA For Integer", "Define
  // tB For tA" makes tB a type too, given that Integer is one.
  if (IsTypeName(*value)) typeNames.insert(node->name);
  Attach(std::move(node));
}

// The resource's data lines, joined without their line ends, in one block.
void CParser::ParseActiveXResource() {
  auto node = std::make_unique<ActiveXResourceNode>();
  node->name = "ActiveX Resource Section";
  // Reported here and not through Attach, since `line` has moved to the end of the data by the
  // time the node is inserted.
  Report(&CEventHandler::OnNodeStartLine, node.get(), line);
  Advance(stepSkip);
  std::string data;
  // The end of the input also stops the loop; the data read so far is then kept, and no error is
  // counted.
  while (Advance() && !AtKeyword(kwEndEmbedActiveXResource)) {
    if (!AtEol()) data += token.text;
  }
  node->SetData(data);
  Report(&CEventHandler::OnNodeEndLine, node.get(), Lt());
  parent->InsertChild(nullptr, std::move(node));
}

void CParser::ParseTagSet() {
  auto node = std::make_unique<MetaTagSetNode>();
  node->name = "Metadata Tag Set";
  Advance();
  std::string message;
  // One bad tag rejects the whole set, so the node is attached only after the loop ends without a
  // message.
  while (!atEnd && !AtKeyword(kwTagSetClose)) {
    if (token.kind != tkMetaTag) {
      message = "Unknown metadata tag '" + token.text + "', discarding entire metadata tag set";
      break;
    }
    auto tag = static_cast<MetaTagID>(token.tag);
    // The check passes only while no tag has been added yet.
    if (tag == Meta_OverrideProperty && !node->metadataTags.empty()) {
      message = "OverrideProperty metadata tag must be the first tag in the tag set, discarding entire metadata tag set";
      break;
    }
    MetaTagValue entry;
    Advance();
    if (AtKeyword(kwTagAssign) || AtKeyword(kwTagAppend)) {
      entry.appendValue = AtKeyword(kwTagAppend);
      Advance();
      if (token.kind == tkWord || token.kind == tkOther || token.kind == tkMetaTag || token.kind == tkKeyword)
        entry.value = token.text;
      // "}" is left unread so that the loop condition can see it and end the set.
      if (!AtKeyword(kwTagSetClose)) Advance();
      if (token.kind == tkComma) {
        Advance();
        // A comma means the value is a pair of numbers: "1, 2" is stored as "65538".
        entry.value = CombineTagNumbers(entry.value, token.text);
        if (!AtKeyword(kwTagSetClose)) Advance();
      }
    }
    node->AddTag(tag, std::move(entry));
  }
  // The rest is read through "}" so that RunLoop does not take the remaining tags for statements.
  // The node is freed on return.
  if (!message.empty()) {
    if (handler) handler->OnParseMessage(Lt(), message);
    SkipTagSet();
    return;
  }
  Attach(std::move(node));
}

// Stops on "}" without passing it; RunLoop then drops the rest of that line.
void CParser::SkipTagSet() {
  while (!atEnd && !AtKeyword(kwTagSetClose)) Advance();
}

// #Command ... #EndCommand: whole lines, judged by their first token.
void CParser::SkipCommand() {
  // Each round goes to the line's end, then to the next line's first token, so an #EndCommand
  // further along a line does not count.
  for (;;) {
    if (!AtEol()) Advance(stepSkip);
    if (!Advance() || AtKeyword(kwEndCommand)) return;
  }
}

}  // namespace cds::parser

// The value lists: the shared builder (variables or struct members, tables
// or columns, constants, objects), the object list (slot 16), the
// expression list (slot 18) with its browse continuation, and the variable
// list (slot 19).
#include <stdexcept>

#include "cmd/NameListQueries.h"
#include "complete/CodeComplete.h"
#include "complete/ListCaptions.h"
#include "complete/MetadataAccess.h"
#include "hintwise/BuiltinFunctions.h"
#include "hintwise/CTableReferenceParser.h"
#include "hintwise/CVariableReferenceParser.h"
#include "utils/stricmpless.h"

namespace codemere {

using hintwise::CompletionItem;
using hintwise::CompletionList;

namespace {

// True and False share the image of the named constants, and the columns of a table share the
// image of the tables.
constexpr std::int32_t kConstantImage = 1;
constexpr std::int32_t kVariableImage = 7;
constexpr std::int32_t kFunctionImage = 12;
constexpr std::int32_t kTableImage = 25;

void Append(CompletionList& list, const std::string& text, std::int32_t image) {
  CompletionItem& item = list.items.emplace_back();
  item.text = text;
  item.image = image;
}

void AppendAll(CompletionList& list, const CompletionList& more) {
  list.items.insert(list.items.end(), more.items.begin(), more.items.end());
}

bool EndsWithPeriod(const std::string& text) { return !text.empty() && text.back() == '.'; }

// An empty filter admits every type; otherwise one matching name is enough.
bool TypeAllowed(const std::set<std::string>& names, const cmd::DataType& type) {
  if (names.empty()) return true;
  for (const std::string& name : names)
    if (utils::striequal(name, type.name)) return true;
  return false;
}

// The cast is unchecked, so a context must be null or point to a ListRequest. Null counts as a
// request that is not automatic.
bool Automatic(void* context) { return context && static_cast<ListRequest*>(context)->automatic; }

}  // namespace

// Collects the kinds that the action's options ask for. When resolved comes back true, the typed
// text reached into a struct or a table and the list holds just what the parser found there, so
// callers return it without adding to it. Without metadata both results stay untouched, which is
// why callers set resolved to false first.
void CodeComplete::BuildExpressionList(CompletionList& list, bool& resolved, const hintwise::VariableRefAction& action,
                                       bool automatic) {
  MetadataAccess metadata(m_metadata);
  if (!metadata) return;
  const bool locals = action.option0, globals = action.option1, tables = action.option2;
  const bool constants = action.option3, objects = action.option4;
  const std::string& typed = action.value;

  // A global wins over a local of the same name: the first record stays.
  hintwise::VariableMap variables;
  if (globals) {
    cmd::CGlobalVariableQuery query(metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(query, query);
    for (auto& [name, info] : query.result)
      if (TypeAllowed(action.typeFilter, info.dataType)) variables.emplace(name, info);
  }
  if (locals)
    for (auto& [name, info] : GetLocalSymbols())
      if (TypeAllowed(action.typeFilter, info.dataType)) variables.emplace(name, info);

  // A text that reaches into a struct offers only its members. A reference
  // the parser refuses (no such struct, a misplaced indexer) is unresolved
  // and offers the variables themselves, never the members of whatever
  // struct the parser had reached before it gave up.
  resolved = false;
  // Without a period there is no struct to enter, so a text such as "iCount" leaves the variables
  // as they are. Narrowing them to the typed letters is not done here.
  if (!typed.empty() && !variables.empty() && typed.find('.') != std::string::npos) {
    hintwise::CVariableReferenceParser parser(&metadata.View());
    try {
      // If Parse throws, the assignment does not happen and variables still holds the full set.
      variables = parser.Parse(typed.c_str(), variables);
      resolved = parser.found;
    } catch (const std::runtime_error&) {
    }
  }

  // Tables are tried after the struct parse has failed to resolve the text, so a struct variable
  // wins over a table of the same name.
  std::vector<std::string> tableNames;
  if (!resolved && tables) {
    cmd::CTableNameListQuery query(metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(query, query);
    hintwise::CTableReferenceParser parser(&metadata.View());
    try {
      tableNames = parser.Parse(typed.c_str(), query.result);
      if (parser.found) {
        // The text named a table, so the variables gathered above no longer fit and just the
        // parser's names remain.
        variables.clear();
        resolved = true;
      }
    } catch (const std::runtime_error&) {
      // After a refusal the names the parser still holds are offered, and resolved stays false, so
      // constants and objects can follow.
      tableNames = parser.result;
    }
  }

  std::vector<std::string> constantNames;
  if (!resolved && constants) {
    cmd::CConstantNameListQuery query(metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(query, query);
    constantNames = std::move(query.result);
    // These two are appended before the loops below, so they stand ahead of the variables and the
    // tables.
    Append(list, "True", kConstantImage);
    Append(list, "False", kConstantImage);
  }

  for (const auto& [name, info] : variables) Append(list, name, kVariableImage);
  for (const std::string& name : tableNames) Append(list, name, kTableImage);
  for (const std::string& name : constantNames) Append(list, name, kConstantImage);

  if (!resolved && objects) {
    // OnObjectRef calls this builder again when listAfterPeriod is set, so this action must leave
    // it clear.
    hintwise::ObjectRefAction objectAction;
    objectAction.option1 = true;
    ListRequest request{automatic};
    AppendAll(list, static_cast<hintwise::CActionHandler&>(*this).OnObjectRef(objectAction, &request));
  }
  list.caption.clear();
}

CompletionList CodeComplete::OnObjectRef(const hintwise::ObjectRefAction& action, void* context) {
  CompletionList list;
  MetadataAccess metadata(m_metadata);
  if (!metadata) return list;
  const bool automatic = Automatic(context);
  const bool expressionPart = action.listAfterPeriod, offerSelf = action.option1;

  if (expressionPart) {
    hintwise::VariableRefAction variables;
    // Locals and globals are enough here: an object reference may also be held in a variable. The
    // objects themselves are added further down, not by the builder.
    variables.option0 = variables.option1 = true;
    variables.value = action.value;
    bool resolved = false;
    BuildExpressionList(list, resolved, variables, automatic);
    if (resolved) return list;
    // A text like "abc." that resolved to nothing gets no list when the request came by itself
    // while typing. An explicit request goes on and is offered all the objects.
    if (automatic && EndsWithPeriod(action.value)) return CompletionList{};
  }

  // The tree's objects and the scope's, each name once.
  cmd::NameSet names = GetDocumentObjectNames();
  {
    cmd::CObjectNameListQuery query(metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(query, query);
    names.insert(query.result.begin(), query.result.end());
  }
  for (const std::string& name : names) {
    CompletionItem& item = list.items.emplace_back();
    item.text = name;
    item.image = kBrowseImage;
    // In the browse flow choosing a name opens a further list, which OnExprRef builds from the
    // chosen entry.
    item.chainsList = action.browseList;
    if (action.browseList) item.insertText = name;
  }
  // A browse list offers "Self" only where there is an object or class to browse.
  if (offerSelf && (!action.browseList || IsCaretInClassOrObject())) {
    CompletionItem& item = list.items.emplace_back();
    item.text = SELF_ENTRY;
    item.image = kBrowseImage;
    item.chainsList = action.browseList;
  }
  return list;
}

CompletionList CodeComplete::OnExprRef(const hintwise::ExprRefAction& action, void* context) {
  const bool automatic = Automatic(context);
  hintwise::CActionHandler& handler = *this;
  // The lists nested in the browse flow follow a choice by the user, so they are requested as not
  // automatic.
  ListRequest inner{false};
  CompletionList list;

  // A list that continues a chosen entry of the browse flow.
  std::string chosen, chosenCaption;
  // The browse flow takes two rounds. Choosing the BROWSE_OBJECTS entry leads to the object list,
  // which gets BROWSE_OBJECTS as its caption. Choosing an object there brings that caption back,
  // and the object's members are listed. The caption is tested first because it marks the later
  // round.
  if (ReadChosenEntry(chosen, chosenCaption)) {
    if (chosenCaption == BROWSE_OBJECTS) {
      hintwise::MethodRefAction members;
      members.methodKind = cmd::mpGet;
      // "Self" is passed as a flag without a name; any other entry is passed as the object's name.
      members.o1 = chosen == SELF_ENTRY;
      if (!members.o1) members.value = chosen;
      members.o3 = members.o4 = members.o5 = members.o6 = members.o7 = true;
      list = handler.OnMethodRef(members, &inner);
      // OnMemberList compares this exact caption to decide how much text after the word is
      // replaced, so the two must change together.
      list.caption = "Object Expr Members";
      return list;
    }
    if (chosen == BROWSE_OBJECTS) {
      hintwise::ObjectRefAction objects;
      objects.option1 = true;
      objects.browseList = true;
      list = handler.OnObjectRef(objects, &inner);
      list.caption = BROWSE_OBJECTS;
      return list;
    }
  }

  const bool values = action.listAfterPeriod, functions = action.option1, objects = action.option2;
  if (values) {
    hintwise::VariableRefAction variables;
    // The objects option is not requested here, since the objects block below adds them and they
    // would otherwise appear twice.
    variables.option0 = variables.option1 = variables.option2 = variables.option3 = true;
    variables.value = action.value;
    bool resolved = false;
    CompletionList found;
    BuildExpressionList(found, resolved, variables, automatic);
    if (resolved) return found;
    if (automatic && EndsWithPeriod(action.value)) return CompletionList{};
    AppendAll(list, found);
  }
  if (functions) {
    hintwise::MethodRefAction getMembers;
    getMembers.methodKind = cmd::mpGet;
    getMembers.o5 = getMembers.o6 = getMembers.o7 = true;
    ListRequest request{automatic};
    AppendAll(list, handler.OnMethodRef(getMembers, &request));

    // This entry starts the browse flow handled at the top: it inserts an opening parenthesis and
    // chains to the object list.
    CompletionItem& browse = list.items.emplace_back();
    browse.text = BROWSE_OBJECTS;
    browse.image = kBrowseImage;
    browse.chainsList = true;
    browse.plainEntry = false;
    browse.insertText = "(";

    for (const auto& [name, signature] : hintwise::BuiltinFunctions) Append(list, name, kFunctionImage);

    MetadataAccess metadata(m_metadata);
    // The built-in functions above need no database, so they are offered even when the metadata is
    // unavailable and the external functions are skipped.
    if (metadata) {
      cmd::CExternalFunctionNameSetQuery query(cmd::intfPublic, metadata.Database(), metadata.FileName(), true);
      cmd::WalkScope(query, query);
      for (const std::string& name : query.result) Append(list, name, kFunctionImage);
    }
  }
  if (objects) {
    hintwise::ObjectRefAction objectAction;
    objectAction.option1 = true;
    ListRequest request{automatic};
    AppendAll(list, handler.OnObjectRef(objectAction, &request));
  }
  // AppendAll copies items but no caption, and clearing it here marks a plain expression list,
  // unlike the browse lists returned earlier.
  list.caption.clear();
  return list;
}

CompletionList CodeComplete::OnVariableRef(const hintwise::VariableRefAction& action, void* context) {
  CompletionList list;
  bool resolved = false;
  BuildExpressionList(list, resolved, action, Automatic(context));
  if (resolved) return list;
  const std::string& typed = action.value;
  if (Automatic(context) && EndsWithPeriod(typed)) return CompletionList{};
  // Tested after resolved, so an indexed text that the parser could follow keeps its members. An
  // unresolved one such as "aItems[" gets an empty list even on an explicit request.
  if (typed.find('[') != std::string::npos) return CompletionList{};
  return list;
}

}  // namespace codemere

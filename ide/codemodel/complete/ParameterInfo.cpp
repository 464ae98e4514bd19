// The parameter tip (slot 8): the signatures of every method a call of the
// typed name may reach (the scope's classes, objects and global methods,
// then the objects of the edited tree) and, inside expressions, of the
// built-in functions of that name; one entry per distinct signature.
#include <algorithm>
#include <optional>

#include "cmd/DataType.h"
#include "cmd/MethodSignature.h"
#include "cmd/MethodsByNameQuery.h"
#include "cmd/ObjectQueries.h"
#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "hintwise/BuiltinFunctions.h"
#include "platform/com/comref.h"
#include "utils/stricmpless.h"

namespace codemere {

using hintwise::CompletionItem;
using hintwise::CompletionList;

namespace {

// Builds the tip by collecting method metadata from the scope and then from the edited tree,
// formatting each method as a signature, and adding built-in functions when the call is inside an
// expression. The prefix (get, set or msg) decides which declarations count as a match throughout.
// Sorting comes last but one, because the removal of duplicates compares neighbours only. Quick
// info runs the same action and uses just the descriptions.
constexpr std::int32_t kMethodImage = 12;

// Each entry of a tip carries the same typed name; the signature is in the description, which is
// what sorting and duplicate removal compare.
void AddEntry(CompletionList& list, const std::string& text, std::string description) {
  CompletionItem& item = list.items.emplace_back();
  item.text = text;
  item.description = std::move(description);
  item.image = kMethodImage;
}

// A function "Foo" with parameters formatted as P and Q and result type R gives "Foo(P, Q) returns
// R"; without parameters it gives "Foo() returns R".
std::string BuiltinSignature(const std::string& name, const hintwise::FunctionSignature& signature) {
  std::string text = name + "(";
  for (size_t i = 0; i < signature.parameters.size(); ++i)
    text += (i ? ", " : "") + cmd::FormatParameter(signature.parameters[i]);
  return text + ") returns " + cmd::FormatDataType(signature.returnType);
}

// The attached file's name, kept: the view's answer lasts only until its
// next call, and every query of one request synchronises again.
std::optional<std::string> AttachedFile(cmd::CodeMetadataView& view) {
  const std::string* name = view.GetAttachedFileName();
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

// The result points into the argument, so the optional must be a named local that outlives the
// query using it. Null means that no file is attached.
const std::string* Pointer(const std::optional<std::string>& name) { return name ? &*name : nullptr; }

}  // namespace

// Starts the search at the root's direct children and enters objects only; CollectObjectMethods
// handles what is nested in them. A root that cannot have children adds nothing.
void CodeComplete::CollectDocumentMethods(std::vector<cmd::MethodMetadata>& results, cmd::CodeMetadataView& metadata,
                                          const std::string& name, cmd::MethodPrefix prefix,
                                          cds::CDocument& document, const cds::Node& root) {
  auto* parent = dynamic_cast<const cds::NonLeafNode*>(&root);
  if (!parent) return;
  for (const cds::Node* child = parent->firstChild.get(); child; child = child->nextSibling.get())
    if (child->GetNodeType() == cds::cdsNodeType_Object)
      CollectObjectMethods(results, metadata, name, prefix, document, *static_cast<const cds::ObjectNode*>(child));
}

// Appends the matching declarations of one object and, by recursion, of the objects inside it, in
// source order. Each match is turned into metadata by the query for its node type.
void CodeComplete::CollectObjectMethods(std::vector<cmd::MethodMetadata>& results, cmd::CodeMetadataView& metadata,
                                        const std::string& name, cmd::MethodPrefix prefix, cds::CDocument& document,
                                        const cds::ObjectNode& object) {
  for (const cds::Node* child = object.firstChild.get(); child; child = child->nextSibling.get()) {
    const cds::cdsNodeType kind = child->GetNodeType();
    // Tested before the name, since a nested object is searched whatever it is called.
    if (kind == cds::cdsNodeType_Object) {
      CollectObjectMethods(results, metadata, name, prefix, document, *static_cast<const cds::ObjectNode*>(child));
      continue;
    }
    if (!utils::striequal(child->name, name)) continue;
    // A function answers only a get call.
    if (kind == cds::cdsNodeType_Function && prefix == cmd::mpGet) {
      auto& function = *static_cast<const cds::FunctionNode*>(child);
      cmd::CVMXCodeMetadataDatabase& db = metadata.GetDatabase();
      const std::optional<std::string> file = AttachedFile(metadata);
      results.push_back(cmd::CNodeFunctionQuery(document, object, function, db, Pointer(file), true).Execute());
    } else if (kind == cds::cdsNodeType_Procedure) {
      auto& procedure = *static_cast<const cds::ProcedureNode*>(child);
      // A procedure answers set when it is marked as a set procedure and msg otherwise, so a get
      // call never matches one.
      if (prefix != (procedure.procedureSet ? cmd::mpSet : cmd::mpMsg)) continue;
      cmd::CVMXCodeMetadataDatabase& db = metadata.GetDatabase();
      const std::optional<std::string> file = AttachedFile(metadata);
      results.push_back(cmd::CNodeProcedureQuery(document, object, procedure, db, Pointer(file), true).Execute());
    } else if (kind == cds::cdsNodeType_Property && (prefix == cmd::mpGet || prefix == cmd::mpSet)) {
      auto& property = *static_cast<const cds::PropertyNode*>(child);
      cmd::CVMXCodeMetadataDatabase& db = metadata.GetDatabase();
      const std::optional<std::string> file = AttachedFile(metadata);
      results.push_back(
          cmd::CNodePropertyQuery(document, object, property, prefix == cmd::mpSet, db, Pointer(file), true)
              .Execute());
    }
  }
}

CompletionList CodeComplete::OnParameterInfo(const hintwise::ParameterInfoAction& action, void*) {
  CompletionList list;
  if (!HasOpenDatabase()) return list;
  // Holds the reference handed out with the view until the method returns, as the view itself is a
  // plain pointer.
  ComRef<IUnknown> holder;
  cmd::CodeMetadataView* view = CodeMetadataViewOf(m_metadata, holder.put());
  if (!view) return list;
  const auto prefix = static_cast<cmd::MethodPrefix>(action.blockKind);
  const bool expression = action.nested;
  const std::string& name = action.name;

  std::vector<cmd::MethodMetadata> methods;
  {
    // The block keeps the file name alive as long as the query that points to it, and the result
    // is moved out before both go.
    const std::optional<std::string> file = AttachedFile(*view);
    cmd::CMethodsByNameQuery query(name, prefix, expression, view->GetDatabase(), Pointer(file));
    cmd::WalkScope(query, query);
    methods = std::move(query.result);
  }
  if (cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure))
    CollectDocumentMethods(methods, *view, name, prefix, *document, *document->Root());

  for (const cmd::MethodMetadata& method : methods) {
    AddEntry(list, name, cmd::FormatMethodSignature(method, prefix, expression));
    // A method whose parameter selects an item is also shown without it.
    if (!expression && method.itemParameter >= 1 && size_t(method.itemParameter) <= method.parameters.size()) {
      cmd::MethodMetadata withoutItem = method;
      withoutItem.parameters.erase(withoutItem.parameters.begin() + (method.itemParameter - 1));
      AddEntry(list, name, cmd::FormatMethodSignature(withoutItem, prefix, expression));
    }
  }
  if (expression) {
    // The table can hold several signatures under one name, and each gets its own entry.
    auto [first, last] = hintwise::BuiltinFunctions.equal_range(name);
    for (auto it = first; it != last; ++it) AddEntry(list, name, BuiltinSignature(it->first, it->second));
  }

  // Stable, so that entries of equal descriptions keep their order and the
  // tip is the same on every run.
  utils::stricmpless less;
  std::stable_sort(list.items.begin(), list.items.end(),
                   [&](const CompletionItem& a, const CompletionItem& b) { return less(a.description, b.description); });
  auto same = [](const CompletionItem& a, const CompletionItem& b) {
    return utils::striequal(a.description, b.description);
  };
  // Case is ignored, so "Foo Integer a" and "foo integer A" become one entry and the first of them
  // stays. This also merges a method found in both the database and the edited tree when its
  // signature is the same.
  list.items.erase(std::unique(list.items.begin(), list.items.end(), same), list.items.end());
  return list;
}

}  // namespace codemere

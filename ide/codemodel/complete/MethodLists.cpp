// The method list (slot 17): the members of a named object, of the object
// or class around the caret ("Self", also as the "Method Overrides" list
// with whole declaration texts), or of everything the edited file reaches;
// and the two steps of object browsing that start at "Browse Objects".
#include <stdexcept>

#include "cds/ObjectSearch.h"
#include "cmd/ClassQueries.h"
#include "cmd/DataType.h"
#include "cmd/FileCollectors.h"
#include "cmd/ObjectQueries.h"
#include "complete/CodeComplete.h"
#include "complete/ListCaptions.h"
#include "complete/MetadataAccess.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"

namespace codemere {

using hintwise::CompletionItem;
using hintwise::CompletionList;

namespace {

// Answers a request for members by trying three routes in order: a step of object browsing, the
// superclass of the object or class around the caret, and last a named object or the whole scope.
// A browse step is recognised by the chosen entry's text and its list's caption, then rewritten as
// a new action and sent back through the handler, so captions and entry texts must match the
// shared constants exactly. The last two routes filter by the requested member types and give each
// type its own image.
constexpr std::int32_t kMethodImage = 12;
constexpr std::int32_t kPropertyImage = 17;
constexpr std::int32_t kEventImage = 5;

// Any prefix other than get and set takes the msg caption.
const char* MembersCaption(int prefix) {
  switch (prefix) {
    case cmd::mpGet: return "Object get Members";
    case cmd::mpSet: return "Object set Members";
    default: return "Object msg Members";
  }
}

// The declaration text an override entry inserts: the name, each
// parameter after a blank, then " returns " and the result type.
std::string OverrideText(const std::string& name, const cmd::MethodMetadata& method) {
  // A method "OnFoo" with one parameter formatted as P and result type R gives "OnFoo P returns
  // R"; with an empty result type name it gives "OnFoo P".
  std::string text = name;
  for (const cmd::Parameter& parameter : method.parameters) text += " " + cmd::FormatParameter(parameter);
  if (!method.returnType.name.empty()) text += " returns " + cmd::FormatDataType(method.returnType);
  return text;
}

}  // namespace

// True means only that an entry was chosen. Text and caption are each left empty when the editor
// does not supply them, so callers compare them and must expect "".
bool CodeComplete::ReadChosenEntry(std::string& text, std::string& caption) {
  text.clear();
  caption.clear();
  if (!m_chosenEntry) return false;
  BSTR value = nullptr;
  if (SUCCEEDED(m_chosenEntry->GetEntryText(&value)) && value) text = utils::ToString(value);
  // Runs on failure too; SysFreeString accepts null.
  SysFreeString(value);
  ComRef<IEditorList> list;
  if (SUCCEEDED(m_chosenEntry->GetList(list.put())) && list) {
    BSTR title = nullptr;
    if (SUCCEEDED(list->GetCaption(&title)) && title) caption = utils::ToString(title);
    SysFreeString(title);
  }
  return true;
}

// Gathers the members of the objects in the edited tree, nested ones included. Without metadata,
// document or root the table is empty.
cmd::MethodTypeTable CodeComplete::CollectDocumentObjectMethods(cmd::MethodPrefix prefix,
                                                                cmd::Visibility visibility) {
  cmd::MethodTypeTable members;
  MetadataAccess metadata(m_metadata);
  cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure);
  if (!metadata || !document || !document->Root()) return members;
  // Depth first through the objects, in source order, without recursion.
  std::vector<const cds::Node*> pending{document->Root()->firstChild.get()};
  while (!pending.empty()) {
    const cds::Node* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    // The sibling goes on the stack before the first child, so the child is taken first. For A
    // with child B and sibling C, A pushes C and then B, and the visits run A, B, C. A null pushed
    // at the end of a chain is dropped when popped.
    pending.push_back(node->nextSibling.get());
    // Children of other node types are not entered, so an object inside such a node is not found.
    if (node->GetNodeType() != cds::cdsNodeType_Object) continue;
    auto& object = *static_cast<const cds::ObjectNode*>(node);
    cmd::CClassLookupQuery query(*document, object, prefix, visibility, false, metadata.Database(),
                                 metadata.FileName(), true);
    for (const auto& [name, type] : query.Execute()) members.emplace(name, type);
    pending.push_back(object.firstChild.get());
  }
  return members;
}

CompletionList CodeComplete::OnMethodRef(const hintwise::MethodRefAction& action, void*) {
  CompletionList list;
  MetadataAccess metadata(m_metadata);
  if (!metadata) return list;
  hintwise::CActionHandler& handler = *this;
  // The follow-up requests of a browse step count as not automatic.
  ListRequest inner{false};
  const bool self = action.o1, overrides = action.o2;
  const bool methods = action.o5, properties = action.o6, events = action.o7;
  const bool browseObjects = action.o8;
  const auto prefix = static_cast<cmd::MethodPrefix>(action.methodKind);

  // A list that continues a chosen entry of the browse flow.
  std::string chosen, chosenCaption;
  // An entry that matches neither browse step falls through to the ordinary lists below.
  if (browseObjects && ReadChosenEntry(chosen, chosenCaption)) {
    // Second step: the entry comes from the object list, so its text is an object name or "Self".
    // "Self" sets o1 and takes the superclass route; a text such as "oFoo" becomes the value to
    // look up.
    if (chosenCaption == BROWSE_OBJECTS) {
      hintwise::MethodRefAction members;
      members.methodKind = action.methodKind;
      members.o1 = chosen == SELF_ENTRY;
      if (!members.o1) members.value = chosen;
      members.o3 = members.o4 = members.o5 = members.o6 = members.o7 = true;
      list = handler.OnMethodRef(members, &inner);
      list.caption = MembersCaption(action.methodKind);
      return list;
    }
    // First step: the caption set here is what the test above looks for when the user picks from
    // this list.
    if (chosen == BROWSE_OBJECTS) {
      hintwise::ObjectRefAction objects;
      objects.option1 = true;
      objects.browseList = true;
      list = handler.OnObjectRef(objects, &inner);
      list.caption = BROWSE_OBJECTS;
      return list;
    }
  }

  if (self) {
    std::string className;
    // Climbs from the caret to the innermost object or class and takes its superclass, whose
    // members are the ones listed. With no such node, or no superclass name, the list stays empty.
    for (const cds::Node* node = GetCaretNode(); node; node = node->parent) {
      if (node->GetNodeType() == cds::cdsNodeType_Object) {
        className = static_cast<const cds::ObjectNode*>(node)->superClass;
        break;
      }
      if (node->GetNodeType() == cds::cdsNodeType_Class) {
        className = static_cast<const cds::ClassNode*>(node)->superClass;
        break;
      }
    }
    if (className.empty()) return list;
    // The order of this table is the order in the list: methods, then properties, then events.
    const std::pair<bool, std::pair<cmd::MethodType, std::int32_t>> groups[] = {
        {methods, {cmd::mtMethod, kMethodImage}},
        {properties, {cmd::mtProperty, kPropertyImage}},
        {events, {cmd::mtEvent, kEventImage}}};
    for (const auto& [wanted, group] : groups) {
      if (!wanted) continue;
      // A class or method the database does not know ends this group only.
      try {
        cmd::CClassMethodsQuery query(className, prefix, group.first, cmd::intfPublic, true, metadata.Database(),
                                      metadata.FileName(), true);
        for (const std::string& name : query.Execute()) {
          CompletionItem item;
          item.text = name;
          item.image = group.second;
          if (overrides) {
            // One more lookup for each name. If it throws, the names already added stay and the
            // rest of this group is dropped.
            cmd::CClassMethodMetadataQuery method(className, name, prefix, metadata.Database(), metadata.FileName(),
                                                  true);
            item.insertText = OverrideText(name, method.Execute());
          }
          list.items.push_back(std::move(item));
        }
      } catch (const std::runtime_error&) {
      }
    }
    if (overrides) list.caption = METHOD_OVERRIDES;
    return list;
  }

  cmd::MethodTypeTable members;
  if (action.value.empty()) {
    cmd::CClassNameCollector scope(prefix, cmd::intfPublic, metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(scope, scope);
    members = std::move(scope.result);
    for (const auto& [name, type] : CollectDocumentObjectMethods(prefix, cmd::intfPublic)) members.emplace(name, type);
  } else if (cds::ObjectNode* object = FindDocumentObject(action.value)) {
    cmd::CClassLookupQuery query(*CodeDataStructureDocument(m_codeDataStructure), *object, prefix, cmd::intfPublic,
                                 true, metadata.Database(), metadata.FileName(), true);
    members = query.Execute();
  } else {
    cmd::CObjectLookupQuery query(action.value, prefix, cmd::intfPublic, true, metadata.Database(),
                                  metadata.FileName(), true);
    members = query.Execute();
  }
  // Placed ahead of the members. Choosing it inserts " of " and chains to another list, which
  // comes back here as the first browse step.
  if (browseObjects) {
    CompletionItem& item = list.items.emplace_back();
    item.text = BROWSE_OBJECTS;
    item.image = kBrowseImage;
    item.chainsList = true;
    item.plainEntry = false;
    item.insertText = " of ";
  }
  for (const auto& [name, type] : members) {
    // Stays -1 for a type that was not asked for: with only methods wanted, an event gets no image
    // and is skipped.
    std::int32_t image = -1;
    if (type == cmd::mtMethod && methods) image = kMethodImage;
    if (type == cmd::mtProperty && properties) image = kPropertyImage;
    if (type == cmd::mtEvent && events) image = kEventImage;
    if (image < 0) continue;
    CompletionItem& item = list.items.emplace_back();
    item.text = name;
    item.image = image;
  }
  return list;
}

}  // namespace codemere

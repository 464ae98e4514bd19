// The 23 node kinds of the parse tree. Eight have children (NonLeafNode),
// fifteen are leaves; no kind derives from another. A new node has empty
// strings and lists and line ids 0; whoever fills it sets its flags.
#pragma once
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cds/DataBlocks.h"
#include "cds/MetaTag.h"
#include "cds/Node.h"
#include "cmd/DataType.h"

namespace cds {

// How an object was declared.
enum cdsObjectNodeSyntax : std::int32_t {
  cdsObject_Normal = 0,    // Object (may follow an Activate_View message)
  cdsObject_Deferred = 1,  // Deferred_View, with its activation message
  cdsObject_CDPopup = 2,   // CD_Popup_Object
};

#define CDS_NODE_KIND(value) \
  cdsNodeType GetNodeType() const override { return value; }

class DocumentNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Document)
};

class ClassNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Class)
  std::string superClass;
};

class ObjectNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Object)
  std::string superClass;
  cdsObjectNodeSyntax objectSyntax = cdsObject_Normal;
  std::string activationMsg;
};

class FunctionNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Function)
  bool global = false;
  bool overloaded = false;
  std::string forClass;
  cmd::DataType returnType;
  std::vector<cmd::Parameter> parameters;
};

class ProcedureNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Procedure)
  bool procedureSet = false;
  bool global = false;
  bool overloaded = false;
  std::string forClass;
  cmd::DataType returnType;
  std::vector<cmd::Parameter> parameters;
};

class SetNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_Set)
  std::vector<std::string> arguments1;
  std::vector<std::string> arguments2;
};

class UseNode final : public Node {  // the used file is the name
 public:
  CDS_NODE_KIND(cdsNodeType_Use)
};

class IncludeNode final : public Node {  // the included file is the name
 public:
  CDS_NODE_KIND(cdsNodeType_Include)
};

// One value of a tag set: "tag = value" or "tag += value".
struct MetaTagValue {
  bool appendValue = false;
  std::string value;
};

class MetaTagSetNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_MetaTagSet)
  // Adds the tag unless the set holds it already (the first value stays);
  // true when it was added.
  bool AddTag(MetaTagID tag, MetaTagValue value) {
    return metadataTags.emplace(tag, std::move(value)).second;
  }
  std::map<MetaTagID, MetaTagValue> metadataTags;  // ascending tag value
};

class PropertyNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_Property)
  cmd::DataType type;
  bool isPrivate = false;
  std::string initialValue;
};

class ImportClassProtocolNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_ImportClassProtocol)
};

// Frees a data block of the process heap and takes it out of the block table.
struct HeapBlockFree {
  void operator()(char* p) const { DataBlockFree(p); }
};

class ActiveXResourceNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_ActiveXResource)
  // Replaces the block by a new heap block holding `data` and a terminating
  // zero, entered in the block table (std::bad_alloc when the heap has no room).
  void SetData(const std::string& data);
  std::unique_ptr<char, HeapBlockFree> dataPtr;
};

class EntryItemNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_EntryItem)
};

class EntryItemListNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_EntryItemList)
};

class VariableDeclarationNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_VariableDeclaration)
  bool global = false;
  cmd::DataType dataType;
  std::vector<std::string> variableNames;
};

class StructDeclarationNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_StructDeclaration)
};

class OpenNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_Open)
  std::string FileName;
  std::string tableMode;
  std::string bufferIndex;
};

class DeclareDataFileNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_DeclareDataFile)
};

class ReplaceNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_Replace)
  std::string value;
};

class DefineNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_Define)
  std::string value;
};

class ExternalFunctionNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_ExternalFunction)
  std::string dllFunctionName;
  std::string dllFileName;
  cmd::DataType returnType;
  std::vector<cmd::Parameter> parameters;
};

class MenuItemNode final : public Node {
 public:
  CDS_NODE_KIND(cdsNodeType_MenuItem)
  std::string message;
};

class MenuNode final : public NonLeafNode {
 public:
  CDS_NODE_KIND(cdsNodeType_Menu)
  std::string itemText;
  std::string superClass;
};

#undef CDS_NODE_KIND

// The kind's name without "cds::" and "Node" ("Class", "MetaTagSet"), as the
// type library's enumerators carry it; null for a value that is no kind.
const char* NodeKindName(cdsNodeType kind);

}  // namespace cds

#include "cds/Nodes.h"

#include <cstring>
#include <new>

namespace cds {

void ActiveXResourceNode::SetData(const std::string& data) {
  char* block = static_cast<char*>(std::malloc(data.size() + 1));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, data.data(), data.size());
  block[data.size()] = '\0';
  dataPtr.reset(block);
}

const char* NodeKindName(cdsNodeType kind) {
  static const char* const names[22] = {
      "Class",      "Object",          "Function",        "Procedure",       "Set",
      "Use",        "Include",         "MetaTagSet",      "Property",        "ImportClassProtocol",
      "ActiveXResource", "EntryItem",  "EntryItemList",   "VariableDeclaration", "StructDeclaration",
      "Open",       "DeclareDataFile", "Replace",         "Define",          "ExternalFunction",
      "MenuItem",   "Menu",
  };
  if (kind == cdsNodeType_Document) return "Document";
  auto bits = static_cast<std::uint32_t>(kind);
  if ((bits & (bits - 1)) != 0) return nullptr;
  int index = __builtin_ctz(bits);
  return index < 22 ? names[index] : nullptr;
}

}  // namespace cds

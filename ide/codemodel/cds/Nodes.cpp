/*
 * Fills the data block of a resource node and finds the name of a node kind from its single bit.
 */
#include "cds/Nodes.h"

#include <cstring>
#include <new>

namespace cds {

void ActiveXResourceNode::SetData(const std::string& data) {
  std::string withZero = data;
  withZero.push_back('\0');
  // The new block is made before reset frees the old one, so a failed allocation leaves the old
  // data in place. "abc" takes 4 bytes.
  dataPtr.reset(DataBlockNew(withZero.data(), withZero.size()));
}

const char* NodeKindName(cdsNodeType kind) {
  static const char* const names[22] = {
      "Class",      "Object",          "Function",        "Procedure",       "Set",
      "Use",        "Include",         "MetaTagSet",      "Property",        "ImportClassProtocol",
      "ActiveXResource", "EntryItem",  "EntryItemList",   "VariableDeclaration", "StructDeclaration",
      "Open",       "DeclareDataFile", "Replace",         "Define",          "ExternalFunction",
      "MenuItem",   "Menu",
  };
  // Document is 0 and has no bit to count, so it is answered before __builtin_ctz. Set is 16,
  // which gives index 4.
  if (kind == cdsNodeType_Document) return "Document";
  auto bits = static_cast<std::uint32_t>(kind);
  if ((bits & (bits - 1)) != 0) return nullptr;
  int index = __builtin_ctz(bits);
  return index < 22 ? names[index] : nullptr;
}

}  // namespace cds

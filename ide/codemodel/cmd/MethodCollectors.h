// What the metadata queries share: the meta-tag inheritance rule, the
// method-name tables the collectors fill from classes and from object nodes
// of a parse tree, and the merger that builds one method record from a
// class and its ancestors.
//
// The meta-tag rule: a value of a more basic declaration is taken only when
// its mask has the tag and the receiving record's mask has not; the bit is
// then set in the receiving mask. So the nearest declaration that states a
// tag decides it.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "cds/CDocument.h"
#include "cds/MetaTag.h"
#include "cds/Nodes.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

template <class T>
void InheritMetaTag(std::uint32_t& mask, T& field, std::uint32_t donorMask, const T& donorField, cds::MetaTagID tag) {
  const std::uint32_t bit = static_cast<std::uint32_t>(tag);
  if ((donorMask & bit) && !(mask & bit)) {
    field = donorField;
    mask |= bit;
  }
}

// One name of a method-name table.
struct MethodEntry {
  std::uint32_t metaTagMask = 0;
  Visibility visibility = intfPrivate;
  MethodType methodType = mtMethod;
};
using MethodEntryTable = NameMap<MethodEntry>;
// Method name to method type; the first insertion of a name wins.
using MethodTypeTable = NameMap<MethodType>;

// The names of the table whose visibility equals `visibility`, with their
// method types, into `result` (the first insertion of a name wins).
void FilterByVisibility(const MethodEntryTable& table, Visibility visibility, MethodTypeTable& result);

// Fills a table from a class: the class's own methods of the prefix, then
// (inherited) its mixins and, unless it is a mixin, its superclass, each
// class once; the nearest declaration of a name makes its entry and more
// basic ones fill the tags it left unset.
class CClassMethodCollector {
 public:
  CClassMethodCollector(CVMXCodeMetadataDatabase& database, const Scope* scope, MethodPrefix prefix, bool inherited,
                        MethodEntryTable& table);
  void Collect(ClassInfo* start);

 private:
  // The walk of one class and what it brings in, without recursion.
  void CollectFrom(ClassInfo* start);
  void Take(const MethodMetadata& method);

  CVMXCodeMetadataDatabase& database;
  const Scope* scope;
  MethodPrefix prefix;
  bool inherited;
  MethodEntryTable& table;
  std::set<const ClassInfo*> visited;
};

// Whether a child node of an object yields a method record for the prefix
// (functions for mpGet, set procedures for mpSet, other procedures for
// mpMsg, properties for mpGet and, when not private, mpSet), and the record.
bool MakeChildMethod(cds::CDocument& doc, const std::string& fileKey, const cds::Node& child, MethodPrefix prefix,
                     MethodMetadata& record);

// Fills a table from an object node of a parse tree: its function,
// procedure and property children, then (with a scope) its class.
class CObjectMethodCollector {
 public:
  CObjectMethodCollector(CVMXCodeMetadataDatabase& database, const Scope* scope, cds::CDocument& document,
                         const std::string& fileKey, MethodPrefix prefix, bool inherited, MethodEntryTable& table);
  void Collect(const cds::ObjectNode& object);

 private:
  CVMXCodeMetadataDatabase& database;
  const Scope* scope;
  cds::CDocument& document;
  const std::string& fileKey;
  MethodPrefix prefix;
  bool inherited;
  MethodEntryTable& table;
};

// Builds one method record from a class and its superclass chain: the
// nearest definition gives the record; each more basic one replaces its
// parameter list and fills the tags it left unset.
class CMethodMetadataMerger {
 public:
  // With `found` the result is already a record, and every definition of
  // the chain, the start class's own included, is merged into it.
  CMethodMetadataMerger(CVMXCodeMetadataDatabase& database, const Scope* scope, ClassInfo* start, std::string name,
                        MethodPrefix prefix, MethodMetadata& result, bool found);
  // True when the result holds a record.
  bool Run();

  ClassInfo* declaringClass = nullptr;  // the class of the last definition merged

 private:
  CVMXCodeMetadataDatabase& database;
  const Scope* scope;
  ClassInfo* start;
  std::string name;
  MethodPrefix prefix;
  MethodMetadata& result;
  bool found;
};

// The merged record's category when an object declares the method itself.
extern const char* const OBJECT_DEFINED_CATEGORY;

}  // namespace cmd

// The metadata builder: turns the parse tree of one source file into the
// file's record in the database, parsing the files it uses, includes or
// opens into the database on the way (with this same builder), and records
// the references it cannot resolve as the file's errors and warnings.
//
// It keeps, for the current outermost parse, the file keys that lookups
// fall back to, the dependencies parsed since the fallback scope was last
// taken, and whether a file of this parse changed its dependency list.
// Build never throws to its caller: what it meets becomes an error of the
// file.
#pragma once
#include <string>
#include <utility>

#include "cds/CDocument.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

class CMetadataBuilder {
 public:
  explicit CMetadataBuilder(CVMXCodeMetadataDatabase* database) : database(database) {}
  CMetadataBuilder(const CMetadataBuilder&) = delete;
  CMetadataBuilder& operator=(const CMetadataBuilder&) = delete;

  // Fills the record of fileKey (it must exist in the database's files).
  void Build(cds::CDocument& document, const std::string& fileKey);
  // Empties both sets and clears the flag (at the start of each outermost parse).
  void Reset();
  // Adds the dependency closure of each dependency parsed since the last
  // call to `scopeFiles` and returns it.
  const NameSet& GetFallbackScope();

  // The operations of the walk, each on the file's entry and one node.
  void CollectDependencies(cds::CDocument& doc, FileEntry& file, const cds::Node* first);
  void AddUse(cds::CDocument& doc, FileEntry& file, const cds::Node& node);
  void AddInclude(cds::CDocument& doc, FileEntry& file, const cds::Node& node);
  void AddTableReference(cds::CDocument& doc, FileEntry& file, const cds::Node& node);
  void AddClass(cds::CDocument& doc, FileEntry& file, const cds::ClassNode& node);
  void AddObject(cds::CDocument& doc, FileEntry& file, const cds::ObjectNode& node);
  void AddProcedure(cds::CDocument& doc, FileEntry& file, const cds::ProcedureNode& node, bool registerIt);
  void AddFunction(cds::CDocument& doc, FileEntry& file, const cds::FunctionNode& node, bool registerIt);
  void AddProperty(cds::CDocument& doc, FileEntry& file, const cds::PropertyNode& node);
  void AddMixin(cds::CDocument& doc, FileEntry& file, const cds::Node& node);
  void AddVariable(cds::CDocument& doc, FileEntry& file, const cds::VariableDeclarationNode& node);
  void AddStruct(cds::CDocument& doc, FileEntry& file, const cds::StructDeclarationNode& node);
  void AddConstant(cds::CDocument& doc, FileEntry& file, const cds::Node& node, const std::string& name,
                   const std::string& value);
  void AddExternalFunction(cds::CDocument& doc, FileEntry& file, const cds::ExternalFunctionNode& node);
  void AddMenu(cds::CDocument& doc, FileEntry& file, const cds::MenuNode& node);
  void AddEntryItemList(cds::CDocument& doc, FileEntry& file, const cds::EntryItemListNode& node);
  // After a class's body: the OverrideProperty sets in front of the class
  // node copy inherited access methods into the class, nearest set first.
  void ApplyOverrideProperties(cds::CDocument& doc, FileEntry& file, const cds::ClassNode& classNode,
                               ClassInfo& cls, const Scope* scope);

  CVMXCodeMetadataDatabase* database;
  NameSet scopeFiles;
  NameSet parsedDependencies;
  bool dependenciesChanged = false;

 private:
  enum class Found { Own, Fallback, None };
  // A class looked up in the file's own scope, then in the fallback scope;
  // `scope` is left at the scope of the last lookup made.
  std::pair<ClassInfo*, Found> LookupClass(FileEntry& file, const std::string& name, const Scope*& scope);
  // Checks a superclass and records its message; the class found.
  ClassInfo* CheckSuperclass(cds::CDocument& doc, FileEntry& file, const cds::Node& node,
                             const std::string& superClass, const Scope*& scope);
  // Parses a dependency named by a Use, #Include or table statement.
  void ParseDependency(cds::CDocument& doc, FileEntry& file, const cds::Node& node, const std::string& name,
                       bool isTable);
  void AddForClassMethod(cds::CDocument& doc, FileEntry& file, const cds::Node& node, const std::string& forClass,
                         const MethodMetadata& method, const char* undefinedText);
  void RegisterMethod(cds::CDocument& doc, FileEntry& file, const cds::NonLeafNode& node, bool global,
                      const std::string& forClass, const MethodMetadata& method, const char* undefinedText);
  // Dispatches the children of a body by kind to the operations that
  // `kinds` (a set of node-kind bits) allows.
  void WalkChildren(cds::CDocument& doc, FileEntry& file, const cds::NonLeafNode& parent, std::int32_t kinds,
                    bool registerMethods);
  // The component type of a superclass chain, asked again with the
  // fallback scope when the own answer is none and incomplete.
  ComponentType InheritedComponentType(ClassInfo* cls, const Scope* scope);
};

// Method records from nodes, as the builder makes them.
MethodMetadata MakeProcedureMetadata(cds::CDocument& doc, const std::string& fileKey, const cds::ProcedureNode& node);
MethodMetadata MakeFunctionMetadata(cds::CDocument& doc, const std::string& fileKey, const cds::FunctionNode& node);
// The get and set access methods of a property, get first.
std::pair<MethodMetadata, MethodMetadata> MakePropertyMetadata(cds::CDocument& doc, const std::string& fileKey,
                                                               const cds::PropertyNode& node);
// The text without its enclosing double quotes or apostrophes, when it has both.
std::string Unquote(const std::string& text);

// The node's start line as the document's line map gives it.
std::int32_t NodeLine(cds::CDocument& doc, const cds::Node& node);

}  // namespace cmd

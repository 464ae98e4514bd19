// The metadata builder's walk over a parse tree.
#include "cmd/CMetadataBuilder.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "cmd/MetaTags.h"

namespace cmd {

using namespace cds;

namespace {

// Starts by closing the quote that the caller opened around a name, and ends where the caller adds
// what has to be defined. For a superclass cBase the full text reads: Undefined superclass
// 'cBase'. Verify that the correct Use declaration is present and/or that the superclass is
// defined before this line.
const char VERIFY_USE[] = "'. Verify that the correct Use declaration is present and/or that the ";

// A null node matches no kind, so callers can pass a parent or sibling pointer without testing it
// first.
bool IsKind(const Node* node, cdsNodeType kind) { return node && node->GetNodeType() == kind; }

bool IEquals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A text shorter than the prefix does not match, because the comparison meets its terminating zero
// first.
bool IStartsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The mode only goes up, so a later, milder finding cannot hide an earlier one. This relies on the
// numeric order of the enum's values.
void Raise(FileInfo& record, cmdFileMode mode) {
  if (record.fileMode < mode) record.fileMode = mode;
}

// Errors are collected in the record and do not stop the walk, so one pass can report several
// problems.
void Report(FileInfo& record, cmdErrorType type, std::int32_t line, std::string text) {
  record.errors.push_back(MetadataError{type, line, std::move(text)});
}

// Adds (name -> key) unless the index holds that entry already, so a name
// declared twice in one file does not leave a second entry behind when the
// record is removed.
void IndexOnce(NameIndex& index, const std::string& name, const std::string& key) {
  // The index may hold several files under one name, so just the entries of this name are
  // compared. The key comparison ignores case.
  auto [first, last] = index.equal_range(name);
  for (auto it = first; it != last; ++it)
    if (strcasecmp(it->second.c_str(), key.c_str()) == 0) return;
  index.emplace(name, key);
}

// Fills the fields that the record types have in common. It clears the tag mask, so it has to run
// before any metadata tags are applied to the record.
template <class R>
void SetCommon(R& record, CDocument& doc, const std::string& fileKey, const Node& node, const std::string& name) {
  record.file = fileKey;
  record.line = NodeLine(doc, node);
  record.name = name;
  record.metaTagMask = 0;
}

// Node-kind bits of the bodies the walk descends into.
constexpr std::int32_t K_DEPENDENCIES = cdsNodeType_Use | cdsNodeType_Include | cdsNodeType_Open |
                                        cdsNodeType_DeclareDataFile;
// MetaTagSet is in none of these masks. The walk passes over tag sets, and ApplyOverrideProperties
// reads them by going backwards from the class they precede.
constexpr std::int32_t K_DECLARATIONS = cdsNodeType_VariableDeclaration | cdsNodeType_StructDeclaration |
                                        cdsNodeType_Replace | cdsNodeType_Define;
constexpr std::int32_t K_METHODS = cdsNodeType_Procedure | cdsNodeType_Function;
// Property is left out here: a property needs a class, an object or a method around it to say
// where its methods go.
constexpr std::int32_t K_DOCUMENT = K_DEPENDENCIES | K_DECLARATIONS | K_METHODS | cdsNodeType_Class |
                                    cdsNodeType_Object | cdsNodeType_ExternalFunction | cdsNodeType_Menu;
constexpr std::int32_t K_CLASS = K_DEPENDENCIES | K_DECLARATIONS | K_METHODS | cdsNodeType_ImportClassProtocol |
                                 cdsNodeType_Property | cdsNodeType_ExternalFunction;
// AddObject adds Property to this mask for top-level objects, since those are the ones with a
// record that can take the methods.
constexpr std::int32_t K_OBJECT = K_DEPENDENCIES | K_DECLARATIONS | K_METHODS | cdsNodeType_Object |
                                  cdsNodeType_EntryItemList | cdsNodeType_Menu | cdsNodeType_ExternalFunction;
constexpr std::int32_t K_MENU = K_DEPENDENCIES | K_DECLARATIONS | cdsNodeType_Object | cdsNodeType_ExternalFunction |
                                cdsNodeType_Menu;
constexpr std::int32_t K_ENTRY_LIST = K_DEPENDENCIES | K_DECLARATIONS | cdsNodeType_ExternalFunction;
// Properties are not included. AddProcedure and AddFunction add that bit when the method itself is
// being registered.
constexpr std::int32_t K_METHOD_BODY = K_DEPENDENCIES | K_DECLARATIONS;
constexpr std::int32_t K_STRUCT = K_DEPENDENCIES | cdsNodeType_VariableDeclaration | cdsNodeType_Replace |
                                  cdsNodeType_Define;
// CollectDependencies casts nodes of these kinds to NonLeafNode without a check, so a kind without
// children must not be added. Document has the value 0 and can never match a bit test.
constexpr std::int32_t K_COLLECT = cdsNodeType_Class | cdsNodeType_Object | cdsNodeType_Function |
                                   cdsNodeType_Procedure | cdsNodeType_EntryItemList |
                                   cdsNodeType_StructDeclaration | cdsNodeType_Menu;

}  // namespace

// A node stores a line id and not a line number; the document's line map turns one into the other.
std::int32_t NodeLine(CDocument& doc, const Node& node) { return doc.LineMap()->FindLine(node.startLineId); }

// Takes off one pair of matching quotes, single or double, so 'a.pkg' becomes a.pkg, while text
// with mixed or missing quotes comes back as it is. The length test keeps a lone quote from
// counting as both ends of a pair.
std::string Unquote(const std::string& text) {
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
    return text.substr(1, text.size() - 2);
  return text;
}

// The return type and parameters are assigned after the tags, so the record ends up with those of
// the declaration.
MethodMetadata MakeProcedureMetadata(CDocument& doc, const std::string& fileKey, const ProcedureNode& node) {
  MethodMetadata m;
  SetCommon(m, doc, fileKey, node, node.name);
  // The prefix tells a plain procedure from a set procedure of the same name. Functions always get
  // mpGet.
  m.namePrefix = node.procedureSet ? mpSet : mpMsg;
  m.isGlobal = node.global;
  m.isOverloaded = node.overloaded;
  ApplyMethodTags(m, node, MethodTags::Method);
  m.returnType = node.returnType;
  m.parameters = node.parameters;
  return m;
}

MethodMetadata MakeFunctionMetadata(CDocument& doc, const std::string& fileKey, const FunctionNode& node) {
  MethodMetadata m;
  SetCommon(m, doc, fileKey, node, node.name);
  m.namePrefix = mpGet;
  m.isGlobal = node.global;
  m.isOverloaded = node.overloaded;
  ApplyMethodTags(m, node, MethodTags::Method);
  m.returnType = node.returnType;
  m.parameters = node.parameters;
  return m;
}

// One property gives two records with the same name, told apart by their prefix. Tags are applied
// once, before the copy, so both records share them.
std::pair<MethodMetadata, MethodMetadata> MakePropertyMetadata(CDocument& doc, const std::string& fileKey,
                                                               const PropertyNode& node) {
  MethodMetadata get;
  SetCommon(get, doc, fileKey, node, node.name);
  get.namePrefix = mpGet;
  ApplyMethodTags(get, node, MethodTags::PropertyAccess, node.initialValue);
  // Copied before the return type is filled in: the getter returns the property's type, while the
  // setter takes it as its one added parameter, value.
  MethodMetadata set = get;
  get.returnType = node.type;
  set.namePrefix = mpSet;
  set.parameters.push_back(Parameter{node.type, false, "value"});
  return {std::move(get), std::move(set)};
}

// Build does not call this, so the scope, the waiting names and the flag carry over from one Build
// to the next until the owner resets them.
void CMetadataBuilder::Reset() {
  scopeFiles.clear();
  parsedDependencies.clear();
  dependenciesChanged = false;
}

// The fallback scope grows as dependencies are parsed. Each call merges the closures of the files
// parsed since the last call, then empties the waiting list so that no closure is merged twice.
// The result is a reference to the member, so a pointer kept by a caller also sees files added
// later.
const NameSet& CMetadataBuilder::GetFallbackScope() {
  for (const auto& name : parsedDependencies) {
    // A null closure adds nothing. The identity test below matters because a set must not be given
    // a range of its own elements to insert.
    if (const Scope* closure = database->GetFileDependencies(name, false))
      if (closure != &scopeFiles) scopeFiles.insert(closure->begin(), closure->end());
  }
  parsedDependencies.clear();
  return scopeFiles;
}

// Works in three steps: gather the dependency names of the whole tree, compare them with the
// cached list, then walk the tree and fill the record. The record must already be in the database;
// for an unknown key nothing happens.
void CMetadataBuilder::Build(CDocument& document, const std::string& fileKey) {
  auto it = database->files.find(fileKey);
  if (it == database->files.end()) return;
  // This reference is held during the whole walk, while ParseFile may add other files. The
  // container of files must therefore keep references valid when it grows.
  FileEntry& file = *it;
  // The file belongs to its own fallback scope, so lookups there also cover what it has declared
  // so far.
  scopeFiles.insert(fileKey);
  const Node* first = document.Root()->firstChild.get();
  // Has to come before the comparison and the walk, because both the cached list and the closure
  // depend on the complete list of names.
  CollectDependencies(document, file, first);

  // A file without a cache entry counts as changed but leaves the generation alone. A list that
  // differs from the cached one also raises the generation. An equal list leaves the flag as it
  // was.
  auto cached = database->dependencyCache.find(fileKey);
  if (cached == database->dependencyCache.end()) {
    dependenciesChanged = true;
  } else if (cached->second.dependencies != file.second.dependencies) {
    database->dependencyGeneration++;
    dependenciesChanged = true;
  }

  WalkChildren(document, file, *document.Root(), K_DOCUMENT, true);

  // With changed dependencies, a closure worked out during the walk may predate files that were
  // parsed after it. It is dropped and worked out once more now that all of them have been tried.
  if (dependenciesChanged) {
    file.second.dependencyClosure.clear();
    database->GetDependencyClosure(file, false);
  }
}

// Siblings are handled by the loop and only nesting recurses, so a long file does not deepen the
// stack. A null first node, as in an empty body, ends at once.
void CMetadataBuilder::CollectDependencies(CDocument& doc, FileEntry& file, const Node* node) {
  for (; node; node = node->nextSibling.get()) {
    switch (node->GetNodeType()) {
      case cdsNodeType_Use:
      case cdsNodeType_Include:
        if (!IEquals(node->name, "ui")) file.second.dependencies.push_back(Unquote(node->name));
        break;
      case cdsNodeType_Open:
      case cdsNodeType_DeclareDataFile:
        // Table references depend on the table's definition file: Customer becomes Customer.fd.
        file.second.dependencies.push_back(Unquote(node->name) + ".fd");
        break;
      default:
        // The bit test guards the cast: the kinds in the mask are the ones that derive from
        // NonLeafNode.
        if (node->GetNodeType() & K_COLLECT)
          CollectDependencies(doc, file, static_cast<const NonLeafNode*>(node)->firstChild.get());
        break;
    }
  }
}

// Visits the children in source order, which matters: a Use is parsed when it is reached, so the
// classes after it can be resolved. The mask says which kinds count in this kind of body, and any
// other node is skipped with everything below it. registerMethods reaches procedures and functions
// only and says whether they get a record or just have their body walked.
void CMetadataBuilder::WalkChildren(CDocument& doc, FileEntry& file, const NonLeafNode& parent, std::int32_t kinds,
                                    bool registerMethods) {
  for (const Node* node = parent.firstChild.get(); node; node = node->nextSibling.get()) {
    const cdsNodeType kind = node->GetNodeType();
    if (!(kind & kinds)) continue;
    switch (kind) {
      case cdsNodeType_Class: AddClass(doc, file, static_cast<const ClassNode&>(*node)); break;
      case cdsNodeType_Object: AddObject(doc, file, static_cast<const ObjectNode&>(*node)); break;
      case cdsNodeType_Procedure:
        AddProcedure(doc, file, static_cast<const ProcedureNode&>(*node), registerMethods);
        break;
      case cdsNodeType_Function:
        AddFunction(doc, file, static_cast<const FunctionNode&>(*node), registerMethods);
        break;
      case cdsNodeType_Use: AddUse(doc, file, *node); break;
      case cdsNodeType_Include: AddInclude(doc, file, *node); break;
      case cdsNodeType_Open:
      case cdsNodeType_DeclareDataFile: AddTableReference(doc, file, *node); break;
      case cdsNodeType_ImportClassProtocol: AddMixin(doc, file, *node); break;
      case cdsNodeType_Property: AddProperty(doc, file, static_cast<const PropertyNode&>(*node)); break;
      case cdsNodeType_VariableDeclaration:
        AddVariable(doc, file, static_cast<const VariableDeclarationNode&>(*node));
        break;
      case cdsNodeType_StructDeclaration:
        AddStruct(doc, file, static_cast<const StructDeclarationNode&>(*node));
        break;
      case cdsNodeType_Replace:
        // The name is tested here because AddConstant does not test it.
        if (!node->name.empty()) AddConstant(doc, file, *node, node->name, static_cast<const ReplaceNode&>(*node).value);
        break;
      case cdsNodeType_Define:
        if (!node->name.empty()) AddConstant(doc, file, *node, node->name, static_cast<const DefineNode&>(*node).value);
        break;
      case cdsNodeType_ExternalFunction:
        AddExternalFunction(doc, file, static_cast<const ExternalFunctionNode&>(*node));
        break;
      case cdsNodeType_Menu: AddMenu(doc, file, static_cast<const MenuNode&>(*node)); break;
      case cdsNodeType_EntryItemList:
        AddEntryItemList(doc, file, static_cast<const EntryItemListNode&>(*node));
        break;
      default: break;
    }
  }
}

// --- Dependencies -------------------------------------------------------------

void CMetadataBuilder::ParseDependency(CDocument& doc, FileEntry& file, const Node& node, const std::string& name,
                                       bool isTable) {
  // A failed dependency must not end the build of this file, so exceptions are turned into error
  // records on the line of the node. std::runtime_error has to be caught before its base
  // std::exception: its text is reported as it is, while other exceptions are marked as internal
  // errors.
  try {
    database->ParseFile(name);
    // Reached only when parsing succeeded. The name waits here until GetFallbackScope merges that
    // file's closure.
    parsedDependencies.insert(name);
    // Forces the next lookup to work out the closure again, now with the file just parsed.
    if (dependenciesChanged) file.second.dependencyClosure.clear();
  } catch (const std::runtime_error& e) {
    // A table definition that cannot be parsed is passed over in silence, as is any node whose
    // IgnoreError tag is true.
    if (isTable || ParseMetaBool(FindMetaTag(node, Meta_IgnoreError), false)) return;
    Report(file.second, cmdErrType_Error, NodeLine(doc, node), e.what());
  } catch (const std::exception& e) {
    if (isTable) return;
    Report(file.second, cmdErrType_Error, NodeLine(doc, node), std::string("Internal error: ") + e.what());
  } catch (...) {
    Report(file.second, cmdErrType_Error, NodeLine(doc, node), "Unknown internal error");
  }
}

void CMetadataBuilder::AddUse(CDocument& doc, FileEntry& file, const Node& node) {
  if (node.name.empty()) return;
  std::string name = Unquote(node.name);
  // The name ui, in any letter case and with or without quotes, is not parsed as a file.
  if (IEquals(name, "ui")) return;
  ParseDependency(doc, file, node, name, false);
}

void CMetadataBuilder::AddInclude(CDocument& doc, FileEntry& file, const Node& node) {
  if (node.name.empty()) return;
  ParseDependency(doc, file, node, Unquote(node.name), false);
}

// The true at the end marks this as a table, so a definition file that fails to parse with a
// standard exception leaves no error behind.
void CMetadataBuilder::AddTableReference(CDocument& doc, FileEntry& file, const Node& node) {
  if (node.name.empty()) return;
  ParseDependency(doc, file, node, node.name + ".fd", true);
}

// --- References ---------------------------------------------------------------

std::pair<ClassInfo*, CMetadataBuilder::Found> CMetadataBuilder::LookupClass(FileEntry& file, const std::string& name,
                                                                             const Scope*& scope) {
  // Tries the file's own dependency closure first and the wider fallback scope second. scope is
  // left pointing at the set searched last, so a caller can go on searching where the class was
  // found. The order decides the message: a fallback hit is a class that the file does not reach
  // through its own dependencies.
  scope = database->GetDependencyClosure(file, false);
  if (ClassInfo* cls = database->FindClass(name, scope)) return {cls, Found::Own};
  scope = &GetFallbackScope();
  if (ClassInfo* cls = database->FindClass(name, scope)) return {cls, Found::Fallback};
  return {nullptr, Found::None};
}

// Returns null when the class is unknown in both scopes. A fallback hit gives a warning and a
// usable class, a miss gives an error, and both raise the file mode. The caller's scope is
// replaced by the one LookupClass ended with.
ClassInfo* CMetadataBuilder::CheckSuperclass(CDocument& doc, FileEntry& file, const Node& node,
                                             const std::string& superClass, const Scope*& scope) {
  auto [cls, found] = LookupClass(file, superClass, scope);
  const std::string tail = VERIFY_USE + std::string("superclass is defined before this line.");
  if (found == Found::Fallback) {
    Raise(file.second, CMD_FILE_MODE_EXTDEP);
    Report(file.second, cmdErrType_Warning, NodeLine(doc, node), "External reference to superclass '" + superClass + tail);
  } else if (found == Found::None) {
    Raise(file.second, CMD_FILE_MODE_LIMITED);
    Report(file.second, cmdErrType_Error, NodeLine(doc, node), "Undefined superclass '" + superClass + tail);
  }
  return cls;
}

// The second search runs only if the first found no type and also could not follow the whole chain
// of superclasses. A complete chain without a type is a final answer. AddClass may pass a null
// class.
ComponentType CMetadataBuilder::InheritedComponentType(ClassInfo* cls, const Scope* scope) {
  auto [type, complete] = database->GetInheritedComponentType(cls, scope);
  if (type == cmpntNone && !complete) type = database->GetInheritedComponentType(cls, &GetFallbackScope()).first;
  return static_cast<ComponentType>(type);
}

// --- Classes and objects --------------------------------------------------------

void CMetadataBuilder::AddClass(CDocument& doc, FileEntry& file, const ClassNode& node) {
  if (node.name.empty()) return;
  FileInfo& record = file.second;
  ClassInfo cls;
  SetCommon(cls, doc, file.first, node, node.name);
  cls.superClass = node.superClass;
  // CheckSuperclass may switch this to the fallback scope, and the superclass lookup for the
  // component type further down then uses the same one.
  const Scope* scope = database->GetDependencyClosure(file, false);
  if (!cls.superClass.empty()) CheckSuperclass(doc, file, node, cls.superClass, scope);

  ApplyClassTags(cls, node);
  // Deriving from mixin makes the class a mixin unless a ClassType tag has already decided.
  // Setting the bit makes the record look the same as one with the tag.
  if (!(cls.metaTagMask & Meta_ClassType) && IEquals(cls.superClass, "mixin")) {
    cls.classType = ctMixin;
    cls.metaTagMask |= Meta_ClassType;
  }

  // The first class of a name wins. The second is reported and its body is not walked, so its
  // methods cannot mix with those of the first. Its superclass has been checked by then, so that
  // message may appear too.
  if (record.classes.count(cls.name)) {
    Report(record, cmdErrType_Error, NodeLine(doc, node),
           "Duplicate class '" + cls.name +
               "', a class with the same name has already been previously defined in the same file");
    return;
  }
  // Stored before the body is walked, because the members look up their class in the record by
  // name. The reference is used again after the walk, so adding classes must not move existing
  // ones.
  ClassInfo& inserted = record.classes.emplace(cls.name, cls).first->second;
  IndexOnce(database->classIndex, node.name, file.first);

  // A class can only make the file a DDClass, and only while nothing else has set the type. Other
  // types come from top-level objects in AddObject.
  if (record.componentType == cmpntNone) {
    ClassInfo* super = node.superClass.empty() ? nullptr : database->FindClass(node.superClass, scope);
    if (InheritedComponentType(super, scope) == cmpntDDClass) record.componentType = cmpntDDClass;
  }

  // The walk has to finish first: ApplyOverrideProperties needs to know which methods the class
  // declares itself. The closure is asked for again because a Use inside the body may have cleared
  // it.
  WalkChildren(doc, file, node, K_CLASS, true);
  ApplyOverrideProperties(doc, file, node, inserted, database->GetDependencyClosure(file, false));
}

// Only objects directly under the document get a record and an index entry. Nested ones still have
// their superclass checked and their children walked.
void CMetadataBuilder::AddObject(CDocument& doc, FileEntry& file, const ObjectNode& node) {
  FileInfo& record = file.second;
  const Scope* scope = database->GetDependencyClosure(file, false);
  ClassInfo* super = nullptr;
  if (!node.superClass.empty()) super = CheckSuperclass(doc, file, node, node.superClass, scope);

  const bool topLevel = IsKind(node.parent, cdsNodeType_Document);
  if (topLevel) {
    ObjectInfo object;
    SetCommon(object, doc, file.first, node, node.name);
    object.superClass = node.superClass;
    // emplace keeps the first object of a name, and the index is touched only if this one went in.
    if (record.objects.emplace(node.name, std::move(object)).second)
      IndexOnce(database->objectIndex, node.name, file.first);
    // The mirror of the rule in AddClass: a top-level object may give the file any inherited type
    // except DDClass. The first type found stays.
    if (record.componentType == cmpntNone && !node.superClass.empty()) {
      ComponentType type = InheritedComponentType(super, scope);
      if (type != cmpntDDClass) record.componentType = type;
    }
  }
  // Methods and properties of a nested object are not recorded, as there is no object record to
  // hold them; its procedures are still walked for the declarations in their bodies.
  WalkChildren(doc, file, node, topLevel ? (K_OBJECT | cdsNodeType_Property) : K_OBJECT, topLevel);
}

// A menu has no record of its own; it is walked for the dependencies, declarations and objects
// inside it.
void CMetadataBuilder::AddMenu(CDocument& doc, FileEntry& file, const MenuNode& node) {
  WalkChildren(doc, file, node, K_MENU, false);
}

void CMetadataBuilder::AddEntryItemList(CDocument& doc, FileEntry& file, const EntryItemListNode& node) {
  WalkChildren(doc, file, node, K_ENTRY_LIST, false);
}

void CMetadataBuilder::AddMixin(CDocument& doc, FileEntry& file, const Node& node) {
  if (node.name.empty() || !node.parent) return;
  // The name is kept even if the mixin turns out to be undefined. The class record exists already,
  // because the walk gets here only through the body of a class that AddClass has stored.
  file.second.classes[node.parent->name].mixinClasses.push_back(node.name);
  const Scope* scope = nullptr;
  auto found = LookupClass(file, node.name, scope).second;
  const std::string tail = VERIFY_USE + std::string("mixin class is defined before this line.");
  if (found == Found::Fallback) {
    Raise(file.second, CMD_FILE_MODE_EXTDEP);
    Report(file.second, cmdErrType_Warning, NodeLine(doc, node), "External reference to mixin class '" + node.name + tail);
  } else if (found == Found::None) {
    Raise(file.second, CMD_FILE_MODE_LIMITED);
    Report(file.second, cmdErrType_Error, NodeLine(doc, node), "Undefined mixin class '" + node.name + tail);
  }
}

// --- Methods ------------------------------------------------------------------

void CMetadataBuilder::AddForClassMethod(CDocument& doc, FileEntry& file, const Node& node,
                                         const std::string& forClass, const MethodMetadata& method,
                                         const char* undefinedText) {
  FileInfo& record = file.second;
  // Kept under the class name in this file's record whether or not the class is known, so the
  // declaration is not lost when the lookup fails.
  record.forClassMethods[forClass].emplace(method.name, method);
  const Scope* scope = nullptr;
  auto [cls, found] = LookupClass(file, forClass, scope);
  const std::string tail = VERIFY_USE + std::string("class is defined before this line.");
  if (found == Found::Fallback) {
    Raise(record, CMD_FILE_MODE_EXTDEP);
    Report(record, cmdErrType_Warning, NodeLine(doc, node), "External reference to class '" + forClass + tail);
  } else if (found == Found::None) {
    Raise(record, CMD_FILE_MODE_LIMITED);
    // undefinedText runs up to the opening quote, so that procedures and functions can word the
    // message differently. Returning here also keeps the null class from being used below.
    Report(record, cmdErrType_Error, NodeLine(doc, node), undefinedText + forClass + tail);
    return;
  }
  // The class may live in another file. If a.pkg declares a procedure for a class of b.pkg, the
  // method is added to the class record in b.pkg, and each of the two records then lists the other
  // file as linked.
  cls->methods.emplace(method.name, method);
  record.linkedFiles.insert(cls->file);
  auto owner = database->files.find(cls->file);
  if (owner != database->files.end()) owner->second.linkedFiles.insert(file.first);
}

namespace {

// Where a method or property declared inside a class or a top-level
// object lands: that declaration's methods in this file's record.
MethodMap* EnclosingMethods(FileInfo& record, const Node* parent) {
  // Methods and properties get here after AddClass or AddObject has stored the parent, so the
  // brackets find that record and do not create an empty one.
  if (IsKind(parent, cdsNodeType_Class)) return &record.classes[parent->name].methods;
  if (IsKind(parent, cdsNodeType_Object)) return &record.objects[parent->name].methods;
  return nullptr;
}

}  // namespace

// A procedure's or function's record goes where the method belongs: global,
// for a named class, in its enclosing class or object, or at file level.
void CMetadataBuilder::RegisterMethod(CDocument& doc, FileEntry& file, const NonLeafNode& node, bool global,
                                      const std::string& forClass, const MethodMetadata& m,
                                      const char* undefinedText) {
  FileInfo& record = file.second;
  // The order of the tests is the rule: global beats a named class, and a named class beats the
  // enclosing declaration. Only a method with none of the three ends up at file level.
  if (global) {
    record.globalMethods.emplace(m.name, m);
  } else if (!forClass.empty()) {
    AddForClassMethod(doc, file, node, forClass, m, undefinedText);
  } else if (MethodMap* methods = EnclosingMethods(record, node.parent)) {
    methods->emplace(m.name, m);
  } else {
    record.fileLevelMethods.emplace(m.name, m);
  }
}

void CMetadataBuilder::AddProcedure(CDocument& doc, FileEntry& file, const ProcedureNode& node, bool registerIt) {
  if (registerIt) {
    // A method without a name that should be registered is dropped with its whole body. When
    // nothing is to be registered the name does not matter, and the body is walked anyway.
    if (node.name.empty()) return;
    RegisterMethod(doc, file, node, node.global, node.forClass, MakeProcedureMetadata(doc, file.first, node),
                   "Procedure refers to undefined class '");
  }
  // Properties in the body are handled only for a registered method, since AddProperty takes their
  // owner from the method around them.
  WalkChildren(doc, file, node, registerIt ? (K_METHOD_BODY | cdsNodeType_Property) : K_METHOD_BODY, false);
}

void CMetadataBuilder::AddFunction(CDocument& doc, FileEntry& file, const FunctionNode& node, bool registerIt) {
  if (registerIt) {
    if (node.name.empty()) return;
    RegisterMethod(doc, file, node, node.global, node.forClass, MakeFunctionMetadata(doc, file.first, node),
                   "Function refers to undefined class '");
  }
  // Same rule as for procedures: an unregistered function still contributes its dependencies and
  // declarations.
  WalkChildren(doc, file, node, registerIt ? (K_METHOD_BODY | cdsNodeType_Property) : K_METHOD_BODY, false);
}

void CMetadataBuilder::AddProperty(CDocument& doc, FileEntry& file, const PropertyNode& node) {
  // Private properties leave no trace in the metadata.
  if (node.name.empty() || node.isPrivate) return;
  auto [get, set] = MakePropertyMetadata(doc, file.first, node);
  FileInfo& record = file.second;
  const Node* parent = node.parent;
  // Inside a procedure or function the property belongs to the class that method is for, so the
  // method's own forClass is read first.
  const bool inProcedure = IsKind(parent, cdsNodeType_Procedure);
  if (inProcedure || IsKind(parent, cdsNodeType_Function)) {
    const std::string& forClass = inProcedure ? static_cast<const ProcedureNode*>(parent)->forClass
                                              : static_cast<const FunctionNode*>(parent)->forClass;
    // Without a named class the owner is the class around the method, two levels up. If the method
    // stands anywhere else, the property is dropped.
    if (forClass.empty()) {
      if (IsKind(parent->parent, cdsNodeType_Class)) {
        MethodMap& methods = record.classes[parent->parent->name].methods;
        methods.emplace(node.name, get);
        methods.emplace(node.name, set);
      }
      return;
    }
    // Recorded under the class name first, as for methods, so both accessors are kept even when
    // the class cannot be found.
    MethodMap& declared = record.forClassMethods[forClass];
    declared.emplace(node.name, get);
    declared.emplace(node.name, set);
    ClassInfo* cls = database->FindClass(forClass, database->GetDependencyClosure(file, false));
    if (!cls) {
      // Missing the file's own closure is enough to raise the mode, before the fallback scope is
      // tried. The second Raise below is for a class found in neither.
      Raise(record, CMD_FILE_MODE_EXTDEP);
      cls = database->FindClass(forClass, &GetFallbackScope());
    }
    if (cls) {
      cls->methods.emplace(node.name, get);
      cls->methods.emplace(node.name, set);
      return;
    }
    Raise(record, CMD_FILE_MODE_LIMITED);
    Report(record, cmdErrType_Error, NodeLine(doc, node),
           std::string("Property declaration cannot be processed due to the enclosing ") +
               (inProcedure ? "procedure" : "function") + " referring to undefined class '" + forClass + VERIFY_USE +
               "class is defined before this line.");
    return;
  }
  // What is left are properties written directly in a class or a top-level object.
  if (MethodMap* methods = EnclosingMethods(record, parent)) {
    methods->emplace(node.name, get);
    methods->emplace(node.name, set);
  }
}

// External functions are recorded for the file as global getters, whichever body they were written
// in.
void CMetadataBuilder::AddExternalFunction(CDocument& doc, FileEntry& file, const ExternalFunctionNode& node) {
  if (node.name.empty()) return;
  MethodMetadata m;
  SetCommon(m, doc, file.first, node, node.name);
  m.namePrefix = mpGet;
  m.isGlobal = true;
  m.isOverloaded = false;
  ApplyMethodTags(m, node, MethodTags::ExternalFunction);
  m.returnType = node.returnType;
  m.parameters = node.parameters;
  file.second.externalFunctions.emplace(m.name, std::move(m));
}

// --- Data declarations ------------------------------------------------------------

void CMetadataBuilder::AddVariable(CDocument& doc, FileEntry& file, const VariableDeclarationNode& node) {
  if (node.name.empty()) return;
  const bool inStruct = IsKind(node.parent, cdsNodeType_StructDeclaration);
  // Local variables are not metadata; only globals and struct members are kept.
  if (!node.global && !inStruct) return;
  for (const auto& name : node.variableNames) {
    if (name.empty()) continue;
    VariableInfo v;
    SetCommon(v, doc, file.first, node, name);
    v.dataType = node.dataType;
    // Assignment replaces an earlier variable of the same name, so the last declaration wins. A
    // variable marked global goes to the file's variables even inside a struct.
    if (node.global)
      file.second.variables[name] = std::move(v);
    else
      file.second.structs[node.parent->name].members[name] = std::move(v);
  }
}

void CMetadataBuilder::AddStruct(CDocument& doc, FileEntry& file, const StructDeclarationNode& node) {
  if (node.name.empty()) return;
  StructMetadata s;
  SetCommon(s, doc, file.first, node, node.name);
  ApplyStructTags(s, node);
  // Has to be stored before the children are walked, because AddVariable finds the struct in the
  // record by name to add its members. Assigning the fresh record also drops the members of an
  // earlier struct with this name.
  file.second.structs[node.name] = std::move(s);
  IndexOnce(database->structIndex, node.name, file.first);
  WalkChildren(doc, file, node, K_STRUCT, false);
}

// One Replace or Define can stand for several things, and the first match wins: a table column, a
// name to ignore, a type alias, a class alias, and last a plain constant.
void CMetadataBuilder::AddConstant(CDocument& doc, FileEntry& file, const Node& node, const std::string& name,
                                   const std::string& value) {
  FileInfo& record = file.second;
  // A value starting with |F or |f marks a table column. Customer.Name adds the column Name to the
  // table Customer. A name without a dot, or with nothing after it, adds nothing, and in neither
  // case does such a value become a constant.
  if (value.size() >= 2 && value[0] == '|' && (value[1] == 'F' || value[1] == 'f')) {
    auto dot = name.find('.');
    if (dot != std::string::npos && dot + 1 != name.size()) {
      std::string table = name.substr(0, dot);
      record.tables[table].push_back(name.substr(dot + 1));
      // The index keeps the first file seen for a table, unlike the other indexes, which list
      // every file once.
      if (!database->tableIndex.count(table)) database->tableIndex.emplace(table, file.first);
    }
    return;
  }
  // Names with these prefixes, in any letter case, are not recorded as constants or aliases.
  if (name.size() >= 4 && (IStartsWith(name, "msg_") || IStartsWith(name, "get_") || IStartsWith(name, "set_")))
    return;
  const char first = value.empty() ? '\0' : value[0];
  // Only a value that starts like a word can name a type or a class. Values such as 42, "text" or
  // (1+2) skip the lookups and become constants, as does an empty value.
  if (!value.empty() && first != '|' && first != '\'' && first != '"' && first != '(' && !(first >= '0' && first <= '9')) {
    // Types are tried before classes, so a name known as both becomes a type alias.
    if (database->IsTypeName(value)) {
      AliasTypeInfo a;
      SetCommon(a, doc, file.first, node, name);
      a.aliasedType = value;
      record.aliasTypes[name] = std::move(a);
      IndexOnce(database->aliasTypeIndex, name, file.first);
      return;
    }
    // Takes a leading u_ off in any letter case, so U_cView gives cView; other text is returned
    // unchanged.
    auto lessPrefix = [](const std::string& text) {
      return text.size() >= 2 && IStartsWith(text, "u_") ? text.substr(2) : text;
    };
    // The value may name the class with or without the prefix. Replacing U_cMyView with U_cView
    // records the alias cMyView for the class cView, so both sides are stored without it.
    if (database->IsClassName(value) ||
        (value.size() >= 2 && IStartsWith(value, "u_") && database->IsClassName(value.substr(2)))) {
      AliasClassInfo a;
      std::string aliasName = lessPrefix(name);
      SetCommon(a, doc, file.first, node, aliasName);
      a.aliasedClass = lessPrefix(value);
      record.aliasClasses[aliasName] = std::move(a);
      IndexOnce(database->aliasClassIndex, aliasName, file.first);
      return;
    }
  }
  // Everything that matched nothing above is a constant. emplace keeps the first value of a name,
  // whereas aliases are overwritten by later ones.
  ConstantValueInfo c;
  SetCommon(c, doc, file.first, node, name);
  c.value = value;
  record.constants.emplace(name, std::move(c));
}

// --- OverrideProperty ---------------------------------------------------------------

void CMetadataBuilder::ApplyOverrideProperties(CDocument& doc, FileEntry& file, const ClassNode& classNode,
                                               ClassInfo& cls, const Scope* scope) {
  // The methods the class declares itself, before any set copies into it.
  NameSet own;
  for (const auto& entry : cls.methods) own.insert(entry.first);

  // Goes backwards over the tag sets directly in front of the class, nearest first, and stops at
  // the first node of another kind or at the start of the list.
  for (const Node* s = classNode.previousSibling; IsKind(s, cdsNodeType_MetaTagSet); s = s->previousSibling) {
    const auto& tags = static_cast<const MetaTagSetNode*>(s)->metadataTags;
    auto tag = tags.find(Meta_OverrideProperty);
    if (tag == tags.end()) continue;
    const std::string property = tag->second.value;
    // A property declared in the class itself needs no inherited copy.
    if (own.count(property)) continue;

    // Looks along the class's hierarchy in its normal scope and uses the fallback scope only after
    // a miss. Either search may return a null method.
    auto find = [&](MethodPrefix prefix) {
      MethodMetadata* m = database->FindClassMethod(&cls, property, prefix, true, scope).first;
      if (!m) m = database->FindClassMethod(&cls, property, prefix, true, &GetFallbackScope()).first;
      return m;
    };
    MethodMetadata* setMethod = find(mpSet);
    MethodMetadata* getMethod = find(mpGet);
    // One accessor with MethodType=Property is enough. If only the getter has it, a setter that
    // was found is still copied. With neither, the error goes to the line of the tag set and the
    // next set is tried.
    if (!(setMethod && setMethod->methodType == mtProperty) && !(getMethod && getMethod->methodType == mtProperty)) {
      Report(file.second, cmdErrType_Error, NodeLine(doc, *s),
             "OverrideProperty metadata tag refers to undefined property '" + property +
                 "'. Verify that the property exists in the class hierarchy of the specified class and that its "
                 "MethodType=Property.");
      continue;
    }
    // Copies made before either is inserted: the lookups may point into
    // the class's own methods.
    std::optional<MethodMetadata> setCopy, getCopy;
    if (setMethod) setCopy = MakeOverrideMethod(*setMethod, classNode);
    if (getMethod) getCopy = MakeOverrideMethod(*getMethod, classNode);
    if (setCopy) cls.methods.emplace(property, std::move(*setCopy));
    if (getCopy) cls.methods.emplace(property, std::move(*getCopy));
  }
}

}  // namespace cmd

// The definition finder and its method search.
#include "hintwise/CDefinitionFinder.h"

#include <strings.h>

#include <algorithm>

#include "cmd/DataType.h"

namespace hintwise {

namespace {

// Takes file and line from the common SymbolInfo base, so one helper serves classes, methods,
// variables and the other records alike.
SymbolLocation At(SymbolLocation::Kind kind, const cmd::SymbolInfo& record, std::string description) {
  return SymbolLocation{kind, record.file, record.line, std::move(description)};
}

// "Property ", "Function ", "Procedure Set " or "Procedure ".
const char* MethodWord(const cmd::MethodMetadata& m) {
  // The property test comes first, so a property is called one whatever its prefix; a message
  // method falls through to "Procedure ".
  if (m.methodType == cmd::mtProperty) return "Property ";
  if (m.namePrefix == cmd::mpGet) return "Function ";
  if (m.namePrefix == cmd::mpSet) return "Procedure Set ";
  return "Procedure ";
}

// Every class declared under the name in the scope (in every file without
// one), in index order: a class declared in two files is found in both. A
// name no class is declared under is followed through the alias classes.
std::vector<cmd::ClassInfo*> ClassesNamed(cmd::CVMXCodeMetadataDatabase& db, const std::string& name,
                                          const cmd::Scope* scope) {
  std::vector<cmd::ClassInfo*> found;
  if (name.empty()) return found;
  auto [first, last] = db.classIndex.equal_range(name);
  for (auto it = first; it != last; ++it) {
    // A null scope lets every file through.
    if (scope && !scope->count(it->second)) continue;
    auto file = db.files.find(it->second);
    // An index entry whose file, or whose class in that file, is not there is passed over.
    if (file == db.files.end()) continue;
    auto cls = file->second.classes.find(name);
    if (cls == file->second.classes.end()) continue;
    // Compared by address: two index entries leading to the same record are reported once, while
    // equal names in two files are different records and both stay.
    if (std::find(found.begin(), found.end(), &cls->second) == found.end()) found.push_back(&cls->second);
  }
  if (found.empty())
    if (cmd::ClassInfo* cls = db.FindClass(name, scope)) found.push_back(cls);
  return found;
}

}  // namespace

// Splits a prefixed word once, up front, so that each visited file can be searched for both the
// whole word and the bare method name.
CMethodDefinitionFinder::CMethodDefinitionFinder(std::string word, cmd::CVMXCodeMetadataDatabase& database,
                                                 const cmd::Scope* scope)
    : word(std::move(word)), database(database), scope(scope) {
  static const struct {
    const char* text;
    cmd::MethodPrefix prefix;
  } prefixes[] = {{"msg_", cmd::mpMsg}, {"get_", cmd::mpGet}, {"set_", cmd::mpSet}};
  // Four prefix characters and at least one of a name: "get_" leaves methodName unset, "get_X"
  // gives "X" with mpGet. The member is named through this-> because the parameter of the same
  // name has been moved from.
  if (this->word.size() < 5) return;
  for (const auto& p : prefixes) {
    if (strncasecmp(this->word.c_str(), p.text, 4) != 0) continue;
    methodName = this->word.substr(4);
    methodPrefix = p.prefix;
    return;
  }
}

void CMethodDefinitionFinder::SearchMethods(cmd::FileInfo& file, const std::string& name,
                                            std::optional<cmd::MethodPrefix> prefix) {
  // Walks all overloads of the name in one map; without a prefix every one counts, otherwise only
  // those whose namePrefix equals it.
  auto each = [&](const cmd::MethodMap& methods, auto describe) {
    auto [first, last] = methods.equal_range(name);
    for (auto it = first; it != last; ++it)
      if (!prefix || it->second.namePrefix == *prefix) locations.push_back(describe(it->second));
  };
  for (const auto& [className, cls] : file.classes)
    each(cls.methods, [&](const cmd::MethodMetadata& m) {
      return At(SymbolLocation::kMethod, m, MethodWord(m) + name + " in class " + className);
    });
  for (const auto& [objectName, object] : file.objects)
    each(object.methods, [&](const cmd::MethodMetadata& m) {
      return At(SymbolLocation::kMethod, m, MethodWord(m) + name + " in object " + objectName);
    });
  // Methods outside classes and objects are described by the word as typed, not by the name
  // searched: for "get_Total" this gives "Function get_Total", where a class method reads
  // "Function Total in class ...".
  auto plain = [&](const cmd::MethodMetadata& m) { return At(SymbolLocation::kMethod, m, MethodWord(m) + word); };
  each(file.fileLevelMethods, plain);
  each(file.globalMethods, plain);
  each(file.externalFunctions,
       [&](const cmd::MethodMetadata& m) { return At(SymbolLocation::kMethod, m, "External Function " + word); });
}

// Appends to locations across files, so the results follow the order in which the files are
// visited. For "get_Total" a method literally so named comes before functions called Total.
void CMethodDefinitionFinder::Visit(cmd::FileEntry& entry) {
  cmd::FileInfo& file = entry.second;
  SearchMethods(file, word, std::nullopt);
  if (methodName) SearchMethods(file, *methodName, methodPrefix);
  if (auto it = file.objects.find(word); it != file.objects.end())
    locations.push_back(At(SymbolLocation::kObject, it->second, "Object " + word));
  if (auto it = file.variables.find(word); it != file.variables.end())
    locations.push_back(
        At(SymbolLocation::kVariable, it->second, cmd::FormatDataType(it->second.dataType) + " " + word));
  if (auto it = file.constants.find(word); it != file.constants.end())
    locations.push_back(At(SymbolLocation::kConstant, it->second, word + " = " + it->second.value));
}

CDefinitionFinder::CDefinitionFinder(std::string word, cmd::CVMXCodeMetadataDatabase& database,
                                     const std::string* fileName)
    : CSymbolLocationQuery(database, fileName, true), word(std::move(word)) {}

void CDefinitionFinder::Add(SymbolLocation::Kind kind, const cmd::SymbolInfo& record, std::string description) {
  result.push_back(At(kind, record, std::move(description)));
}

// Returns a reference to the member result, which the next call clears and fills again; copy it to
// keep it longer.
const std::vector<SymbolLocation>& CDefinitionFinder::Execute() {
  result.clear();
  cmd::CVMXCodeMetadataDatabase& db = database;
  const cmd::Scope* scope = GetScope();
  // A null scope further down means every file, so a named file without a scope has to stop here.
  if (HasFile() && !scope) return result;
  // Only the first branch that applies is taken: an alias class hides classes of the same name,
  // and the "u_" form is tried only when no class bears the whole word.
  if (cmd::AliasClassInfo* alias = db.FindAliasClass(word, scope)) {
    Add(SymbolLocation::kClass, *alias, "Alias Class " + word + " " + alias->aliasedClass);
  } else if (std::vector<cmd::ClassInfo*> classes = ClassesNamed(db, word, scope); !classes.empty()) {
    for (cmd::ClassInfo* cls : classes) Add(SymbolLocation::kClass, *cls, "Class " + word);
  } else if (word.size() >= 2 && strncasecmp(word.c_str(), "u_", 2) == 0) {
    // "u_Button" looks for "Button"; for a bare "u_" the rest is empty and ClassesNamed finds
    // nothing.
    const std::string rest = word.substr(2);
    for (cmd::ClassInfo* base : ClassesNamed(db, rest, scope)) Add(SymbolLocation::kClass, *base, "Class " + rest);
  }
  if (cmd::StructMetadata* record = db.FindStruct(word, scope)) Add(SymbolLocation::kStruct, *record, "Struct " + word);
  if (cmd::AliasTypeInfo* type = db.FindAliasType(word, scope))
    Add(SymbolLocation::kAliasType, *type, "Alias Type " + word + " " + type->aliasedType);
  // Without a file there is no set of files to visit, so the search ends with the declarations
  // found so far.
  if (!scope) return result;
  CMethodDefinitionFinder methods(word, db, scope);
  db.GetFiles(*scope, methods);
  result.insert(result.end(), methods.locations.begin(), methods.locations.end());
  return result;
}

}  // namespace hintwise

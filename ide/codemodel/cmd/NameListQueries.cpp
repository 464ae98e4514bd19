// The name queries walked file by file.
#include "cmd/NameListQueries.h"

namespace cmd {

namespace {

// Reads just the keys, so one template serves maps whose records differ in type; the names are
// copied and stay valid when the file's record is later removed.
template <class Map>
void AppendKeys(const Map& map, std::vector<std::string>& result) {
  for (const auto& [name, record] : map) result.push_back(name);
}

}  // namespace

void CObjectNameListQuery::Visit(FileEntry& entry) { AppendKeys(entry.second.objects, result); }

CStructNameListQuery::CStructNameListQuery(Visibility visibility, CVMXCodeMetadataDatabase& database,
                                           const std::string* fileName, bool projectScope)
    : CNameListQuery(database, fileName, projectScope), visibility(visibility) {}

void CStructNameListQuery::Visit(FileEntry& entry) {
  // The visibility must be equal, so a query for one value leaves out the structs of the others.
  for (const auto& [name, record] : entry.second.structs)
    if (record.visibility == visibility) result.push_back(name);
}

void CTableNameListQuery::Visit(FileEntry& entry) { AppendKeys(entry.second.tables, result); }

void CConstantNameListQuery::Visit(FileEntry& entry) { AppendKeys(entry.second.constants, result); }

void CAliasTypeNameListQuery::Visit(FileEntry& entry) {
  // The record's own name is preferred to the map key, which stands in when the record has none;
  // the other queries here report the key itself.
  for (const auto& [name, record] : entry.second.aliasTypes) result.push_back(record.name.empty() ? name : record.name);
}

CExternalFunctionNameSetQuery::CExternalFunctionNameSetQuery(Visibility visibility,
                                                             CVMXCodeMetadataDatabase& database,
                                                             const std::string* fileName, bool projectScope)
    : CNameSetQuery(database, fileName, projectScope), visibility(visibility) {}

void CExternalFunctionNameSetQuery::Visit(FileEntry& entry) {
  for (const auto& [name, method] : entry.second.externalFunctions)
    if (method.visibility == visibility) result.insert(name);
}

void CGlobalVariableQuery::Visit(FileEntry& entry) {
  // emplace leaves an existing entry as it is, so the file visited first wins; assigning through
  // the key would let the last file win.
  for (const auto& [name, variable] : entry.second.variables) result.emplace(name, variable);
}

}  // namespace cmd

#include "cmd/CMetadataBuilder.h"

#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

void CMetadataBuilder::Reset() {
  scopeFiles.clear();
  parsedDependencies.clear();
  dependenciesChanged = false;
}

const NameSet& CMetadataBuilder::GetFallbackScope() {
  for (const auto& name : parsedDependencies) {
    if (const Scope* closure = database->GetFileDependencies(name, false))
      scopeFiles.insert(closure->begin(), closure->end());
  }
  parsedDependencies.clear();
  return scopeFiles;
}

}  // namespace cmd

// The state the database keeps for building file records: the file keys
// that lookups of the current outermost parse fall back to, the
// dependencies parsed since the fallback scope was last taken, and whether a
// file of this parse changed its dependency list.
#pragma once
#include <string>

#include "cmd/FileInfo.h"

namespace cmd {

class CVMXCodeMetadataDatabase;

class CMetadataBuilder {
 public:
  explicit CMetadataBuilder(CVMXCodeMetadataDatabase* database) : database(database) {}
  CMetadataBuilder(const CMetadataBuilder&) = delete;
  CMetadataBuilder& operator=(const CMetadataBuilder&) = delete;

  // Empties both sets and clears the flag (at the start of each outermost parse).
  void Reset();
  // Adds the dependency closure of each dependency parsed since the last
  // call to `scopeFiles` and returns it.
  const NameSet& GetFallbackScope();

  CVMXCodeMetadataDatabase* database;
  NameSet scopeFiles;
  NameSet parsedDependencies;
  bool dependenciesChanged = false;
};

}  // namespace cmd

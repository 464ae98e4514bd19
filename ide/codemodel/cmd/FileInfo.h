// Everything the metadata database knows of one source file.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cmd/ClassInfo.h"

namespace cmd {

// One error or warning found in a file.
struct MetadataError {
  cmdErrorType errorType = cmdErrType_Error;
  std::int32_t line = 0;
  std::string description;
  bool operator==(const MetadataError&) const = default;
};

using NameSet = std::set<std::string, utils::stricmpless>;

template <class T>
using NameMap = std::map<std::string, T, utils::stricmpless>;

struct FileInfo {
  // Stored fields, in stored order.
  std::int32_t modificationTime = 0;  // low 32 bits of seconds since 1970; 0 for none
  std::vector<std::string> dependencies;  // used, included and table files, in source order
  NameSet linkedFiles;
  NameMap<ClassInfo> classes;
  NameMap<StructMetadata> structs;
  NameMap<AliasTypeInfo> aliasTypes;
  NameMap<AliasClassInfo> aliasClasses;
  NameMap<VariableInfo> variables;
  NameMap<std::vector<std::string>> tables;  // table -> its column names
  NameMap<ObjectInfo> objects;
  MethodMap fileLevelMethods;
  MethodMap globalMethods;
  MethodMap externalFunctions;
  NameMap<MethodMap> forClassMethods;  // class -> methods this file declares for it
  ComponentType componentType = cmpntNone;
  NameMap<ConstantValueInfo> constants;
  cmdFileMode fileMode = CMD_FILE_MODE_AUTONOMOUS;
  std::vector<MetadataError> errors;

  // Run-time fields, never stored: the dependency closure (the file, the
  // base record and everything it depends on), the generation it was
  // computed at, and whether it may miss files.
  NameSet dependencyClosure;
  std::int32_t closureGeneration = 0;
  bool closureIncomplete = false;

  bool operator==(const FileInfo&) const = default;
};

}  // namespace cmd

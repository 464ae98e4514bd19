// The record of a method, function, procedure or property access method. A
// method is known by its name and prefix together.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cmd/SymbolInfo.h"

namespace cmd {

struct MethodMetadata : SymbolInfo {
  MethodPrefix namePrefix = mpGet;
  MethodType methodType = mtMethod;
  bool isGlobal = false;
  bool isOverloaded = false;
  // What the tags of the same names give.
  std::string category;
  bool noDoc = false;
  std::string initialValue;
  bool columnBased = false;
  std::string enumList;
  std::string propertyType;
  bool foldedProperty = false;
  bool designTime = false;
  std::int32_t itemParameter = 0;
  bool published = false;
  DataType returnType;                // empty name for a procedure
  std::vector<Parameter> parameters;  // in declaration order
  bool operator==(const MethodMetadata&) const = default;
};

// Methods by name, case-blind; entries of one name keep their insertion order.
using MethodMap = std::multimap<std::string, MethodMetadata, utils::stricmpless>;

}  // namespace cmd

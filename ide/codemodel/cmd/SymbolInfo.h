// Metadata records of declared symbols: the common part of every record and
// the records that add one field to it. Records are plain values: a new one
// has empty strings and containers, 0, false and the first enumerator;
// copies are memberwise. Fields are in stored order.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "cmd/DataType.h"
#include "cmd/MetadataEnums.h"
#include "utils/stricmpless.h"

namespace cmd {

struct SymbolInfo {
  std::string file;               // key of the declaring file; empty for the base file
  std::int32_t line = 0;          // line on which the declaration starts
  std::string name;
  std::uint32_t metaTagMask = 0;  // MetaTagID bits of the tags given explicitly
  Visibility visibility = intfPrivate;
  std::string description;
  bool obsolete = false;
  bool operator==(const SymbolInfo&) const = default;
};

// A global variable or a struct member.
struct VariableInfo : SymbolInfo {
  DataType dataType;
  bool operator==(const VariableInfo&) const = default;
};

// A symbol defined with a replacement value.
struct ConstantValueInfo : SymbolInfo {
  std::string value;
  bool operator==(const ConstantValueInfo&) const = default;
};

// A second name for a class.
struct AliasClassInfo : SymbolInfo {
  std::string aliasedClass;
  bool operator==(const AliasClassInfo&) const = default;
};

// A second name for a type.
struct AliasTypeInfo : SymbolInfo {
  std::string aliasedType;
  bool operator==(const AliasTypeInfo&) const = default;
};

// A struct type and its members by name.
struct StructMetadata : SymbolInfo {
  std::map<std::string, VariableInfo, utils::stricmpless> members;
  bool operator==(const StructMetadata&) const = default;
};

}  // namespace cmd

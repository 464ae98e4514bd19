// Type references held by parse-tree nodes and metadata records.
#pragma once
#include <string>
#include <vector>

namespace cmd {

// A type: its name (empty for none) and one text per array dimension,
// outermost first.
struct DataType {
  std::string name;
  std::vector<std::string> arrayDims;
  bool operator==(const DataType&) const = default;
};

// One parameter of a function, procedure or external function.
struct Parameter {
  DataType parameterType;
  bool byrefParameter = false;
  std::string name;
  bool operator==(const Parameter&) const = default;
};

// The type as text: the name, then "[dim]" for each dimension in order.
std::string FormatDataType(const DataType& type);
// A parameter as signatures show it: the type's text, " byref" when it is
// passed by reference, one blank and the name (also when that is empty).
std::string FormatParameter(const Parameter& parameter);

}  // namespace cmd

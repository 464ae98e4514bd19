#include "cmd/DataType.h"

namespace cmd {

std::string FormatDataType(const DataType& type) {
  std::string text = type.name;
  for (const auto& dim : type.arrayDims) text += "[" + dim + "]";
  return text;
}

}  // namespace cmd

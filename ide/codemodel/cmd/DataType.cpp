/*
 * Builds the display text of types and parameters, the parameter form reusing the type form.
 */
#include "cmd/DataType.h"

namespace cmd {

std::string FormatDataType(const DataType& type) {
  std::string text = type.name;
  for (const auto& dim : type.arrayDims) text += "[" + dim + "]";
  return text;
}

// Type Integer with dimension 10, by reference, named v gives "Integer[10] byref v".
std::string FormatParameter(const Parameter& parameter) {
  std::string text = FormatDataType(parameter.parameterType);
  if (parameter.byrefParameter) text += " byref";
  return text + " " + parameter.name;
}

}  // namespace cmd

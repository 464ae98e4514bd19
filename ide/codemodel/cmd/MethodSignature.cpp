/*
 * Builds the one-line declaration text of a method record. The form follows the prefix passed by
 * the caller, not the record's own namePrefix. Statement forms append their parameters with spaces
 * through WithParameters, while the expression form places commas itself.
 */
#include "cmd/MethodSignature.h"

namespace cmd {

namespace {

std::string WithParameters(std::string text, const std::vector<Parameter>& parameters) {
  for (const Parameter& p : parameters) text += " " + FormatParameter(p);
  return text;
}

std::string Returns(const DataType& type) { return type.name.empty() ? std::string() : " returns " + FormatDataType(type); }

std::string GetForm(const MethodMetadata& m, bool expression) {
  if (expression) {
    std::string text = m.name + "(";
    bool first = true;
    // A method that is not global takes the object as its first argument, and first tracks whether
    // a comma is due. With parameters P and Q this gives "name(Object, P, Q)", and a global method
    // without parameters gives "name()".
    if (!m.isGlobal) {
      text += "Object";
      first = false;
    }
    for (const Parameter& p : m.parameters) {
      if (!first) text += ", ";
      text += FormatParameter(p);
      first = false;
    }
    return text + ")" + Returns(m.returnType);
  }
  if (m.methodType == mtProperty && m.parameters.empty() && !m.returnType.name.empty())
    return "Property " + FormatDataType(m.returnType) + " " + m.name;
  return WithParameters("Function " + m.name, m.parameters) + Returns(m.returnType);
}

std::string SetForm(const MethodMetadata& m) {
  // The size test also guards the access to parameters[0] below.
  if (m.methodType == mtProperty && m.parameters.size() == 1 && m.returnType.name.empty())
    return "Property " + FormatDataType(m.parameters[0].parameterType) + " " + m.name;
  return WithParameters("Procedure Set " + m.name, m.parameters);
}

}  // namespace

std::string FormatMethodSignature(const MethodMetadata& method, MethodPrefix prefix, bool expression) {
  switch (prefix) {
    case mpGet:
      return GetForm(method, expression);
    case mpSet:
      return SetForm(method);
    case mpMsg:
      return WithParameters("Procedure " + method.name, method.parameters);
  }
  return {};
}

}  // namespace cmd

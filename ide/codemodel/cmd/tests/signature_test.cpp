// The texts of types, parameters and method signatures.
#include <gtest/gtest.h>

#include <string>

#include "cmd/DataType.h"
#include "cmd/MethodSignature.h"

namespace {

using namespace cmd;

// Defaults cover the common case of a plain parameter passed by value; the dimensions are taken by
// value and moved in.
Parameter Param(const char* type, const char* name, bool byref = false, std::vector<std::string> dims = {}) {
  Parameter p;
  p.parameterType.name = type;
  p.parameterType.arrayDims = std::move(dims);
  p.byrefParameter = byref;
  p.name = name;
  return p;
}

// Dimensions follow the type, each in its own brackets, and come before "byref". The blank in
// front of the name stays even when the name is empty.
TEST(SignatureText, TypesAndParameters) {
  EXPECT_EQ(FormatDataType(DataType{"Integer", {"5", "10"}}), "Integer[5][10]");
  EXPECT_EQ(FormatDataType(DataType{"Integer", {}}), "Integer");
  EXPECT_EQ(FormatParameter(Param("String", "sName")), "String sName");
  EXPECT_EQ(FormatParameter(Param("String", "sName", true)), "String byref sName");
  EXPECT_EQ(FormatParameter(Param("Integer", "aiCells", true, {"3"})), "Integer[3] byref aiCells");
  EXPECT_EQ(FormatParameter(Param("Integer", "")), "Integer ");
}

TEST(SignatureText, MethodSignaturesByPrefixAndForm) {
  MethodMetadata calc;
  calc.name = "Calc";
  calc.parameters = {Param("Integer", "iA"), Param("String", "sB")};
  calc.returnType.name = "Number";
  MethodMetadata global = calc;
  global.isGlobal = true;
  MethodMetadata getter;  // a property's get access method
  getter.name = "Value";
  getter.methodType = mtProperty;
  getter.returnType.name = "Integer";
  MethodMetadata setter;
  setter.name = "Value";
  setter.methodType = mtProperty;
  setter.parameters = {Param("Integer", "iValue")};
  MethodMetadata bare;
  bare.name = "Refresh";
  MethodMetadata noParameters = bare;
  noParameters.returnType.name = "Boolean";

  struct Case {
    // Refers to the methods declared above. The one temporary in the table lives as long as the
    // table, because it is bound inside the braces of an aggregate.
    const MethodMetadata& method;
    MethodPrefix prefix;
    bool expression;
    const char* text;
  };
  // The expression form of a getter lists parameters in parentheses, with "Object" in front unless
  // the method is global. The statement form separates them by blanks. "returns" appears only for
  // a return type with a name. A property setter takes its type from its parameter, since it
  // returns nothing. The message form ignores the expression flag, and a prefix outside the three
  // known ones gives an empty text.
  const Case cases[] = {
      {calc, mpGet, true, "Calc(Object, Integer iA, String sB) returns Number"},
      {global, mpGet, true, "Calc(Integer iA, String sB) returns Number"},
      {bare, mpGet, true, "Refresh(Object)"},
      {MethodMetadata{global}, mpGet, false, "Function Calc Integer iA String sB returns Number"},
      {getter, mpGet, false, "Property Integer Value"},
      {bare, mpGet, false, "Function Refresh"},
      {noParameters, mpGet, false, "Function Refresh returns Boolean"},
      {setter, mpSet, false, "Property Integer Value"},
      {calc, mpSet, false, "Procedure Set Calc Integer iA String sB"},
      {getter, mpSet, false, "Procedure Set Value"},  // a property setter needs its one parameter
      {calc, mpMsg, false, "Procedure Calc Integer iA String sB"},
      {bare, mpMsg, true, "Procedure Refresh"},
      {calc, MethodPrefix(3), false, ""},
      {calc, MethodPrefix(-1), true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatMethodSignature(c.method, c.prefix, c.expression), c.text)
        << c.method.name << " " << c.prefix << " " << c.expression;
}

}  // namespace

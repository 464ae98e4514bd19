// The declaration text of a method as the parameter tip and the method
// lists show it, for the form in which it is called.
#pragma once
#include <string>

#include "cmd/MethodMetadata.h"

namespace cmd {

// By the prefix it is called with:
//   get, in a statement: "Property T name" for a property access method
//     without parameters and with a result, else "Function name P..."
//     and " returns T" when it has a result;
//   get, in an expression: "name(Object, P, ...)" ("name(P, ...)" for a
//     global method) and " returns T" when it has a result;
//   set: "Property T name" for a property access method with one parameter
//     and no result (T the parameter's type), else "Procedure Set name P...";
//   send: "Procedure name P...";
//   any other prefix: the empty text.
std::string FormatMethodSignature(const MethodMetadata& method, MethodPrefix prefix, bool expression);

}  // namespace cmd

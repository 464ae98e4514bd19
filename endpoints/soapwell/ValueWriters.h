// The writers that turn a result value tree into the XML elements of a
// document-style SOAP response. Element names carry the prefix "m:" (the
// envelope binds it to the service's namespace), an indented line starts
// with two blanks per level, and lines end in CR LF. The output is UTF-8.
// Struct types are looked up in the operation's metadata: an unknown one
// throws CUnknownTypeException, a struct value with another number of items
// than its struct has members CBadReturnDataException; after a throw the
// output is incomplete and is discarded by the caller.
#pragma once
#include <string>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/WebServiceValue.h"

// The value's text, escaped unless the type is "xml" (then written raw).
void WriteSimpleValue(std::string& out, const WebServiceTypeRef& type, const WebServiceValue& value);

// One element `name` (prefixed by the caller) for the value. False, writing
// nothing, for the empty simple type (no return value).
bool WriteValueElement(std::string& out, int& level, const WebServiceOperation& operation, const std::u16string& name,
                       const WebServiceTypeRef& type, const WebServiceValue& value);

// One element per member, holding the value's item of the same position.
// Member and item elements carry `prefix` ("m:" in SOAP responses, none in
// the plain result document of an HTTP invocation).
void WriteStructMembers(std::string& out, int& level, const WebServiceOperation& operation,
                        const WebServiceStruct& structType, const WebServiceValue& value,
                        const std::u16string& prefix = u"m:");

// One element per item of an array of `type` (its dimension count at least
// 1), named for the type of one item: "m:ArrayOfInt" in a two-dimensional
// integer array, "m:int" in a one-dimensional one, the struct's name in an
// array of structs.
void WriteArrayItems(std::string& out, int& level, const WebServiceOperation& operation,
                     const WebServiceTypeRef& type, const WebServiceValue& value,
                     const std::u16string& prefix = u"m:");

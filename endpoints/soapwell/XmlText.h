// XML text of the endpoint's documents: escaping, and the XML Schema and
// array type names of the metadata's type names.
#pragma once
#include <string>
#include <string_view>

// Replaces "&", "<", ">" and '"' by their entities; the apostrophe stays.
void EscapeXml(std::u16string& text);

// The XML Schema type of a simple metadata type ("integer" -> "int"); any
// other name (a struct's) comes back unchanged. Names match exactly.
std::u16string XsdTypeName(const std::u16string& typeName);

// "ArrayOf" `dimensions` times, then the type's suffix ("integer" -> "Int",
// a struct's name unchanged): ("integer", 2) -> "ArrayOfArrayOfInt".
std::u16string ArrayTypeName(const std::u16string& typeName, int dimensions);

// prefix ":" XsdTypeName(typeName), for xsi:type attributes. An empty prefix
// throws CHalyardServerInternalError "nsprefix is empty".
std::u16string QualifiedXsdTypeName(const std::u16string& nsPrefix, const std::u16string& typeName);

// True when the text holds a character that XML 1.0 cannot carry: a control
// character other than tab, line feed and carriage return, U+FFFE, U+FFFF
// or half of a surrogate pair.
bool HasNonXmlCharacter(std::u16string_view text);

// True when the UTF-8 text is well-formed content of an element (no
// declaration, no document type) whose every prefix is declared in it,
// "soap" (the SOAP 1.1 envelope) aside.
bool IsWellFormedContent(const std::string& text);

// Throws CUserDefinedException when the UTF-8 name (of an element the
// metadata names: an operation, a parameter, a member) is no XML name, with
// at most one prefix.
void CheckElementName(const std::string& name);

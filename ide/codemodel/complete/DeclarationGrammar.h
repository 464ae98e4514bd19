// The statement text that declaration completion acts on.
#pragma once
#include <string>

namespace codemere {

// The whole text is a method declaration up to the blank after its name:
// blanks, "procedure" (then optionally blanks and "set") or "function",
// blanks, optionally "overloaded" and blanks, the name (a letter, "_", "@",
// "#" or "$", then those, digits or "."), exactly one blank. Keywords in
// any case; a blank is any white-space character. Nothing that matched is
// given back, so "procedure SetValue " fails: "Set" is taken as the set
// keyword.
bool IsMethodDeclarationHead(const std::string& text);

}  // namespace codemere

// One node of a web-service value tree: the text of a simple or XML-typed
// value, or the items of a struct (in the struct's member order) or of an
// array. A value carries no type: the metadata's type reference says how to
// read it.
#pragma once
#include <string>
#include <vector>

struct WebServiceValue {
  std::u16string text;
  std::vector<WebServiceValue> items;
};

// One definition of a word: where it stands and how find-definition shows it.
#pragma once
#include <cstdint>
#include <string>

namespace hintwise {

struct SymbolLocation {
  enum Kind : std::int32_t {
    kClass = 0,  // a class or an alias class
    kStruct = 1,
    kMethod = 2,  // of a class or object, file-level, global, or an external function
    kVariable = 3,
    kAliasType = 4,
    kConstant = 5,
    kObject = 6,
  };
  std::int32_t kind = kClass;
  std::string file;  // as the symbol's record gives it
  std::int32_t line = 0;
  std::string description;
  bool operator==(const SymbolLocation&) const = default;
};

}  // namespace hintwise

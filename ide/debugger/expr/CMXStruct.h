// A struct of the program, viewed in place: the address of its struct type
// descriptor and of its data. A null descriptor is the empty struct, whose
// operations give 0, "", -1, "???" and empty results; nothing here throws.
#pragma once
#include <cstdint>
#include <string>

#include "expr/ResultType.h"

namespace expr {
class CMXStruct {
 public:
  CMXStruct() = default;
  CMXStruct(uint32_t descriptor, uint32_t data) : descriptor_(descriptor), data_(data) {}
  // The struct of the 12-byte struct record at `record` (descriptor, data);
  // the empty struct for a null address.
  static CMXStruct FromRecord(uint32_t record);

  int32_t StructMemberCount() const;
  // The member's name; "" for a bad index.
  std::string StructMemberName(int32_t index) const;
  // The first member named `name` without regard to case, or -1.
  int32_t FindStructMember(const std::string& name) const;
  // The member's value (an lvalue slot for plain types, a view for structs
  // and arrays); an empty result for a bad index.
  ResultType ReadStructMember(int32_t index) const;
  std::string StructTypeName() const;
  // "(struct NAME )".
  std::string Text() const;

  uint32_t Descriptor() const { return descriptor_; }
  uint32_t Data() const { return data_; }

 private:
  uint32_t descriptor_ = 0;
  uint32_t data_ = 0;
};
}  // namespace expr

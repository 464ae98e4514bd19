// Reading icode references.
#include "expr/Icode.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "value.h"

namespace expr {
namespace {
const char INVALID_ICODE[] = "invalid icode";

// The type letters by type id; 23 (unassigned) has none.
const char TYPE_LETTERS[] = "SNDIHRBXTMFYCWUVZGOKPAQ\0J@";
// 26 entries and the closing null make 27. A letter's position is its type id, so the order must
// not change.
static_assert(sizeof(TYPE_LETTERS) == 27, "one letter per type id 0 to 25");

enum : int32_t { CLASS_DATA = 4, CLASS_SYSINT = 6, CLASS_CELL = 11, CLASS_CELL2 = 15 };

void need(const std::string& icode, size_t length) {
  if (icode.size() < length || icode[0] != '|') throw std::logic_error(INVALID_ICODE);
}
}  // namespace

int32_t ParseIcode(const std::string& icode) {
  // The number starts after the bar and two letters: "|SI-2" gives -2. Without digits there the
  // result is 0.
  need(icode, 4);
  // Past 32 bits the number is held at the nearest limit.
  long long n = std::strtoll(icode.c_str() + 3, nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return int32_t(n);
}

int32_t IcodeType(const std::string& icode) {
  need(icode, 3);
  char letter = icode[2];
  // The null test keeps a null character in the icode from matching the empty place of id 23.
  for (int32_t id = 0; id <= TYPE_ROWID; id++)
    if (letter != '\0' && TYPE_LETTERS[id] == letter) return id;
  throw std::runtime_error("invalid icode type");
}

int32_t IcodeOperandClass(const std::string& icode) {
  need(icode, 2);
  switch (icode[1]) {
    case 'S':
      return CLASS_CELL;
    case 'R':
      return CLASS_CELL2;
    case 'V':
      // Only V and G look at the type letter, so two characters are enough for S and R.
      return IcodeType(icode) == TYPE_INTEGER ? CLASS_SYSINT : CLASS_DATA;
    case 'G':
      if (IcodeType(icode) == TYPE_LOGICAL) return CLASS_SYSINT;
      break;
    default:
      break;
  }
  throw std::runtime_error("unknown icode class");
}
}  // namespace expr

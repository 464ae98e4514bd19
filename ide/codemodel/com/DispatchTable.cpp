/*
 * Compares a narrow name with a wide one, folding only A to Z; "ab" and "abc" differ at the end
 * test.
 */
#include "com/DispatchTable.h"

namespace codemere {

bool DispSameName(const char* member, LPCOLESTR name) {
  auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  std::size_t i = 0;
  for (; member[i] && name[i]; ++i)
    if (lower(static_cast<unsigned char>(member[i])) != lower(name[i])) return false;
  return !member[i] && !name[i];
}

}  // namespace codemere

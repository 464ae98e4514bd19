// Editing the script-map and restriction lists as multi-strings.
#include <algorithm>

#include "admin/rootmaker/MetabaseOps.h"

namespace {
// The length of the entry at `at` (up to its NUL or the end of the list).
size_t entryLength(const MULTISZ_T& list, size_t at) {
  size_t n = 0;
  while (at + n < list.size() && list[at + n]) ++n;
  return n;
}

// Removes the entry at `at` with its NUL.
void removeEntry(MULTISZ_T& list, size_t at) {
  size_t end = std::min(list.size(), at + entryLength(list, at) + 1);
  list.erase(list.begin() + std::ptrdiff_t(at), list.begin() + std::ptrdiff_t(end));
}

bool startsWith(const MULTISZ_T& list, size_t at, const char16_t* text) {
  for (size_t i = 0; text[i]; ++i)
    if (at + i >= list.size() || list[at + i] != text[i]) return false;
  return true;
}

// Drops everything from the first empty entry on; an entry the list ends
// in without its NUL gets one.
void cutAtEmptyEntry(MULTISZ_T& list) {
  size_t at = 0;
  while (at < list.size() && list[at]) at += entryLength(list, at) + 1;
  if (at > list.size()) list.push_back(0);
  else list.resize(at);
}

void append(MULTISZ_T& list, const std::u16string& entry) {
  list.insert(list.end(), entry.begin(), entry.end());
  list.push_back(0);
}
}  // namespace

void waEditScriptMaps(MULTISZ_T& list, const std::u16string& mapping) {
  if (list.size() > 4) {
    // Entries are examined while five characters remain from their start.
    size_t at = 0;
    while (list.size() - at >= 5) {
      if (startsWith(list, at, u".wso")) removeEntry(list, at);
      else at += entryLength(list, at) + 1;
      if (at > list.size()) break;
    }
  }
  cutAtEmptyEntry(list);
  append(list, mapping);
  list.push_back(0);
}

void waEditRestrictionList(MULTISZ_T& list, const std::u16string& entry, bool enable) {
  size_t at = 0;
  while (at < list.size()) {
    size_t length = entryLength(list, at);
    // The fourth field starts after the entry's third comma.
    size_t commas = 0, field = 0;
    for (size_t i = at; i < at + length && commas < 3; ++i)
      if (list[i] == u',' && ++commas == 3) field = i + 1;
    if (commas == 3) {
      if (list.size() - field <= 7) break;  // too close to the end to be compared
      if (startsWith(list, field, u"VMX120,")) {
        removeEntry(list, at);
        continue;
      }
    }
    at += length + 1;
  }
  cutAtEmptyEntry(list);
  if (enable) append(list, entry);
  list.push_back(0);
}

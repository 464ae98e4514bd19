// The store's tree in memory and its text form (private to the metabase
// library and its tests).
//
// Text form, one item a line (blank lines and lines starting with "#" are
// skipped):
//   key "PATH"                      a key ("/" the root); later lines are its values
//   ID ATTRIBUTES USERTYPE TYPE DATA  one value, numbers in decimal; DATA by type:
//     1 a decimal number; 2 and 4 one quoted string; 3 "x" and hex digits;
//     5 quoted strings separated by blanks (none for an empty list)
// Quoted strings are UTF-8; "\\", "\"" and "\uXXXX" (controls, lone
// surrogates) are their escapes. Keys above a key line exist implicitly.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/metabase/metabase.h"

// Bounds of the text form: a longer line, a deeper or longer key name, a
// larger file or value makes the text malformed.
enum : uint32_t { MB_MAX_LINE = 1u << 20, MB_MAX_FILE = 64u << 20 };

struct MB_VALUE_T {
  DWORD id = 0;
  DWORD attributes = 0;
  DWORD userType = 0;
  DWORD dataType = 0;
  std::vector<uint8_t> data;  // as GetData hands it out (UTF-16LE texts with terminators)
  bool operator==(const MB_VALUE_T&) const = default;
};

struct MB_KEY_T {
  std::u16string name;
  std::vector<MB_VALUE_T> values;
  std::vector<std::unique_ptr<MB_KEY_T>> children;  // in the order they were added

  MB_KEY_T* child(const std::u16string& name) const;  // without regard to ASCII case
  MB_KEY_T* addChild(const std::u16string& name);
  bool removeChild(const std::u16string& name);
  const MB_VALUE_T* value(DWORD id) const;
  void setValue(MB_VALUE_T v);  // replaces the value of the same identifier
  bool removeValue(DWORD id);
};

// ASCII upper case of a key name, as keys are compared.
std::u16string mbFoldName(const std::u16string& name);

// A path split into its names (empty segments skipped); false when a name
// is longer than METADATA_MAX_NAME_LEN - 1 characters or the path deeper
// than MB_MAX_DEPTH.
bool mbSplitPath(const char16_t* path, std::vector<std::u16string>& names);

// The key at the names below `from`; null when one is missing.
MB_KEY_T* mbFind(const MB_KEY_T& from, const std::vector<std::u16string>& names);

// The value `id` of the key at `names` (which must exist), else, when
// `inherit` is set, the nearest value of that id above it that carries
// METADATA_INHERIT (one without counts on its own key alone); null when
// there is none. *inherited tells which.
const MB_VALUE_T* mbEffectiveValue(const MB_KEY_T& root, const std::vector<std::u16string>& names, DWORD id,
                                   bool inherit, bool* inherited = nullptr);
// The same over the keys from the root (first) down to the key (last).
const MB_VALUE_T* mbEffectiveValueOn(const std::vector<const MB_KEY_T*>& chain, DWORD id, bool inherit,
                                     bool* inherited = nullptr);

// The text of the tree and back; mbParse answers false (leaving `root`
// empty) for text that is malformed or out of bounds.
std::string mbFormat(const MB_KEY_T& root);
bool mbParse(const std::string& text, MB_KEY_T& root);

// A multi-string value's entries and back.
std::vector<std::u16string> mbMultiEntries(const std::vector<uint8_t>& data);
std::vector<uint8_t> mbMultiData(const std::vector<std::u16string>& entries);
// A string value's text (up to its terminator) and back.
std::u16string mbStringText(const std::vector<uint8_t>& data);
std::vector<uint8_t> mbStringData(const std::u16string& text);

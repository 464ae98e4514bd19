// The store's tree: keys, their values and paths.
#include "platform/metabase/mbtree.h"

#include <algorithm>
#include <cstring>

// Holds the operations on the in-memory key tree, the search for inherited values, and the
// conversion between value bytes and UTF-16 text. A path is split into names first; mbFind or
// mbEffectiveValue then steps down one child per name, comparing names in folded form. Each key
// owns its children, so a key pointer handed out lasts only while that key stays in the tree.
// Value pointers are shorter-lived, since adding or removing a value can move the others.
std::u16string mbFoldName(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return out;
}

MB_KEY_T* MB_KEY_T::child(const std::u16string& n) const {
  std::u16string folded = mbFoldName(n);
  for (const auto& c : children)
    if (mbFoldName(c->name) == folded) return c.get();
  return nullptr;
}

MB_KEY_T* MB_KEY_T::addChild(const std::u16string& n) {
  // Nothing here checks for an existing name. A caller must look with child() first, because
  // child() returns the earliest match and would hide a later duplicate.
  children.push_back(std::make_unique<MB_KEY_T>());
  children.back()->name = n;
  return children.back().get();
}

bool MB_KEY_T::removeChild(const std::u16string& n) {
  std::u16string folded = mbFoldName(n);
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const std::unique_ptr<MB_KEY_T>& c) { return mbFoldName(c->name) == folded; });
  if (it == children.end()) return false;
  children.erase(it);
  return true;
}

const MB_VALUE_T* MB_KEY_T::value(DWORD id) const {
  for (const MB_VALUE_T& v : values)
    if (v.id == id) return &v;
  return nullptr;
}

void MB_KEY_T::setValue(MB_VALUE_T v) {
  for (MB_VALUE_T& old : values)
    if (old.id == v.id) {
      // Replacing in place keeps the value's position and holds each identifier to one value per
      // key.
      old = std::move(v);
      return;
    }
  values.push_back(std::move(v));
}

bool MB_KEY_T::removeValue(DWORD id) {
  auto it = std::find_if(values.begin(), values.end(), [&](const MB_VALUE_T& v) { return v.id == id; });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

bool mbSplitPath(const char16_t* path, std::vector<std::u16string>& names) {
  names.clear();
  if (!path) return true;
  std::u16string name;
  for (const char16_t* p = path;; ++p) {
    if (*p == u'/' || *p == 0) {
      if (!name.empty()) {
        // Sixty-four names pass; a 65th fails.
        if (name.size() >= METADATA_MAX_NAME_LEN || names.size() >= MB_MAX_DEPTH) return false;
        names.push_back(name);
        name.clear();
      }
      // The end is tested after the pending name is stored, so "/LM//W3SVC/" and "LM/W3SVC" both
      // give LM and W3SVC.
      if (*p == 0) return true;
    } else {
      name.push_back(*p);
      if (name.size() >= METADATA_MAX_NAME_LEN) return false;
    }
  }
}

MB_KEY_T* mbFind(const MB_KEY_T& from, const std::vector<std::u16string>& names) {
  const MB_KEY_T* k = &from;
  for (const std::u16string& n : names) {
    k = k->child(n);
    if (!k) return nullptr;
  }
  // With no names this is `from` itself. The caller may change the result only if the tree it
  // passed in is not a const object.
  return const_cast<MB_KEY_T*>(k);
}

const MB_VALUE_T* mbEffectiveValue(const MB_KEY_T& root, const std::vector<std::u16string>& names, DWORD id,
                                   bool inherit, bool* inherited) {
  std::vector<const MB_KEY_T*> chain{&root};
  for (const std::u16string& n : names) {
    const MB_KEY_T* c = chain.back()->child(n);
    if (!c) return nullptr;
    chain.push_back(c);
  }
  return mbEffectiveValueOn(chain, id, inherit, inherited);
}

const MB_VALUE_T* mbEffectiveValueOn(const std::vector<const MB_KEY_T*>& chain, DWORD id, bool inherit,
                                     bool* inherited) {
  if (inherited) *inherited = false;
  if (chain.empty()) return nullptr;
  if (const MB_VALUE_T* own = chain.back()->value(id)) return own;
  if (!inherit) return nullptr;
  // The test lowers i before the body runs: a chain of three visits 1 and then 0, skipping the key
  // itself, and a chain of one visits nothing.
  for (size_t i = chain.size() - 1; i-- > 0;) {
    // A value that is not inheritable counts on its own key alone.
    const MB_VALUE_T* v = chain[i]->value(id);
    if (v && (v->attributes & METADATA_INHERIT)) {
      if (inherited) *inherited = true;
      return v;
    }
  }
  return nullptr;
}

std::vector<std::u16string> mbMultiEntries(const std::vector<uint8_t>& data) {
  std::vector<std::u16string> out;
  std::u16string entry;
  // An odd byte at the end is ignored, and a last entry without a terminator is dropped.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | (data[i + 1] << 8));
    if (c) {
      entry.push_back(c);
      continue;
    }
    if (entry.empty()) break;  // the list's final terminator
    out.push_back(entry);
    entry.clear();
  }
  return out;
}

namespace {
void putChars(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}
}  // namespace

std::vector<uint8_t> mbMultiData(const std::vector<std::u16string>& entries) {
  std::vector<uint8_t> out;
  for (const std::u16string& e : entries) putChars(out, e);
  // One entry "a" becomes 61 00 00 00 00 00; an empty list is these two zero bytes alone.
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::u16string mbStringText(const std::vector<uint8_t>& data) {
  std::u16string out;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | (data[i + 1] << 8));
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

std::vector<uint8_t> mbStringData(const std::u16string& text) {
  std::vector<uint8_t> out;
  putChars(out, text);
  return out;
}

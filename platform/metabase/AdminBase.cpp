// IMSAdminBase over the store: keys, values and saving.
#include <cstring>

#include "platform/com/comobject.h"
#include "platform/metabase/mbclasses.h"
#include "platform/metabase/mbstore.h"

namespace {
// The key path of `handle` followed by `path`; the rights of the handle
// are checked.
HRESULT resolve(METADATA_HANDLE handle, LPCWSTR path, DWORD needed, std::vector<std::u16string>& names) {
  // Fills names with the path of the handle's key, which the relative path then extends.
  HRESULT hr = mbKeyPath(handle, needed, names);
  if (FAILED(hr)) return hr;
  std::vector<std::u16string> rel;
  if (!mbSplitPath(path, rel)) return MB_E_INVALID_NAME;
  // The limit applies to the joined path, so a short path can still be too deep below a deep
  // handle.
  if (names.size() + rel.size() > MB_MAX_DEPTH) return MB_E_INVALID_PARAMETER;
  names.insert(names.end(), rel.begin(), rel.end());
  return S_OK;
}

// Answers limit itself when no terminator lies within it, which is how the callers recognise
// unterminated text.
size_t wideLength(const char16_t* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

// The value a SetData record describes, checked.
HRESULT valueOf(const METADATA_RECORD& r, MB_VALUE_T& v) {
  v.id = r.dwMDIdentifier;
  // GetData sets this flag to tell where a value came from. It is dropped so that a record read
  // and then written back does not store it.
  v.attributes = r.dwMDAttributes & ~DWORD(METADATA_ISINHERITED);
  v.userType = r.dwMDUserType;
  v.dataType = r.dwMDDataType;
  if (r.dwMDDataLen > MB_MAX_VALUE_BYTES) return MB_E_INVALID_PARAMETER;
  // A null pointer is accepted only for a binary value of length zero.
  if (!r.pbMDData && (r.dwMDDataLen || r.dwMDDataType != BINARY_METADATA)) return MB_E_INVALID_PARAMETER;
  const char16_t* chars = reinterpret_cast<const char16_t*>(r.pbMDData);
  switch (r.dwMDDataType) {
    case DWORD_METADATA:
      v.data.assign(r.pbMDData, r.pbMDData + 4);
      return S_OK;
    case STRING_METADATA:
    case EXPANDSZ_METADATA: {
      // Up to the terminator; within the given length when there is one.
      size_t limit = r.dwMDDataLen ? r.dwMDDataLen / 2 : MB_MAX_VALUE_BYTES / 2;
      size_t n = wideLength(chars, limit);
      // A length of 8 bytes gives a limit of 4 units: "abc" with its terminator passes with n = 3,
      // while "abcd" reaches the limit and is refused.
      if (n == limit) return MB_E_INVALID_PARAMETER;
      v.data = mbStringData(std::u16string(chars, n));
      return S_OK;
    }
    case BINARY_METADATA:
      v.data.assign(r.pbMDData, r.pbMDData + r.dwMDDataLen);
      return S_OK;
    case MULTISZ_METADATA: {
      // Entries up to the first empty one, every entry terminated within
      // the length.
      size_t count = r.dwMDDataLen / 2;
      std::vector<std::u16string> entries;
      size_t i = 0;
      // The units a,0,b,c,0,0 (count 6) give "a" at 0 and "bc" at 2, then an empty entry at 5 ends
      // the list. Without the last zero, i = 5 reaches count 5 and the record is refused.
      for (;;) {
        if (i >= count) return MB_E_INVALID_PARAMETER;
        size_t n = wideLength(chars + i, count - i);
        // The entry ran to the end of the data without a terminator.
        if (i + n >= count) return MB_E_INVALID_PARAMETER;
        if (n == 0) break;
        entries.emplace_back(chars + i, n);
        i += n + 1;
      }
      v.data = mbMultiData(entries);
      return S_OK;
    }
    default:
      return MB_E_INVALID_PARAMETER;
  }
}

// Each live object holds a module lock, which keeps DllCanUnloadNow from answering S_OK. The
// methods that take a path first resolve it against the handle, then work on the store inside a
// read or change callback.
class CAdminBase final : public ComObject<CAdminBase, IMSAdminBase> {
 public:
  CAdminBase() { mbModuleLock(); }
  ~CAdminBase() { mbModuleUnlock(); }

  HRESULT AddKey(METADATA_HANDLE handle, LPCWSTR path) override {
    std::vector<std::u16string> names;
    HRESULT hr = resolve(handle, path, METADATA_PERMISSION_WRITE, names);
    if (FAILED(hr)) return hr;
    // Creates each missing key on the way down, not just the last. If LM exists, "LM/A/B" adds
    // both A and B; if the whole path exists, nothing changes and the caller gets
    // MB_E_ALREADY_EXISTS.
    return mbStoreChange([&](MB_KEY_T& root, bool& changed) -> HRESULT {
      MB_KEY_T* k = &root;
      for (const std::u16string& n : names) {
        MB_KEY_T* c = k->child(n);
        if (!c) {
          c = k->addChild(n);
          changed = true;
        }
        k = c;
      }
      return changed ? HRESULT(S_OK) : HRESULT(MB_E_ALREADY_EXISTS);
    });
  }

  HRESULT DeleteKey(METADATA_HANDLE handle, LPCWSTR path) override {
    std::vector<std::u16string> names;
    HRESULT hr = resolve(handle, path, METADATA_PERMISSION_WRITE, names);
    if (FAILED(hr)) return hr;
    if (names.empty()) return MB_E_INVALID_PARAMETER;  // the root stays
    return mbStoreChange([&](MB_KEY_T& root, bool& changed) -> HRESULT {
      // The last name is split off because a key is removed through its parent. A missing parent
      // and a missing child both give MB_E_PATH_NOT_FOUND.
      std::u16string last = names.back();
      names.pop_back();
      MB_KEY_T* parent = mbFind(root, names);
      changed = parent && parent->removeChild(last);
      return changed ? HRESULT(S_OK) : HRESULT(MB_E_PATH_NOT_FOUND);
    });
  }

  // Callers count index up from 0 until MB_E_NO_MORE_ITEMS. The index is a position among the
  // children, so deleting keys between calls can shift the ones that follow.
  HRESULT EnumKeys(METADATA_HANDLE handle, LPCWSTR path, LPWSTR name, DWORD index) override {
    if (!name) return MB_E_INVALID_PARAMETER;
    name[0] = 0;
    std::vector<std::u16string> names;
    HRESULT hr = resolve(handle, path, METADATA_PERMISSION_READ, names);
    if (FAILED(hr)) return hr;
    return mbStoreRead([&](const MB_KEY_T& root) -> HRESULT {
      const MB_KEY_T* k = mbFind(root, names);
      if (!k) return MB_E_PATH_NOT_FOUND;
      if (index >= k->children.size()) return MB_E_NO_MORE_ITEMS;
      const std::u16string& n = k->children[index]->name;
      // Copies the terminator too. The interface passes no buffer size, so the caller must provide
      // room for the longest key name plus one.
      std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(char16_t));
      return S_OK;
    });
  }

  HRESULT SetData(METADATA_HANDLE handle, LPCWSTR path, METADATA_RECORD* record) override {
    if (!record) return MB_E_INVALID_PARAMETER;
    std::vector<std::u16string> names;
    HRESULT hr = resolve(handle, path, METADATA_PERMISSION_WRITE, names);
    if (FAILED(hr)) return hr;
    MB_VALUE_T v;
    // The record is checked and copied before the store is entered, so a bad one changes nothing.
    hr = valueOf(*record, v);
    if (FAILED(hr)) return hr;
    return mbStoreChange([&](MB_KEY_T& root, bool& changed) -> HRESULT {
      MB_KEY_T* k = mbFind(root, names);
      // Unlike AddKey, setting a value does not create the key; it must exist already.
      if (!k) return MB_E_PATH_NOT_FOUND;
      k->setValue(std::move(v));
      changed = true;
      return S_OK;
    });
  }

  HRESULT GetData(METADATA_HANDLE handle, LPCWSTR path, METADATA_RECORD* record, DWORD* required) override {
    if (!record) return MB_E_INVALID_PARAMETER;
    std::vector<std::u16string> names;
    HRESULT hr = resolve(handle, path, METADATA_PERMISSION_READ, names);
    if (FAILED(hr)) return hr;
    return mbStoreRead([&](const MB_KEY_T& root) -> HRESULT {
      // A missing key is reported as such, even where a key above it holds a value that could be
      // inherited.
      if (!mbFind(root, names)) return MB_E_PATH_NOT_FOUND;
      bool inherited = false;
      const MB_VALUE_T* found = mbEffectiveValue(root, names, record->dwMDIdentifier,
                                                 record->dwMDAttributes & METADATA_INHERIT, &inherited);
      // The nearest value of the identifier counts only when its types match.
      if (found && ((record->dwMDUserType != ALL_METADATA && found->userType != record->dwMDUserType) ||
                    (record->dwMDDataType != ALL_METADATA && found->dataType != record->dwMDDataType)))
        found = nullptr;
      if (!found) return MD_ERROR_DATA_NOT_FOUND;
      DWORD size = DWORD(found->data.size());
      // A caller can ask with length 0, read the size from *required and call again with a buffer.
      // The record is left untouched here. A null buffer gets this answer even for an empty value,
      // with a required size of 0.
      if (record->dwMDDataLen < size || !record->pbMDData) {
        if (required) *required = size;
        return MB_E_INSUFFICIENT_BUFFER;
      }
      std::memcpy(record->pbMDData, found->data.data(), size);
      // On success the record's filter fields are overwritten with what was found, so a caller
      // reusing the record for another query must set them again.
      record->dwMDAttributes = found->attributes | (inherited ? DWORD(METADATA_ISINHERITED) : 0);
      record->dwMDUserType = found->userType;
      record->dwMDDataType = found->dataType;
      record->dwMDDataLen = size;
      return S_OK;
    });
  }

  HRESULT OpenKey(METADATA_HANDLE handle, LPCWSTR path, DWORD permissions, DWORD timeoutMs,
                  METADATA_HANDLE* opened) override {
    if (!opened) return MB_E_INVALID_PARAMETER;
    *opened = 0;
    std::vector<std::u16string> names;
    // No rights are demanded of the handle the path starts from; those wanted on the new handle go
    // to mbOpenKey.
    HRESULT hr = resolve(handle, path, 0, names);
    if (FAILED(hr)) return hr;
    return mbOpenKey(names, permissions, timeoutMs, opened);
  }

  HRESULT CloseKey(METADATA_HANDLE handle) override { return mbCloseKey(handle); }

  HRESULT SaveData() override { return mbStoreSave(); }
};
}  // namespace

// Aggregation is refused. QueryInterface takes the caller's reference and Release drops the one
// from creation, so an object without the requested interface is destroyed here rather than
// leaked.
HRESULT mbCreateAdminBase(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CAdminBase* object = new CAdminBase;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

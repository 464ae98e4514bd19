/*
 * Keeps a process-wide registry of record descriptions and implements IRecordInfo over them, so
 * code that knows a record just by its GUID can create, copy, clear and access it by field name.
 * Registration checks a description, links nested records to entries already present and stores
 * one RecordInfo per GUID; lookups then hand out counted references to it. Whole-record work goes
 * field by field through clearField and duplicate, while reading and writing one field goes
 * through VARIANTs in fieldValue, fieldFrom and place. The registry mutex guards the list of
 * records, not the record memory callers pass in.
 */
#include "platform/com/recinfo.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/safearray.h"

namespace {
class RecordInfo;

// One field as registered. The size is that of the bytes inside the record: a pointer for arrays,
// strings and interfaces, the whole nested size for an embedded record.
struct FIELD_T {
  std::string name;
  VARTYPE vt;
  uint32_t offset;
  uint32_t size;
  RecordInfo* record;  // nested or element record type (the registry keeps it), else null
};

// Types whose bytes are the whole value: a memcpy copies them and nothing has to be freed.
bool scalarField(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_BOOL: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_INT: case VT_UINT:
    case VT_ERROR: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

// Types that may hold memory or references, so that each needs its own branch in clearField and
// duplicate.
bool ownedBase(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_VARIANT || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_RECORD;
}

size_t scalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_DECIMAL: case VT_VARIANT: return 16;
    // Covers the four-byte types such as VT_I4, VT_R4 and VT_ERROR. Pointers and records do not
    // get here; platRecordFieldType sizes them itself.
    default: return 4;
  }
}

// Compares without regard to ASCII case, so "Origin" matches "ORIGIN". A wide character above 0x7F
// does not match, and a mere prefix fails at the length test after the loop.
bool sameName(const std::string& name, LPCOLESTR wide) {
  size_t i = 0;
  for (; wide[i]; ++i) {
    if (i == name.size() || wide[i] > 0x7F) return false;
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(name[i])) != lower(wide[i])) return false;
  }
  return i == name.size();
}

// Widens byte by byte with no code page conversion. The caller owns the string, which is null when
// memory runs out.
BSTR wideText(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return SysAllocStringLen(w.data(), uint32_t(w.size()));
}

class RecordInfo final : public ComObject<RecordInfo, IRecordInfo> {
 public:
  RecordInfo(const RECORD_DESC_T& d, std::vector<FIELD_T> fields)
      : libid(d.libid), major(d.major), minor(d.minor), guid(d.guid), name(d.name), size(d.size),
        fields(std::move(fields)) {}

  // Zeroes the fields; frees what the record owns first.
  void clear(char* p) {
    for (const FIELD_T& f : fields) clearField(f, p + f.offset);
    // Also wipes the gaps between fields, which the loop does not touch.
    std::memset(p, 0, size);
  }
  // Copies `from` into `to`, whose bytes hold nothing owned; on failure
  // `to` is left zeroed.
  HRESULT copy(const char* from, char* to) {
    // Copying a record onto itself would replace its owned pointers with duplicates and lose the
    // originals.
    if (from == to) return S_OK;
    // Brings over scalars and padding in one go. Owned fields are now shared with the source until
    // duplicate gives each its own copy.
    std::memcpy(to, from, size);
    for (size_t i = 0; i < fields.size(); ++i) {
      HRESULT hr = duplicate(fields[i], from + fields[i].offset, to + fields[i].offset);
      if (FAILED(hr)) {
        // Fields after the failed one still hold the source's pointers, and clear would free them.
        // With three fields and a failure in the second, the first is a real copy and is freed,
        // the second is already zero and the third is zeroed here.
        for (size_t j = i + 1; j < fields.size(); ++j) std::memset(to + fields[j].offset, 0, fields[j].size);
        clear(to);
        return hr;
      }
    }
    return S_OK;
  }

  HRESULT RecordInit(void* record) override {
    if (!record) return E_INVALIDARG;
    // Overwrites without freeing, so it is for raw memory; a record in use goes to RecordClear.
    std::memset(record, 0, size);
    return S_OK;
  }
  HRESULT RecordClear(void* record) override {
    if (!record) return E_INVALIDARG;
    clear(static_cast<char*>(record));
    return S_OK;
  }
  // The target's bytes are taken to hold nothing owned (a new or cleared record).
  HRESULT RecordCopy(void* from, void* to) override {
    if (!from || !to) return E_INVALIDARG;
    return copy(static_cast<const char*>(from), static_cast<char*>(to));
  }
  HRESULT GetGuid(GUID* out) override {
    if (!out) return E_INVALIDARG;
    *out = guid;
    return S_OK;
  }
  HRESULT GetName(char16_t** out) override {
    if (!out) return E_INVALIDARG;
    *out = wideText(name);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetSize(ULONG* out) override {
    if (!out) return E_INVALIDARG;
    *out = size;
    return S_OK;
  }
  HRESULT GetTypeInfo(ITypeInfo** out) override {  // no type libraries here
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetField(void* record, LPCOLESTR fieldName, VARIANT* out) override;
  HRESULT GetFieldNoCopy(void* record, LPCOLESTR fieldName, VARIANT* out, void** data) override;
  HRESULT PutField(ULONG flags, void* record, LPCOLESTR fieldName, VARIANT* in) override;
  HRESULT PutFieldNoCopy(ULONG flags, void* record, LPCOLESTR fieldName, VARIANT* in) override;
  HRESULT GetFieldNames(ULONG* count, char16_t** names) override {
    if (!count) return E_INVALIDARG;
    // Without an array the call reports the number of fields, so a caller can size the array
    // first.
    if (!names) {
      *count = ULONG(fields.size());
      return S_OK;
    }
    ULONG n = 0;
    // Writes no more names than the caller has room for: with 3 fields, a count of 5 returns 3 and
    // a count of 2 returns 2. If a string fails, the earlier ones are freed and the count stays as
    // it was.
    for (; n < *count && n < fields.size(); ++n) {
      names[n] = wideText(fields[n].name);
      if (!names[n]) {
        while (n) SysFreeString(names[--n]);
        return E_OUTOFMEMORY;
      }
    }
    *count = n;
    return S_OK;
  }
  int32_t IsMatchingType(IRecordInfo* other) override {
    GUID g{};
    // The GUID alone decides; layouts are not compared.
    return other && SUCCEEDED(other->GetGuid(&g)) && g == guid;
  }
  void* RecordCreate() override {
    // Task memory, because RecordDestroy and the failure path of RecordCreateCopy give it back
    // with CoTaskMemFree. It starts zeroed, so clearing it at once is valid.
    void* p = CoTaskMemAlloc(size);
    if (p) std::memset(p, 0, size);
    return p;
  }
  HRESULT RecordCreateCopy(void* from, void** to) override {
    if (!from || !to) return E_INVALIDARG;
    *to = RecordCreate();
    if (!*to) return E_OUTOFMEMORY;
    HRESULT hr = copy(static_cast<const char*>(from), static_cast<char*>(*to));
    // A failed copy has already freed its parts and zeroed the record, so just the block itself
    // remains to be freed.
    if (FAILED(hr)) {
      CoTaskMemFree(*to);
      *to = nullptr;
    }
    return hr;
  }
  HRESULT RecordDestroy(void* record) override {
    if (record) {
      clear(static_cast<char*>(record));
      CoTaskMemFree(record);
    }
    return S_OK;
  }

  GUID libid;
  uint16_t major, minor;
  GUID guid;
  std::string name;
  uint32_t size;
  std::vector<FIELD_T> fields;

 private:
  friend class ComObject<RecordInfo, IRecordInfo>;
  ~RecordInfo() = default;

  // The pointer stays owned by this object. A null name counts as not found, so callers report
  // TYPE_E_FIELDNOTFOUND for it.
  const FIELD_T* field(LPCOLESTR fieldName) const {
    if (!fieldName) return nullptr;
    for (const FIELD_T& f : fields)
      if (sameName(f.name, fieldName)) return &f;
    return nullptr;
  }
  static void clearField(const FIELD_T& f, char* p) {
    // Tested before the switch because the flag is part of vt: an array of strings is VT_ARRAY |
    // VT_BSTR and would match no case below.
    if (f.vt & VT_ARRAY) {
      SAFEARRAY*& a = *reinterpret_cast<SAFEARRAY**>(p);
      if (a) SafeArrayDestroy(a);
      a = nullptr;
      return;
    }
    switch (f.vt) {
      case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(p)); break;
      case VT_UNKNOWN: case VT_DISPATCH:
        if (IUnknown* u = *reinterpret_cast<IUnknown**>(p)) u->Release();
        break;
      case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(p)); break;
      case VT_RECORD: f.record->clear(p); break;
      default: break;
    }
    // Leaves no stale pointer, so clearing the same field again frees nothing twice.
    std::memset(p, 0, f.size);
  }
  // Replaces the shallow bytes at `to` by a copy of what `from` owns; on
  // failure `to` is zeroed.
  static HRESULT duplicate(const FIELD_T& f, const char* from, char* to) {
    HRESULT hr = S_OK;
    if (f.vt & VT_ARRAY) {
      SAFEARRAY* c = nullptr;
      hr = SafeArrayCopy(*reinterpret_cast<SAFEARRAY* const*>(from), &c);
      *reinterpret_cast<SAFEARRAY**>(to) = c;
    } else if (f.vt == VT_BSTR) {
      BSTR s = *reinterpret_cast<const BSTR*>(from);
      // Copies by byte length, so embedded nulls and odd byte counts survive. A null string stays
      // null and is not an error.
      BSTR c = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
      if (s && !c) hr = E_OUTOFMEMORY;
      *reinterpret_cast<BSTR*>(to) = c;
    } else if (f.vt == VT_UNKNOWN || f.vt == VT_DISPATCH) {
      // The pointer itself came over with the memcpy in copy; it only lacks a reference of its
      // own.
      if (IUnknown* u = *reinterpret_cast<IUnknown* const*>(from)) u->AddRef();
    } else if (f.vt == VT_VARIANT) {
      auto* v = reinterpret_cast<VARIANT*>(to);
      // VariantCopy clears its target first. Without this reset it would free the value the
      // shallow bytes still share with the source.
      VariantInit(v);
      hr = VariantCopy(v, reinterpret_cast<const VARIANT*>(from));
    } else if (f.vt == VT_RECORD) {
      std::memset(to, 0, f.size);
      hr = f.record->copy(from, to);
    }
    if (FAILED(hr)) std::memset(to, 0, f.size);
    return hr;
  }
};

// The nested pointers in FIELD_T hold no reference of their own. They rely on this list keeping
// its entries, so removing one would leave them dangling.
struct REGISTRY_T {
  std::mutex lock;
  std::vector<RecordInfo*> records;  // one reference each, kept for the process
};
// Kept for the whole process (never destroyed): record information may be
// released by static destructors of other libraries.
REGISTRY_T& registry() {
  static REGISTRY_T* r = new REGISTRY_T;
  return *r;
}

// The caller holds the registry lock; std::mutex is not recursive, so taking it here would
// deadlock. The result carries no added reference.
RecordInfo* findLocked(REFGUID guid) {
  for (RecordInfo* r : registry().records)
    if (r->guid == guid) return r;
  return nullptr;
}

// Tells a harmless repeated registration from a conflicting one. Nested records compare by
// pointer, which is enough since each GUID has one entry. Names must match in case here, unlike in
// field lookup.
bool sameDescription(const RecordInfo& r, const RECORD_DESC_T& d, const std::vector<FIELD_T>& fields) {
  if (!(r.libid == d.libid) || r.major != d.major || r.minor != d.minor || r.name != d.name || r.size != d.size ||
      r.fields.size() != fields.size())
    return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FIELD_T &a = r.fields[i], &b = fields[i];
    if (a.name != b.name || a.vt != b.vt || a.offset != b.offset || a.record != b.record) return false;
  }
  return true;
}

// The variant of the field's value: a copy, or (byRef) a reference into the record.
HRESULT fieldValue(const FIELD_T& f, char* p, VARIANT* out, bool byRef) {
  VARIANT v;
  VariantInit(&v);
  // The result points into the record and adds no reference to the record information, so it is
  // good only while the record lives and the field is not replaced.
  if (byRef) {
    if (f.vt == VT_RECORD) {
      v.vt = VT_RECORD | VT_BYREF;
      v.pvRecord = p;
      v.pRecInfo = f.record;
    } else {
      v.vt = f.vt | VT_BYREF;
      v.byref = p;
    }
    *out = v;
    return S_OK;
  }
  // By-value reads build the reference first and let VariantCopyInd follow it, so one path serves
  // the non-record types. A VT_VARIANT field holding VT_I4 7 comes out as VT_I4 7, not as a
  // variant within a variant.
  VARIANT ref;
  HRESULT hr = fieldValue(f, p, &ref, true);
  if (FAILED(hr)) return hr;
  if (f.vt == VT_RECORD) {
    hr = f.record->RecordCreateCopy(p, &v.pvRecord);
    if (FAILED(hr)) return hr;
    v.vt = VT_RECORD;
    v.pRecInfo = f.record;
    // The new VARIANT owns its copy of the record and also a reference to the information needed
    // to destroy it.
    f.record->AddRef();
  } else {
    hr = VariantCopyInd(&v, &ref);
    if (FAILED(hr)) return hr;
  }
  *out = v;
  return S_OK;
}

// The value of `in` as a new value of the field's type in `value` (the
// caller clears it).
HRESULT fieldFrom(const FIELD_T& f, VARIANT* in, VARIANT* value) {
  VARIANT src;
  VariantInit(&src);
  // Works on a private copy with any by-reference level removed, so the caller's VARIANT is left
  // alone and the parts can be handed on.
  HRESULT hr = VariantCopyInd(&src, in);
  if (FAILED(hr)) return hr;
  // A variant field takes the value as it is. Ownership passes to `value`, which is why src is not
  // cleared here.
  if (f.vt == VT_VARIANT) {
    *value = src;
    return S_OK;
  }
  // Records and arrays are not converted. An array of VT_I4 offered to an array of VT_BSTR gives
  // DISP_E_TYPEMISMATCH.
  if (f.vt == VT_RECORD || (f.vt & VT_ARRAY)) {
    bool fits = src.vt == f.vt &&
                (f.vt != VT_RECORD || (src.pvRecord && src.pRecInfo && f.record->IsMatchingType(src.pRecInfo)));
    // For an array of records the type code says nothing about which record it holds, so the
    // array's own record information is compared too.
    if (fits && (f.vt & VT_ARRAY) && f.record) {
      IRecordInfo* element = nullptr;
      fits = src.parray && SUCCEEDED(SafeArrayGetRecordInfo(src.parray, &element)) &&
             f.record->IsMatchingType(element);
      if (element) element->Release();
    }
    // An empty value stands for a null array, which lets a caller reset an array field.
    if (fits || (src.vt == VT_EMPTY && (f.vt & VT_ARRAY))) {
      *value = src;
      return S_OK;
    }
    VariantClear(&src);
    return DISP_E_TYPEMISMATCH;
  }
  // Other types are coerced, so the string "12" can be put into a VT_I4 field as 12.
  hr = VariantChangeType(value, &src, 0, f.vt);
  VariantClear(&src);
  return hr;
}

// Moves the value (of the field's type, or empty for a null array) into the
// cleared field; a record value is copied in and its VARIANT cleared.
HRESULT place(const FIELD_T& f, char* p, VARIANT* value) {
  // The branches differ in where the value sits. A DECIMAL fills the VARIANT from its start and
  // shares its first two bytes with vt, so those are zeroed in the record. The remaining types
  // start at the same union address, so copying f.size bytes from llVal fits each.
  HRESULT hr = S_OK;
  if (f.vt == VT_VARIANT) std::memcpy(p, value, sizeof(VARIANT));
  else if (f.vt == VT_RECORD) hr = f.record->copy(static_cast<const char*>(value->pvRecord), p), VariantClear(value);
  else if (f.vt == VT_DECIMAL) std::memcpy(p, &value->decVal, sizeof(DECIMAL)), std::memset(p, 0, 2);
  else if (value->vt == VT_EMPTY) std::memset(p, 0, f.size);
  else std::memcpy(p, &value->llVal, f.size);
  // Resets without freeing, because the field now owns what the value pointed to; VariantClear
  // would free it under the record.
  VariantInit(value);
  return hr;
}
}  // namespace

HRESULT RecordInfo::GetField(void* record, LPCOLESTR fieldName, VARIANT* out) {
  if (!record || !out) return E_INVALIDARG;
  const FIELD_T* f = field(fieldName);
  if (!f) return TYPE_E_FIELDNOTFOUND;
  // Done after the name lookup, so an unknown field leaves the caller's VARIANT untouched. It must
  // be initialised on entry, since its old content is freed.
  VariantClear(out);
  return fieldValue(*f, static_cast<char*>(record) + f->offset, out, false);
}

HRESULT RecordInfo::GetFieldNoCopy(void* record, LPCOLESTR fieldName, VARIANT* out, void** data) {
  if (!record || !out || !data) return E_INVALIDARG;
  const FIELD_T* f = field(fieldName);
  if (!f) return TYPE_E_FIELDNOTFOUND;
  VariantClear(out);
  *data = static_cast<char*>(record) + f->offset;
  // Returns the field's address in two forms, as plain data and as a by-reference VARIANT; neither
  // is to be freed by the caller.
  return fieldValue(*f, static_cast<char*>(*data), out, true);
}

HRESULT RecordInfo::PutField(ULONG, void* record, LPCOLESTR fieldName, VARIANT* in) {
  if (!record || !in) return E_INVALIDARG;
  const FIELD_T* f = field(fieldName);
  if (!f) return TYPE_E_FIELDNOTFOUND;
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = fieldFrom(*f, in, &value);
  // Conversion comes before the old value is cleared, so a type mismatch leaves the field as it
  // was. It also lets `in` refer to the very field being written.
  if (FAILED(hr)) return hr;
  char* p = static_cast<char*>(record) + f->offset;
  clearField(*f, p);
  // Just the record branch can fail at this point, and the field is then left zeroed, its old
  // value already gone.
  return place(*f, p, &value);
}

// Copies too: the caller's VARIANT keeps what it holds either way.
HRESULT RecordInfo::PutFieldNoCopy(ULONG flags, void* record, LPCOLESTR fieldName, VARIANT* in) {
  return PutField(flags, record, fieldName, in);
}

// Checks a field type and gives its size within a record. A plain VT_RECORD reports 0, since its
// size depends on which record it is; the caller takes that from the nested entry.
bool platRecordFieldType(VARTYPE vt, uint32_t* size) {
  VARTYPE base = vt & ~VARTYPE(VT_ARRAY);
  // Refuses flags other than VT_ARRAY, such as VT_BYREF: a record holds its values and not
  // references to them.
  if (vt & ~VARTYPE(VT_ARRAY | VT_TYPEMASK)) return false;
  if (!scalarField(base) && !ownedBase(base)) return false;
  if (size)
    *size = (vt & VT_ARRAY) || base == VT_BSTR || base == VT_UNKNOWN || base == VT_DISPATCH ? sizeof(void*)
            : base == VT_RECORD                                                            ? 0
                                                                                           : scalarSize(base);
  return true;
}

// Validates the whole description before storing anything, so a refused one leaves the registry
// unchanged. Repeating an identical registration succeeds; a different layout under a known GUID
// is refused.
HRESULT platRecordRegister(const RECORD_DESC_T& d) {
  if (!d.name || !*d.name || d.size == 0 || (d.fieldCount && !d.fields)) return E_INVALIDARG;
  REGISTRY_T& reg = registry();
  // Held from the nested lookups to the insertion, so two threads cannot both add the same GUID.
  std::lock_guard<std::mutex> hold(reg.lock);
  std::vector<FIELD_T> fields;
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const RECORD_FIELD_T& in = d.fields[i];
    if (!in.name || !*in.name) return E_INVALIDARG;
    // Names that differ only in case count as duplicates, because field lookup ignores case and
    // would never reach the second one.
    for (const FIELD_T& f : fields)
      if (sameName(f.name, std::u16string(in.name, in.name + std::strlen(in.name)).c_str())) return E_INVALIDARG;
    VARTYPE base = in.vt & ~VARTYPE(VT_ARRAY);
    uint32_t fieldSize = 0;
    if (!platRecordFieldType(in.vt, &fieldSize)) return E_INVALIDARG;
    RecordInfo* nested = nullptr;
    if (base == VT_RECORD) {
      // The inner record must be registered before the outer one, from the same library and major
      // version. A new record therefore cannot contain itself. The same holds for the element type
      // of an array.
      nested = in.record ? findLocked(*in.record) : nullptr;
      if (!nested || !(nested->libid == d.libid) || nested->major != d.major) return E_INVALIDARG;
    } else if (in.record) {
      return E_INVALIDARG;
    }
    uint64_t size = in.vt == VT_RECORD ? nested->size : fieldSize;
    // Added in 64 bits: offset 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and pass. A field may
    // end exactly at the record's size.
    if (uint64_t(in.offset) + size > d.size) return E_INVALIDARG;
    fields.push_back({in.name, in.vt, in.offset, uint32_t(size), nested});
  }
  if (RecordInfo* known = findLocked(d.guid)) return sameDescription(*known, d, fields) ? S_OK : E_INVALIDARG;
  // The reference from creation becomes the registry's own.
  reg.records.push_back(new RecordInfo(d, std::move(fields)));
  return S_OK;
}

HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG major, ULONG minor, LCID, REFGUID guid, IRecordInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  REGISTRY_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  bool library = false;
  for (RecordInfo* r : reg.records) {
    // The major version must be equal and the minor at least the one asked for: a record
    // registered as 1.2 answers a request for 1.0 but not for 1.3.
    if (!(r->libid == libid) || r->major != major || r->minor < minor) continue;
    library = true;
    if (r->guid == guid) {
      r->AddRef();
      *info = r;
      return S_OK;
    }
  }
  // Separates an unknown record in a known library from a library with no suitable version
  // registered.
  return library ? TYPE_E_ELEMENTNOTFOUND : TYPE_E_LIBNOTREGISTERED;
}

// Finds a record by GUID and confirms that the caller's idea of its layout agrees, with names in
// exact case. An unknown GUID gives TYPE_E_ELEMENTNOTFOUND and a differing layout E_INVALIDARG.
// The library id and version are not compared.
HRESULT platRecordOfLayout(const RECORD_DESC_T& d, IRecordInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (!d.name || (d.fieldCount && !d.fields)) return E_INVALIDARG;
  REGISTRY_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  RecordInfo* r = findLocked(d.guid);
  if (!r) return TYPE_E_ELEMENTNOTFOUND;
  // Equal field counts are established first, which keeps the indexing below within r->fields.
  bool same = r->name == d.name && r->size == d.size && r->fields.size() == d.fieldCount;
  for (uint32_t i = 0; same && i < d.fieldCount; ++i) {
    const FIELD_T& f = r->fields[i];
    const RECORD_FIELD_T& in = d.fields[i];
    same = in.name && f.name == in.name && f.vt == in.vt && f.offset == in.offset &&
           (f.record ? in.record && f.record->guid == *in.record : !in.record);
  }
  if (!same) return E_INVALIDARG;
  r->AddRef();
  *info = r;
  return S_OK;
}

// Counts the references held outside the registry by subtracting its own one per record: counts of
// 1 and 3 give 2. The lock does not stop holders from adding or releasing references, so the
// number is a snapshot.
uint32_t platRecordInfoInUse(REFGUID libid) {
  REGISTRY_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  uint32_t n = 0;
  for (RecordInfo* r : reg.records)
    if (r->libid == libid) n += r->refCount() - 1;
  return n;
}

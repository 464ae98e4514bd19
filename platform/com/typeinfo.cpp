// The objects of a built type library: the library, which owns one type
// description per type, and the descriptions, which hold the library while
// they are referenced.
#include "platform/com/typeinfo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/typelibpriv.h"

// Answers type-information queries by reading one TYPELIB_DATA_T tree in place. platTypeLibCreate
// wraps the tree in a TypeLib, whose constructor makes a TypeInfo for each type; a type's position
// there serves both as its index and as its HREFTYPE, so a reference found in one description
// leads through GetRefTypeInfo to another. Name lookups compare with platTypeSameName and yield
// ids that GetNames and GetDocumentation accept. Attribute and member records are fresh heap
// blocks for the caller, while the descriptions themselves live and die with the library.
enum : VARTYPE { VT_PTR = 26 };

// Compares unit by unit and stops at the first difference. For the name "Item", "ITEM" matches,
// "Items" fails when i reaches the name's size, and "Ite" fails at the final length test. A unit
// above 0x7F matches nothing, and neither does a null `wide`, which GetIDsOfNames relies on for
// null parameter names.
bool platTypeSameName(const std::string& name, LPCOLESTR wide) {
  if (!wide) return false;
  size_t i = 0;
  for (; wide[i]; ++i) {
    if (i == name.size() || wide[i] > 0x7F) return false;
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(name[i])) != lower(wide[i])) return false;
  }
  return i == name.size();
}

// Each byte becomes one UTF-16 unit, without UTF-8 decoding; reading it as unsigned keeps byte
// 0xE9 at 0x00E9 instead of sign-extending it. The caller owns the string, and null means memory
// ran out.
BSTR platTypeBstr(const std::string& text) {
  std::u16string w;
  for (unsigned char c : text) w.push_back(c);
  return SysAllocStringLen(w.data(), uint32_t(w.size()));
}

namespace {
class TypeLib;

// Record fields have member ids of their own, after their position.
constexpr MEMBERID FIELD_ID_BASE = 0x40000000;
// The IDispatch table of a dispatch interface: seven slots of 4 bytes.
constexpr uint16_t DISPATCH_VTABLE_BYTES = 7 * 4;

// Rewrites a name in the library's spelling (same length).
void respell(LPOLESTR buffer, const std::string& name) {
  // No terminator is written: callers pass a buffer that has just matched `name`, so the lengths
  // agree and the old terminator stays in place.
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<unsigned char>(name[i]);
}

// Writes each requested text; on failure frees what was written.
HRESULT documentation(const std::string& name, const std::string& doc, BSTR* outName, BSTR* outDoc,
                      uint32_t* helpContext, BSTR* helpFile) {
  if (outName) {
    *outName = platTypeBstr(name);
    if (!*outName) return E_OUTOFMEMORY;
  }
  if (outDoc) {
    *outDoc = doc.empty() ? nullptr : platTypeBstr(doc);
    // Null is an error only when there was text to copy; an empty help text is given as a null
    // string with S_OK.
    if (!doc.empty() && !*outDoc) {
      // The name was already handed over, so it is taken back and nulled; the caller has nothing
      // to free after a failure.
      if (outName) SysFreeString(*outName), *outName = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  if (helpContext) *helpContext = 0;
  if (helpFile) *helpFile = nullptr;
  return S_OK;
}

// The type description of a VARTYPE: VT_BYREF becomes VT_PTR to the type,
// VT_ARRAY a VT_SAFEARRAY of the element type, VT_RECORD a VT_USERDEFINED
// reference to `record`. `spare` holds two TYPEDESCs for the inner types.
void describe(TYPEDESC* td, VARTYPE vt, HREFTYPE record, TYPEDESC* spare) {
  // VT_BYREF is peeled off before VT_ARRAY, one spare entry each. VT_BYREF | VT_ARRAY | VT_BSTR
  // gives VT_PTR in `td`, VT_SAFEARRAY in spare[0] and VT_BSTR in spare[1], which is why two
  // entries are enough.
  if (vt & VT_BYREF) {
    td->vt = VT_PTR;
    td->lptdesc = spare;
    describe(spare, VARTYPE(vt & ~VT_BYREF), record, spare + 1);
  } else if (vt & VT_ARRAY) {
    td->vt = VT_SAFEARRAY;
    td->lptdesc = spare;
    // Both flags are gone by now, so the inner call ends in one of the last two branches and never
    // touches the null spare.
    describe(spare, VARTYPE(vt & ~VT_ARRAY), record, nullptr);
  } else if (vt == VT_RECORD) {
    td->vt = VT_USERDEFINED;
    td->hreftype = record;
  } else {
    td->vt = vt;
    td->lptdesc = nullptr;
  }
}

// A description is owned by its library, not by its references: a count that falls to 0 deletes
// nothing here, and the same object can be handed out again later. It copies no data, so it is
// valid only as long as the library's tree is.
class TypeInfo final : public ITypeInfo2 {
 public:
  TypeInfo(TypeLib* lib, const TL_TYPE_T& type, uint32_t index) : lib_(lib), t_(type), index_(index) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!comIidMatches<ITypeInfo2>(iid)) return E_NOINTERFACE;
    *out = static_cast<ITypeInfo2*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** out) override;
  HRESULT GetTypeComp(ITypeComp** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(uint32_t index, FUNCDESC** out) override;
  HRESULT GetVarDesc(uint32_t index, VARDESC** out) override;
  HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t max, uint32_t* count) override;
  // The reference given is the interface's index in the same library, ready for GetRefTypeInfo.
  HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) override {
    if (!ref) return E_INVALIDARG;
    if (index >= t_.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = t_.impls[index].index;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) override {
    if (!flags) return E_INVALIDARG;
    if (index >= t_.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = t_.impls[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, uint32_t count, MEMBERID* ids) override;
  HRESULT Invoke(void*, MEMBERID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
    if (id == MEMBERID_NIL) return documentation(t_.name, t_.doc, name, doc, helpContext, helpFile);
    const std::string* member = memberName(id);
    if (!member) return TYPE_E_ELEMENTNOTFOUND;
    // Members and fields carry no help text, so `doc` comes back null with S_OK.
    return documentation(*member, std::string(), name, doc, helpContext, helpFile);
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, uint16_t* ordinal) override {
    if (dll) *dll = nullptr;
    if (name) *name = nullptr;
    if (ordinal) *ordinal = 0;
    return E_NOTIMPL;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops) *mops = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // The record, its parameters and their inner types are one raw allocation from GetFuncDesc, so
  // this single call frees them all; nothing inside may be freed separately.
  void ReleaseFuncDesc(FUNCDESC* desc) override { ::operator delete(desc); }
  void ReleaseVarDesc(VARDESC* desc) override { ::operator delete(desc); }
  HRESULT GetTypeKind(TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    *kind = t_.kind;
    return S_OK;
  }

  const TL_TYPE_T& type() const { return t_; }
  // The name of a member or field bearing `id`, else null.
  const std::string* memberName(MEMBERID id) const {
    for (const TL_MEMBER_T& m : t_.members)
      if (m.id == id) return &m.name;
    // Field ids encode the position: 0x40000002 is field 2. The first test keeps negative ids such
    // as MEMBERID_NIL out of the subtraction.
    if (id >= FIELD_ID_BASE && uint32_t(id - FIELD_ID_BASE) < t_.fields.size())
      return &t_.fields[id - FIELD_ID_BASE].name;
    return nullptr;
  }
  // The id of the member or field named `name`; false when there is none.
  bool memberId(LPCOLESTR name, MEMBERID* id, const std::string** spelling) const {
    // Members are searched before fields and the first match wins. When nothing matches, `id` and
    // `spelling` stay untouched, so GetIDsOfNames keeps the DISPID_UNKNOWN it stored beforehand.
    for (const TL_MEMBER_T& m : t_.members)
      if (platTypeSameName(m.name, name)) return *id = m.id, *spelling = &m.name, true;
    for (size_t i = 0; i < t_.fields.size(); ++i)
      if (platTypeSameName(t_.fields[i].name, name))
        return *id = FIELD_ID_BASE + MEMBERID(i), *spelling = &t_.fields[i].name, true;
    return false;
  }

 private:
  // Not counted while the description is unreferenced; a permanent reference would make the
  // library keep itself alive.
  TypeLib* lib_;
  const TL_TYPE_T& t_;
  uint32_t index_;
  // Starts at 0 because the library's own pointer to the description is not a reference.
  std::atomic<ULONG> count_{0};
};

// infos_[i] always describes data_->types[i], and methods use one index for both. Neither vector
// changes after construction, so the read methods take no lock.
class TypeLib final : public ComObject<TypeLib, ITypeLib> {
 public:
  explicit TypeLib(std::unique_ptr<TYPELIB_DATA_T> data) : data_(std::move(data)) {
    // Each TypeInfo keeps a reference into data_->types, so that vector must not grow or move its
    // elements afterwards.
    for (uint32_t i = 0; i < data_->types.size(); ++i) infos_.push_back(new TypeInfo(this, data_->types[i], i));
  }

  uint32_t GetTypeInfoCount() override { return uint32_t(infos_.size()); }
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    infos_[index]->AddRef();
    *out = infos_[index];
    return S_OK;
  }
  HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = data_->types[index].kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    for (uint32_t i = 0; i < infos_.size(); ++i)
      if (data_->types[i].guid == guid) return GetTypeInfo(i, out);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** out) override {
    if (!out) return E_INVALIDARG;
    *out = new (std::nothrow) TLIBATTR{data_->libid, 0, SYS_WIN32, data_->major, data_->minor, 0};
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeComp(ITypeComp** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
    if (index == -1) return documentation(data_->name, data_->doc, name, doc, helpContext, helpFile);
    // -1 was answered above; other negative values are refused before the cast could turn them
    // into large indexes.
    if (index < 0 || uint32_t(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TL_TYPE_T& t = data_->types[index];
    return documentation(t.name, t.doc, name, doc, helpContext, helpFile);
  }
  HRESULT IsName(LPOLESTR name, ULONG, int32_t* found) override {
    if (!name || !found) return E_INVALIDARG;
    *found = 0;
    // The inner break leaves only the loop over types; the test of *found is what prevents the
    // second pass after a hit.
    for (int pass = 0; pass < 2 && !*found; ++pass)
      for (TypeInfo* info : infos_) {
        const std::string* spelling = &info->type().name;
        MEMBERID id;
        // In the second pass memberId redirects `spelling` from the type's name to the member's,
        // so respell writes the name that matched.
        if (pass == 0 ? platTypeSameName(*spelling, name) : info->memberId(name, &id, &spelling)) {
          respell(name, *spelling);
          *found = 1;
          break;
        }
      }
    return S_OK;
  }
  HRESULT FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, uint16_t* found) override {
    if (!name || !infos || !ids || !found) return E_INVALIDARG;
    // Types bearing the name come before members bearing it, so that a
    // caller wanting one type by name gets the type.
    uint16_t wanted = *found, n = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (TypeInfo* info : infos_) {
        // Once the arrays are full this ends both passes. With *found 0 on entry nothing is stored
        // and the name is not respelled.
        if (n == wanted) break;
        const std::string* spelling = &info->type().name;
        MEMBERID id = MEMBERID_NIL;
        // A type can be given twice, once for its own name with MEMBERID_NIL and once for a member
        // of that name, but a single type adds at most one member entry.
        if (pass == 0 ? !platTypeSameName(*spelling, name) : !info->memberId(name, &id, &spelling)) continue;
        // Rewriting the search text midway does not disturb later comparisons, since they ignore
        // case.
        if (n == 0) respell(name, *spelling);  // the first found's spelling
        // Each entry given carries a reference that the caller must release.
        info->AddRef();
        infos[n] = info;
        ids[n] = id;
        ++n;
      }
    *found = n;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  // Gives a borrowed pointer without adding a reference, and null when the index is out of range;
  // GetRefTypeInfo adds the reference before handing it out.
  TypeInfo* info(uint32_t index) const { return index < infos_.size() ? infos_[index] : nullptr; }

 private:
  friend class ComObject<TypeLib, ITypeLib>;
  // The descriptions go first, in the body, while data_ that they refer to still exists; members
  // are destroyed only afterwards.
  ~TypeLib() {
    for (TypeInfo* info : infos_) delete info;
  }
  std::unique_ptr<TYPELIB_DATA_T> data_;
  std::vector<TypeInfo*> infos_;
};

// A description's first reference holds the library, its last lets it go
// (which may delete this description with the library).
ULONG TypeInfo::AddRef() {
  ULONG n = ++count_;
  // Tests the value returned by the atomic increment, so just one of several concurrent callers
  // sees 1. Two references to a description therefore add one to the library's count, not two.
  if (n == 1) lib_->AddRef();
  return n;
}
// A release with no reference left is the caller's fault: it is refused, so
// that the library's count stays right (sanitizer builds stop there, as
// they do for any object released once too often).
ULONG TypeInfo::Release() {
  ULONG n = count_.load();
  // A failed exchange reloads n, so the zero test is repeated on the current count before each
  // try. A plain decrement would wrap 0 to the largest ULONG.
  do {
    if (n == 0) {
#ifdef __SANITIZE_ADDRESS__
      std::fprintf(stderr, "type description \"%s\" released once too often\n", t_.name.c_str());
      std::abort();
#endif
      return 0;
    }
  } while (!count_.compare_exchange_weak(n, n - 1));
  // This call may delete the object, so only the local n is used after it.
  if (n == 1) lib_->Release();
  return n - 1;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, uint32_t* index) {
  if (!lib) return E_INVALIDARG;
  lib_->AddRef();
  *lib = lib_;
  if (index) *index = index_;
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  TypeInfo* target = lib_->info(ref);
  if (!target) return TYPE_E_ELEMENTNOTFOUND;
  target->AddRef();
  *out = target;
  return S_OK;
}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  auto* a = new (std::nothrow) TYPEATTR{};
  if (!a) return E_OUTOFMEMORY;
  ITypeLib* lib = nullptr;
  TLIBATTR* la = nullptr;
  // The version numbers belong to the library, so each type reports its library's. The reference
  // taken here is dropped on both ways out.
  GetContainingTypeLib(&lib, nullptr);
  if (FAILED(lib->GetLibAttr(&la))) {
    lib->Release();
    delete a;
    return E_OUTOFMEMORY;
  }
  a->guid = t_.guid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->cbSizeInstance = t_.kind == TKIND_RECORD ? t_.size : sizeof(void*);
  a->typekind = t_.kind;
  a->cFuncs = uint16_t(t_.members.size());
  a->cVars = uint16_t(t_.fields.size());
  a->cImplTypes = uint16_t(t_.impls.size());
  a->cbSizeVft = t_.kind == TKIND_DISPATCH ? DISPATCH_VTABLE_BYTES : 0;
  a->cbAlignment = 4;
  a->wTypeFlags = t_.flags;
  a->wMajorVerNum = la->wMajorVerNum;
  a->wMinorVerNum = la->wMinorVerNum;
  a->tdescAlias.vt = VT_EMPTY;
  lib->ReleaseTLibAttr(la);
  lib->Release();
  *out = a;
  return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(uint32_t index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (index >= t_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TL_MEMBER_T& m = t_.members[index];
  // One block: the record, its parameters, two inner types per parameter and two for the result.
  size_t n = m.params.size();
  // With two parameters there are two ELEMDESCs and six TYPEDESCs: entries 0 and 1 serve the first
  // parameter, 2 and 3 the second, 4 and 5 the result.
  size_t bytes = sizeof(FUNCDESC) + n * sizeof(ELEMDESC) + (2 * n + 2) * sizeof(TYPEDESC);
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return E_OUTOFMEMORY;
  // Fields not set below, such as lprgscode, cParamsOpt and oVft, must read as zero or null.
  std::memset(block, 0, bytes);
  auto* d = static_cast<FUNCDESC*>(block);
  auto* params = reinterpret_cast<ELEMDESC*>(d + 1);
  auto* spare = reinterpret_cast<TYPEDESC*>(params + n);
  d->memid = m.id;
  d->lprgelemdescParam = n ? params : nullptr;
  d->funckind = FUNC_DISPATCH;
  d->invkind = m.kind;
  d->callconv = CC_STDCALL;
  d->cParams = int16_t(n);
  for (size_t i = 0; i < n; ++i) {
    describe(&params[i].tdesc, m.params[i].vt, 0, spare + 2 * i);
    // The direction is derived from the type alone: a by-reference parameter is marked in and out,
    // others in only.
    params[i].paramdesc.wParamFlags = (m.params[i].vt & VT_BYREF) ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN;
  }
  describe(&d->elemdescFunc.tdesc, m.result, 0, spare + 2 * n);
  *out = d;
  return S_OK;
}

HRESULT TypeInfo::GetVarDesc(uint32_t index, VARDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (index >= t_.fields.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TL_FIELD_T& f = t_.fields[index];
  size_t bytes = sizeof(VARDESC) + 2 * sizeof(TYPEDESC);
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return E_OUTOFMEMORY;
  std::memset(block, 0, bytes);
  auto* d = static_cast<VARDESC*>(block);
  // The same numbering memberName decodes, so this id can be passed to GetNames or
  // GetDocumentation.
  d->memid = FIELD_ID_BASE + MEMBERID(index);
  d->oInst = f.offset;
  // The two inner entries lie right behind the record in the same block. For a VT_RECORD field,
  // f.index becomes the reference that GetRefTypeInfo resolves.
  describe(&d->elemdescVar.tdesc, f.vt, f.index, reinterpret_cast<TYPEDESC*>(d + 1));
  d->varkind = VAR_PERINSTANCE;
  *out = d;
  return S_OK;
}

HRESULT TypeInfo::GetNames(MEMBERID id, BSTR* names, uint32_t max, uint32_t* count) {
  if (!names || !count) return E_INVALIDARG;
  std::vector<const std::string*> found;
  // Only the first member with this id is used, so when several entries share an id, the parameter
  // names are those of the first.
  for (const TL_MEMBER_T& m : t_.members)
    if (m.id == id) {
      found.push_back(&m.name);
      for (const TL_PARAM_T& p : m.params) found.push_back(&p.name);
      break;
    }
  // No member has the id, so only a field can still answer, and it adds just its own name.
  if (found.empty()) {
    const std::string* field = memberName(id);
    if (!field) return TYPE_E_ELEMENTNOTFOUND;
    found.push_back(field);
  }
  uint32_t n = 0;
  // A smaller `max` shortens the list without an error: a member with two parameters and max 1
  // gives its own name and a count of 1.
  for (; n < max && n < found.size(); ++n) {
    names[n] = platTypeBstr(*found[n]);
    // The strings stored so far are freed again, and *count is not written.
    if (!names[n]) {
      while (n) SysFreeString(names[--n]);
      return E_OUTOFMEMORY;
    }
  }
  *count = n;
  return S_OK;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, uint32_t count, MEMBERID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Filled in advance so that a return at the first name leaves every entry marked unknown.
  for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const std::string* spelling = nullptr;
  if (!names[0] || !memberId(names[0], &ids[0], &spelling)) return DISP_E_UNKNOWNNAME;
  const TL_MEMBER_T* member = nullptr;
  // The parameters are needed too, so the member is found again by id. For a field `member`
  // normally stays null, and further names are then unknown.
  for (const TL_MEMBER_T& m : t_.members)
    if (m.id == ids[0]) {
      member = &m;
      break;
    }
  // Further names become parameter positions: for a member Item(index, value), the names "item"
  // and "VALUE" give Item's id and 1. The loop goes on after an unknown name, so the caller can
  // see which ones failed.
  for (uint32_t i = 1; i < count; ++i) {
    if (member)
      for (size_t p = 0; p < member->params.size(); ++p)
        if (platTypeSameName(member->params[p].name, names[i])) ids[i] = MEMBERID(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}
}  // namespace

// Takes over the finished tree; its types must be complete by now, because the constructor makes
// descriptions only for those present.
ITypeLib* platTypeLibCreate(std::unique_ptr<TYPELIB_DATA_T> data) { return new TypeLib(std::move(data)); }

// Checks only `info`; the description itself checks the names, the count and the ids.
// TypedDispatch::GetIDsOfNames gets its answers through here.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, uint32_t count, DISPID* ids) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

/*
 * Gathers a library's types in one TYPELIB_DATA_T and, once Build has checked them, hands that
 * data to the finished library object. Parts attach to data_->types.back(), so the order of calls
 * decides what a field, member or implemented interface belongs to. A faulty call reports nothing
 * to its caller: fail keeps the first fault in error_, and Build refuses while error_ holds text.
 * A successful Build moves data_ away, and the null data_ tells later calls that the builder is
 * spent.
 */
#include "platform/com/typelibbuilder.h"

#include <cstring>

#include "platform/com/guidtext.h"
#include "platform/com/recinfo.h"
#include "platform/com/typelibpriv.h"

namespace {
constexpr size_t NAME_MAX_CHARS = 255;

bool sameName(const std::string& a, const std::string& b) {
  std::u16string w(a.begin(), a.end());
  return platTypeSameName(b, w.c_str());
}

std::string guidText(const GUID& g) {
  char text[39];
  guidFormat(g, text);
  return text;
}

// Types a dispatch call can carry as an argument or a result.
bool dispatchType(VARTYPE vt, bool result) {
  if (result && (vt == VT_EMPTY || vt == VT_VOID)) return true;
  // VT_VECTOR lies outside the mask: VT_VECTOR | VT_I4 is 0x1003, keeps 0x1000 here and is
  // refused.
  if (vt & ~VARTYPE(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) return false;
  VARTYPE base = vt & VT_TYPEMASK;
  if (result && (vt & VT_BYREF)) return false;
  // Judges the element type with VT_BYREF and VT_ARRAY taken off. VT_RECORD is not listed, so a
  // record cannot be passed, and a bare VT_ARRAY is refused because its base is VT_EMPTY.
  switch (base) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

const char* kindName(TYPEKIND k) {
  switch (k) {
    case TKIND_RECORD: return "record";
    case TKIND_DISPATCH: return "interface";
    case TKIND_COCLASS: return "coclass";
    default: return "type";
  }
}
}  // namespace

TypeLibBuilder::TypeLibBuilder(REFGUID libid, uint16_t major, uint16_t minor, const char* name, const char* doc)
    : data_(new TYPELIB_DATA_T{libid, major, minor, name ? name : "", doc ? doc : "", {}}) {
  if (!name) fail("the library has no name");
}

// Defined here because the header only declares TYPELIB_DATA_T, and unique_ptr needs the complete
// type to delete it.
TypeLibBuilder::~TypeLibBuilder() = default;

void TypeLibBuilder::fail(const std::string& text) {
  if (error_.empty()) error_ = text;
}

void TypeLibBuilder::AddRecord(REFGUID guid, const char* name, uint32_t size) {
  if (!data_) return fail("the builder has built its library");
  // Stored even without a name, so that the fields that follow attach to this record and not to
  // the type before it.
  data_->types.push_back({TKIND_RECORD, guid, name ? name : "", "", size, 0, {}, {}, {}});
  if (!name) fail("a record has no name");
}

void TypeLibBuilder::AddField(const char* name, VARTYPE vt, uint32_t offset, const GUID* record) {
  if (!data_) return fail("the builder has built its library");
  if (data_->types.empty() || data_->types.back().kind != TKIND_RECORD)
    return fail(std::string("field \"") + (name ? name : "") + "\" is not inside a record");
  if (!name) return fail("a field of record \"" + data_->types.back().name + "\" has no name");
  // The GUID is copied, so `record` need only live for the call; the index stays 0 until Build
  // finds the record.
  data_->types.back().fields.push_back({name, vt, offset, record ? *record : GUID{}, 0});
  if (record && (vt & VT_TYPEMASK) != VT_RECORD)
    fail("field \"" + std::string(name) + "\" names a record type but is not a record");
  if (!record && (vt & VT_TYPEMASK) == VT_RECORD) fail("record field \"" + std::string(name) + "\" names no record type");
}

void TypeLibBuilder::AddDispInterface(REFGUID iid, const char* name) {
  if (!data_) return fail("the builder has built its library");
  data_->types.push_back({TKIND_DISPATCH, iid, name ? name : "", "", 0, TYPEFLAG_FDISPATCHABLE, {}, {}, {}});
  if (!name) fail("an interface has no name");
}

void TypeLibBuilder::AddDualInterface(REFGUID iid, const char* name) {
  AddDispInterface(iid, name);
  // AddDispInterface has just put the interface last. Its kind stays TKIND_DISPATCH; only these
  // flags set a dual interface apart.
  if (data_) data_->types.back().flags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
}

void TypeLibBuilder::AddMember(DISPID id, const char* name, INVOKEKIND kind, VARTYPE result,
                               std::initializer_list<TYPELIB_PARAM_T> params) {
  if (!data_) return fail("the builder has built its library");
  if (data_->types.empty() || data_->types.back().kind != TKIND_DISPATCH)
    return fail(std::string("member \"") + (name ? name : "") + "\" is not inside an interface");
  if (!name) return fail("a member of interface \"" + data_->types.back().name + "\" has no name");
  TL_MEMBER_T m{id, name, kind, result == VT_EMPTY ? VARTYPE(VT_VOID) : result, {}};
  // The member is completed aside: a nameless parameter leaves the interface without this member,
  // not with half of one.
  for (const TYPELIB_PARAM_T& p : params) {
    if (!p.name) return fail("a parameter of member \"" + m.name + "\" has no name");
    m.params.push_back({p.name, p.vt});
  }
  data_->types.back().members.push_back(std::move(m));
}

void TypeLibBuilder::AddCoClass(REFGUID clsid, const char* name) {
  if (!data_) return fail("the builder has built its library");
  data_->types.push_back({TKIND_COCLASS, clsid, name ? name : "", "", 0, TYPEFLAG_FCANCREATE, {}, {}, {}});
  if (!name) fail("a coclass has no name");
}

void TypeLibBuilder::AddImplType(REFGUID iid, int32_t flags) {
  if (!data_) return fail("the builder has built its library");
  if (data_->types.empty() || data_->types.back().kind != TKIND_COCLASS)
    return fail("interface " + guidText(iid) + " is implemented outside a coclass");
  // The interface may be described later in the library; Build looks for it among all types and
  // sets the index.
  data_->types.back().impls.push_back({iid, flags, 0});
}

void TypeLibBuilder::SetDocumentation(const char* doc) {
  if (!data_) return fail("the builder has built its library");
  if (data_->types.empty()) return fail("help text without a type");
  data_->types.back().doc = doc ? doc : "";
}

HRESULT TypeLibBuilder::Build(ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // data_ is null only after a successful Build. A refused one leaves data_ and error_ in place,
  // so calling again gives E_INVALIDARG again.
  if (!data_) {
    fail("the builder has built its library");
    return E_UNEXPECTED;
  }
  TYPELIB_DATA_T& d = *data_;
  auto name = [&](const std::string& n, const std::string& what) {
    if (n.empty()) fail(what + " has an empty name");
    else if (n.size() > NAME_MAX_CHARS)
      fail(what + " has a name of " + std::to_string(n.size()) + " characters (at most 255)");
    else
      for (unsigned char c : n)
        if (c < 0x20 || c > 0x7E) {
          // Names are looked up by ASCII letters without regard to case.
          fail(what + " has a character outside printable ASCII in its name");
          break;
        }
  };
  name(d.name, "the library");
  if (d.libid == GUID{}) fail("the library has a null LIBID");
  // Stops after the first faulty type, and does not start when a call before Build or the
  // library's own checks found a fault. Later types can therefore rely on the earlier ones having
  // passed.
  for (size_t i = 0; i < d.types.size() && error_.empty(); ++i) {
    TL_TYPE_T& t = d.types[i];
    const std::string what = std::string(kindName(t.kind)) + " \"" + t.name + "\"";
    name(t.name, std::string(kindName(t.kind)) + " " + std::to_string(i));
    if (t.guid == GUID{}) fail(what + " has a null GUID");
    // Looking back is enough, as each pair meets when its later type is checked. Names are
    // compared across kinds: a record and an interface cannot share one.
    for (size_t j = 0; j < i; ++j) {
      if (sameName(d.types[j].name, t.name)) fail(what + " is described twice");
      if (d.types[j].guid == t.guid) fail(what + " has the GUID of \"" + d.types[j].name + "\"");
    }
    if (t.kind == TKIND_RECORD) {
      if (t.size == 0) fail(what + " has no size");
      for (size_t f = 0; f < t.fields.size(); ++f) {
        TL_FIELD_T& field = t.fields[f];
        const std::string fwhat = what + " field \"" + field.name + "\"";
        name(field.name, fwhat);
        for (size_t g = 0; g < f; ++g)
          if (sameName(t.fields[g].name, field.name)) fail(fwhat + " is described twice");
        uint32_t size = 0;
        if (!platRecordFieldType(field.vt, &size)) {
          fail(fwhat + " has type " + std::to_string(field.vt) + ", which a record cannot hold");
          break;
        }
        if ((field.vt & VT_TYPEMASK) == VT_RECORD) {
          bool known = false;
          // Only earlier records are searched, so a record cannot hold itself, directly or through
          // another, and the nested size used here has already been checked. A plain VT_RECORD
          // field takes the nested record's size; an array of records keeps the one from
          // platRecordFieldType.
          for (size_t j = 0; j < i && !known; ++j)
            if (d.types[j].kind == TKIND_RECORD && d.types[j].guid == field.record) {
              known = true;
              field.index = uint32_t(j);
              if (field.vt == VT_RECORD) size = d.types[j].size;
            }
          if (!known) fail(fwhat + " names record " + guidText(field.record) + ", not described before it");
        }
        // Added in 64 bits so that a huge offset cannot wrap: 0xFFFFFFFC plus 8 would be 4 in 32
        // bits and pass. In a 12-byte record a 4-byte field fits at offset 8 (ends at 12), not at
        // 10 (ends at 14).
        if (uint64_t(field.offset) + size > t.size)
          fail(fwhat + " at offset " + std::to_string(field.offset) + " reaches past the record's " +
               std::to_string(t.size) + " bytes");
      }
    } else if (t.kind == TKIND_DISPATCH) {
      for (size_t m = 0; m < t.members.size(); ++m) {
        const TL_MEMBER_T& member = t.members[m];
        const std::string mwhat = what + " member \"" + member.name + "\"";
        name(member.name, mwhat);
        if (member.kind != INVOKE_FUNC && member.kind != INVOKE_PROPERTYGET && member.kind != INVOKE_PROPERTYPUT &&
            member.kind != INVOKE_PROPERTYPUTREF)
          fail(mwhat + " has invoke kind " + std::to_string(member.kind));
        if (!dispatchType(member.result, true))
          fail(mwhat + " has result type " + std::to_string(member.result) + ", which a dispatch call cannot carry");
        // Name and DISPID must go together, and only the invoke kind may differ. "Width" with
        // DISPID 3 may appear as get and put; "width" with 4 or "Height" with 3 is then a fault.
        for (size_t n = 0; n < m; ++n) {
          const TL_MEMBER_T& other = t.members[n];
          bool same = sameName(other.name, member.name);
          if (same && other.id != member.id)
            fail(mwhat + " has DISPID " + std::to_string(member.id) + " and " + std::to_string(other.id));
          else if (!same && other.id == member.id)
            fail(mwhat + " has the DISPID of \"" + other.name + "\"");
          else if (same && other.kind == member.kind)
            fail(mwhat + " is described twice");
        }
        if (member.params.size() > 0x7FFF) fail(mwhat + " has more than 32767 parameters");
        for (size_t p = 0; p < member.params.size(); ++p) {
          const TL_PARAM_T& param = member.params[p];
          const std::string pwhat = mwhat + " parameter \"" + param.name + "\"";
          name(param.name, pwhat);
          if (!dispatchType(param.vt, false))
            fail(pwhat + " has type " + std::to_string(param.vt) + ", which a dispatch call cannot carry");
          for (size_t q = 0; q < p; ++q)
            if (sameName(member.params[q].name, param.name)) fail(pwhat + " is described twice");
        }
      }
    } else if (t.kind == TKIND_COCLASS) {
      for (TL_IMPL_T& impl : t.impls) {
        // Only the four low IMPLTYPEFLAG_* bits may be set; any higher bit, and so any negative
        // value, is refused.
        if (impl.flags & ~int32_t(0xF))
          fail(what + " implements " + guidText(impl.iid) + " with flags " + std::to_string(impl.flags));
        bool known = false;
        for (size_t j = 0; j < d.types.size() && !known; ++j)
          if (d.types[j].kind == TKIND_DISPATCH && d.types[j].guid == impl.iid) {
            known = true;
            impl.index = uint32_t(j);
          }
        if (!known) fail(what + " implements " + guidText(impl.iid) + ", no interface of this library");
      }
    }
    // TYPEATTR gives these counts in 16 bits.
    if (t.fields.size() > 0xFFFF || t.members.size() > 0xFFFF || t.impls.size() > 0xFFFF)
      fail(what + " has more than 65535 parts");
  }
  if (!error_.empty()) return E_INVALIDARG;
  *out = platTypeLibCreate(std::move(data_));
  return S_OK;
}

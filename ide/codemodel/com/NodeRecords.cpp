/*
 * Converts parse-tree nodes to COM records and back, driven by the KINDS table. Writing finds the
 * row by node type, reading by the record's GUID and size. Each row's three functions come from
 * one field list and, for the two conversions, call the put and get overloads, which pick the
 * conversion by field type and descend into nested types and arrays. An update reads the record
 * into a temporary node first and moves its members across only when that has succeeded.
 */
#include "com/NodeRecords.h"

#include <boost/preprocessor/seq/for_each.hpp>
#include <stdexcept>

#include "utils/bstrconv.h"

namespace cds {

namespace {
const char NOT_A_NODE[] = "Invalid argument, must be a CDS node struct";
const char INCOMPATIBLE[] = "Incompatible node type update, node data is not compatible with the actual node type";

using Block = std::unique_ptr<char, HeapBlockFree>;
using Tags = std::map<MetaTagID, MetaTagValue>;

// The record information for the component's record, or CComError.
IRecordInfo* recordInfo(REFGUID guid) {
  HRESULT hr = S_OK;
  IRecordInfo* info = ComponentRecordInfo(guid, &hr);
  // A null result with a success code becomes E_UNEXPECTED, so the exception never carries a
  // success code.
  if (!info) throw utils::CComError(FAILED(hr) ? hr : E_UNEXPECTED);
  return info;
}

// Releases the record information on every way out of the scope, the throw in recordArray
// included; the array holds its own reference.
struct InfoRef {
  IRecordInfo* info;
  ~InfoRef() { info->Release(); }
};

// A new array of `count` records of `guid`, or CComError.
SAFEARRAY* recordArray(REFGUID guid, size_t count) {
  InfoRef ref{recordInfo(guid)};
  SAFEARRAYBOUND bound{uint32_t(count), 0};
  SAFEARRAY* a = SafeArrayCreateEx(VT_RECORD, 1, &bound, ref.info);
  if (!a) throw utils::CComError(E_OUTOFMEMORY);
  return a;
}

// The elements a record array of `guid` offers for reading: 0 up to the
// upper bound, within the array; 0 for an array of anything else.
uint32_t recordCount(SAFEARRAY* a, REFGUID guid) {
  uint32_t n = utils::SafeArrayReadCount(a, VT_RECORD);
  // Past this test the array has readable elements, so the code below may use its descriptor.
  if (!n) return 0;
  IRecordInfo* element = nullptr;
  GUID g{};
  // The array is identified by its GUID, not by the address of its record information, so equal
  // information from another object is accepted too.
  bool ours = SUCCEEDED(SafeArrayGetRecordInfo(a, &element)) && SUCCEEDED(element->GetGuid(&g)) && g == guid;
  if (element) element->Release();
  // The readers step through pvData as a C++ array of the record type, so the stored element size
  // has to equal sizeof or every element after the first would be read at a wrong offset. Only the
  // two GUIDs named here are passed in.
  return ours && a->cbElements == (guid == GUID_tParameter ? sizeof(tParameter) : sizeof(tMetadataTag)) ? n : 0;
}

// Node member to record field.
void put(BSTR& r, const std::string& n) { r = utils::ToBSTR(n); }
// A VARIANT_TRUE of -1 read from a host becomes true, and goes back out as 1.
void put(VARIANT_BOOL& r, bool n) { r = n ? 1 : 0; }
void put(cdsObjectNodeSyntax& r, cdsObjectNodeSyntax n) { r = n; }
void put(SAFEARRAY*& r, const std::vector<std::string>& n) { r = utils::StringVectorToSafeArray(n); }
// Both fields are overwritten without being freed, so the target must not own anything yet.
void put(tDataType& r, const cmd::DataType& n) {
  put(r.name, n.name);
  put(r.arrayDims, n.arrayDims);
}
void put(SAFEARRAY*& r, const std::vector<cmd::Parameter>& n) {
  r = recordArray(GUID_tParameter, n.size());  // the record owns it from here
  // The array was stored in r before any element is filled, so when a string conversion throws
  // midway, clearing the record also frees the part already written.
  auto* p = static_cast<tParameter*>(r->pvData);
  for (size_t i = 0; i < n.size(); ++i) {
    put(p[i].name, n[i].name);
    put(p[i].parameterType, n[i].parameterType);
    put(p[i].byrefParameter, n[i].byrefParameter);
  }
}
void put(SAFEARRAY*& r, const Tags& n) {
  r = recordArray(GUID_tMetadataTag, n.size());
  // t advances in step with the map, and the array was made with n.size() elements, so it never
  // passes the end.
  auto* t = static_cast<tMetadataTag*>(r->pvData);
  for (const auto& [tag, value] : n) {  // ascending tag order
    t->tag = tag;
    put(t->appendValue, value.appendValue);
    put(t->value, value.value);
    ++t;
  }
}
void put(OLE_HANDLE& r, const Block& n) { r = DataBlockIdOf(n.get()); }

// Record field to node member.
void get(std::string& n, BSTR r) { n = utils::ToString(r); }
void get(bool& n, VARIANT_BOOL r) { n = r != 0; }
void get(cdsObjectNodeSyntax& n, cdsObjectNodeSyntax r) { n = r; }
void get(std::vector<std::string>& n, SAFEARRAY* r) { n = utils::SafeArrayToStringVector(r); }
void get(cmd::DataType& n, const tDataType& r) {
  get(n.name, r.name);
  get(n.arrayDims, r.arrayDims);
}
void get(std::vector<cmd::Parameter>& n, SAFEARRAY* r) {
  uint32_t count = recordCount(r, GUID_tParameter);
  // Old parameters are dropped even when the count is 0, so a null or foreign array gives an empty
  // list and no error.
  n.assign(count, cmd::Parameter());
  // r may be null when the count is 0, so pvData is read only for a positive count.
  const auto* p = count ? static_cast<const tParameter*>(r->pvData) : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    get(n[i].name, p[i].name);
    get(n[i].parameterType, p[i].parameterType);
    get(n[i].byrefParameter, p[i].byrefParameter);
  }
}
void get(Tags& n, SAFEARRAY* r) {
  // emplace does not replace existing entries, so tags left from before would win over those in
  // the record.
  n.clear();
  uint32_t count = recordCount(r, GUID_tMetadataTag);
  const auto* t = count ? static_cast<const tMetadataTag*>(r->pvData) : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    MetaTagValue value;
    get(value.appendValue, t[i].appendValue);
    get(value.value, t[i].value);
    n.emplace(t[i].tag, std::move(value));  // a tag given twice keeps its first value
  }
}
// A copy of the live block the id names, never the block itself.
void get(Block& n, OLE_HANDLE r) { n.reset(DataBlockCopy(r)); }

// One entry per kind, in kind order, which is also the order records are
// recognised in.
struct KIND_T {
  cdsNodeType kind;
  // GUID and size are both checked before fromRecord casts the record, so the two must describe
  // the same record type.
  const GUID* guid;
  uint32_t size;
  // The node is cast without a check: it must be of this row's kind, which NodeToVariant ensures
  // by looking the row up by node type.
  void (*toRecord)(const Node& node, void* record);
  std::unique_ptr<Node> (*fromRecord)(const void* record);
  void (*take)(Node& to, Node& from);  // moves the name and the kind's members
};

// The overload is chosen by the field's types, so a field of a new type needs both a put and a
// get.
#define CM_PUT(r, data, field) put(rec.field, n.field);
#define CM_GET(r, data, field) get(n->field, rec.field);
#define CM_TAKE(r, data, field) to.field = std::move(from.field);
// Builds one row, trailing comma included, from a single field list, so writing, reading and
// moving cannot cover different fields. Each field must have the same name in the node and the
// record. For Define, (name)(value) expands to put(rec.name, n.name); put(rec.value, n.value); in
// the first function, and to the matching get and move lines in the others.
#define CM_KIND(Kind, NodeT, RecT, fields)                                   \
  {cdsNodeType_##Kind, &GUID_##RecT, sizeof(RecT),                           \
   [](const Node& node, void* record) {                                      \
     const auto& n = static_cast<const NodeT&>(node);                        \
     auto& rec = *static_cast<RecT*>(record);                                \
     BOOST_PP_SEQ_FOR_EACH(CM_PUT, _, fields)                                \
   },                                                                        \
   [](const void* record) -> std::unique_ptr<Node> {                         \
     const auto& rec = *static_cast<const RecT*>(record);                    \
     auto n = std::make_unique<NodeT>();                                     \
     BOOST_PP_SEQ_FOR_EACH(CM_GET, _, fields)                                \
     return n;                                                               \
   },                                                                        \
   [](Node& toNode, Node& fromNode) {                                        \
     auto& to = static_cast<NodeT&>(toNode);                                 \
     auto& from = static_cast<NodeT&>(fromNode);                             \
     BOOST_PP_SEQ_FOR_EACH(CM_TAKE, _, fields)                               \
   }},

// A node kind without a row cannot be written, and its record is refused on reading. A field left
// out of a list is silently not carried: it keeps its default in a node read in and its old value
// in an updated one.
const KIND_T KINDS[] = {
    CM_KIND(Class, ClassNode, tClassNode, (name)(superClass))
    CM_KIND(Object, ObjectNode, tObjectNode, (name)(superClass)(objectSyntax)(activationMsg))
    CM_KIND(Function, FunctionNode, tFunctionNode, (name)(global)(overloaded)(forClass)(returnType)(parameters))
    CM_KIND(Procedure, ProcedureNode, tProcedureNode,
            (name)(procedureSet)(global)(overloaded)(forClass)(returnType)(parameters))
    CM_KIND(Set, SetNode, tSetNode, (name)(arguments1)(arguments2))
    CM_KIND(Use, UseNode, tUseNode, (name))
    CM_KIND(Include, IncludeNode, tIncludeNode, (name))
    CM_KIND(MetaTagSet, MetaTagSetNode, tMetadataTagSetNode, (name)(metadataTags))
    CM_KIND(Property, PropertyNode, tPropertyNode, (name)(type)(isPrivate)(initialValue))
    CM_KIND(ImportClassProtocol, ImportClassProtocolNode, tImportClassProtocolNode, (name))
    CM_KIND(ActiveXResource, ActiveXResourceNode, tActiveXResourceNode, (name)(dataPtr))
    CM_KIND(EntryItem, EntryItemNode, tEntryItemNode, (name))
    CM_KIND(EntryItemList, EntryItemListNode, tEntryItemListNode, (name))
    CM_KIND(VariableDeclaration, VariableDeclarationNode, tVariableDeclarationNode,
            (name)(global)(dataType)(variableNames))
    CM_KIND(StructDeclaration, StructDeclarationNode, tStructDeclarationNode, (name))
    CM_KIND(Open, OpenNode, tOpenNode, (name)(FileName)(tableMode)(bufferIndex))
    CM_KIND(DeclareDataFile, DeclareDataFileNode, tDeclareDataFileNode, (name))
    CM_KIND(Replace, ReplaceNode, tReplaceNode, (name)(value))
    CM_KIND(Define, DefineNode, tDefineNode, (name)(value))
    CM_KIND(ExternalFunction, ExternalFunctionNode, tExternalFunctionNode,
            (name)(dllFunctionName)(dllFileName)(returnType)(parameters))
    CM_KIND(MenuItem, MenuItemNode, tMenuItemNode, (name)(message))
    CM_KIND(Menu, MenuNode, tMenuNode, (name)(itemText)(superClass))
};
#undef CM_KIND
#undef CM_PUT
#undef CM_GET
#undef CM_TAKE

const KIND_T* kindOf(cdsNodeType kind) {
  for (const KIND_T& k : KINDS)
    if (k.kind == kind) return &k;
  return nullptr;
}

// The kind of the node record the VARIANT holds: its record information
// reports one of the GUIDs above and the size that goes with it.
const KIND_T& recognise(const VARIANT& in) {
  GUID guid{};
  ULONG size = 0;
  // The order matters: the type is tested before the record members of the union are looked at,
  // and the pointer before GetGuid is called through it.
  if (in.vt != VT_RECORD || !in.pRecInfo || !in.pvRecord || FAILED(in.pRecInfo->GetGuid(&guid)))
    throw std::runtime_error(NOT_A_NODE);
  for (const KIND_T& k : KINDS) {
    if (!(*k.guid == guid)) continue;
    // A known GUID with another size ends the search and throws, because fromRecord would read the
    // memory with the wrong layout.
    if (FAILED(in.pRecInfo->GetSize(&size)) || size != k.size) break;
    return k;
  }
  throw std::runtime_error(NOT_A_NODE);
}
}  // namespace

void NodeToVariant(VARIANT* out, const Node& node) {
  const KIND_T* k = kindOf(node.GetNodeType());
  if (!k) throw std::logic_error("not implemented");
  // Obtained before out is touched, so a failure here leaves out as it was. The reference then
  // passes to out, which is why it is not released here.
  IRecordInfo* info = recordInfo(*k->guid);
  out->vt = VT_RECORD;
  out->pRecInfo = info;
  // vt and pRecInfo are already set, so if creating or filling the record throws, clearing out
  // releases what has been stored so far.
  out->pvRecord = info->RecordCreate();
  if (!out->pvRecord) throw utils::CComError(E_OUTOFMEMORY);
  k->toRecord(node, out->pvRecord);
}

std::unique_ptr<Node> NodeFromVariant(const VARIANT& in) { return recognise(in).fromRecord(in.pvRecord); }

void UpdateNodeFromVariant(Node& node, const VARIANT& in) {
  const KIND_T& k = recognise(in);
  // take casts both nodes to the row's type, so a node of another kind must be turned away before
  // it.
  if (node.GetNodeType() != k.kind) throw std::runtime_error(INCOMPATIBLE);
  std::unique_ptr<Node> fresh = k.fromRecord(in.pvRecord);  // all that can fail happens here
  // Only the listed fields move; everything else in the node stays, and fresh is destroyed with
  // what is left in it.
  k.take(node, *fresh);
}

void DataTypeToRecord(tDataType& out, const cmd::DataType& type) { put(out, type); }

// The caller owns the array. An empty list still gives an array, with no elements, because
// recordArray either returns one or throws.
SAFEARRAY* ParametersToRecordArray(const std::vector<cmd::Parameter>& parameters) {
  SAFEARRAY* array = nullptr;
  put(array, parameters);
  return array;
}

}  // namespace cds

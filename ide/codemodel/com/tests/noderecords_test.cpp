/*
 * Checks the conversion between tree nodes and the COM records that carry them in a VARIANT. A
 * table holds one filled sample of each node kind, and a text form of a node makes two nodes
 * comparable in one step. The tests send samples to a record and back, then feed in records that
 * are empty, foreign, mistyped or altered by hand. They also follow what an update leaves alone,
 * who owns the arrays and texts inside a record, and how the record descriptions are counted.
 */
#include "com/NodeRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "utils/bstrconv.h"

using namespace cds;

namespace {

const char NOT_A_NODE[] = "Invalid argument, must be a CDS node struct";
const char INCOMPATIBLE[] = "Incompatible node type update, node data is not compatible with the actual node type";

// Owns a VARIANT for one scope. VariantClear also frees a record held in it together with that
// record's texts and arrays, so a test that destroys a field by hand must set it to null or to a
// new value.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
};

// The name and the array dimensions in angle brackets: Integer with dimensions 3 and 4 gives
// "<Integer|3|4>", and without dimensions "<Integer>".
std::string Type(const cmd::DataType& t) {
  std::string s = "<" + t.name;
  for (const auto& d : t.arrayDims) s += "|" + d;
  return s + ">";
}
std::string List(const std::vector<std::string>& l) {
  std::string s = "{";
  for (const auto& i : l) s += i + ";";
  return s + "}";
}
// Each parameter as name, type and "&" when by reference. One Integer iCount by value gives
// "(iCount:<Integer>,)"; the comma after the last one stays, so the count of parameters shows in
// the text.
std::string Params(const std::vector<cmd::Parameter>& ps) {
  std::string s = "(";
  for (const auto& p : ps) s += p.name + ":" + Type(p.parameterType) + (p.byrefParameter ? "&" : "") + ",";
  return s + ")";
}
std::string B(bool b) { return b ? "T" : "F"; }

// Every field of a node, as text, so that two nodes compare in one step.
std::string Describe(const Node& node) {
  // The kind's number and the name come first, so nodes of different kinds differ even when the
  // rest is equal. Parent, children and line ids are left out; the tests that care for them check
  // them separately.
  std::string s = std::to_string(node.GetNodeType()) + " " + node.name + " ";
  switch (node.GetNodeType()) {
    case cdsNodeType_Class: return s + static_cast<const ClassNode&>(node).superClass;
    case cdsNodeType_Object: {
      auto& n = static_cast<const ObjectNode&>(node);
      return s + n.superClass + " " + std::to_string(n.objectSyntax) + " " + n.activationMsg;
    }
    case cdsNodeType_Function: {
      auto& n = static_cast<const FunctionNode&>(node);
      return s + B(n.global) + B(n.overloaded) + n.forClass + Type(n.returnType) + Params(n.parameters);
    }
    case cdsNodeType_Procedure: {
      auto& n = static_cast<const ProcedureNode&>(node);
      return s + B(n.procedureSet) + B(n.global) + B(n.overloaded) + n.forClass + Type(n.returnType) +
             Params(n.parameters);
    }
    case cdsNodeType_Set: {
      auto& n = static_cast<const SetNode&>(node);
      return s + List(n.arguments1) + List(n.arguments2);
    }
    case cdsNodeType_MetaTagSet:
      for (const auto& [tag, v] : static_cast<const MetaTagSetNode&>(node).metadataTags)
        s += std::to_string(tag) + (v.appendValue ? "+=" : "=") + v.value + ";";
      return s;
    case cdsNodeType_Property: {
      auto& n = static_cast<const PropertyNode&>(node);
      return s + Type(n.type) + B(n.isPrivate) + n.initialValue;
    }
    case cdsNodeType_ActiveXResource: {
      auto& n = static_cast<const ActiveXResourceNode&>(node);
      return s + (n.dataPtr ? "[" + std::string(n.dataPtr.get()) + "]" : "none");
    }
    case cdsNodeType_VariableDeclaration: {
      auto& n = static_cast<const VariableDeclarationNode&>(node);
      return s + B(n.global) + Type(n.dataType) + List(n.variableNames);
    }
    case cdsNodeType_Open: {
      auto& n = static_cast<const OpenNode&>(node);
      return s + n.FileName + "," + n.tableMode + "," + n.bufferIndex;
    }
    case cdsNodeType_Replace: return s + static_cast<const ReplaceNode&>(node).value;
    case cdsNodeType_Define: return s + static_cast<const DefineNode&>(node).value;
    case cdsNodeType_ExternalFunction: {
      auto& n = static_cast<const ExternalFunctionNode&>(node);
      return s + n.dllFunctionName + "," + n.dllFileName + Type(n.returnType) + Params(n.parameters);
    }
    case cdsNodeType_MenuItem: return s + static_cast<const MenuItemNode&>(node).message;
    case cdsNodeType_Menu: {
      auto& n = static_cast<const MenuNode&>(node);
      return s + n.itemText + "," + n.superClass;
    }
    // Kinds without a case carry nothing to compare but their name, which is already in the text.
    // A kind that gains a field needs a case above, or the round trip will not notice that the
    // field is lost.
    default: return s;
  }
}

// One plain parameter by value and one by reference with two dimensions, the second of them a name
// instead of a number. The byte E9 in the last name lies outside ASCII, so the round trip covers
// the text conversion as well.
const std::vector<cmd::Parameter> TWO_PARAMS = {{{"Integer", {}}, false, "iCount"},
                                                {{"String", {"10", "n"}}, true, "s\xE9"}};

// Makes a node of type N, sets its name and then lets the optional function fill the rest. The
// result is handed over as the base type, so the table can keep all kinds behind one signature.
template <class N>
std::unique_ptr<Node> Named(const char* name, std::function<void(N&)> fill = nullptr) {
  auto n = std::make_unique<N>();
  n->name = name;
  if (fill) fill(*n);
  return n;
}

// One row of the table: the identity of the record a kind must travel in, and a function that
// builds a new sample at each call, so that a test may change its node freely.
struct Kind {
  const GUID* guid;
  std::function<std::unique_ptr<Node>()> make;  // every field set, booleans true where there are some
};

// Other tests pick rows by position: row 0 must stay the class and row 2 the function with two
// parameters. New kinds belong at the end, and the count in the round trip test goes up with them.
const Kind KINDS[] = {
    {&GUID_tClassNode, [] { return Named<ClassNode>("Window", [](auto& n) { n.superClass = "Base"; }); }},
    {&GUID_tObjectNode, [] {
       return Named<ObjectNode>("oMain", [](auto& n) {
         n.superClass = "Window";
         n.objectSyntax = cdsObject_Deferred;
         n.activationMsg = "Activate_oMain";
       });
     }},
    {&GUID_tFunctionNode, [] {
       return Named<FunctionNode>("Sum", [](auto& n) {
         n.global = n.overloaded = true;
         n.forClass = "cArray";
         n.returnType = {"Number", {"5"}};
         n.parameters = TWO_PARAMS;
       });
     }},
    {&GUID_tProcedureNode, [] {
       return Named<ProcedureNode>("Value", [](auto& n) {
         n.procedureSet = n.global = n.overloaded = true;
         n.forClass = "cForm";
         n.returnType = {"Integer", {}};
         n.parameters = TWO_PARAMS;
       });
     }},
    {&GUID_tSetNode, [] {
       return Named<SetNode>("Set", [](auto& n) {
         // The empty last text must survive as an entry of its own; dropping it would turn three
         // arguments into two.
         n.arguments1 = {"Label", "to", ""};
         n.arguments2 = {"\"a b\""};
       });
     }},
    {&GUID_tUseNode, [] { return Named<UseNode>("Windows.pkg"); }},
    {&GUID_tIncludeNode, [] { return Named<IncludeNode>("defs.inc"); }},
    {&GUID_tMetadataTagSetNode, [] {
       return Named<MetaTagSetNode>("{}", [](auto& n) {
         // The flag says whether the value is appended: the first tag reads "+=" in the text form,
         // the second "=", so both states cross in one sample.
         n.AddTag(Meta_Category, {true, "Appearance"});
         n.AddTag(Meta_Visibility, {false, "Private"});
       });
     }},
    {&GUID_tPropertyNode, [] {
       return Named<PropertyNode>("Color", [](auto& n) {
         n.type = {"Integer", {"3", "4"}};
         n.isPrivate = true;
         n.initialValue = "clRed";
       });
     }},
    {&GUID_tImportClassProtocolNode, [] { return Named<ImportClassProtocolNode>("cMixin"); }},
    {&GUID_tActiveXResourceNode,
     [] { return Named<ActiveXResourceNode>("oleGrid", [](auto& n) { n.SetData("AAB+/=="); }); }},
    {&GUID_tEntryItemNode, [] { return Named<EntryItemNode>("Customer.Name"); }},
    {&GUID_tEntryItemListNode, [] { return Named<EntryItemListNode>("Entry_Item_List"); }},
    {&GUID_tVariableDeclarationNode, [] {
       return Named<VariableDeclarationNode>("Integer", [](auto& n) {
         n.global = true;
         n.dataType = {"Integer", {"2"}};
         n.variableNames = {"i", "j"};
       });
     }},
    {&GUID_tStructDeclarationNode, [] { return Named<StructDeclarationNode>("tPoint"); }},
    {&GUID_tOpenNode, [] {
       return Named<OpenNode>("Customer", [](auto& n) {
         n.FileName = "cust.dat";
         n.tableMode = "Mode DF_EXCLUSIVE";
         n.bufferIndex = "3";
       });
     }},
    {&GUID_tDeclareDataFileNode, [] { return Named<DeclareDataFileNode>("Orders"); }},
    {&GUID_tReplaceNode, [] { return Named<ReplaceNode>("MAX", [](auto& n) { n.value = "100"; }); }},
    {&GUID_tDefineNode, [] { return Named<DefineNode>("DEBUG", [](auto& n) { n.value = "|CI1"; }); }},
    {&GUID_tExternalFunctionNode, [] {
       return Named<ExternalFunctionNode>("MessageBeep", [](auto& n) {
         n.dllFunctionName = "MessageBeep";
         n.dllFileName = "user32.dll";
         n.returnType = {"Integer", {}};
         n.parameters = TWO_PARAMS;
       });
     }},
    {&GUID_tMenuItemNode, [] { return Named<MenuItemNode>("Open", [](auto& n) { n.message = "Msg_Open"; }); }},
    {&GUID_tMenuNode, [] {
       return Named<MenuNode>("mFile", [](auto& n) {
         n.itemText = "&File";
         n.superClass = "Menu";
       });
     }},
};

// The identity of the record type in a VARIANT. A failed call is noted as a test failure and
// leaves the zero GUID as the answer.
GUID RecordGuid(const VARIANT& v) {
  GUID g{};
  EXPECT_EQ(v.pRecInfo->GetGuid(&g), S_OK);
  return g;
}

// The record's memory seen as Rec. The cast is unchecked: the caller must name the struct that
// belongs to the GUID the record was made from, or the fields are read at wrong places.
template <class Rec>
Rec& RecordOf(Var& v) {
  return *static_cast<Rec*>(v.v.pvRecord);
}

// A VARIANT holding a new, empty record of the component's record `guid`.
void EmptyRecord(Var& v, REFGUID guid) {
  // The reference from ComponentRecordInfo passes to the VARIANT, so the Var that holds it gives
  // it back when it is cleared.
  v.v.vt = VT_RECORD;
  v.v.pRecInfo = ComponentRecordInfo(guid);
  ASSERT_NE(v.v.pRecInfo, nullptr);
  v.v.pvRecord = v.v.pRecInfo->RecordCreate();
}

TEST(NodeRecords, EveryKindRoundTripsThroughItsRecord) {
  // Guards the loop against a row lost from the table, which would otherwise pass unnoticed.
  ASSERT_EQ(std::size(KINDS), 22u);
  for (const Kind& k : KINDS) {
    std::unique_ptr<Node> node = k.make();
    Var v;
    NodeToVariant(&v.v, *node);
    ASSERT_EQ(v.v.vt, VT_RECORD);
    EXPECT_TRUE(RecordGuid(v.v) == *k.guid) << Describe(*node);
    std::unique_ptr<Node> back = NodeFromVariant(v.v);
    EXPECT_EQ(Describe(*back), Describe(*node));
    // A node made from a record stands alone: it has no parent and no place in the text until it
    // is put into a tree.
    EXPECT_EQ(back->parent, nullptr);
    EXPECT_EQ(back->startLineId, 0);
    Var copy;  // a deep copy of the record reads the same
    ASSERT_EQ(VariantCopy(&copy.v, &v.v), S_OK);
    EXPECT_EQ(Describe(*NodeFromVariant(copy.v)), Describe(*node));
  }
}

TEST(NodeRecords, BooleansReadNonZeroAndWriteOne) {
  Var v;
  EmptyRecord(v, GUID_tProcedureNode);
  auto& r = RecordOf<tProcedureNode>(v);
  // All bits set is the usual VARIANT_TRUE, and 2 is an arbitrary other value. Both must read as
  // true, so the reader has to test for non-zero instead of comparing with one constant. Going
  // out, both become 1, not -1.
  r.procedureSet = VARIANT_BOOL(0xFFFF);
  r.global = 2;
  auto node = NodeFromVariant(v.v);
  auto& p = static_cast<ProcedureNode&>(*node);
  EXPECT_TRUE(p.procedureSet);
  EXPECT_TRUE(p.global);
  // This field was not written: a new record starts with zero here, which reads as false.
  EXPECT_FALSE(p.overloaded);
  Var out;
  NodeToVariant(&out.v, p);
  EXPECT_EQ(RecordOf<tProcedureNode>(out).procedureSet, 1);
  EXPECT_EQ(RecordOf<tProcedureNode>(out).global, 1);
  EXPECT_EQ(RecordOf<tProcedureNode>(out).overloaded, 0);
  EXPECT_NE(RecordOf<tProcedureNode>(out).name, nullptr);  // an empty name is an empty text
}

TEST(NodeRecords, RecordsThatAreRefused) {
  Var classRecord;
  NodeToVariant(&classRecord.v, *KINDS[0].make());
  ObjectNode object;
  object.name = "oMain";
  object.superClass = "Window";
  object.startLineId = 4;
  try {
    // The record is a valid node record, merely of another kind, so it gets a message of its own.
    // The check must come before the first field is written: the object keeps its name and
    // superclass, as the lines below expect.
    UpdateNodeFromVariant(object, classRecord.v);
    ADD_FAILURE() << "a class record updated an object node";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), INCOMPATIBLE);
  }
  EXPECT_EQ(object.name, "oMain");
  EXPECT_EQ(object.superClass, "Window");
  // The same record makes a new node without complaint; the kind matters when there is already a
  // node to fit.
  EXPECT_EQ(NodeFromVariant(classRecord.v)->GetNodeType(), cdsNodeType_Class);

  // A record of another library, whatever its size.
  static const GUID foreignLib = {0x6B7C0001, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};
  static const GUID foreign = {0x6B7C0002, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};
  // Two text fields at offsets 0 and 4 fill the 8 bytes. The record also takes the name
  // tClassNode, so a reader that went by name would let it in.
  static const RECORD_FIELD_T fields[] = {{"name", VT_BSTR, 0, nullptr}, {"superClass", VT_BSTR, 4, nullptr}};
  ASSERT_EQ(platRecordRegister({foreignLib, 1, 0, foreign, "tClassNode", 8, fields, 2}), S_OK);
  Var other;
  other.v.vt = VT_RECORD;
  ASSERT_EQ(GetRecordInfoFromGuids(foreignLib, 1, 0, 0, foreign, &other.v.pRecInfo), S_OK);
  other.v.pvRecord = other.v.pRecInfo->RecordCreate();

  Var text, empty, nullRecord;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = utils::ToBSTR("Class Window");
  nullRecord.v.vt = VT_RECORD;  // a record type without its data
  nullRecord.v.pRecInfo = ComponentRecordInfo(GUID_tClassNode);
  // A text, an empty VARIANT, the foreign record and a record type with a null data pointer. All
  // four give the same message, and the last must be caught before its data is read.
  const VARIANT* refused[] = {&text.v, &empty.v, &other.v, &nullRecord.v};
  for (const VARIANT* in : refused) {
    try {
      NodeFromVariant(*in);
      ADD_FAILURE() << "type " << in->vt;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), NOT_A_NODE);
    }
    // The update path refuses the same inputs, again without touching the node.
    EXPECT_THROW(UpdateNodeFromVariant(object, *in), std::runtime_error);
    EXPECT_EQ(object.superClass, "Window");
  }

  DocumentNode root;
  Var none;
  try {
    NodeToVariant(&none.v, root);
    // The document root is no kind that crosses as a record. It raises a logic_error, where bad
    // input from a caller raises a runtime_error.
    ADD_FAILURE() << "the root has a record";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "not implemented");
  }
}

TEST(NodeRecords, UpdateKeepsLinksChildrenAndLines) {
  ClassNode parent;
  // The tree takes over the new node, so child is a borrowed pointer that lives as long as parent
  // does.
  auto* child = static_cast<ClassNode*>(parent.InsertChild(nullptr, Named<ClassNode>("Inner")));
  child->InsertChild(nullptr, Named<ClassNode>("Deep"));
  child->startLineId = 3;
  child->endHeaderLineId = 4;
  child->endLineId = 9;
  Var v;
  NodeToVariant(&v.v, *KINDS[0].make());
  UpdateNodeFromVariant(*child, v.v);
  // The name and superclass now come from the record: "Inner" has become "Window" with the
  // superclass "Base". What follows is the node's place in the tree and in the text, which the
  // record must not reset.
  EXPECT_EQ(Describe(*child), Describe(*KINDS[0].make()));
  EXPECT_EQ(child->parent, &parent);
  EXPECT_EQ(child->firstChild->name, "Deep");
  EXPECT_EQ(child->startLineId, 3);
  EXPECT_EQ(child->endHeaderLineId, 4);
  EXPECT_EQ(child->endLineId, 9);
}

TEST(NodeRecords, TagSetsKeepTheFirstOfATagAndComeBackInTagOrder) {
  Var v;
  EmptyRecord(v, GUID_tMetadataTagSetNode);
  IRecordInfo* tagInfo = ComponentRecordInfo(GUID_tMetadataTag);
  SAFEARRAYBOUND b{3, 0};
  SAFEARRAY* tags = SafeArrayCreateEx(VT_RECORD, 1, &b, tagInfo);
  // The array keeps its own reference to the record description, so the one fetched here can go.
  tagInfo->Release();
  auto* t = static_cast<tMetadataTag*>(tags->pvData);
  // The new texts are written straight into the array's memory and belong to it from then on;
  // destroying the array frees them. The tag Meta_Published comes twice, with different flags and
  // values, and ahead of a tag with a lower number.
  t[0] = {Meta_Published, 1, utils::ToBSTR("yes")};
  t[1] = {Meta_Visibility, 0, utils::ToBSTR("Public")};
  t[2] = {Meta_Published, 0, utils::ToBSTR("no")};
  RecordOf<tMetadataTagSetNode>(v).metadataTags = tags;
  auto node = NodeFromVariant(v.v);
  // 128 is the node kind, and the empty name leaves two blanks. The tags come in the order of
  // their numbers, 1 before 67108864, although they were given the other way round. Of the two
  // Meta_Published entries the first, "yes" with append, is kept.
  EXPECT_EQ(Describe(*node), "128  1=Public;67108864+=yes;");

  Var back;
  NodeToVariant(&back.v, *node);
  SAFEARRAY* out = RecordOf<tMetadataTagSetNode>(back).metadataTags;
  int32_t upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(out, 1, &upper), S_OK);
  // An upper bound of 1 with a lower bound of 0 means two elements: the repeated tag does not come
  // back on the way out.
  ASSERT_EQ(upper, 1);
  auto* o = static_cast<tMetadataTag*>(out->pvData);
  EXPECT_EQ(o[0].tag, Meta_Visibility);
  EXPECT_EQ(o[1].tag, Meta_Published);
  EXPECT_EQ(o[1].appendValue, 1);
  EXPECT_EQ(utils::ToString(o[1].value), "yes");

  SafeArrayDestroy(RecordOf<tMetadataTagSetNode>(v).metadataTags);  // null empties the set
  // Null must replace the destroyed array, because the update below reads this field and the Var
  // clears the record at the end of the test.
  RecordOf<tMetadataTagSetNode>(v).metadataTags = nullptr;
  UpdateNodeFromVariant(*node, v.v);
  EXPECT_TRUE(static_cast<MetaTagSetNode&>(*node).metadataTags.empty());
}

TEST(NodeRecords, NullOrMistypedParameterArraysEmptyTheParameters) {
  auto node = KINDS[2].make();  // a function with two parameters
  Var v;
  NodeToVariant(&v.v, *node);
  auto& r = RecordOf<tFunctionNode>(v);
  SafeArrayDestroy(r.parameters);
  r.parameters = nullptr;
  // A null array means no parameters, not "leave them as they are": the two the node had are
  // removed.
  UpdateNodeFromVariant(*node, v.v);
  EXPECT_TRUE(static_cast<FunctionNode&>(*node).parameters.empty());

  // Filled again, so that the empty list below is the work of this update and not a leftover of
  // the one before.
  static_cast<FunctionNode&>(*node).parameters = TWO_PARAMS;
  // The record owns this array from here on, and it is destroyed below before the next one takes
  // its place.
  r.parameters = utils::StringVectorToSafeArray({"Integer iCount"});  // texts, not parameter records
  UpdateNodeFromVariant(*node, v.v);
  EXPECT_TRUE(static_cast<FunctionNode&>(*node).parameters.empty());
  IRecordInfo* tagInfo = ComponentRecordInfo(GUID_tMetadataTag);  // records of another type
  SafeArrayDestroy(r.parameters);
  SAFEARRAYBOUND b{1, 0};
  // This array does hold records, so looking at the element type alone would accept it. The record
  // type has to be compared too, or a tag's memory would be read as a parameter.
  r.parameters = SafeArrayCreateEx(VT_RECORD, 1, &b, tagInfo);
  tagInfo->Release();
  static_cast<FunctionNode&>(*node).parameters = TWO_PARAMS;
  UpdateNodeFromVariant(*node, v.v);
  EXPECT_TRUE(static_cast<FunctionNode&>(*node).parameters.empty());
}

TEST(NodeRecords, ResourceBlocksCrossAsIdsAndComeInAsCopies) {
  ActiveXResourceNode owner;
  owner.SetData("grid data");
  Var v;
  NodeToVariant(&v.v, owner);
  OLE_HANDLE id = RecordOf<tActiveXResourceNode>(v).dataPtr;
  // The record carries a number that stands for the block. A reader has to look it up, and so
  // cannot be led to memory that is not a block.
  EXPECT_EQ(id, DataBlockIdOf(owner.dataPtr.get()));
  EXPECT_NE(id, reinterpret_cast<uintptr_t>(owner.dataPtr.get()));  // never the address

  auto copy = NodeFromVariant(v.v);  // the id of another node's block: an equal copy
  auto& c = static_cast<ActiveXResourceNode&>(*copy);
  ASSERT_NE(c.dataPtr, nullptr);
  // Each node owns its block and frees it, so two nodes must not share one; equal content at
  // another address is what is wanted.
  EXPECT_NE(c.dataPtr.get(), owner.dataPtr.get());
  EXPECT_STREQ(c.dataPtr.get(), "grid data");
  // The source is the very block that is being replaced, so it must be copied before the old one
  // is freed.
  UpdateNodeFromVariant(owner, v.v);  // its own id: it keeps an equal block
  EXPECT_STREQ(owner.dataPtr.get(), "grid data");
  EXPECT_EQ(DataBlockCopy(id), nullptr);  // the old block is gone, and so is its id

  // Zero, an invented number, the address of a live block and the id of a block that is gone. The
  // address matters most: it points at real data, yet it is no id and must find nothing.
  const OLE_HANDLE madeUp[] = {0, 0x7FFF1234u, reinterpret_cast<uintptr_t>(owner.dataPtr.get()), id};
  for (OLE_HANDLE m : madeUp) {
    RecordOf<tActiveXResourceNode>(v).dataPtr = m;
    UpdateNodeFromVariant(c, v.v);
    // The first round drops the copy that c held; the later rounds show that the other numbers
    // bring no block back.
    EXPECT_EQ(c.dataPtr, nullptr) << m;  // no live block by that id: no block
  }
  // The failed lookups, one of them with this block's own address, left the owner's data alone.
  EXPECT_STREQ(owner.dataPtr.get(), "grid data");
}

TEST(NodeRecords, RecordInformationOfTheComponent) {
  IRecordInfo* a = ComponentRecordInfo(GUID_tFunctionNode);
  IRecordInfo* b = ComponentRecordInfo(GUID_tFunctionNode);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);  // fetched once, handed out with a reference each
  b->Release();
  IRecordInfo* direct = nullptr;
  ASSERT_EQ(GetRecordInfoFromGuids(LIBID_Codemere, 12, 0, 0, GUID_tFunctionNode, &direct), S_OK);
  // Asking the system by library, version and GUID yields the same object, so the two routes can
  // be mixed. This call adds a reference too, released next.
  EXPECT_EQ(direct, a);
  direct->Release();

  HRESULT hr = S_OK;
  // The library's own GUID names no record. The answer is null, and the optional second argument
  // receives the reason.
  EXPECT_EQ(ComponentRecordInfo(LIBID_Codemere, &hr), nullptr);
  EXPECT_EQ(hr, TYPE_E_ELEMENTNOTFOUND);
  IRecordInfo* none = nullptr;
  EXPECT_EQ(GetRecordInfoFromGuids(LIBID_Codemere, 12, 0, 0, LIBID_Codemere, &none), TYPE_E_ELEMENTNOTFOUND);

  // Copying and clearing a function record with two parameters leaves nothing behind.
  Var v;
  NodeToVariant(&v.v, *KINDS[2].make());
  void* copy = nullptr;
  ASSERT_EQ(a->RecordCreateCopy(v.v.pvRecord, &copy), S_OK);
  auto* f = static_cast<tFunctionNode*>(copy);
  // Another array pointer shows a deep copy. Had the pointer been shared, clearing the copy would
  // free the parameters of the original.
  EXPECT_NE(f->parameters, RecordOf<tFunctionNode>(v).parameters);
  EXPECT_EQ(utils::ToString(static_cast<tParameter*>(f->parameters->pvData)[1].parameterType.name), "String");
  // Clearing frees what the fields hold and sets them to null but keeps the record's memory, so f
  // may still be read on the next line. RecordDestroy then gives the memory back.
  ASSERT_EQ(a->RecordClear(copy), S_OK);
  EXPECT_EQ(f->parameters, nullptr);
  EXPECT_EQ(a->RecordDestroy(copy), S_OK);
  a->Release();

  IRecordInfo* location = hintwise::SymbolLocationRecordInfo();
  ASSERT_NE(location, nullptr);
  ULONG size = 0;
  location->GetSize(&size);
  // Three members of 4 bytes each: two pointers and the line number, with pointers of 32 bits.
  EXPECT_EQ(size, 12u);
  GUID g{};
  location->GetGuid(&g);
  EXPECT_TRUE(g == GUID_tSymbolLocation);
  VARIANT line;
  VariantInit(&line);
  // The record lies on the stack, so it is cleared below to free its text but not destroyed.
  tSymbolLocation record{utils::ToBSTR("a.src"), 41, nullptr};
  ASSERT_EQ(location->GetField(&record, u"line", &line), S_OK);
  EXPECT_EQ(line.lVal, 41);
  location->RecordClear(&record);
  location->Release();
}

}  // namespace

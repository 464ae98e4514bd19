// The tree visitor as a host meets it: created by ProgID, sunk through its
// connection point and driven through IDispatch over a parsed tree.
#include <functional>

#include "ComHost.h"
#include "com/CodeDataStructureVisitor.h"
#include "platform/com/connpoint.h"

namespace {

using namespace comhost;
using namespace codemere;

// Records every event as "<dispid> <record name> <hNode>"; events whose
// hNode is not VT_UI4 are marked.
struct Sink final : ComObject<Sink, _ICodeDataStructureVisitorEvents> {
  std::vector<std::string> got;
  // Runs inside Invoke once the event is recorded, so a test can change the tree in the middle of
  // a visit.
  std::function<void(DISPID, OLE_HANDLE)> act;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t kind, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    std::string line = std::to_string(id);
    if (kind != DISPATCH_METHOD || p->cArgs != 2) line += " bad call";
    // Dispatch arguments are stored last first: the record, which is the first argument, sits at
    // index 1 and the handle at index 0.
    const VARIANT& node = p->rgvarg[1];
    // The record's name is read as the BSTR at its very start. With id 3, name P and handle 7 the
    // whole line reads "3 P 7".
    line += node.vt == VT_RECORD ? " " + Narrow(*static_cast<BSTR*>(node.pvRecord)) : " <no record>";
    line += p->rgvarg[0].vt == VT_UI4 ? " " + std::to_string(p->rgvarg[0].ulVal) : " <not UI4>";
    got.push_back(line);
    if (act) act(id, p->rgvarg[0].ulVal);
    return S_OK;
  }
};

class Visitor : public ComHost {
 protected:
  ICodeDataStructure* cds = nullptr;
  IDispatch* visitor = nullptr;
  Sink* sink = nullptr;
  OLE_HANDLE cls = 0, first = 0, second = 0, use = 0;

  void SetUp() override {
    ComHost::SetUp();
    cds = Create<ICodeDataStructure>(u"Codemere.CodeDataStructure");
    VARIANT_BOOL done = 0;
    // Gives two top-level nodes, the class cA and the Use of x, with P and Q as the children of
    // cA.
    ASSERT_EQ(cds->ParseString(Text("Class cA\n  Procedure P\n  End_Procedure\n  Procedure Q\n  End_Procedure\n"
                                     "End_Class\nUse x\n"),
                               0, 0, &done),
              S_OK);
    // 0 stands for the root here. The later lookups start from handles found by the earlier ones,
    // so their order matters.
    ASSERT_EQ(cds->GetFirstChild(0, &cls), S_OK);
    ASSERT_EQ(cds->GetNextSibling(cls, &use), S_OK);
    ASSERT_EQ(cds->GetFirstChild(cls, &first), S_OK);
    ASSERT_EQ(cds->GetNextSibling(first, &second), S_OK);
    visitor = Create<IDispatch>(u"Codemere.CodeDataStructureVisitor");
    sink = Keep(new Sink);
    auto* container = Query<IConnectionPointContainer>(visitor);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(_ICodeDataStructureVisitorEvents::IID_, &point), S_OK);
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<_ICodeDataStructureVisitorEvents*>(sink), &cookie), S_OK);
    point->Release();
    container->Release();
  }
  // Goes through IDispatch, so the arguments are converted before the method runs; the handle
  // travels as a signed 32-bit integer. Without a tree argument the fixture's own is visited.
  HRESULT Visit(OLE_HANDLE h, bool recursive, IUnknown* tree = nullptr) {
    return Call(visitor, 1, {Unknown(tree ? tree : cds), I4(int32_t(h)), Bool(recursive)});
  }
  std::string E(int id, const char* name, OLE_HANDLE h) { return std::to_string(id) + " " + name + " " + std::to_string(h); }
};

// The root has no event of its own. A class or procedure is bracketed by a begin and an end event
// with its children between them, while a Use node has a single event.
TEST_F(Visitor, RecursiveVisitReportsTheTreeInDocumentOrder) {
  ASSERT_EQ(Visit(0, true), S_OK);
  EXPECT_EQ(sink->got, (std::vector<std::string>{
                           E(DISPID_OnBeginVisitClassNode, "cA", cls), E(DISPID_OnBeginVisitProcedureNode, "P", first),
                           E(DISPID_OnEndVisitProcedureNode, "P", first), E(DISPID_OnBeginVisitProcedureNode, "Q", second),
                           E(DISPID_OnEndVisitProcedureNode, "Q", second), E(DISPID_OnEndVisitClassNode, "cA", cls),
                           E(DISPID_OnVisitUseNode, "x", use)}));
}

TEST_F(Visitor, NonRecursiveVisits) {
  struct Case {
    OLE_HANDLE h;
    std::vector<std::string> events;
  };
  // With handle 0 nothing fires, as the root has no event and its children are left out; cA gives
  // its own pair without P and Q.
  for (const Case& c : std::vector<Case>{
           {0, {}},
           {cls, {E(DISPID_OnBeginVisitClassNode, "cA", cls), E(DISPID_OnEndVisitClassNode, "cA", cls)}},
           {use, {E(DISPID_OnVisitUseNode, "x", use)}},
       }) {
    sink->got.clear();
    EXPECT_EQ(Visit(c.h, false), S_OK);
    EXPECT_EQ(sink->got, c.events) << "handle " << c.h;
  }
}

TEST_F(Visitor, BadArgumentsFireNothing) {
  EXPECT_EQ(Visit(cls + 4096, true), E_INVALIDARG);
  auto* direct = Keep(Query<ICodeDataStructureVisitor>(visitor));
  // Called through the interface itself, past the argument conversion, so the null tree reaches
  // the method's own check.
  EXPECT_EQ(direct->VisitCodeDataStructure(nullptr, 0, 1), E_INVALIDARG);
  // An object that is no code data structure is no argument of the method.
  EXPECT_EQ(Visit(0, true, visitor), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(sink->got.empty());

  // Offered, as the class's information says.
  auto* info = Keep(Query<IProvideClassInfo2>(visitor));
  GUID source{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == _ICodeDataStructureVisitorEvents::IID_);
  auto* container = Keep(Query<IConnectionPointContainer>(visitor));
  IConnectionPoint* point = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(IPropertyNotifySink::IID_, &point), S_OK);
  Keep(point);
}

TEST_F(Visitor, AggregatedVisitorAnswersThroughItsInnerUnknown) {
  void* inner = nullptr;
  // COM lets an aggregated object be created by IUnknown alone, so asking for another interface
  // along with an outer object is refused.
  EXPECT_EQ(CoCreateInstance(CLSID_CodeDataStructureVisitor, cds, CLSCTX_INPROC_SERVER,
                             ICodeDataStructureVisitor::IID_, &inner),
            E_INVALIDARG);
  ASSERT_EQ(CoCreateInstance(CLSID_CodeDataStructureVisitor, cds, CLSCTX_INPROC_SERVER, IUnknown::IID_, &inner),
            S_OK);
  auto* innerUnknown = Keep(static_cast<IUnknown*>(inner));
  void* face = nullptr;
  // The interface obtained from the inner unknown counts its references on the outer object, here
  // cds, which is also the tree being visited.
  ASSERT_EQ(innerUnknown->QueryInterface(ICodeDataStructureVisitor::IID_, &face), S_OK);
  auto* aggregated = static_cast<ICodeDataStructureVisitor*>(face);
  EXPECT_EQ(aggregated->VisitCodeDataStructure(cds, use, 0), S_OK);
  aggregated->Release();  // the reference QueryInterface gave the outer
}

TEST_F(Visitor, ChildDeletedByASinkEndsItsLoop) {
  sink->act = [&](DISPID id, OLE_HANDLE h) {
    // When P ends, its node is deleted, and with it the way to its next sibling, so Q is never
    // visited. The loop stops without an error and the class still gets its end event.
    if (id == DISPID_OnEndVisitProcedureNode) EXPECT_EQ(cds->DeleteNode(h, 0), S_OK);
  };
  ASSERT_EQ(Visit(cls, true), S_OK);
  EXPECT_EQ(sink->got, (std::vector<std::string>{
                           E(DISPID_OnBeginVisitClassNode, "cA", cls), E(DISPID_OnBeginVisitProcedureNode, "P", first),
                           E(DISPID_OnEndVisitProcedureNode, "P", first), E(DISPID_OnEndVisitClassNode, "cA", cls)}));
}

}  // namespace

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"

namespace {

using namespace cds;

std::string InvalidHandleText(const CDocument& doc, NodeHandle h) {
  try {
    doc.GetNodeFromHandle(h);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

template <class T>
T* Add(NonLeafNode& parent, const std::string& name) {
  auto n = std::make_unique<T>();
  n->name = name;
  return static_cast<T*>(parent.InsertChild(nullptr, std::move(n)));
}

// A document over a static map with a small tree:
//   line 1..8  Class A  (header 1, footer 8)
//   line 2..5    Procedure P (header 2, footer 5)
//   line 3         Use u  (3..3)
//   line 10     Use v (10..10)
struct DocumentFixture : ::testing::Test {
  CStaticLineDataMap map;
  CDocument doc{&map};
  ClassNode* a = nullptr;
  ProcedureNode* p = nullptr;
  UseNode* u = nullptr;
  UseNode* v = nullptr;

  void SetUp() override {
    a = Add<ClassNode>(*doc.Root(), "A");
    p = Add<ProcedureNode>(*a, "P");
    u = Add<UseNode>(*p, "u");
    v = Add<UseNode>(*doc.Root(), "v");
    doc.SetNodeStartLine(a, 1);
    doc.SetNodeEndHeaderLine(a, 1);
    doc.SetNodeStartLine(p, 2);
    doc.SetNodeEndHeaderLine(p, 2);
    doc.SetNodeStartLine(u, 3);
    doc.SetNodeEndLine(u, 3);
    doc.SetNodeStartFooterLine(p, 5);
    doc.SetNodeEndLine(p, 5);
    doc.SetNodeStartFooterLine(a, 8);
    doc.SetNodeEndLine(a, 8);
    doc.SetNodeStartLine(v, 10);
    doc.SetNodeEndLine(v, 10);
  }

  std::int32_t Line(std::int32_t id) { return id == 0 ? -1 : map.FindLine(id); }
};

TEST_F(DocumentFixture, NodesOnOneLineShareItsId) {
  EXPECT_EQ(a->startLineId, a->endHeaderLineId);
  EXPECT_EQ(u->startLineId, u->endLineId);
  EXPECT_EQ(p->startFooterLineId, p->endLineId);
  ASSERT_EQ(doc.LineIds().size(), 6u);  // lines 1, 2, 3, 5, 8, 10
  const auto& e = doc.LineIds()[a->startLineId - 1];
  EXPECT_EQ(e.node, a->handle());
  EXPECT_EQ(e.flags, CDocument::LINE_START | CDocument::LINE_END_HEADER);

  // A second node starting on line 3 gets the same id; the entry keeps u.
  auto* w = Add<UseNode>(*p, "w");
  doc.SetNodeStartLine(w, 3);
  EXPECT_EQ(w->startLineId, u->startLineId);
  EXPECT_EQ(doc.LineIds()[u->startLineId - 1].node, u->handle());
  // Only the node that creates an id becomes live by it.
  EXPECT_EQ(doc.GetNodeFromHandle(u->handle()), u);
  EXPECT_EQ(InvalidHandleText(doc, w->handle()), "Invalid CDS node handle");
}

TEST_F(DocumentFixture, NodeFromLineIsTheInnermostEnclosingNode) {
  struct Case {
    std::int32_t line;
    const char* name;  // null: no node
  };
  const Case cases[] = {
      {0, nullptr},  // above every line
      {1, "A"}, {2, "P"}, {3, "u"}, {4, "P"}, {5, "P"}, {6, "A"}, {8, "A"},
      {9, nullptr},  // between the class and v: every node has ended
      {10, "v"},
      {50, nullptr},  // below the last end
  };
  for (const auto& c : cases) {
    Node* n = doc.GetNodeFromLine(c.line);
    if (!c.name)
      EXPECT_EQ(n, nullptr) << c.line;
    else
      EXPECT_EQ(n ? n->name : "(null)", c.name) << c.line;
  }
  // An open block reaches past the last line.
  doc.SetNodeStartLine(Add<ClassNode>(*doc.Root(), "Open"), 12);
  EXPECT_EQ(doc.GetNodeFromLine(40), nullptr);
  auto* outer = Add<ClassNode>(*doc.Root(), "Outer");
  doc.SetNodeStartLine(outer, 20);
  doc.SetNodeEndLine(outer, 30);
  auto* inner = Add<UseNode>(*outer, "inner");
  doc.SetNodeStartLine(inner, 21);
  EXPECT_EQ(doc.GetNodeFromLine(25), outer);  // inner has no end line and is passed over
}

TEST_F(DocumentFixture, HandlesAreCheckedAgainstTheLiveSet) {
  EXPECT_EQ(doc.GetNodeFromHandle(a->handle()), a);
  EXPECT_EQ(InvalidHandleText(doc, 0), "Invalid CDS node handle");
  EXPECT_EQ(InvalidHandleText(doc, doc.Root()->handle()), "Invalid CDS node handle");  // the root is not handed out

  NodeHandle old = u->handle();
  doc.UnregisterSubtree(p);
  u->Relocate(nullptr, nullptr);
  EXPECT_EQ(InvalidHandleText(doc, old), "Invalid CDS node handle");
  EXPECT_EQ(InvalidHandleText(doc, p->handle()), "Invalid CDS node handle");
  // A node made now, possibly at the freed address, gets a new handle.
  Node* fresh = doc.RegisterNode(Add<UseNode>(*a, "fresh"));
  EXPECT_NE(fresh->handle(), old);
  EXPECT_EQ(InvalidHandleText(doc, old), "Invalid CDS node handle");
  // The nearest id above line 3 was made by u, which is gone.
  EXPECT_THROW(doc.GetNodeFromLine(3), std::runtime_error);
}

TEST_F(DocumentFixture, TransferMovesIdsAndReleasesLines) {
  CStaticLineDataMap otherMap;
  CDocument other(&otherMap);
  NonLeafNode* target = Add<ClassNode>(*other.Root(), "T");
  doc.MoveNode(p, other, target, 100);
  EXPECT_EQ(p->parent, target);
  // Ids now resolve in the other document, shifted.
  EXPECT_EQ(otherMap.FindLine(p->startLineId), 102);
  EXPECT_EQ(otherMap.FindLine(p->endHeaderLineId), 102);
  EXPECT_EQ(otherMap.FindLine(p->startFooterLineId), 105);
  EXPECT_EQ(otherMap.FindLine(p->endLineId), 105);
  EXPECT_EQ(otherMap.FindLine(u->startLineId), 103);
  // Lines used only by the moved nodes left this map; line 1 and 8 stay.
  EXPECT_EQ(map.entries().size(), 3u);
  EXPECT_EQ(map.FindId(2), 0);
  EXPECT_EQ(map.FindId(3), 0);
  EXPECT_NE(map.FindId(1), 0);

  // A negative offset moves the node and leaves its ids alone.
  std::int32_t id = v->startLineId;
  doc.MoveNode(v, doc, a, -1);
  EXPECT_EQ(v->parent, a);
  EXPECT_EQ(v->startLineId, id);
  EXPECT_THROW(doc.MoveNode(v, doc, nullptr, 0), std::logic_error);
}

TEST_F(DocumentFixture, MoveBeforeAndTheSnapshot) {
  doc.MoveNodeBefore(v, doc, a, 0);
  EXPECT_EQ(doc.Root()->firstChild.get(), v);
  EXPECT_EQ(Line(v->startLineId), 10);

  std::vector<std::int32_t> leaf = GetNodeLineData(*u);
  EXPECT_EQ(leaf, (std::vector<std::int32_t>{u->startLineId, u->endLineId}));
  std::vector<std::int32_t> block = GetNodeLineData(*a);
  EXPECT_EQ(block, (std::vector<std::int32_t>{a->startLineId, a->endHeaderLineId, a->startFooterLineId, a->endLineId}));
}

TEST_F(DocumentFixture, TakeOverHandsEverythingToTheTarget) {
  CStaticLineDataMap liveMap;
  liveMap.SetId(77, 5);
  CDocument live(&liveMap);
  Node* old = live.RegisterNode(Add<UseNode>(*live.Root(), "old"));
  NodeHandle oldHandle = old->handle();

  doc.TakeOver(live);
  EXPECT_EQ(live.Root()->firstChild.get(), a);
  EXPECT_EQ(live.GetNodeFromHandle(p->handle()), p);
  EXPECT_EQ(InvalidHandleText(live, oldHandle), "Invalid CDS node handle");
  EXPECT_EQ(live.LineIds().size(), 6u);
  EXPECT_EQ(liveMap.entries(), map.entries());  // ids resolve to the same lines
  EXPECT_EQ(live.GetNodeFromLine(3), u);

  // The fresh document is empty and can be reset or destroyed safely.
  EXPECT_EQ(doc.Root()->firstChild, nullptr);
  EXPECT_TRUE(doc.LineIds().empty());
  EXPECT_EQ(InvalidHandleText(doc, p->handle()), "Invalid CDS node handle");
  doc.Reset(&map);
  EXPECT_EQ(doc.Root()->firstChild, nullptr);
}

TEST_F(DocumentFixture, HandlerSlotsTakeOneBasedLines) {
  auto* c = Add<ClassNode>(*doc.Root(), "C");
  parser::CParser::CEventHandler& h = doc;
  h.OnNodeStartLine(c, 21);
  h.OnNodeEndHeaderLine(c, 21);
  h.OnNodeStartFooterLine(c, 23);
  h.OnNodeEndLine(c, 23);
  h.OnParseError(c, 3);
  h.OnParseMessage(3, "ignored");
  EXPECT_EQ(Line(c->startLineId), 20);
  EXPECT_EQ(Line(c->endHeaderLineId), 20);
  EXPECT_EQ(Line(c->endLineId), 22);
  // A stale map entry whose id the table does not hold (the map outlives a
  // Reset) gives a new id instead of reading past the table.
  doc.Reset(&map);
  auto* d = Add<ClassNode>(*doc.Root(), "D");
  doc.SetNodeStartLine(d, 20);
  EXPECT_EQ(d->startLineId, 1);
  EXPECT_EQ(map.FindId(20), 1);
}

TEST(StaticLineDataMap, FindLineSearchesFromTheCursor) {
  CStaticLineDataMap m;
  m.SetId(1, 7);
  m.SetId(5, 8);
  m.SetId(9, 7);  // id 7 on two lines
  EXPECT_EQ(m.FindLine(7), 1);
  EXPECT_EQ(m.FindLine(8), 5);  // cursor now at line 5
  EXPECT_EQ(m.FindLine(7), 9);  // first match from the cursor on
  EXPECT_EQ(m.FindLine(7), 9);
  EXPECT_EQ(m.FindLine(99), -1);
  EXPECT_EQ(m.FindLine(7), 9);  // a miss leaves the cursor
  EXPECT_EQ(m.RemoveLine(9), 1);
  EXPECT_EQ(m.RemoveLine(9), 0);
  EXPECT_EQ(m.FindLine(7), 1);
  m.SetId(1, 3);  // overwrite
  EXPECT_EQ(m.FindId(1), 3);
  EXPECT_EQ(m.FindId(2), 0);
}

TEST(StaticLineDataMap, CopyToItselfAndAnotherMap) {
  CStaticLineDataMap m, t;
  m.SetId(2, 1);
  m.SetId(4, 2);
  t.SetId(3, 9);
  m.CopyTo(m);
  EXPECT_EQ(m.entries(), (std::map<std::int32_t, std::int32_t>{{2, 1}, {4, 2}}));
  m.CopyTo(t);
  EXPECT_EQ(t.entries(), m.entries());
  m.Clear();
  EXPECT_TRUE(m.entries().empty());
  EXPECT_EQ(m.FindLine(1), -1);
}

}  // namespace

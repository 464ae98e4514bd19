/*
 * Checks the object table and the tree of objects built on it. Most tests create objects through
 * make(), which calls objCreate, and then look at ids, flags, names or child lists; no program is
 * loaded and no user interface is started. Ids are handed out in order from the shared objTable,
 * so the first object a test makes gets id 2, the desktop's. Tests that alter global state, such
 * as the table's counters or the silent lookup mode, put it back before they end.
 */
#include "dbglink.h"
#include "expr.h"
#include "runtime/gui/guistubs.h"
#include "ui_fixture.h"

namespace {
using Objects = UiTest;

int32_t si(uint32_t index) { return sysint.words[index]; }

TEST_F(Objects, NullAndClipboardAfterStartUp) {
  OBJECT_T* zero = objTable.records[0];
  OBJECT_T* clip = objTable.records[1];
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(clip, nullptr);
  EXPECT_STREQ(zero->label, "NULL");
  EXPECT_EQ(zero->classNumber, 0);
  EXPECT_TRUE(zero->flags & OBJF_INITIALISED);
  EXPECT_FALSE(zero->flags & OBJF_MODAL_STOP);
  EXPECT_STREQ(clip->label, "CLIPBOARD");
  EXPECT_EQ(clip->classNumber, CLS_CLIPBOARD);
  EXPECT_EQ(clip->access, OBJ_CLIPBOARD_ACCESS);
  EXPECT_EQ(clip->parent, zero);
  EXPECT_EQ(objTable.highest, 1);
  EXPECT_EQ(si(SI_HIGHEST_OBJECT), 1);
  EXPECT_EQ(objTable.capacity, OBJ_TABLE_STEP);
  EXPECT_EQ(clsTable.count, CLS_STATIC_COUNT);
  // The debugger reads the record array through the table's first word.
  uint32_t first;
  // Copying the bytes ties the test to the layout: records has to remain the first member of the
  // table.
  std::memcpy(&first, &objTable, sizeof first);
  EXPECT_EQ(first, uint32_t(uintptr_t(objTable.records)));
  // The expression engine reaches the objects through its hooks.
  EXPECT_EQ(expHooks.objFromId(1), clip);
  // The hook answers null for id 0, whereas objFromId returns record 0 for a negative id.
  EXPECT_EQ(expHooks.objFromId(0), nullptr);
}

TEST_F(Objects, FromIdReadsNegativeAsNullAndRefusesIdsAboveTheHighest) {
  EXPECT_EQ(objFromId(-7), objTable.records[0]);
  EXPECT_FALSE(errState.pending);
  // The highest id is 1 at this point, so 2 is the first one out of range.
  EXPECT_EQ(objFromId(2), nullptr);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, OBJ_ERR_BAD_ID);
  errClear();
  // In silent mode the lookup still returns null but raises no error. The former mode is restored
  // for whatever runs next.
  int32_t old = guiSetSilentLookup(1);
  EXPECT_EQ(objFromId(99), nullptr);
  EXPECT_FALSE(errState.pending);
  guiSetSilentLookup(old);
}

TEST_F(Objects, CreationValueAndScopeFlags) {
  struct Case {
    int32_t value, stored;
    uint32_t set, clear;
  };
  // A missing value and a real 0 are both stored as 0, so only the two flags can tell them apart.
  const Case cases[] = {
      {OBJ_NO_VALUE, 0, OBJF_NO_VALUE, OBJF_ZERO_VALUE},
      {0, 0, OBJF_ZERO_VALUE, OBJF_NO_VALUE},
      {5, 5, 0, OBJF_NO_VALUE | OBJF_ZERO_VALUE},
  };
  for (const Case& c : cases) {
    // objCreate is called directly because make() passes the value 1 every time.
    OBJECT_T* o = objCreate(nullptr, OBJ_RECORD_SIZE, 2, "x", c.value, 0, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value, c.stored) << c.value;
    EXPECT_EQ(o->flags & c.set, c.set) << c.value;
    EXPECT_EQ(o->flags & c.clear, 0u) << c.value;
    EXPECT_TRUE(o->flags & OBJF_SCOPE_STOP);
    EXPECT_FALSE(o->flags & OBJF_SCOPE_COLLECT);
    EXPECT_NE(o->keys, nullptr);  // class 2 is of kind 0
  }
  // The record size is taken from the class here instead of the plain OBJ_RECORD_SIZE used for
  // class 2.
  OBJECT_T* array = objCreate(nullptr, objClassRecordSize(19), 19, "a", 1, 0, 0);
  EXPECT_EQ(array->keys, nullptr);  // the array class has no key bindings
  objSend(array, MSG_DESTROY, 0, 0);
}

TEST_F(Objects, TheTableGrowsBy512) {
  while (objTable.highest < OBJ_TABLE_STEP - 1) ASSERT_NE(make(2), nullptr);
  // Ids 0 to 511 fill the 512 slots exactly, so the table must not have grown yet.
  EXPECT_EQ(objTable.capacity, OBJ_TABLE_STEP);
  OBJECT_T* o = make(2);  // the 513th object
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->id, OBJ_TABLE_STEP);
  EXPECT_EQ(objTable.capacity, 2 * OBJ_TABLE_STEP);
  EXPECT_EQ(si(SI_HIGHEST_OBJECT), OBJ_TABLE_STEP);
  EXPECT_EQ(objFromId(OBJ_TABLE_STEP), o);
}

TEST_F(Objects, FreedIdsComeBackLastFreedFirst) {
  OBJECT_T* a = make(2);
  OBJECT_T* b = make(2);
  OBJECT_T* c = make(2);
  // The ids are copied first because the records can't be read once destroy() has run.
  int32_t ib = b->id, ic = c->id;
  destroy(b);
  destroy(c);
  EXPECT_EQ(objFromId(ib), objTable.records[0]);  // a stale id reads as object 0
  // Freed ids form a stack. With ids 2, 3 and 4 made and then 3 and 4 freed, the next objects get
  // 4 and 3, and only then the unused 5.
  EXPECT_EQ(make(2)->id, ic);
  EXPECT_EQ(make(2)->id, ib);
  EXPECT_EQ(make(2)->id, ic + 1);
  EXPECT_EQ(objFromId(a->id), a);
}

TEST_F(Objects, AFullTableRefusesTheObjectAndLeavesTheRestAlone) {
  OBJECT_T* desktop = make(2, nullptr, "desk");
  ASSERT_EQ(desktop->id, OBJ_ID_DESKTOP);
  OBJ_TABLE_T saved = objTable;
  // Only the counters are raised; the array keeps its real size, so no high id may be looked up
  // before the table is restored.
  objTable.highest = OBJ_TABLE_LIMIT - 1;  // ids up to the limit are in use
  objTable.capacity = OBJ_TABLE_LIMIT;
  OBJECT_T* o = objCreate(desktop, OBJ_RECORD_SIZE, 2, "late", 1, 0, 0);
  EXPECT_EQ(o, desktop) << "the desktop stands in for the refused object";
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, OBJ_ERR_TABLE_FULL);
  EXPECT_EQ(objTable.capacity, OBJ_TABLE_LIMIT);
  // The same pointer shows that the refusal came before any attempt to enlarge the array.
  EXPECT_EQ(objTable.records, saved.records);
  objTable = saved;
  errClear();
  // The refused object must not have been linked in, even though the desktop was passed as its
  // parent.
  EXPECT_EQ(desktop->childCount, 0);
  EXPECT_EQ(desktop->firstChild, nullptr);
  EXPECT_STREQ(desktop->label, "desk");
}

TEST_F(Objects, CreationSendsTheCreateMessageWithTheNewId) {
  // Static, so that the handler can reach it without a capture; a lambda with captures does not
  // convert to a plain function pointer. It is cleared because it outlives a repeated run.
  static std::vector<HandlerCall> calls;
  calls.clear();
  int32_t cls = clsAddClass(
      [](OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) -> int32_t {
        calls.push_back({o->id, m, a1, a2, sysint.words[SI_NEW_OBJECT]});
        EXPECT_EQ(o->access, 0);  // stored after the create message
        return 0;
      },
      2, 0, 0, 0, -1);
  // An arbitrary mark: during the create message the word holds the new id, and afterwards the 77
  // has to be back.
  sysint.words[SI_NEW_OBJECT] = 77;
  OBJECT_T* o = make(cls, nullptr, "n", 0x40000009);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, MSG_CREATE);
  EXPECT_EQ(calls[0].current, o->id);
  EXPECT_EQ(o->access, 0x40000009);
  EXPECT_EQ(sysint.words[SI_NEW_OBJECT], 77);
}

TEST_F(Objects, FullNamesAndFindingByName) {
  OBJECT_T* desktop = make(2, nullptr, "desk");
  OBJECT_T* a = make(2, desktop, "a");
  OBJECT_T* b = make(2, a, "b");
  OBJECT_T* c = make(2, b, "c");
  EXPECT_STREQ(objFullName(a), "a");
  EXPECT_STREQ(objFullName(c), "a.b.c");
  struct Case {
    const char* text;
    OBJECT_T* found;
  };
  // A search starts at the top level, so "b" alone finds nothing. Case counts, and a trailing dot
  // spoils the match. The desktop's own label is not part of a full name.
  const Case cases[] = {{"a.b", b}, {"a.b.c", c}, {"a", a}, {"b", nullptr}, {"A.b", nullptr}, {"a.b.", nullptr}};
  for (const Case& k : cases) EXPECT_EQ(objFindByName(k.text), k.found) << k.text;
}

TEST_F(Objects, ChildListsAndScopes) {
  OBJECT_T* p = make(2);
  OBJECT_T* q = make(2);
  OBJECT_T* c1 = make(2, p, "", 0x40000001);
  OBJECT_T* c2 = make(2, p, "", 0x40000002);
  EXPECT_EQ(p->childCount, 2);
  // Ids are compared because the lists hold nodes with an id and an access value, not the objects
  // themselves.
  EXPECT_EQ(p->firstChild->id, c1->id);
  EXPECT_EQ(p->lastChild->id, c2->id);
  // The third argument is the new parent. The node's access value moves along, and c1->parent is
  // updated too.
  objRemoveChild(p, c1, q);  // re-parent
  EXPECT_EQ(p->childCount, 1);
  EXPECT_EQ(p->firstChild->id, c2->id);
  EXPECT_EQ(q->lastChild->id, c1->id);
  EXPECT_EQ(q->lastChild->access, 0x40000001);
  EXPECT_EQ(c1->parent, q);
  objSetChildAccess(p, c2->id, 0x40000003);
  EXPECT_EQ(p->firstChild->access, 0x40000003);
  // A collecting scope gathers the access messages of new descendants.
  OBJECT_T* scope = make(2);
  // New objects start with the stop flag set, which ends the search for a collecting scope, so it
  // has to be cleared here.
  scope->flags = (scope->flags | OBJF_SCOPE_COLLECT) & ~OBJF_SCOPE_STOP;
  OBJECT_T* inner = make(2, scope);
  // Without this, the search that starts at deep would end at inner and never reach scope.
  inner->flags &= ~OBJF_SCOPE_STOP;
  OBJECT_T* deep = make(2, inner, "", 0x40000004);
  ASSERT_NE(scope->scoped, nullptr);
  EXPECT_EQ(scope->scoped->id, inner->id);  // registered on its own creation, access 0
  ASSERT_NE(scope->scoped->next, nullptr);
  EXPECT_EQ(scope->scoped->next->id, deep->id);
  EXPECT_EQ(scope->scoped->next->access, 0x40000004);
  // The call names only deep, yet the entry disappears from scope's list, two levels up.
  objRemoveScoped(deep, deep->id);
  EXPECT_EQ(scope->scoped->next, nullptr);
  EXPECT_EQ(inner->scoped, nullptr);  // inner does not collect
}
}  // namespace

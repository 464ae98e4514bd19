/*
 * Checks the class table, from the built-in classes through adding, shrinking and swapping to
 * method lookup, handler names, colours and schemes, and then the table of message descriptors.
 * The class tests share one table per fixture: clsAddClass appends a record at CLS_STATIC_COUNT or
 * above, clsAddMethod fills that record's method table, and clsLookup climbs from a class through
 * its superclasses. Colour and scheme changes are also sent to the living objects of the class.
 * The descriptor tests need no fixture, as they only read the descriptor table.
 */
#include <cctype>
#include <set>

#include "msgdesc.h"
#include "runtime/integration/com/comautomation.h"
#include "ui_fixture.h"

namespace {
using Classes = UiTest;

TEST_F(Classes, StaticClasses) {
  struct Case {
    int32_t n;
    CLASS_HANDLER handler;
    int32_t superclass, kind, colour1, colour2, scheme;
  };
  const Case cases[] = {
      {0, NULL_HANDLER, 0, 0, 0, 0, 1},      {1, COBJECT_HANDLER, 0, 0, 0, 0, 1},
      {4, WORD_HANDLER, 2, 3, 112, 2, 0},     {9, LIST_HANDLER, 6, 2, 0, 0, 0},
      {12, CUIOBJECT_HANDLER, 2, 0, 0, 0, 2}, {14, MENU_HANDLER, 3, 1, 1, 112, 3},
      {19, ATOM_HANDLER, 1, 6, 0, 0, 0},      {20, TRACE_HANDLER, 4, 3, 112, 2, 0},
      {22, ENTRY_HANDLER, 6, 2, 0, 0, 0},     {26, VCON_HANDLER, 2, 0, 0, 0, 0},
      {27, CLIP_HANDLER, 4, 3, 112, 2, 1},
  };
  for (const Case& c : cases) {
    const CLASS_T* r = clsRecord(c.n);
    // Fatal, since the checks below read through the pointer.
    ASSERT_NE(r, nullptr) << c.n;
    EXPECT_EQ(r->handler, c.handler) << c.n;
    EXPECT_EQ(r->superclass, c.superclass) << c.n;
    EXPECT_EQ(int32_t(r->kind), c.kind) << c.n;
    EXPECT_EQ(r->colour1, c.colour1) << c.n;
    EXPECT_EQ(r->colour2, c.colour2) << c.n;
    EXPECT_EQ(r->scheme, c.scheme) << c.n;
    // A built-in class is its own family; classes added later take over the family of their
    // superclass.
    EXPECT_EQ(r->family, c.n) << c.n;
    EXPECT_EQ(r->methodSize, CLS_METHODS_START) << c.n;
  }
  EXPECT_EQ(clsRecord(CLS_STATIC_COUNT), nullptr);
}

// Class 27 has colours 112 and 2. Passing 0 keeps the 112, passing 9 replaces the 2, and the
// private flag is added to the inherited kind.
TEST_F(Classes, AddClassCopiesTheSuperclass) {
  int32_t a = clsAddClass(nullptr, 27, 0, 9, 1, -1);
  ASSERT_EQ(a, CLS_STATIC_COUNT);
  const CLASS_T* r = clsRecord(a);
  EXPECT_EQ(r->handler, CLIP_HANDLER);  // handler 0 keeps the superclass's
  EXPECT_EQ(r->superclass, 27);
  EXPECT_EQ(r->family, 27);
  EXPECT_EQ(r->kind, CLS_PRIVATE | KIND_EDIT);
  EXPECT_EQ(r->colour1, 112);
  EXPECT_EQ(r->colour2, 9);
  // Methods are not copied: a subclass finds them by lookup through its superclass.
  EXPECT_EQ(r->methods, nullptr);
  int32_t b = clsAddClass(HELP_HANDLER, a, 0, 0, 0, KIND_LIST);
  EXPECT_EQ(clsRecord(b)->handler, HELP_HANDLER);
  // The private flag is not inherited: a is private, yet b has exactly the kind it asked for.
  EXPECT_EQ(clsRecord(b)->kind, uint32_t(KIND_LIST));
  // The chain runs from b to a, then 27, then 4. The relation holds upwards only.
  EXPECT_TRUE(clsIsKindOf(b, 4));
  EXPECT_FALSE(clsIsKindOf(4, b));
  // Shrinking to the static classes frees the rest; the next class reuses a record.
  ASSERT_EQ(clsAddMethod(a, 6000, -3), 1);
  EXPECT_TRUE(clsSetCount(CLS_STATIC_COUNT));
  EXPECT_EQ(clsRecord(a), nullptr);
  EXPECT_EQ(clsAddClass(nullptr, 2, 0, 0, 0, -1), CLS_STATIC_COUNT);
  // The reused record must not bring back the method 6000 that the freed class had.
  EXPECT_EQ(clsRecord(CLS_STATIC_COUNT)->methods, nullptr);
}

TEST_F(Classes, MethodTableGrowsAndReplaces) {
  int32_t c = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  // Messages chosen to collide in an 8-slot table, a negative one among them.
  const int32_t messages[] = {5000, 5004, -12, 0x40000010, 9, 0x30000005, 7777};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(clsAddMethod(c, messages[i], -(100 + i)), 1);
  // The table doubles when the entries already in it plus 3 exceed its size. The sixth message
  // finds 5 + 3 = 8 and still fits; the seventh finds 6 + 3 = 9 and brings 16 slots.
  EXPECT_EQ(clsRecord(c)->methodSize, 8);
  ASSERT_EQ(clsAddMethod(c, messages[6], -106), 1);  // 6 + 3 > 8
  EXPECT_EQ(clsRecord(c)->methodSize, 16);
  EXPECT_EQ(clsRecord(c)->methodCount, 7);
  // Growing moves the entries to new slots, so every message is looked up again afterwards.
  for (int i = 0; i < 7; ++i) {
    int32_t found = -1;
    EXPECT_EQ(clsLookup(c, messages[i], &found), -(100 + i)) << messages[i];
    EXPECT_EQ(found, c);
  }
  // 1 means added and 0 replaced, so the count stays at 7.
  EXPECT_EQ(clsAddMethod(c, 5004, -200), 0);  // a replacement
  EXPECT_EQ(clsRecord(c)->methodCount, 7);
  int32_t found = -1;
  EXPECT_EQ(clsLookup(c, 5004, &found), -200);
  EXPECT_EQ(clsLookup(c, 5008, &found), 5008);  // nothing: the message itself
  EXPECT_EQ(objState.forwardClass, 2);           // the starting class's superclass
}

TEST_F(Classes, HandlerNames) {
  struct Case {
    const char* name;
    CLASS_HANDLER handler;
  };
  const Case cases[] = {
      {"", NULL_HANDLER},
      {"NO_SUCH_HANDLER", NULL_HANDLER},
      {"menu_handler", NULL_HANDLER},   // exact bytes; the command upper-cases
      {"MENU_HANDLER", MENU_HANDLER},
      {"COBJECT_HANDLER", COBJECT_HANDLER},
      {"CLIP_HANDLER", CLIP_HANDLER},
      {"HELP_HANDLER", HELP_HANDLER},
      {"MXCOMBOBUTTONHANDLER", HELP_HANDLER},
      {"MXCOMBOFORMHANDLER", HELP_HANDLER},
      {"MXVCONSOLE_HANDLER", HELP_HANDLER},
      {"NULL_HANDLER", NULL_HANDLER},
      {"MXINETHANDLER", NULL_HANDLER},
      {"MXHEAPHANDLER", NULL_HANDLER},
      {"MXNETMEETINGHANDLER", NULL_HANDLER},
      {"MXCOMAUOTMATIONOBJECTHANDLER", MXCOMAUTOMATIONOBJECT_HANDLER},   // listed as written
      {"MXCOMAUTOMATIONOBJECTHANDLER", NULL_HANDLER},
      {"CVMXPROPERTIESPANELHANDLER", nullptr},
  };
  // An unknown name answers NULL_HANDLER, never a null pointer. The last row does answer null:
  // that name is listed, but without a handler.
  for (const Case& c : cases) EXPECT_EQ(clsFindHandler(c.name), c.handler) << c.name;
  std::set<std::string> names;
  for (const CLS_HANDLER_NAME_T& e : clsHandlerNames) {
    // Lookup compares exact bytes after the command has upper-cased the name, so an entry with a
    // lower-case letter could not be reached. The cast keeps islower within its defined range.
    for (const char* p = e.name; *p; ++p) EXPECT_FALSE(std::islower(uint8_t(*p))) << e.name;
    names.insert(e.name);
  }
  // A set drops duplicates, so equal sizes mean that no name is listed twice.
  EXPECT_EQ(names.size(), size_t(CLS_HANDLER_NAMES));
  EXPECT_STREQ(clsHandlerNames[0].name, "MENU_HANDLER");
  EXPECT_STREQ(clsHandlerNames[CLS_HANDLER_NAMES - 1].name, "CVMXPROPERTIESPANELHANDLER");
}

TEST_F(Classes, Palette) {
  const int32_t rows[3][8] = {{0, 2, 112, 240, 9, 1, 120, 1}, {0, 2, 112, 240, 9, 1, 120, 1},
                              {112, 127, 15, 7, 15, 1, 9, 1}};
  // Schemes count from 1 and the rows from 0, hence s - 1.
  for (int s = 1; s <= 3; ++s)
    for (int e = 0; e < 8; ++e) EXPECT_EQ(clsPaletteGet(s, e), rows[s - 1][e]) << s << "," << e;
  for (int e = 0; e < 8; ++e) EXPECT_EQ(clsPaletteGet(8, e), 0);
  struct Place {
    int32_t scheme, element;
  };
  const Place outside[] = {{0, 0}, {9, 0}, {1, 8}, {1, -1}, {-1, 2}};
  // Places outside the palette ignore the write and read as 0. Negative numbers count as outside
  // too.
  for (const Place& p : outside) {
    clsPaletteSet(p.scheme, p.element, 77);
    EXPECT_EQ(clsPaletteGet(p.scheme, p.element), 0) << p.scheme << "," << p.element;
  }
  clsPaletteSet(4, 7, 33);
  EXPECT_EQ(clsPaletteGet(4, 7), 33);
  clsApplyDefaults();
  EXPECT_EQ(clsPaletteGet(4, 7), 0);
}

TEST_F(Classes, ColoursAndSchemesReachTheClassObjects) {
  // Static, because a class handler is a plain function pointer and a lambda that captured a local
  // could not become one.
  static std::vector<HandlerCall> calls;
  calls.clear();
  int32_t c = clsAddClass(
      [](OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) -> int32_t {
        // Creation is not recorded, so the counts below start from zero after make.
        if (m != MSG_CREATE) calls.push_back({o->id, m, a1, a2, 0});
        return 0;
      },
      2, 0, 0, 0, -1);
  OBJECT_T* o = make(c);
  make(2);  // another class: not told
  // Objects first get the new colours and then the order to repaint; the other way round they
  // would paint with the old ones.
  EXPECT_TRUE(clsSetColours(c, 0x1F, 0x70));
  EXPECT_EQ(clsGetColours(c), (0x1F << 16) + 0x70);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, MSG_SET_COLOURS);
  EXPECT_EQ(calls[1].message, MSG_REPAINT);
  EXPECT_EQ(calls[1].id, o->id);
  calls.clear();
  EXPECT_TRUE(clsSetScheme(c, 8));
  EXPECT_EQ(clsRecord(c)->scheme, 8);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, MSG_REPAINT);
  // Scheme 8 is the highest accepted, class 0 accepts no change, and scheme 0 is fine for other
  // classes.
  EXPECT_FALSE(clsSetScheme(c, 9));
  EXPECT_FALSE(clsSetScheme(0, 0));
  EXPECT_TRUE(clsSetScheme(1, 0));
  // Schemes and colours come back with the defaults.
  clsApplyDefaults();
  EXPECT_EQ(clsRecord(1)->scheme, 1);
}

TEST_F(Classes, SwapPutsTheNewDefinitionInTheOldNumber) {
  int32_t old = clsAddClass(HELP_HANDLER, 2, 0, 0, 0, -1);
  ASSERT_EQ(clsAddMethod(old, 6000, -1), 1);
  int32_t fresh = clsAddClass(MENU_HANDLER, old, 0, 0, 0, -1);
  ASSERT_EQ(clsAddMethod(fresh, 6001, -2), 1);
  clsSwap(fresh, old);
  int32_t found;
  EXPECT_EQ(clsRecord(old)->handler, MENU_HANDLER);
  // The new definition had old as its superclass. Moved into old's number unchanged, it would be
  // its own superclass and a lookup would never end, so the link is turned to fresh.
  EXPECT_EQ(clsRecord(old)->superclass, fresh);
  EXPECT_EQ(clsRecord(fresh)->handler, HELP_HANDLER);
  EXPECT_EQ(clsLookup(old, 6000, &found), -1);  // the old methods are inherited
  EXPECT_EQ(found, fresh);
  EXPECT_EQ(clsLookup(old, 6001, &found), -2);
  EXPECT_EQ(found, old);
}

TEST(MessageDescriptors, TableCounts) {
  int nonZero = 0, raw = 0, packed = 0;
  for (int32_t m = 0; m < MSG_DESCRIPTOR_COUNT; ++m) {
    MSG_DESCRIPTOR_T d = msgDescriptors[m];
    // A descriptor has 64 bits, but the table uses only the lower 32.
    EXPECT_EQ(d >> 32, 0u) << m;
    nonZero += d != 0;
    raw += msgDescRaw(d);
    packed += msgDescPacked(d);
  }
  EXPECT_EQ(nonZero, 1399);
  EXPECT_EQ(raw, 52);
  EXPECT_EQ(packed, 17);
}

TEST(MessageDescriptors, Rows) {
  struct Case {
    int32_t message;
    uint64_t descriptor;
  };
  const Case cases[] = {
      {0, 0}, {1, 0x10800004}, {17, 0x20200004}, {56, 0x80010084}, {194, 0x40000000},
      {47, 0}, {1618, 0}, {1617, 0x4}, {1300, 0x20200008}, {1496, 0x13400000},
  };
  for (const Case& c : cases) EXPECT_EQ(msgDescriptor(c.message), c.descriptor) << c.message;
  // Numbers past the end and negative ones answer 0, the same as a message without a descriptor.
  EXPECT_EQ(msgDescriptor(1619), 0u);
  EXPECT_EQ(msgDescriptor(-1), 0u);
  MSG_DESCRIPTOR_T d = msgDescriptor(56);
  EXPECT_EQ(msgDescArgType(d, 1), TYPE_INTEGER);
  EXPECT_EQ(msgDescArgType(d, 2), TYPE_STRING);
  EXPECT_EQ(msgDescArgType(d, 3), TYPE_INTEGER);
  // -1 stands for no answer type. Message 17, by contrast, answers a STRING into its operand 2.
  EXPECT_EQ(msgDescAnswerType(d), -1);
  EXPECT_EQ(msgDescAnswerOperand(msgDescriptor(17)), 2);
  EXPECT_EQ(msgDescAnswerType(msgDescriptor(17)), TYPE_STRING);
}
}  // namespace

// The object and class commands and the property values they declare.
#include "expr.h"
#include "number.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// run() stores one of these in vm.code, where vmObjectCommands finds the command to execute.
enum : int16_t {
  C_SECTION = 1088, C_CREATE = 1089, C_END = 1102, C_PRESET = 1103, C_CLASS = 1107, C_METHOD = 1108,
  C_FIND = 1111, C_PRIVATE = 1114, C_PROPERTY = 1119, C_IMPORT = 1125, C_FREE = 1126, C_CHECK = 1127,
};
// The messages that read and write a test property. The STRING property adds 10 to both, so that
// two properties on one object do not share a message.
enum : int32_t { GET = 7001, SET = 7002 };

// The target of a message in the class's own table; 0 when it has none.
int32_t ownTarget(int32_t cls, int32_t message) {
  // Inherited methods are left out on purpose: clsLookup would follow the superclass and could not
  // tell a copied entry from an inherited one.
  CLASS_T* c = clsRecord(cls);
  // The scan covers all methodSize slots and needs its own check of the methods pointer, because
  // after C_FREE that pointer is null while methodSize is still 8.
  for (int32_t i = 0; c && c->methods && i < c->methodSize; ++i)
    if (c->methods[i].message == message) return c->methods[i].target;
  return 0;
}

// The step through uint32_t keeps a word with its top bit set from being sign-extended where
// pointers are wider than 32 bits.
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

class ObjectCommands : public UiTest {
 protected:
  // UiTest::SetUp puts its own small handler into slot 17, so the real one has to be installed
  // after it. UiTest::TearDown restores the entry that was there before both.
  void SetUp() override {
    UiTest::SetUp();
    vmGroupTable[17] = vmObjectCommands;
  }
  // The user interface ends first, while the program is still loaded; the base class then unloads
  // it.
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  // Loads the builder's program and starts the user interface. Texts and argument lists have to be
  // added to the builder before this call, because load() takes the finished image from it.
  void start(ProgBuilder& b) {
    // A test that calls its commands through run() adds no lines of its own, so the program gets a
    // single return command.
    if (b.highestLine() == 0) b.add(CODE_RETURN);
    load(b);
    objStartUi();
    ASSERT_FALSE(errState.pending);
  }
  // Runs one command as the interpreter would at `line`.
  static void run(int16_t code, OPERAND_T op1, OPERAND_T op2 = pbNone(), int32_t line = 1) {
    // The handler is called directly, without the interpreter loop. nextLine is preset to the
    // following line, so a command that skips lines shows it by changing nextLine.
    vm.code = code;
    vm.op1 = op1;
    vm.op2 = op2;
    vm.currentLine = line;
    vm.nextLine = line + 1;
    vmObjectCommands();
  }
  // A STRING variable holding `text`; its operand.
  static OPERAND_T text(ProgBuilder& b, const std::string& value) {
    return pbData(b.addString(uint32_t(value.size() + 8), value), PB_STRING);
  }
  static int32_t list(ProgBuilder& b, const std::vector<OPERAND_T>& ops) { return argList(b, ops); }
  // The leading :: is needed because this function hides the global array of the same name.
  static int32_t sysint(uint32_t n) { return ::sysint.words[n]; }
};

TEST_F(ObjectCommands, ObjectSectionChecksTheImage) {
  ProgBuilder b;
  start(b);
  // With the header as loaded the command succeeds and stores its operand in the option of the
  // desktop's class.
  run(C_SECTION, pbConst(5));
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(clsRecord(objFromId(OBJ_ID_DESKTOP)->classNumber)->option, 5);
  struct Case {
    uint32_t offset;
    uint8_t value;
  } cases[] = {{PH_MARK_253, 40}, {PH_VERSION + 2, 9}};
  // One header byte is spoiled at a time and put back before the next case, so each error 4132 can
  // be traced to that byte alone.
  for (const Case& c : cases) {
    uint8_t saved = prog.header.bytes[c.offset];
    prog.header.bytes[c.offset] = c.value;
    run(C_SECTION, pbConst(6));
    EXPECT_EQ(errState.number, 4132) << c.offset;
    errClear();
    prog.header.bytes[c.offset] = saved;
  }
}

TEST_F(ObjectCommands, CreateObjectsAndEndTheirDefinitions) {
  ProgBuilder b;
  OPERAND_T dotted = text(b, ".first");
  OPERAND_T plain = text(b, "second");
  // The list starts with name, class and creation value: here ".first", class 2 and value 4.
  int32_t first = list(b, {dotted, pbConst(2), pbConst(4), pbConst(0), pbConst(0x40000010)});
  int32_t second = list(b, {plain, pbConst(2), pbConst(0), pbConst(0), pbConst(0)});
  int32_t none = list(b, {plain, pbConst(0), pbConst(0), pbConst(0), pbConst(0)});
  start(b);
  run(C_CREATE, pbNone(), pbConst(first));
  ASSERT_FALSE(errState.pending) << errState.number;
  // Ids 0 to 2 belong to the null object, the clipboard and the desktop, so the first object
  // created by a program gets 3.
  OBJECT_T* a = objFromId(3);
  // The leading dot of ".first" is not part of the stored label.
  EXPECT_STREQ(a->label, "first");
  EXPECT_EQ(a->value, 4);
  EXPECT_EQ(a->parent, objFromId(OBJ_ID_DESKTOP));
  EXPECT_EQ(sysint(SI_CURRENT_OBJECT), 3);
  EXPECT_EQ(objUi.building, a);
  EXPECT_EQ(::sysint.words[SI_NEW_OBJECT], 3);
  run(C_CREATE, pbNone(), pbConst(second));
  OBJECT_T* s = objFromId(4);
  EXPECT_EQ(s->parent, a) << "created under the current object";
  EXPECT_STREQ(objFullName(s), "first.second");
  // Each end command steps back one level: from object 4 to its parent 3, then from 3 to the
  // desktop.
  run(C_END, pbNone());
  EXPECT_EQ(sysint(SI_CURRENT_OBJECT), 3);
  run(C_END, pbNone());
  EXPECT_EQ(sysint(SI_CURRENT_OBJECT), OBJ_ID_DESKTOP);
  // Class 0 is refused with error 51, and the highest id stays at 4.
  run(C_CREATE, pbNone(), pbConst(none));
  EXPECT_EQ(errState.number, 51);
  EXPECT_EQ(objTable.highest, 4) << "nothing was created";
  errClear();
}

// A program runs its end command even when the creation before it failed. The failed creation
// therefore still pushes an entry, the desktop; without it the end would pop the outer object and
// close its definition too early.
TEST_F(ObjectCommands, AFailedCreationPushesTheDesktopSoItsEndPopsNoMore) {
  ProgBuilder b;
  OPERAND_T name = text(b, "outer");
  int32_t outer = list(b, {name, pbConst(2), pbConst(1), pbConst(0), pbConst(0)});
  int32_t noClass = list(b, {name, pbConst(0), pbConst(1), pbConst(0), pbConst(0)});
  start(b);
  run(C_CREATE, pbNone(), pbConst(outer));
  OBJECT_T* o = objFromId(3);
  ASSERT_EQ(sysint(SI_CURRENT_OBJECT), 3);
  struct Case {
    const char* what;
    int32_t list;
    bool fullTable;
    int32_t error;
  } cases[] = {{"no class", noClass, false, 51}, {"table full", outer, true, OBJ_ERR_TABLE_FULL}};
  for (const Case& c : cases) {
    OBJ_TABLE_T saved = objTable;
    // Raising the two counters makes the table look full without creating the objects. Only the
    // struct is copied, so the records themselves stay shared with the saved copy.
    if (c.fullTable) {
      objTable.highest = OBJ_TABLE_LIMIT - 1;
      objTable.capacity = OBJ_TABLE_LIMIT;
    }
    int32_t depth = objUi.selfDepth;
    run(C_CREATE, pbNone(), pbConst(c.list));
    // The real counters have to be back before the end command and the later checks use the table
    // again.
    objTable = saved;
    EXPECT_EQ(errState.number, c.error) << c.what;
    errClear();
    // With depth d before the failed creation, it is d + 1 afterwards and d again after the end
    // command, with object 3 current as before.
    EXPECT_EQ(objUi.selfDepth, depth + 1) << c.what;
    EXPECT_EQ(sysint(SI_CURRENT_OBJECT), OBJ_ID_DESKTOP) << "the desktop stands in: " << c.what;
    run(C_END, pbNone());
    EXPECT_EQ(objUi.selfDepth, depth) << c.what;
    EXPECT_EQ(sysint(SI_CURRENT_OBJECT), 3) << "the outer definition goes on: " << c.what;
    EXPECT_EQ(objUi.building, o) << c.what;
  }
  run(C_END, pbNone());
  EXPECT_EQ(sysint(SI_CURRENT_OBJECT), OBJ_ID_DESKTOP);
}

TEST_F(ObjectCommands, FindByName) {
  ProgBuilder b;
  OPERAND_T label = text(b, "found");
  // A second variable with the same characters, so the match has to come from the text and not
  // from the address of the label.
  OPERAND_T wanted = text(b, "found");
  OPERAND_T missing = text(b, "lost");
  int32_t l = list(b, {label, pbConst(2), pbConst(0), pbConst(0), pbConst(0)});
  start(b);
  run(C_CREATE, pbNone(), pbConst(l));
  // The id goes into the second operand; a name that is not found stores 0 and so overwrites the 3
  // of the first search.
  run(C_FIND, wanted, pbSysint(200));
  EXPECT_EQ(sysint(200), 3);
  run(C_FIND, missing, pbSysint(200));
  EXPECT_EQ(sysint(200), 0);
}

TEST_F(ObjectCommands, DefineClassesAndRedefineANumber) {
  ProgBuilder b;
  OPERAND_T empty = text(b, "");
  OPERAND_T handler = text(b, "cobject_handler");
  // The list holds the superclass, two numbers of which the first becomes colour1, and the
  // handler's name. With an empty name the class ends up with CUIOBJECT_HANDLER.
  int32_t plain = list(b, {pbConst(2), pbConst(7), pbConst(8), empty});
  int32_t named = list(b, {pbConst(2), pbConst(0), pbConst(0), handler});
  start(b);
  run(C_CLASS, pbSysint(200), pbConst(plain));
  int32_t k = sysint(200);
  EXPECT_EQ(k, 127) << "the first program class follows the window classes";
  EXPECT_EQ(clsRecord(k)->superclass, 2);
  EXPECT_EQ(clsRecord(k)->colour1, 7);
  EXPECT_EQ(clsRecord(k)->handler, CUIOBJECT_HANDLER);
  run(C_CLASS, pbSysint(201), pbConst(named));
  EXPECT_EQ(clsRecord(sysint(201))->handler, COBJECT_HANDLER) << "the name is upper-cased";
}

// A superclass of -127 redefines class 127. The new definition takes over the number 127, the old
// one moves to the next free number, 128, and becomes the superclass, so the chain reads 127, 128,
// 2. Code that already uses number 127 gets the new definition and still reaches the old methods.
TEST_F(ObjectCommands, NegativeSuperclassKeepsTheOldNumber) {
  ProgBuilder b;
  OPERAND_T empty = text(b, "");
  int32_t plain = list(b, {pbConst(2), pbConst(7), pbConst(0), empty});
  int32_t redefine = list(b, {pbConst(-127), pbConst(9), pbConst(0), empty});
  start(b);
  run(C_CLASS, pbSysint(200), pbConst(plain));
  ASSERT_EQ(sysint(200), 127);
  // Added before the redefinition, so that the lookup below can succeed only through the moved
  // class.
  clsAddMethod(127, 6000, -1);
  run(C_CLASS, pbSysint(201), pbConst(redefine));
  EXPECT_EQ(sysint(201), 127);
  CLASS_T* now = clsRecord(127);
  EXPECT_EQ(now->colour1, 9) << "127 names the new definition";
  CLASS_T* old = clsRecord(now->superclass);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(now->superclass, 128);
  EXPECT_EQ(old->colour1, 7);
  EXPECT_EQ(old->superclass, 2);
  int32_t found = 0;
  // Class 127 has no entry for 6000 now; the search goes on to 128, and found reports the class
  // that supplied the target.
  EXPECT_EQ(clsLookup(127, 6000, &found), -1) << "the old methods are inherited";
  EXPECT_EQ(found, 128);
}

TEST_F(ObjectCommands, DefineMethodsAndSkipTheirBodies) {
  ProgBuilder b;
  int32_t withMessage = list(b, {pbConst(6100), pbConst(2)});
  int32_t noMessage = list(b, {pbConst(0), pbConst(2)});
  start(b);
  run(C_METHOD, pbConst(20), pbConst(withMessage), 10);
  EXPECT_EQ(vm.nextLine, 21);
  int32_t found = 0;
  EXPECT_EQ(clsLookup(2, 6100, &found), -11);
  int32_t before = clsRecord(2)->methodCount;
  run(C_METHOD, pbConst(30), pbConst(noMessage), 25);
  EXPECT_EQ(vm.nextLine, 31) << "the body is skipped";
  EXPECT_EQ(clsRecord(2)->methodCount, before) << "nothing registered";
}

TEST_F(ObjectCommands, PresetChainWritesIntoTheFirstOtherCommand) {
  ProgBuilder b;
  // Operands count from 0, so presets 1 and 2 address sysint 210 and 211.
  int32_t target = list(b, {pbConst(1), pbSysint(210), pbSysint(211)});
  b.add(C_PRESET, pbConst(41), pbConst(1));
  b.add(C_PRESET, pbConst(42), pbConst(2));
  b.add(CODE_SEND, pbConst(2), pbConst(target));
  b.add(C_PRESET, pbConst(43), pbConst(3));  // operand 3 lies outside the list
  b.add(CODE_SEND, pbConst(2), pbConst(target));
  start(b);
  run(C_PRESET, pbConst(41), pbConst(1), 1);
  run(C_PRESET, pbConst(42), pbConst(2), 2);
  EXPECT_EQ(sysint(210), 41);
  EXPECT_EQ(sysint(211), 42);
  run(C_PRESET, pbConst(43), pbConst(3), 4);
  EXPECT_EQ(errState.number, OBJ_ERR_BAD_ARGLIST);
  errClear();
  EXPECT_EQ(sysint(210), 41);
  EXPECT_EQ(sysint(211), 42);
}

TEST_F(ObjectCommands, PrivateClassesAndImports) {
  // The lists need the class numbers before start(), but the classes can be created only after it.
  // The numbers are therefore fixed here and asserted when each class is made.
  enum : int32_t { BASE = 127, SRC = 128, FIRST_DST = 129 };
  // Message 0 imports the whole table, any other value just that message. Flag 1 also brings in
  // methods that the source inherits, here 6001 from BASE. Flag 2 keeps an entry the destination
  // already has: 6002 stays at -9 instead of becoming -2.
  struct Case {
    int32_t message, flags;
    std::vector<std::pair<int32_t, int32_t>> expected;  // message, its target in the destination (0: none)
  } cases[] = {
      {0, 0, {{6002, -2}, {6003, -3}, {6001, 0}}},
      {0, 1, {{6002, -2}, {6003, -3}, {6001, -1}}},
      {0, 2, {{6002, -9}, {6003, -3}, {6001, 0}}},
      {6001, 0, {{6001, 0}, {6002, -9}}},
      {6001, 1, {{6001, -1}, {6002, -9}}},
      {6002, 2, {{6002, -9}}},
      {6002, 0, {{6002, -2}}},
  };
  ProgBuilder b;
  std::vector<int32_t> lists;
  int32_t n = 0;
  for (const Case& c : cases)
    lists.push_back(list(b, {pbConst(SRC), pbConst(FIRST_DST + n++), pbConst(c.message), pbConst(c.flags)}));
  start(b);
  int32_t base = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  int32_t src = clsAddClass(nullptr, base, 0, 0, 0, -1);
  ASSERT_EQ(base, BASE);
  ASSERT_EQ(src, SRC);
  clsAddMethod(base, 6001, -1);
  clsAddMethod(src, 6002, -2);
  clsAddMethod(src, 6003, -3);
  for (size_t i = 0; i < lists.size(); ++i) {
    const Case& c = cases[i];
    int32_t dst = clsAddClass(nullptr, 2, 0, 0, 0, -1);
    ASSERT_EQ(dst, FIRST_DST + int32_t(i));
    // Every destination starts with its own entry for 6002, which shows whether the import
    // replaced or kept it. A fresh class per case keeps the results apart.
    clsAddMethod(dst, 6002, -9);
    run(C_IMPORT, pbNone(), pbConst(lists[i]));
    for (auto [m, t] : c.expected) EXPECT_EQ(ownTarget(dst, m), t) << c.message << " flags " << c.flags << " message " << m;
  }
  // 1114 makes the current object's class private once.
  OBJECT_T* o = make(base, objFromId(OBJ_ID_DESKTOP));
  // C_PRIVATE has no operand for the object and works on the current one.
  objSetCurrent(o);
  run(C_PRIVATE, pbNone());
  int32_t priv = o->classNumber;
  EXPECT_NE(priv, base);
  EXPECT_TRUE(clsRecord(priv)->kind & CLS_PRIVATE);
  EXPECT_EQ(clsRecord(priv)->superclass, base);
  // The class is private already, so the second run must not derive another one from it.
  run(C_PRIVATE, pbNone());
  EXPECT_EQ(o->classNumber, priv);
  // The method table is gone, yet methodSize reads 8; a loop over the slots has to test the
  // pointer as well.
  run(C_FREE, pbConst(src));
  EXPECT_EQ(clsRecord(src)->methods, nullptr);
  EXPECT_EQ(clsRecord(src)->methodSize, 8);
}

TEST_F(ObjectCommands, ArgumentCountCheckOfExpressionCalls) {
  ProgBuilder b;
  // One missing argument is tolerated: 2 given of 3 declared passes, 1 of 3 fails. The next three
  // rows repeat the failing counts but change one condition each: the check is off, the call does
  // not come from an expression, or the message is 5000.
  struct Case {
    int32_t given, declared, message, check, expression;
    bool error;
  } cases[] = {
      {1, 3, 100, 1, 1, true},   {2, 3, 100, 1, 1, false}, {3, 3, 100, 1, 1, false},
      {1, 3, 100, 0, 1, false},  {1, 3, 100, 1, 0, false}, {1, 3, 5000, 1, 1, false},
      {0, 0, 100, 1, 1, false},
  };
  std::vector<int32_t> lists;
  for (const Case& c : cases)
    lists.push_back(list(b, {pbConst(c.given), pbConst(c.declared), pbConst(c.message), pbConst(c.check)}));
  start(b);
  for (size_t i = 0; i < lists.size(); ++i) {
    const Case& c = cases[i];
    expEngine.expressionCall = c.expression;
    run(C_CHECK, pbNone(), pbConst(lists[i]));
    EXPECT_EQ(errState.pending != 0, c.error) << i;
    if (c.error) {
      EXPECT_EQ(errState.number, 4379);
      EXPECT_STREQ(errState.extra, "");
    }
    errClear();
  }
  // The engine is global, so the mark of an expression call would otherwise carry over into later
  // tests.
  expEngine.expressionCall = 0;
}

TEST_F(ObjectCommands, PropertiesKeepTheirValuesPerObject) {
  ProgBuilder b;
  OPERAND_T label = text(b, "p");
  int32_t create = list(b, {label, pbConst(2), pbConst(0), pbConst(0), pbConst(0)});
  // The list holds the get message, the set message, the type and an optional initial value;
  // textProp leaves the last one out.
  int32_t intProp = list(b, {pbConst(GET), pbConst(SET), pbConst(TYPE_INTEGER), pbConst(5)});
  int32_t textProp = list(b, {pbConst(GET + 10), pbConst(SET + 10), pbConst(TYPE_STRING)});
  start(b);
  OBJECT_T* objs[2];
  // C_PROPERTY applies to the object being defined, so it has to stand between the create and the
  // end command. Both objects are of class 2 and share its methods, while the values live in each
  // object's own list.
  for (OBJECT_T*& o : objs) {
    run(C_CREATE, pbNone(), pbConst(create));
    o = objFromId(sysint(SI_CURRENT_OBJECT));
    run(C_PROPERTY, pbNone(), pbConst(intProp));
    run(C_PROPERTY, pbNone(), pbConst(intProp));  // declared twice: one entry
    run(C_PROPERTY, pbNone(), pbConst(textProp));
    run(C_END, pbNone());
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  EXPECT_EQ(objs[0]->properties->count, 2);
  EXPECT_EQ(objSend(objs[0], GET, 0, 0), 5);
  objSend(objs[0], SET, 9, 0);
  EXPECT_EQ(objSend(objs[0], GET, 0, 0), 9);
  EXPECT_EQ(objSend(objs[1], GET, 0, 0), 5) << "each object has its own value";
  int32_t found = 0;
  // Both methods carry the number of the set message, which is also the key that propFind takes.
  // The high bits tell reading (0x10000000) from writing (0x30000000).
  EXPECT_EQ(clsLookup(2, GET, &found), SET | 0x10000000);
  EXPECT_EQ(clsLookup(2, SET, &found), SET | 0x30000000);
  // STRING: a block of its own; the empty text frees it.
  char hello[] = "hello";
  objSend(objs[0], SET + 10, int32_t(uintptr_t(hello)), 0);
  PROPERTY_T* e = propFind(objs[0], SET + 10);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->value, 0);
  EXPECT_STREQ(textAt(objSend(objs[0], GET + 10, 0, 0)), "hello");
  char empty[] = "";
  objSend(objs[0], SET + 10, int32_t(uintptr_t(empty)), 0);
  EXPECT_EQ(e->value, 0);
  // Although the stored word is 0, reading yields an empty text and not a null pointer.
  EXPECT_STREQ(textAt(objSend(objs[0], GET + 10, 0, 0)), "");
  EXPECT_STREQ(textAt(objSend(objs[1], GET + 10, 0, 0)), "");
}

TEST_F(ObjectCommands, PropertyValuesOfEveryKind) {
  ProgBuilder b;
  start(b);
  OBJECT_T* o = make(2, objFromId(OBJ_ID_DESKTOP));
  // One entry serves all the cases, so each propStore also has to change its type.
  PROPERTY_T* e = propAddEntry(o, 1, TYPE_INTEGER, nullptr);
  struct Case {
    // 2.5 and 1.5 are exact in binary, so the comparison for equality holds in single precision
    // too.
    int32_t type;
    double real;
  } cases[] = {{TYPE_REAL, 2.5}, {TYPE_FLOAT, 1.5}, {TYPE_BIGINT, 0}, {TYPE_INTEGER, 0}, {TYPE_NUMBER, 0}};
  for (const Case& c : cases) {
    valReg.type = c.type;
    valReg.real = c.real;
    valReg.big = 1234567890123LL;
    valReg.integer = 77;
    if (c.type == TYPE_NUMBER) numFromInt(31, &valReg.number);
    propStore(e);
    EXPECT_EQ(e->type, c.type);
    // Cleared so that the values compared below can have come only from the property entry.
    valReg.real = 0;
    valReg.big = 0;
    valReg.integer = 0;
    // A wanted type of -1 returns the value in the type it was stored with.
    propLoad(e, -1);
    EXPECT_EQ(valReg.type, c.type);
    if (c.type == TYPE_REAL || c.type == TYPE_FLOAT) EXPECT_EQ(valReg.real, c.real);
    if (c.type == TYPE_BIGINT) EXPECT_EQ(valReg.big, 1234567890123LL);
    if (c.type == TYPE_INTEGER) EXPECT_EQ(valReg.integer, 77);
    if (c.type == TYPE_NUMBER) {
      propLoad(e, TYPE_INTEGER);
      EXPECT_EQ(valReg.integer, 31) << "converted to the wanted type";
    }
  }
  // A STRING longer than the string buffer reads back clipped.
  std::string longText(40, 'x');
  valReg.type = TYPE_STRING;
  valSetText(longText.c_str(), uint32_t(longText.size()));
  propStore(e);
  // The buffer shrinks after the store, so the property holds all 40 characters and the cut to 10
  // happens in propLoad.
  ASSERT_TRUE(vmSetStringCapacity(10));
  propLoad(e, -1);
  EXPECT_EQ(valReg.textLength, 10);
  EXPECT_EQ(std::string(valReg.text), std::string(10, 'x'));
  // The capacity is runtime state outside this object, so the usual size is put back.
  ASSERT_TRUE(vmSetStringCapacity(VM_STRING_CAPACITY));
  propFreeAll(o);
  EXPECT_EQ(o->properties, nullptr);
}
}  // namespace

// Struct values: member access, assignment between types with its texts,
// sharing and copy on write of nested members, finding a type by name.
#include <cstring>

#include "mxrun.h"
#include "structenv.h"
#include "valconv.h"
#include "tests/support/progasm.h"

namespace {
using StructTest = StructArrTest;

// Exercises struct values both directly with sdtAssign and through element references that load,
// store and assign members. The tests declare their types and variables first, call install, and
// then work on the installed data. Assignment between equal types shares storage under a reference
// count, and a write to a shared struct first makes a private copy. Types are told apart by
// descriptor, not by layout, so two structs with one INTEGER each still refuse each other.
TEST_F(StructTest, StructOfAnotherTypePosts4381WithBothNames) {
  uint32_t descA = b.addStructDesc("A", {{PB_INTEGER}});
  uint32_t descB = b.addStructDesc("B", {{PB_INTEGER}});
  uint32_t a = structVar(descA), c = structVar(descB);
  uint32_t a0 = ref(a, descA, {0}), c0 = ref(c, descB, {0});
  install();
  storeInt(a0, 3, TYPE_STRUCT);
  storeInt(c0, 9, TYPE_STRUCT);
  sdtAssign(structAt(c), structAt(a));
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(extra(), "Incompatible data types - cannot convert 'A' to 'B'");
  errClear();
  EXPECT_EQ(loadInt(c0, TYPE_STRUCT), 9);   // unchanged

  // Without a descriptor the target has no type to conflict with, so it takes over the source's
  // type and shares its storage, which raises the count to 2.
  STRUCT_VALUE_T empty{};
  sdtAssign(&empty, structAt(a));   // an empty struct variable shares
  EXPECT_EQ(empty.data, structAt(a)->data);
  EXPECT_EQ(*empty.refCount, 2);
  // The local variable is unknown to the fixture, so its share is given back here and the count
  // returns to 1.
  sdtSetDescriptor(&empty, nullptr);
  EXPECT_EQ(*structAt(a)->refCount, 1);
}

TEST_F(StructTest, StoringAStructOfAnotherTypeNamesBothStructs) {
  uint32_t descA = b.addStructDesc("A", {{PB_INTEGER}});
  uint32_t descB = b.addStructDesc("B", {{PB_INTEGER}});
  uint32_t a = structVar(descA), c = structVar(descB);
  // References without items name the whole struct. This path puts "struct" before each name in
  // the message, which sdtAssign does not.
  uint32_t aWhole = ref(a, descA), cWhole = ref(c, descB);
  install();
  assign(cWhole, aWhole, TYPE_STRUCT);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(extra(), "Incompatible data types - cannot convert 'struct A' to 'struct B'");
}

// A struct with a text, an inline struct, a fixed and a dynamic array member,
// declared through the assembler.
TEST_F(StructTest, NestedMembersAreCopiedOnWriteAndReleased) {
  PASM_OUTPUT_T out;
  const char* source =
      ".structdesc Point INTEGER INTEGER\n"
      ".arraydesc Three INTEGER 3\n"
      ".arraydesc Names STRING 0\n"
      ".structdesc Shape STRING struct:Point array:Three array:Names\n"
      ".structvar first Shape\n"
      ".structvar second Shape\n"
      ".elemref firstName data:first Shape const:0\n"
      ".elemref firstY data:first Shape const:1 const:1\n"
      ".elemref firstThree2 data:first Shape const:2 const:2\n"
      ".elemref firstNames4 data:first Shape const:3 const:4\n"
      ".elemref firstWhole data:first Shape\n"
      ".elemref secondName data:second Shape const:0\n"
      ".elemref secondY data:second Shape const:1 const:1\n"
      ".elemref secondThree2 data:second Shape const:2 const:2\n"
      ".elemref secondNames4 data:second Shape const:3 const:4\n"
      ".elemref secondWhole data:second Shape\n";
  ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
  // These variables come from the assembler and not from structVar, so the fixture has to be told
  // about them before install.
  structVars = {out.data["first"], out.data["second"]};
  install();
  const uint8_t* shape = at(out.data["Shape"]);
  // A text and a dynamic array each take 4 bytes in the struct, while Point (8) and the fixed
  // array (12) lie inline. That makes 28 bytes, and Names starts at 4 + 8 + 12 = 24.
  EXPECT_EQ(sdtSize(shape), 4u + 8 + 12 + 4);
  EXPECT_EQ(sdtMemberOffset(shape, 3), 24u);

  storeText(out.data["firstName"], "square", TYPE_STRUCT);
  storeInt(out.data["firstY"], 2, TYPE_STRUCT);
  storeInt(out.data["firstThree2"], 3, TYPE_STRUCT);
  // Names starts with no elements, so storing at index 4 also makes it grow.
  storeText(out.data["firstNames4"], "e", TYPE_STRUCT);
  ASSERT_EQ(pendingError(), 0);
  assign(out.data["secondWhole"], out.data["firstWhole"], TYPE_STRUCT);
  // The register's struct is released so that it cannot count as a further holder of the shared
  // storage.
  sdtSetDescriptor(&valReg.structValue, nullptr);
  EXPECT_EQ(structAt(out.data["second"])->data, structAt(out.data["first"])->data);

  storeText(out.data["secondName"], "circle", TYPE_STRUCT);   // second gets its own copy
  storeInt(out.data["secondY"], 20, TYPE_STRUCT);
  storeInt(out.data["secondThree2"], 30, TYPE_STRUCT);
  storeText(out.data["secondNames4"], "f", TYPE_STRUCT);
  // Each kind of member is checked in first after second was changed. The text and the dynamic
  // array matter most: copying only their 4 bytes would leave both structs with the same contents.
  EXPECT_EQ(loadText(out.data["firstName"], TYPE_STRUCT), "square");
  EXPECT_EQ(loadInt(out.data["firstY"], TYPE_STRUCT), 2);
  EXPECT_EQ(loadInt(out.data["firstThree2"], TYPE_STRUCT), 3);
  EXPECT_EQ(loadText(out.data["firstNames4"], TYPE_STRUCT), "e");
  EXPECT_EQ(loadText(out.data["secondName"], TYPE_STRUCT), "circle");
  EXPECT_EQ(loadInt(out.data["secondThree2"], TYPE_STRUCT), 30);
  EXPECT_EQ(loadText(out.data["secondNames4"], TYPE_STRUCT), "f");
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(StructTest, MemberNumberOutsideTheStructPosts4381) {
  uint32_t desc = b.addStructDesc("P", {{PB_INTEGER}, {PB_INTEGER}});
  uint32_t v = structVar(desc);
  // The struct has members 0 and 1, so 2 is the first number past the end and -1 lies below the
  // start.
  uint32_t bad = ref(v, desc, {2}), negative = ref(v, desc, {-1});
  install();
  for (uint32_t r : {bad, negative}) {
    // Clearing first makes sure that the second pass sees its own error and not the one left by
    // the first.
    errClear();
    loadInt(r, TYPE_STRUCT);
    EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  }
}

TEST_F(StructTest, MembersOfEveryWidthRoundTripAndConvert) {
  uint32_t desc = b.addStructDesc("W", {{PB_CHAR}, {PB_USHORT}, {PB_REAL}, {PB_BOOLEAN}});
  uint32_t v = structVar(desc);
  uint32_t c = ref(v, desc, {0}), u = ref(v, desc, {1}), r = ref(v, desc, {2}), z = ref(v, desc, {3});
  install();
  // 0x1FF keeps its low byte 0xFF, which a signed CHAR reads as -1. In the same way 0x18000 keeps
  // 0x8000 as USHORT, and the BOOLEAN turns 2 into 1.
  storeInt(c, 0x1FF, TYPE_STRUCT);   // INTEGER into CHAR narrows
  storeInt(u, 0x18000, TYPE_STRUCT);
  storeInt(z, 2, TYPE_STRUCT);
  EXPECT_EQ(pendingError(), VAL_ERR_OUT_OF_RANGE);   // the narrowed values are stored all the same
  errClear();
  // The REAL is stored through its operand directly and after its neighbours, so the loads below
  // also show that it overwrote none of them.
  OPERAND_T op = sOp(r);
  valReg.real = 2.5;
  valStore(&op, TYPE_REAL);
  EXPECT_EQ(loadInt(c, TYPE_STRUCT), -1);
  EXPECT_EQ(loadInt(u, TYPE_STRUCT), 0x8000);
  EXPECT_EQ(loadInt(z, TYPE_STRUCT), 1);
  valFetch(&op);
  EXPECT_EQ(valReg.type, TYPE_REAL);
  EXPECT_EQ(valReg.real, 2.5);
  // CHAR takes 1 byte and USHORT 2, so the REAL starts at offset 3: members are packed without
  // padding and can be unaligned.
  EXPECT_EQ(valReg.storage, structAt(v)->data + 3);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(StructTest, FindByNameReadsTheStructSymbol) {
  b.add(0);
  uint32_t desc = b.addStructDesc("Customer", {{PB_STRING}});
  std::vector<uint8_t> image = b.image();
  install();
  // prog only points into the local image, so the vector must outlive every lookup.
  prog.image = image.data();
  prog.imageSize = uint32_t(image.size());
  std::memcpy(prog.header.bytes, image.data(), PROG_HEADER_SIZE);
  // The search ignores case: "customer" finds "Customer". A missing name gives 0, so 0 cannot
  // serve as the offset of a struct that was found.
  EXPECT_EQ(sdtFindByName("customer"), desc);
  EXPECT_EQ(sdtFindByName("Supplier"), 0u);
  progSymbolFreeBuffers();
  // The image vector ends with this function, before TearDown runs, so the pointer to it must be
  // cleared here.
  prog.image = nullptr;
  prog.imageSize = 0;
}
}  // namespace

// The action factory's table, the slot each kind reaches, and the
// auto-list answers.
#include <gtest/gtest.h>

#include <string>

#include "hintwise/ActionFactory.h"
#include "hintwise/ActionText.h"

namespace {
using namespace hintwise;

// The rows run through the codes 0 to 46 without a gap, and the two ends make no action. Each row
// pins the whole rendered text, so a changed option or a swapped code shows up. Rows with an empty
// value, such as 7 and 11, were made with "v" as well: for these codes the action does not carry
// the captured value.
TEST(ActionFactory, EveryCodeMakesItsKindWithItsFields) {
  struct Case {
    int code;
    const char* text;  // null: no action
  };
  // Made with autoList 1 and the captured value "v".
  const Case cases[] = {
      {0, nullptr},
      {1, "VariableRefAction autoList=1 option0-4=11111 typeFilter={} value=\"v\""},
      {2, "VariableRefAction autoList=1 option0-4=11100 typeFilter={} value=\"v\""},
      {3, "VariableRefAction autoList=1 option0-4=11000 typeFilter={} value=\"v\""},
      {4, "VariableRefAction autoList=1 option0-4=11000 typeFilter={integer} value=\"v\""},
      {5, "VariableRefAction autoList=1 option0-4=00100 typeFilter={} value=\"v\""},
      {6, "ExprRefAction autoList=1 listAfterPeriod=1 option1=1 option2=1 value=\"v\""},
      {7, "ClassRefAction autoList=1 option0-3=0111 value=\"\""},
      {8, "ClassRefAction autoList=1 option0-3=0110 value=\"v\""},
      {9, "ClassRefAction autoList=1 option0-3=0100 value=\"v\""},
      {10, "ClassRefAction autoList=1 option0-3=0001 value=\"v\""},
      {11, "MethodRefAction autoList=1 methodKind=0 o1-o8=00111111 value=\"\""},
      {12, "MethodRefAction autoList=1 methodKind=1 o1-o8=00111111 value=\"\""},
      {13, "MethodRefAction autoList=1 methodKind=2 o1-o8=00111111 value=\"\""},
      {14, "MethodRefAction autoList=1 methodKind=0 o1-o8=00011110 value=\"\""},
      {15, "MethodRefAction autoList=1 methodKind=0 o1-o8=00101110 value=\"\""},
      {16, "MethodRefAction autoList=1 methodKind=2 o1-o8=00011110 value=\"\""},
      {17, "MethodRefAction autoList=1 methodKind=2 o1-o8=00101110 value=\"\""},
      {18, "MethodRefAction autoList=1 methodKind=1 o1-o8=00011110 value=\"\""},
      {19, "MethodRefAction autoList=1 methodKind=1 o1-o8=00101110 value=\"\""},
      {20, "ObjectRefAction autoList=1 listAfterPeriod=1 option1=1 value=\"v\""},
      {21, "ObjectRefAction autoList=1 listAfterPeriod=0 option1=0 value=\"v\""},
      {22, "MethodRefAction autoList=1 methodKind=0 o1-o8=11011110 value=\"\""},
      {23, "MethodRefAction autoList=1 methodKind=1 o1-o8=11011110 value=\"\""},
      {24, "MethodRefAction autoList=1 methodKind=2 o1-o8=11011110 value=\"\""},
      {25, "MethodRefAction autoList=1 methodKind=0 o1-o8=11101110 value=\"\""},
      {26, "MethodRefAction autoList=1 methodKind=1 o1-o8=11101110 value=\"\""},
      {27, "MethodRefAction autoList=1 methodKind=2 o1-o8=11101110 value=\"\""},
      {28, "DataTypeRefAction autoList=1"},
      {29, "CommandRefAction autoList=1 includeDataTypes=1"},
      {30, "CommandRefAction autoList=1 includeDataTypes=0"},
      {31, "KeyRefAction autoList=1"},
      {32, "AttributeRefAction autoList=1 allAttributes=1"},
      {33, "AttributeRefAction autoList=1 allAttributes=0"},
      {34, "FileNameRefAction autoList=1 option0=1 option1=0 option2=0 value=\"v\""},
      {35, "FileNameRefAction autoList=1 option0=0 option1=1 option2=0 value=\"v\""},
      {36, "FillFieldRefAction autoList=1"},
      {37, "AuxFileRefAction autoList=1"},
      {38, "MetaTagRefAction autoList=1"},
      {39, "MetaClassTypeRefAction autoList=1"},
      {40, "MetaClassLibraryRefAction autoList=1"},
      {41, "MetaVisibilityRefAction autoList=1"},
      {42, "MetaMethodTypeRefAction autoList=1"},
      {43, "MetaComponentTypeRefAction autoList=1"},
      {44, "MetaDesignerClassRefAction autoList=1"},
      {45, "MetaBooleanRefAction autoList=1"},
      {46, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HintwiseAction> a = MakeAction(c.code, true, "v");
    // This branch must leave the round early, because the code below dereferences the action.
    if (!c.text) {
      EXPECT_EQ(a, nullptr) << c.code;
      continue;
    }
    // A fatal check, since the next line dereferences the pointer. It ends the whole test, so
    // later codes are not tried after an unexpected null.
    ASSERT_NE(a, nullptr) << c.code;
    EXPECT_EQ(ActionText(*a), c.text) << c.code;
  }
}

// A list of two entries with these texts.
CompletionList listOf(const std::string& first, const std::string& second) {
  // Only the texts are set, and the other fields keep their defaults. Expected and recorded
  // answers both come from here, so whole lists can be compared.
  CompletionList list;
  list.items.emplace_back().text = first;
  list.items.emplace_back().text = second;
  return list;
}

// Answers with the number of the slot it was called through.
class SlotRecorder : public CActionHandler {
 public:
  // The numbers 0 to 20 are given by hand, one for each override, and must agree with the slots in
  // the test below. Two overrides with the same number would hide a call that went to the wrong
  // one.
  CompletionList OnMetaBooleanRef(const MetaBooleanRefAction&, void* c) override { return at(0, c); }
  CompletionList OnMetaDesignerClassRef(const MetaDesignerClassRefAction&, void* c) override { return at(1, c); }
  CompletionList OnMetaComponentTypeRef(const MetaComponentTypeRefAction&, void* c) override { return at(2, c); }
  CompletionList OnMetaMethodTypeRef(const MetaMethodTypeRefAction&, void* c) override { return at(3, c); }
  CompletionList OnMetaVisibilityRef(const MetaVisibilityRefAction&, void* c) override { return at(4, c); }
  CompletionList OnMetaClassLibraryRef(const MetaClassLibraryRefAction&, void* c) override { return at(5, c); }
  CompletionList OnMetaClassTypeRef(const MetaClassTypeRefAction&, void* c) override { return at(6, c); }
  CompletionList OnMetaTagRef(const MetaTagRefAction&, void* c) override { return at(7, c); }
  CompletionList OnParameterInfo(const ParameterInfoAction&, void* c) override { return at(8, c); }
  CompletionList OnAuxFileRef(const AuxFileRefAction&, void* c) override { return at(9, c); }
  CompletionList OnFillFieldRef(const FillFieldRefAction&, void* c) override { return at(10, c); }
  CompletionList OnFileNameRef(const FileNameRefAction&, void* c) override { return at(11, c); }
  CompletionList OnAttributeRef(const AttributeRefAction&, void* c) override { return at(12, c); }
  CompletionList OnKeyRef(const KeyRefAction&, void* c) override { return at(13, c); }
  CompletionList OnCommandRef(const CommandRefAction&, void* c) override { return at(14, c); }
  CompletionList OnDataTypeRef(const DataTypeRefAction&, void* c) override { return at(15, c); }
  CompletionList OnObjectRef(const ObjectRefAction&, void* c) override { return at(16, c); }
  CompletionList OnMethodRef(const MethodRefAction&, void* c) override { return at(17, c); }
  CompletionList OnExprRef(const ExprRefAction&, void* c) override { return at(18, c); }
  CompletionList OnVariableRef(const VariableRefAction&, void* c) override { return at(19, c); }
  CompletionList OnClassRef(const ClassRefAction&, void* c) override { return at(20, c); }

 private:
  // The context is read as a zero-terminated string, so callers must pass one and never null.
  // Returning it as the second entry shows that the pointer came through Execute unchanged.
  CompletionList at(int slot, void* context) { return listOf(std::to_string(slot), static_cast<const char*>(context)); }
};

// The twenty pairs cover slots 0 to 20 except 8. Where several codes make the same kind, as 11 to
// 19 do for methods, one stands for them all, because the slot depends on the kind and not on the
// options. Slot 8 is checked apart at the end, since no code in the table above makes a parameter
// info action.
TEST(ActionHandler, EachKindReachesItsOwnSlotWithTheContext) {
  // One code of each kind, and the slot it must reach.
  const std::pair<int, int> codeSlot[] = {{45, 0}, {44, 1}, {43, 2}, {42, 3}, {41, 4}, {40, 5}, {39, 6},
                                          {38, 7}, {37, 9}, {36, 10}, {34, 11}, {32, 12}, {31, 13}, {29, 14},
                                          {28, 15}, {20, 16}, {11, 17}, {6, 18}, {1, 19}, {7, 20}};
  SlotRecorder handler;
  // A writable array, because a string literal would not convert to the void pointer that the
  // handler takes.
  char context[] = "ctx";
  for (auto [code, slot] : codeSlot) {
    std::unique_ptr<HintwiseAction> a = MakeAction(code, false, "");
    ASSERT_NE(a, nullptr);
    // For code 45 the expected list is "0" and "ctx", so one comparison checks both the slot and
    // the context.
    EXPECT_EQ(a->Execute(handler, context), listOf(std::to_string(slot), "ctx")) << code;
  }
  ParameterInfoAction info;
  EXPECT_TRUE(info.AllowsAutoList());
  // The at() call throws on an empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(info.Execute(handler, context).items.at(0).text, "8");
}

// Listing after a period needs two things: auto-listing switched on and an option of the action
// that permits it. Code 20 has that option and follows autoList, while code 21 lacks it and
// answers false even with autoList on. Code 5 has only the third of its options set, which is
// enough. The command and method rows, 29 and 11, answer false although autoList is on.
TEST(Actions, AutoListAfterPeriod) {
  struct Case {
    int code;
    bool autoList, afterPeriod;
  };
  const Case cases[] = {
      {21, true, false}, {21, false, false},  // object action without listing after a period
      {20, true, true},  {20, false, false},
      {5, true, true},   {5, false, false},   // variable actions: an option of the first three is set
      {3, true, true},   {6, true, true},     {6, false, false},
      {29, true, false}, {11, true, false},
  };
  for (const Case& c : cases) {
    // The result is used without a null test, so a code that makes no action, such as 0 or 46,
    // cannot be added to these cases.
    std::unique_ptr<HintwiseAction> a = MakeAction(c.code, c.autoList, "");
    EXPECT_EQ(a->AllowsAutoList(), c.autoList) << c.code;
    // The message carries autoList too, because several codes appear twice and the code alone
    // would not tell which row failed.
    EXPECT_EQ(a->AllowsAutoListAfterPeriod(), c.afterPeriod) << c.code << " " << c.autoList;
  }
}
}  // namespace

// The context query (event 500) and the argument range query (event 501),
// raised by the editor as the development environment's editor does.
#include <gtest/gtest.h>

#include <string>

#include "ServiceFixture.h"
#include "hintwise/CHintwiseParser.h"

namespace completetest {
namespace {

TEST_F(Service, TheContextQueryReadsTheStatementEndingAtTheCaret) {
  Wire();
  struct Case {
    const char* text;  // the caret stands at the end of the last line
    int32_t kind, line, column, argumentIndex, argumentStep;
  };
  const Case cases[] = {
      // On line 0 nothing is joined.
      {"Send Foo to oObj ", EDITOR_ANSWER_GIVEN, 0, 8, 0, 1},
      // A continued line: the statement starts there and the anchor is on it.
      {"Move 1 to x\nSend Foo to ;\noObj ", EDITOR_ANSWER_GIVEN, 1, 8, 0, 1},
      {"Move 1 to x\nSend Foo ;   // the receiver follows\nto oObj ", EDITOR_ANSWER_GIVEN, 1, 8, 0, 1},
      // Two continued lines: the statement starts two lines up.
      {"Send Foo ;\nto ;\noObj ", EDITOR_ANSWER_GIVEN, 0, 8, 0, 1},
      // A ";" inside a string or after "//" continues nothing.
      {"Move 'a;b' to x\nSend Foo to oObj ", EDITOR_ANSWER_GIVEN, 1, 8, 0, 1},
      {"Move x to y // note;\nSend Foo to oObj ", EDITOR_ANSWER_GIVEN, 1, 8, 0, 1},
      // No call at the caret: zeros.
      {"Move 1 to x\nMove x", EDITOR_ANSWER_NONE, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Load(c.text);
    editctl::EditorControl::ContextAnswer a = host.Fire500();
    EXPECT_EQ(a.kind, c.kind) << c.text;
    EXPECT_EQ(a.line, c.line) << c.text;
    EXPECT_EQ(a.column, c.column) << c.text;
    EXPECT_EQ(a.argumentIndex, c.argumentIndex) << c.text;
    EXPECT_EQ(a.argumentStep, c.argumentStep) << c.text;
  }
}

TEST_F(Service, ACommentOnTheCaretLineAnswersNothingAndKeepsTheContext) {
  Wire();
  Load("Send Foo to oObj ");
  ASSERT_EQ(host.Fire500().kind, EDITOR_ANSWER_GIVEN);
  ASSERT_TRUE(service->KeptContext().hasBlock);
  Load("Move x\nSend Bar to oObj // who gets it");
  editctl::EditorControl::ContextAnswer a = host.Fire500();
  EXPECT_EQ(a.kind, EDITOR_ANSWER_NONE);
  EXPECT_EQ(a.line, 1) << "the statement's first line";
  EXPECT_EQ(a.column, 0) << "not written";
  EXPECT_TRUE(service->KeptContext().hasBlock);
  EXPECT_EQ(service->KeptContext().name, "Foo");
  // A query that finds no call replaces the kept context.
  Load("Move x");
  EXPECT_EQ(host.Fire500().kind, EDITOR_ANSWER_NONE);
  EXPECT_FALSE(service->KeptContext().hasBlock);
}

TEST_F(Service, TheArgumentRangeQueryAnswersTheArgumentsOffsets) {
  Wire();
  struct Case {
    const char* text;
    int32_t index, count, kind, start, end;
  };
  const Case cases[] = {
      {"Function Foo Integer iA String sB Returns Integer", 1, 1, EDITOR_ANSWER_GIVEN, 24, 33},
      {"Function Foo Integer iA String sB Returns Integer", 0, 2, EDITOR_ANSWER_GIVEN, 13, 33},
      {"Procedure Bar Integer iA", 5, 1, EDITOR_ANSWER_NONE, 0, 0},
      {"", 0, 1, EDITOR_ANSWER_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    editctl::EditorControl::ParameterAnswer a = host.Fire501(c.text, c.index, c.count);
    EXPECT_EQ(a.kind, c.kind) << c.text << " " << c.index;
    EXPECT_EQ(a.start, c.start) << c.text << " " << c.index;
    EXPECT_EQ(a.end, c.end) << c.text << " " << c.index;
  }
}

// Texts a user could never type in one go still give S_OK and no answer.
TEST_F(Service, HugeAndDeeplyNestedTextsAnswerWithoutACrash) {
  Wire();
  Load("Send Foo to oObj " + std::string(100000, 'x'));
  EXPECT_NE(host.Fire500().kind, 0);
  Load("Move " + std::string(10000, '('));
  EXPECT_EQ(host.Fire500().kind, EDITOR_ANSWER_NONE);
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  // A statement continued over 2000 lines.
  std::string continued = "Move 1 to x\nSend Foo ;\n";
  for (int i = 0; i < 2000; ++i) continued += " ;\n";
  Load(continued + "to oObj ");
  editctl::EditorControl::ContextAnswer a = host.Fire500();
  EXPECT_EQ(a.kind, EDITOR_ANSWER_GIVEN);
  EXPECT_EQ(a.line, 1);
  EXPECT_EQ(a.column, 8);
  EXPECT_EQ(host.Fire501(std::string(100000, '('), 0, 1).kind, EDITOR_ANSWER_NONE);
}

// The sink as the editor reaches it: whatever the arguments, S_OK.
TEST_F(Service, TheSinkAnswersEveryEventWithOkWhateverItsArguments) {
  Wire();
  ComRef<IConnectionPointContainer> container;
  ASSERT_EQ(host.Control()->QueryInterface(IConnectionPointContainer::IID_, container.putVoid()), S_OK);
  ComRef<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(_IEditorControlEvents::IID_, point.put()), S_OK);
  ComRef<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  CONNECTDATA data{};
  ULONG fetched = 0;
  ASSERT_EQ(connections->Next(1, &data, &fetched), S_OK);
  ComRef<IDispatch> sink;
  ASSERT_EQ(data.pUnk->QueryInterface(IDispatch::IID_, sink.putVoid()), S_OK);
  data.pUnk->Release();
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = nullptr;
  VARIANT wrong[6];
  for (VARIANT& v : wrong) {
    VariantInit(&v);
    v.vt = VT_I4;  // by value where answers are written by reference
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0}, few{wrong, nullptr, 2, 0}, values{wrong, nullptr, 6, 0};
  for (DISPID id : {15, 18, 26, 28, 29, 500, 501, 7777})
    for (DISPPARAMS* p : {&none, &few, &values, static_cast<DISPPARAMS*>(nullptr)})
      EXPECT_EQ(sink->Invoke(id, IUnknown::IID_, 0, DISPATCH_METHOD, p, nullptr, nullptr, nullptr), S_OK) << id;
  // A null tip text for event 501.
  int32_t start = -7, end = -7, kind = 0;
  VARIANT args[6];
  for (VARIANT& v : args) VariantInit(&v);
  args[5] = text;
  args[4].vt = args[3].vt = VT_I4;
  args[2].vt = args[1].vt = args[0].vt = VT_BYREF | VT_I4;
  args[2].byref = &start;
  args[1].byref = &end;
  args[0].byref = &kind;
  DISPPARAMS query{args, nullptr, 6, 0};
  EXPECT_EQ(sink->Invoke(501, IUnknown::IID_, 0, DISPATCH_METHOD, &query, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(kind, EDITOR_ANSWER_NONE);
  EXPECT_EQ(start, -7);
}

}  // namespace
}  // namespace completetest

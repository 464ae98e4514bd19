// The editor line-data map on the editor control: what each operation asks
// of the editor, and line ids that follow the editor's edits.
#include "com/CEditorLineDataMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "ide/editctl/EditorHost.h"

using editctl::EditorCall;
using editctl::EditorHost;
using editctl::EditorOp;
using impl::CEditorLineDataMap;

namespace {

// Release returns the count left after it, so the added reference cancels out and the result is
// the count before the call.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

struct EditorMap : ::testing::Test {
  EditorHost host;
  std::unique_ptr<CEditorLineDataMap> map;
  void SetUp() override {
    host.LoadText("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7");
    map = std::make_unique<CEditorLineDataMap>(host.Control());
  }
};

TEST_F(EditorMap, EachOperationIsOneEditorCall) {
  EXPECT_EQ(map->FindId(4), 0);  // no marker: the preset stays
  EXPECT_EQ(map->FindLine(9), -1);
  map->SetId(3, 7);
  EXPECT_EQ(map->FindId(3), 7);
  EXPECT_EQ(map->FindLine(7), 3);
  EXPECT_EQ(map->RemoveLine(5), S_OK);
  EXPECT_EQ(map->RemoveLine(3), S_OK);
  EXPECT_EQ(map->FindLine(7), -1);
  map->SetId(2, 4);
  map->Clear();
  EXPECT_EQ(map->FindLine(4), -1);
  const std::vector<EditorCall> expected = {
      {EditorOp::GetLineMarker, 4},    {EditorOp::FindLineMarker, 9},  {EditorOp::SetLineMarker, 3, 7},
      {EditorOp::GetLineMarker, 3},    {EditorOp::FindLineMarker, 7},  {EditorOp::SetLineMarker, 5, 0},
      {EditorOp::SetLineMarker, 3, 0}, {EditorOp::FindLineMarker, 7},  {EditorOp::SetLineMarker, 2, 4},
      {EditorOp::ClearLineMarkers},    {EditorOp::FindLineMarker, 4},
  };
  EXPECT_EQ(host.Calls(), expected);
}

TEST_F(EditorMap, IdsFollowTheEditorsLines) {
  map->SetId(3, 7);
  map->SetId(6, 9);
  ASSERT_EQ(host.Control()->InsertLine(0, nullptr), S_OK);
  ASSERT_TRUE(host.SetCaret(2, 0));  // a line typed above line 3 (now 4)
  host.Type("new\n");
  EXPECT_EQ(map->FindLine(7), 5);
  EXPECT_EQ(map->FindId(5), 7);
  EXPECT_EQ(map->FindLine(9), 8);
  ASSERT_TRUE(host.Replace({5, 0}, {6, 0}, ""));  // line 5 deleted: its id goes with it
  EXPECT_EQ(map->FindLine(7), -1);
  EXPECT_EQ(map->FindId(5), 0);
  EXPECT_EQ(map->FindLine(9), 7);
}

// SetId gives no sign of a refusal, so the test reads both ways to see that nothing was stored.
// RemoveLine does hand back the editor's error code.
TEST_F(EditorMap, EditorRefusalsReadAsNone) {
  map->SetId(40, 3);   // no such line
  map->SetId(1, -2);   // no such id
  EXPECT_EQ(map->FindLine(3), -1);
  EXPECT_EQ(map->FindLine(-2), -1);
  EXPECT_EQ(map->FindId(40), 0);
  EXPECT_EQ(map->FindId(-1), 0);
  EXPECT_EQ(map->FindId(1), 0);
  EXPECT_EQ(map->RemoveLine(40), E_INVALIDARG);
}

TEST_F(EditorMap, CopyToIsRefusedAndTheEditorGetsItsReferenceBack) {
  // The fixture's map goes first, so that the baseline count holds no map reference. With `fresh`
  // and `other` alive the count is the baseline plus two, and releasing `fresh` must bring it to
  // plus one even though its CopyTo threw.
  map.reset();
  const ULONG before = references(host.Control());
  auto fresh = std::make_unique<CEditorLineDataMap>(host.Control());
  EXPECT_EQ(references(host.Control()), before + 1);
  CEditorLineDataMap other(host.Control());
  try {
    fresh->CopyTo(other);
    ADD_FAILURE() << "CopyTo answered";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "CEditorLineDataMap::CopyTo() is not implemented");
  }
  fresh.reset();
  EXPECT_EQ(references(host.Control()), before + 1);  // `other` still holds one
  EXPECT_THROW(CEditorLineDataMap(nullptr), std::invalid_argument);
}

}  // namespace

// The metadata object as the component's other classes see it: its view
// for the completion service (database and attached file) and its
// database for the editor-buffer parse.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "com/CodeDataStructure.h"
#include "com/CodeMetadata.h"

namespace {

using namespace codemere;

// Calls a class's creation function with no outer object and returns the interface it hands out.
// The caller owns one reference, which the test gives back with Release at its end.
template <class I>
I* Make(HRESULT (*create)(IUnknown*, REFIID, void**)) {
  void* out = nullptr;
  EXPECT_EQ(create(nullptr, I::IID_, &out), S_OK);
  return static_cast<I*>(out);
}

TEST(MetadataView, ViewFollowsTheAttachedTree) {
  auto* metadata = Make<ICodeMetadata>(CreateCodeMetadata);
  auto* cds = Make<ICodeDataStructure>(CreateCodeDataStructure);

  IUnknown* holder = nullptr;
  // A data structure is not a metadata object: the view is null and the holder stays null, so
  // there is nothing to release.
  EXPECT_EQ(CodeMetadataViewOf(cds, &holder), nullptr);
  EXPECT_EQ(holder, nullptr);
  cmd::CodeMetadataView* view = CodeMetadataViewOf(metadata, &holder);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(view->GetAttachedFileName(), nullptr);
  try {
    view->GetDatabase();
    ADD_FAILURE() << "no database expected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Meta database is not open, use OpenDatabase() to open a database");
  }

  void* connection = nullptr;
  ASSERT_EQ(metadata->QueryInterface(ICDSConnection::IID_, &connection), S_OK);
  ASSERT_EQ(static_cast<ICDSConnection*>(connection)->Connect(cds), S_OK);
  const std::string* name = view->GetAttachedFileName();
  ASSERT_NE(name, nullptr);
  // A connected tree without a name gives a pointer to an empty text; null is kept for no
  // connected tree.
  EXPECT_EQ(*name, "");  // FileName not set
  BSTR file = SysAllocString(u"C:\\ws\\E.pkg");
  ASSERT_EQ(cds->put_FileName(file), S_OK);
  SysFreeString(file);
  // The name set after Connect shows through the same view, with no second connection.
  EXPECT_EQ(*view->GetAttachedFileName(), "C:\\ws\\E.pkg");
  static_cast<ICDSConnection*>(connection)->Disconnect();
  EXPECT_EQ(view->GetAttachedFileName(), nullptr);
  static_cast<ICDSConnection*>(connection)->Release();

  EXPECT_EQ(CodeMetadataDatabaseOf(metadata), nullptr);
  // An object of another class throws, while a metadata object without a database answers null.
  EXPECT_THROW(CodeMetadataDatabaseOf(cds), std::runtime_error);
  holder->Release();
  cds->Release();
  metadata->Release();
}

}  // namespace

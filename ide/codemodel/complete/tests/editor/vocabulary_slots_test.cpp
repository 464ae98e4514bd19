// The vocabulary slots of the service with a metadata object that has no
// open database: no list at all, not even the fixed value lists.
#include "ServiceFixture.h"

namespace completetest {
namespace {

TEST_F(Service, WithoutAnOpenDatabaseEveryVocabularySlotAnswersAnEmptyList) {
  Wire();
  CodeComplete& real = *service;  // the service's own slots, not the test's answers
  ListRequest request;
  void* context = &request;
  hintwise::CommandRefAction commands;
  commands.includeDataTypes = true;
  hintwise::AttributeRefAction attributes;
  attributes.allAttributes = true;
  const CompletionList lists[] = {
      real.CodeComplete::OnMetaBooleanRef({}, context),
      real.CodeComplete::OnMetaDesignerClassRef({}, context),
      real.CodeComplete::OnMetaComponentTypeRef({}, context),
      real.CodeComplete::OnMetaMethodTypeRef({}, context),
      real.CodeComplete::OnMetaVisibilityRef({}, context),
      real.CodeComplete::OnMetaClassLibraryRef({}, context),
      real.CodeComplete::OnMetaClassTypeRef({}, context),
      real.CodeComplete::OnMetaTagRef({}, context),
      real.CodeComplete::OnAuxFileRef({}, context),
      real.CodeComplete::OnFillFieldRef({}, context),
      real.CodeComplete::OnAttributeRef(attributes, context),
      real.CodeComplete::OnKeyRef({}, context),
      real.CodeComplete::OnCommandRef(commands, context),
  };
  int slot = 0;
  for (const CompletionList& list : lists) {
    EXPECT_TRUE(list.items.empty()) << "slot #" << slot;
    EXPECT_EQ(list.caption, "") << "slot #" << slot;
    ++slot;
  }
}

TEST_F(Service, WithoutAMetadataObjectTheVocabularySlotsAnswerNothing) {
  ASSERT_EQ(service->Connect(host.Control()), S_OK);
  CodeComplete& real = *service;
  ListRequest request;
  EXPECT_TRUE(real.CodeComplete::OnMetaBooleanRef({}, &request).items.empty());
  EXPECT_TRUE(real.CodeComplete::OnKeyRef({}, &request).items.empty());
  EXPECT_TRUE(real.CodeComplete::OnCommandRef({}, &request).items.empty());
}

}  // namespace
}  // namespace completetest

// The list display (event 26): the action at the caret, the automatic-list
// rules, the parameter tip from the kept context, the parse-tree refresh
// and the copy of a slot's list into the editor's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceFixture.h"

namespace completetest {
namespace {

// The fixture's service returns prepared answers by slot number and records its calls, so a row
// can tell a request that was refused from a slot that had nothing to offer.
TEST_F(Service, AutomaticRequestsFollowTheActionsPermissions) {
  Wire();
  service->answers[11] = Entries({"basket.pkg"});
  service->answers[16] = Entries({"oPanel"});
  service->answers[17] = Entries({"Show"});
  struct Case {
    const char* text;
    bool automatic;
    int slot;  // the slot called, -1 none
  };
  // The second and third rows share the text "Use basket." and differ in the flag alone: the
  // automatic request stops at the period, the explicit one reaches slot 11.
  const Case cases[] = {
      // After "." automatically only when the action lists after a period.
      {"Send Show of oPanel.", true, 16},
      {"Use basket.", true, -1},
      {"Use basket.", false, 11},
      {"Use basket", true, 11},
      // The action must allow an automatic list at all.
      {"Send ", true, -1},
      {"Send ", false, 17},
      // Nothing to complete.
      {"Move x // ", false, -1},
  };
  for (const Case& c : cases) {
    Load(c.text);
    service->calls.clear();
    ComRef<IEditorList> list = host.Fire26(EDITOR_CMD_LIST, c.automatic, nullptr);
    // Both checks are needed: the slot must not have been asked, and the editor must not have been
    // given a list.
    if (c.slot < 0) {
      EXPECT_TRUE(service->calls.empty()) << c.text;
      EXPECT_EQ(list.get(), nullptr) << c.text;
      continue;
    }
    ASSERT_EQ(service->calls.size(), 1u) << c.text;
    EXPECT_EQ(service->calls[0].slot, c.slot) << c.text;
    EXPECT_EQ(service->calls[0].automatic, c.automatic) << c.text;
    EXPECT_NE(list.get(), nullptr) << c.text;
  }
}

// Shown gives the caption, the browse mark and the image strip first, then for an entry its text,
// description, image, chaining mark, plain mark and insert text. "Hide//0/1/0/Hide of" thus has no
// description, image 0, chains a list and is not plain. The extra text has no place in it.
TEST_F(Service, CommandsListAndListAltShowTheSameListAndOthersNone) {
  Wire();
  CompletionList answer = Entries({"Show", "Hide"});
  answer.items[0].description = "Procedure Show";
  answer.items[0].image = 12;
  answer.items[1].chainsList = true;
  answer.items[1].plainEntry = false;
  answer.items[1].insertText = "Hide of";
  answer.items[1].extraText = "kept, never shown";
  service->answers[17] = answer;
  Load("Send ");
  std::vector<std::string> shown259 = Shown(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get());
  std::vector<std::string> shown260 = Shown(host.Fire26(EDITOR_CMD_LIST_ALT, false, nullptr).get());
  EXPECT_EQ(shown259, (std::vector<std::string>{"|0|" + std::to_string(CompletionImageStrip()),
                                                "Show/Procedure Show/12/0/1/", "Hide//0/1/0/Hide of"}));
  EXPECT_EQ(shown259, shown260);
  service->calls.clear();
  // Other commands are turned away before any slot is called, as the empty call record below
  // confirms.
  for (int32_t other : {0, 261, 263, 1001}) EXPECT_EQ(host.Fire26(other, false, nullptr).get(), nullptr) << other;
  EXPECT_TRUE(service->calls.empty());
}

TEST_F(Service, TheCaptionIsGivenAndBrowseObjectsMarksABrowseList) {
  Wire();
  Load("Send ");
  service->answers[17] = Entries({"oPanel"}, "Browse Objects");
  EXPECT_EQ(Shown(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get())[0], "Browse Objects|1|0");
  service->answers[17] = Entries({"Show"}, "Methods");
  EXPECT_EQ(Shown(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get())[0], "Methods|0|0");
}

TEST_F(Service, AnEmptyOrFailingSlotLeavesTheOutputUntouched) {
  Wire();
  Load("Send ");
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  // The slot was asked once, so the missing list comes from its empty answer and not from a rule
  // that stopped the request.
  EXPECT_EQ(service->calls.size(), 1u);
  service->answers[17] = Entries({"Show"});
  // The answer is filled in first, so the null list below can come from the exception alone. The
  // exception must not leave the event handler either.
  service->throwing = true;
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  EXPECT_EQ(host.ShownList(), nullptr);
}

TEST_F(Service, AChosenEntrySkipsTheReparseAndTheAutomaticRules) {
  Wire();
  service->answers[17] = Entries({"Show"});
  Load("Send ");
  // Clearing here keeps the text reads made so far out of the count, so the 2 below belongs to a
  // single request.
  host.ClearCalls();
  ComRef<IEditorList> first = host.Fire26(EDITOR_CMD_LIST, false, nullptr);
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(GetTextCalls(), 2) << "the caret line and the whole buffer for the parse";
  ComRef<IEditorListEntry> entry;
  ASSERT_EQ(first->GetEntry(0, entry.put()), S_OK);
  host.ClearCalls();
  // Automatic, and "Send " alone allows no automatic list: the entry lifts that.
  ComRef<IEditorList> next = host.Fire26(EDITOR_CMD_LIST, true, entry.get());
  EXPECT_NE(next.get(), nullptr);
  EXPECT_EQ(GetTextCalls(), 1) << "the caret line only";
  // The service remembers the entry of the latest request. The next request without one sets it
  // back to null.
  EXPECT_EQ(service->ChosenEntry(), entry.get());
  host.Fire26(EDITOR_CMD_LIST, false, nullptr);
  EXPECT_EQ(service->ChosenEntry(), nullptr);
  // Something that is no list entry counts as none: the rules apply again.
  host.ClearCalls();
  // The host's control is a live COM object but no list entry. The cast gets it past the compiler,
  // and the service has to find out for itself that the entry interface is missing.
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, true, reinterpret_cast<IEditorListEntry*>(host.Control())).get(), nullptr);
  EXPECT_EQ(service->ChosenEntry(), nullptr);
}

TEST_F(Service, TheParseTreeIsRefreshedBeforeAList) {
  Wire();
  service->answers[17] = Entries({"Show"});
  Load("Object oPanel is a cWindow\nEnd_Object\nSend ");
  cds::CDocument* document = CodeDataStructureDocument(cds.get());
  ASSERT_NE(document, nullptr);
  // Loading text does not parse it, so the tree is still empty here and the object found later
  // must come from the list request.
  ASSERT_EQ(document->Root()->firstChild.get(), nullptr);
  host.Fire26(EDITOR_CMD_LIST, false, nullptr);
  // The document is fetched again instead of using the pointer taken before the refresh.
  document = CodeDataStructureDocument(cds.get());
  ASSERT_NE(document->Root()->firstChild.get(), nullptr);
  EXPECT_EQ(document->Root()->firstChild->name, "oPanel");
}

TEST_F(Service, TheParameterTipComesFromTheKeptContext) {
  Wire();
  // Slot 8 makes the tip. It gets its method name from the context that event 500 kept, not from
  // the text at the caret, so the order of the two events matters throughout this test.
  service->answers[8] = Entries({"Send Foo"});
  // No context kept yet.
  Load("Send Foo to oObj ");
  // The text holds a call already, but without a context query there is nothing to make a tip
  // from.
  EXPECT_EQ(host.Fire26(EDITOR_CMD_TIP, false, nullptr).get(), nullptr);
  EXPECT_TRUE(service->calls.empty());
  ASSERT_EQ(host.Fire500().kind, EDITOR_ANSWER_GIVEN);
  ASSERT_TRUE(service->KeptContext().argumentListAtEnd);
  // An automatic tip is allowed here because the argument list starts right where the text ends.
  // With the argument "1" typed after it, as below, that no longer holds.
  EXPECT_NE(host.Fire26(EDITOR_CMD_TIP, true, nullptr).get(), nullptr);
  ASSERT_EQ(service->calls.size(), 1u);
  EXPECT_EQ(service->calls[0].slot, 8);
  EXPECT_EQ(service->calls[0].name, "Foo");
  EXPECT_TRUE(service->calls[0].automatic);
  // A context whose text does not end at the mark: only an explicit tip.
  Load("Send Foo to oObj 1");
  ASSERT_EQ(host.Fire500().kind, EDITOR_ANSWER_GIVEN);
  ASSERT_FALSE(service->KeptContext().argumentListAtEnd);
  service->calls.clear();
  EXPECT_EQ(host.Fire26(EDITOR_CMD_TIP, true, nullptr).get(), nullptr);
  EXPECT_TRUE(service->calls.empty());
  EXPECT_NE(host.Fire26(EDITOR_CMD_TIP, false, nullptr).get(), nullptr);
  // The editor's own tip command reaches the same place.
  service->calls.clear();
  EXPECT_EQ(host.ExecuteCommand(EDITOR_CMD_TIP), S_OK);
  EXPECT_EQ(service->calls.size(), 1u);
  // A query without a call replaces the context: no tip.
  Load("Move x");
  // The answer is not needed, but the query must run: until it does, the context of "Send Foo"
  // would still give a tip.
  host.Fire500();
  service->calls.clear();
  EXPECT_EQ(host.Fire26(EDITOR_CMD_TIP, false, nullptr).get(), nullptr);
  EXPECT_TRUE(service->calls.empty());
}

TEST_F(Service, ARequestDuringAnEditorCommandCountsAsAutomatic) {
  Wire();
  service->answers[11] = Entries({"basket.pkg"});
  Load("Use basket.");
  // The request below passes false for automatic, yet the rules for automatic lists apply. The
  // same text gives a list from slot 11 when no command is active.
  service->SetCommandActive(true);
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  EXPECT_TRUE(service->calls.empty());
  Load("Use basket");
  EXPECT_NE(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  ASSERT_EQ(service->calls.size(), 1u);
  // The slot is told that the request is automatic too, although the event said otherwise.
  EXPECT_TRUE(service->calls[0].automatic);
}

TEST_F(Service, MetadataTagTextIsReadWithTheTagGrammar) {
  Wire();
  service->answers[4] = Entries({"Public", "Private"});
  // The brace is still open and the caret is inside the value, so the values of the tag are asked
  // for from slot 4.
  Load("{ visibility = Pu");
  EXPECT_NE(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  ASSERT_EQ(service->calls.size(), 1u);
  EXPECT_EQ(service->calls[0].slot, 4);
}

TEST_F(Service, ContinuedLinesAreJoinedForTheList) {
  Wire();
  service->answers[17] = Entries({"Show"});
  // The caret is on the empty second line. Slot 17 can be reached only if the "Send" before the
  // ";" is joined to it.
  Load("Send ;\n");
  EXPECT_NE(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  ASSERT_EQ(service->calls.size(), 1u);
  EXPECT_EQ(service->calls[0].slot, 17);
}

// Wire is left out on purpose so that the partners can be connected one at a time. The answer is
// ready from the start, which leaves the missing partner as the reason for a null list.
TEST_F(Service, WithoutAllThreePartnersNoListIsMade) {
  service->answers[17] = Entries({"Show"});
  Load("Send ");
  ASSERT_EQ(service->Connect(host.Control()), S_OK);
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  ASSERT_EQ(service->Connect(metadata.get()), S_OK);
  EXPECT_EQ(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
  // Checked once for both requests: neither got as far as a slot.
  EXPECT_TRUE(service->calls.empty());
  ASSERT_EQ(service->Connect(cds.get()), S_OK);
  EXPECT_NE(host.Fire26(EDITOR_CMD_LIST, false, nullptr).get(), nullptr);
}

}  // namespace
}  // namespace completetest

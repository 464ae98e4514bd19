// The page's description of each transport failure, and the call blob as
// the program's client module reads it back.
#include <gtest/gtest.h>

#include <functional>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/CallTree.h"
#include "endpoints/pagewell/CWebBusinessProcess.h"

namespace {
// Every description is this head, a middle part and the tail. The tail starts with a space, so a
// middle that ends in one, as the time-out texts do, gives two spaces in a row.
const std::u16string HEAD = u"Application error occurred during processing.Technical details for the site administrator: ";
const std::u16string TAIL = u" Please check the Windows event log for further information about the problem.";

// Catching by reference to the base keeps the thrown object's own type, which
// ReportServerException needs to choose the text. A callable that returns normally yields a marker
// that matches no expected text.
std::u16string described(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const CHalyardServerException& e) {
    return ReportServerException(e);
  }
  return u"<nothing raised>";
}
}  // namespace

TEST(ReportServerException, EachFailureHasItsText) {
  struct Case {
    std::function<void()> raise;
    std::u16string middle;
  };
  // The last case has no wording of its own: its middle part names the exception class and then
  // gives its text.
  const Case cases[] = {
      {[] { throw CHalyardServerIOException(std::u16string(u"reset by peer")); }, u"Communication error: reset by peer"},
      {[] { throw CHalyardServerInternalError(u"bad state", u"x.cpp:7"); }, u"Internal error: bad state x.cpp:7"},
      {[] { throw CMessageTransporter::CMessageTimeOutException(); },
       u"Message time out. The child process did not process the message in a timely manner. "},
      {[] { throw CMessageTransporter::CTransactionTimeOutException(); },
       u"Transaction time out. The method call did not return in a timely manner. "},
      {[] { throw CMessageTransporter::COutOfBandMessageException(u"fatal: disk full"); },
       u"Internal error: fatal: disk full"},
      {[] { throw CMessageTransporter::CPipeClosedException(); },
       u"The Web Application Server session was unexpectedly terminated."},
      {[] { throw CHalyardServerSessionDeniedException(u"full"); },
       u"Unexpected exception: CHalyardServerSessionDeniedException full "},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.raise), HEAD + c.middle + TAIL);
}

// The empty second parameter must keep its place; if it were dropped, "5" would move to index 1
// and the count would be 2.
TEST(CallBlob, TheClientModuleReadsTheParametersBack) {
  std::vector<BYTE> blob = BuildCallBlob(u"Add", {u"a", u"", u"5"});
  CallTreeNode root;
  ASSERT_TRUE(DecodeCallTree(blob.data(), blob.size(), root));
  EXPECT_EQ(root.text, u"Add");
  // This has to be an ASSERT, because the lines below index three items.
  ASSERT_EQ(root.items.size(), 3u);
  EXPECT_EQ(root.items[0].text, u"a");
  EXPECT_EQ(root.items[1].text, u"");
  EXPECT_EQ(root.items[2].text, u"5");
  // The method name must also be readable from the raw blob, without a decoded tree.
  EXPECT_EQ(CallTreeRootText(blob.data(), blob.size()), u"Add");
}

// The interface ids and record layouts that cross to objects built
// elsewhere.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/com/guidtext.h"
#include "platform/com/ole/oleif.h"

namespace {
// A braced GUID is 38 characters ("{", 36 digits and dashes, "}"), so 39 bytes leave exactly the
// room for the terminator. A longer text form would overrun buf.
std::string textOf(const GUID& g) {
  char buf[39];
  guidFormat(g, buf);
  return buf;
}
}  // namespace

// The ids are compared as text, so a swapped byte in the first three GUID fields shows up as a
// readable difference. An object built elsewhere answers QueryInterface by these sixteen bytes
// alone; one wrong digit makes the interface look unsupported.
TEST(OleInterfaces, IdsAreTheSystemsOwn) {
  struct {
    IID iid;
    const char* text;
  } cases[] = {
      {IStream::IID_, "{0000000C-0000-0000-C000-000000000046}"},
      {IStorage::IID_, "{0000000B-0000-0000-C000-000000000046}"},
      {ILockBytes::IID_, "{0000000A-0000-0000-C000-000000000046}"},
      {IEnumSTATSTG::IID_, "{0000000D-0000-0000-C000-000000000046}"},
      {ISequentialStream::IID_, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
      {IPersist::IID_, "{0000010C-0000-0000-C000-000000000046}"},
      {IPersistStream::IID_, "{00000109-0000-0000-C000-000000000046}"},
      {IPersistStreamInit::IID_, "{7FD52380-4E07-101B-AE2D-08002B2EC713}"},
      {IPersistStorage::IID_, "{0000010A-0000-0000-C000-000000000046}"},
      {IPersistFile::IID_, "{0000010B-0000-0000-C000-000000000046}"},
      {IOleObject::IID_, "{00000112-0000-0000-C000-000000000046}"},
      {IOleClientSite::IID_, "{00000118-0000-0000-C000-000000000046}"},
      {IOleWindow::IID_, "{00000114-0000-0000-C000-000000000046}"},
      {IOleInPlaceObject::IID_, "{00000113-0000-0000-C000-000000000046}"},
      {IOleInPlaceActiveObject::IID_, "{00000117-0000-0000-C000-000000000046}"},
      {IOleInPlaceSite::IID_, "{00000119-0000-0000-C000-000000000046}"},
      {IOleInPlaceSiteEx::IID_, "{9C2CAD80-3424-11CF-B670-00AA004CD6D8}"},
      {IOleInPlaceUIWindow::IID_, "{00000115-0000-0000-C000-000000000046}"},
      {IOleInPlaceFrame::IID_, "{00000116-0000-0000-C000-000000000046}"},
      {IOleControl::IID_, "{B196B288-BAB4-101A-B69C-00AA00341D07}"},
      {IOleControlSite::IID_, "{B196B289-BAB4-101A-B69C-00AA00341D07}"},
      {IOleContainer::IID_, "{0000011B-0000-0000-C000-000000000046}"},
      {IParseDisplayName::IID_, "{0000011A-0000-0000-C000-000000000046}"},
      {IQuickActivate::IID_, "{CF51ED10-62FE-11CF-BF86-00A0C9034836}"},
      {IOleCache::IID_, "{0000011E-0000-0000-C000-000000000046}"},
      {IViewObject::IID_, "{0000010D-0000-0000-C000-000000000046}"},
      {IAdviseSink::IID_, "{0000010F-0000-0000-C000-000000000046}"},
      {IPropertyNotifySink::IID_, "{9BFBBC02-EFF1-101A-84ED-00AA00341D07}"},
      {ISpecifyPropertyPages::IID_, "{B196B28B-BAB4-101A-B69C-00AA00341D07}"},
      {IRunnableObject::IID_, "{00000126-0000-0000-C000-000000000046}"},
      {IFont::IID_, "{BEF6E002-A874-101A-8BBA-00AA00300CAB}"},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run reports every id that differs.
  for (auto& c : cases) EXPECT_EQ(textOf(c.iid), c.text);
}

TEST(OleInterfaces, RecordLayouts) {
  // Offset 20 is five 4-byte fields (the size and four pointers), so these numbers hold for 4-byte
  // pointers; with 8-byte pointers the flags would move.
  EXPECT_EQ(offsetof(QACONTAINER, dwAmbientFlags), 20u);
  EXPECT_EQ(offsetof(QACONTAINER, pFont), 32u);
  EXPECT_EQ(offsetof(QACONTAINER, pOleControlSite), 56u);
  EXPECT_EQ(offsetof(QACONTROL, dwPointerActivationPolicy), 20u);
  // A 4-byte name pointer and the 4-byte type put the 8-byte size at 8. Three 8-byte times then
  // fill 16 to 39, which brings grfMode to 40.
  EXPECT_EQ(offsetof(STATSTG, cbSize), 8u);
  EXPECT_EQ(offsetof(STATSTG, grfMode), 40u);
  EXPECT_EQ(offsetof(STATSTG, clsid), 48u);
  // The embedded FORMATETC takes 20 bytes and the flags four more, hence 24.
  EXPECT_EQ(offsetof(STATDATA, pAdvSink), 24u);
  EXPECT_EQ(offsetof(FORMATETC, dwAspect), 8u);
  // The 8-byte currency value follows two 4-byte fields without padding.
  EXPECT_EQ(offsetof(FONTDESC, cySize), 8u);
  EXPECT_EQ(sizeof(FONTDESC), 32u);
  // A 4-byte count and a 4-byte pointer.
  EXPECT_EQ(sizeof(CAUUID), 8u);
}

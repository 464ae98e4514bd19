// A program run by vexrun shows a dialog with a tab dialog of four tabs; a
// played click on the third tab runs the tab item's message, a method of the
// program's tab class, which writes the current item and closes the dialog.
// Another keeps a scroll bar's range and position without a window and asks
// a rubber band for its frames.
#include <fstream>
#include <string>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
class TabPrograms : public VexrunTest {};

TEST_F(TabPrograms, AClickedTabRunsItsItemsMessage) {
  program(R"(
.string empty 4
.string one 8 "One"
.string two 8 "Two"
.string three 8 "Three"
.string four 8 "Four"
.string startLine 40 "shown"
.string pickedLine 40 "picked "
.string endLine 40 "closed"
.sendlist dialogClass const:32 const:0 const:0 data:empty
.sendlist tabsClass const:71 const:0 const:0 data:empty
.sendlist mkDialog data:empty const:127 const:0 const:0 const:0
.sendlist mkTabs data:empty const:128 const:0 const:0 const:0
.sendlist onPick const:1701 const:128
.sendlist size const:337 sysint:212
.sendlist dialogPos const:502 const:100 const:100
.sendlist dialogSize const:650 const:200 const:300
.sendlist topLevel const:646 const:1073741824 const:0
.sendlist tabsPos const:502 const:10 const:10
.sendlist tabsSize const:650 const:150 const:260
.sendlist add1 const:57 const:1701 data:one
.sendlist add2 const:57 const:1701 data:two
.sendlist add3 const:57 const:1701 data:three
.sendlist add4 const:57 const:1701 data:four
.sendlist current const:13 sysint:211
.sendlist open const:220 const:1
.sendlist destroy const:221
        1107 sysint:200 const:dialogClass
        1107 sysint:201 const:tabsClass
        1108 const:m1 const:onPick
        1099 const:4 const:current
        262 data:pickedLine none
        261 sysint:211 none
        1099 const:3 const:destroy
m1:     1104 const:0
        1089 none const:mkDialog
        1089 none const:mkTabs
        1102 none
        1102 none
        1099 const:4 const:size
        261 sysint:212 none
        1099 const:3 const:topLevel
        1099 const:3 const:dialogPos
        1099 const:3 const:dialogSize
        1099 const:4 const:tabsPos
        1099 const:4 const:tabsSize
        1099 const:4 const:add1
        1099 const:4 const:add2
        1099 const:4 const:add3
        1099 const:4 const:add4
        1099 const:3 const:open
        1099 const:4 const:open
        261 data:startLine none
        1128 none
        261 data:endLine none
        END
)");
  // The dialog's client area starts at (103, 122) on the screen with the
  // fixed-metrics fonts; the third tab's middle lies 87 pixels into the tab
  // window, 10 below its top. A missed click would leave the dialog open:
  // the run is bounded.
  std::ofstream(dir_ + "/steps") << "at 200 142\n";
  RUN_T r = run("VX_DISPLAY=none VX_FIXED_FONTS=1 HOME=" + dir_ + " VX_WINDOW_DIR=" + dir_ + " VX_GUI_SCRIPT=" + dir_ +
                "/steps timeout 120");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "392\r\nshown\r\npicked 2\r\nclosed\r\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(TabPrograms, AScrollBarAndARubberBandOfAProgram) {
  program(R"(
.string empty 4
.sendlist mkBar data:empty const:58 const:0 const:0 const:0
.sendlist mkBand data:empty const:60 const:0 const:0 const:0
.sendlist size const:337 sysint:210
.sendlist setRange const:522 const:5 const:50
.sendlist range const:521 sysint:211
.sendlist setPos const:565 const:40
.sendlist pos const:566 sysint:212
.sendlist frames const:994 sysint:213
.sendlist destroy const:204 const:0
        1089 none const:mkBar
        1102 none
        1089 none const:mkBand
        1102 none
        1099 const:3 const:size
        261 sysint:210 none
        1099 const:3 const:setRange
        1099 const:3 const:range
        261 sysint:211 none
        1099 const:3 const:setPos
        1099 const:3 const:pos
        261 sysint:212 none
        1099 const:4 const:frames
        261 sysint:213 none
        1099 const:4 const:destroy
        1099 const:3 const:destroy
        END
)");
  std::string err;
  // 521 packs the range as (low << 16) | high.
  EXPECT_EQ(output(&err), "312\r\n327730\r\n40\r\n0\r\n") << err;
  EXPECT_EQ(err, "");
}
}  // namespace

// Programs run by vexrun that make GUI entry forms, list boxes and combo
// boxes, put values on them and read them back.
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gui/classes/guiforms.h"
#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
class FormPrograms : public VexrunTest {
 protected:
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      v.push_back(l);
    }
    return v;
  }
};

// A numeric entry item shows its value formatted while the program reads
// back the value it set; the password and alignment settings answer as a
// program sees them; the combo's record is 400 bytes past the item list.
TEST_F(FormPrograms, EntryFormValuesComboAndListBox) {
  program(R"(
.string empty 4
.string onefive 8 "1.5"
.string value 64
.string formatted 64
.string one 8 "one"
.string two 8 "two"
.string three 8 "three"
.sendlist mkPanel data:empty const:33 const:0 const:0 const:0
.sendlist mkEntry data:empty const:44 const:0 const:0 const:0
.sendlist mkCombo data:empty const:51 const:0 const:0 const:0
.sendlist mkBox data:empty const:75 const:0 const:0 const:0
.sendlist panelSize const:650 const:300 const:400 sysint:219
.sendlist entrySize const:650 const:30 const:200 sysint:219
.sendlist boxSize const:650 const:100 const:120 sysint:219
.sendlist open const:220 const:1 sysint:219
.sendlist decimals const:539 const:0 const:2 sysint:219
.sendlist width const:584 const:0 const:120 sysint:219
.sendlist setValue const:18 const:0 data:onefive sysint:219
.sendlist getValue const:17 const:0 data:value
.sendlist control const:786 const:0 sysint:212
.sendlist passwordOn const:766 const:0 const:1 sysint:219
.sendlist password const:767 const:0 sysint:213
.sendlist alignKeep const:866 const:0 const:4 sysint:214
.sendlist align const:867 const:0 sysint:215
.sendlist record const:337 sysint:216
.sendlist add1 const:57 const:0 data:one sysint:219
.sendlist add2 const:57 const:0 data:two sysint:219
.sendlist add3 const:57 const:0 data:three sysint:219
.sendlist rows const:127 const:1 const:3 sysint:219
.sendlist multi const:31 const:2 const:0 sysint:219
.sendlist sel0 const:38 const:0 const:1 sysint:219
.sendlist sel1 const:38 const:1 const:1 sysint:219
.sendlist sel2 const:38 const:2 const:1 sysint:219
.sendlist count const:23 sysint:217
        1089 none const:mkPanel
        1089 none const:mkEntry
        1102 none
        1089 none const:mkCombo
        1102 none
        1089 none const:mkBox
        1102 none
        1102 none
        1099 const:3 const:panelSize
        1099 const:3 const:open
        1099 const:4 const:entrySize
        1099 const:4 const:decimals
        1099 const:4 const:width
        1099 const:4 const:open
        1099 const:4 const:setValue
        1099 const:4 const:getValue
        261 data:value none
        1099 const:4 const:control
        1099 const:4 const:passwordOn
        1099 const:4 const:password
        261 sysint:213 none
        1099 const:4 const:alignKeep
        261 sysint:214 none
        1099 const:4 const:align
        261 sysint:215 none
        1099 const:5 const:record
        261 sysint:216 none
        1099 const:6 const:add1
        1099 const:6 const:add2
        1099 const:6 const:add3
        1099 const:6 const:boxSize
        1099 const:6 const:rows
        1099 const:6 const:multi
        1099 const:6 const:open
        1099 const:6 const:sel0
        1099 const:6 const:sel1
        1099 const:6 const:sel2
        1099 const:6 const:count
        261 sysint:217 none
        END
)");
  std::string err;
  std::vector<std::string> out = lines(output(&err));
  ASSERT_EQ(out.size(), 6u) << err;
  EXPECT_EQ(out[0], "1.5");
  EXPECT_EQ(out[1], "-1");
  EXPECT_EQ(out[2], "0");
  EXPECT_EQ(out[3], "0");
  EXPECT_EQ(std::stoi(out[4]), 400);
  EXPECT_EQ(out[5], "3");
  EXPECT_EQ(err, "");
}
}  // namespace

// The text-mode entry checks of a GUI entry form's item run with the form
// as window 0: a mandatory item of blanks is refused with error 13 and one
// with a value passes.
TEST_F(FormPrograms, EntryChecksRunThroughWindowZero) {
  program(R"(
.string empty 4
.string blanks 8 "   "
.string filled 8 "abc"
.sendlist mkEntry data:empty const:44 const:0 const:0 const:0
.sendlist mandatory const:183 const:0 const:262144 sysint:219
.sendlist setBlank const:18 const:0 data:blanks sysint:219
.sendlist setFilled const:18 const:0 data:filled sysint:219
.sendlist layout const:127 const:1 const:1 sysint:219
.sendlist check const:326 const:0 sysint:213
        1089 none const:mkEntry
        1102 none
        1099 const:3 const:mandatory
        1099 const:3 const:layout
        1099 const:3 const:setFilled
        1099 const:3 const:check
        261 sysint:213 none
        1099 const:3 const:setBlank
        1099 const:3 const:check
        261 sysint:213 none
        END
)");
  RUN_T r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "1"})) << r.err;
  EXPECT_NE(r.err.find("Required window left blank"), std::string::npos) << r.err;
}

// A program's validation method runs while the GUI entry form is window 0:
// reading window 0 gives the item's text, writing it sets the item's text.
TEST_F(FormPrograms, AValidationMethodReadsAndWritesTheItemAsWindowZero) {
  program(R"(
.string empty 4
.string abc 8 "abc"
.string xyz 8 "xyz"
.string back 16
.sendlist entryClass const:44 const:0 const:0 data:empty
.sendlist onValid const:3000 const:127
.sendlist mkEntry data:empty const:127 const:0 const:0 const:0
.sendlist valid const:175 const:0 const:3000 sysint:219
.sendlist setText const:18 const:0 data:abc sysint:219
.sendlist layout const:127 const:1 const:1 sysint:219
.sendlist check const:326 const:0 sysint:213
.sendlist getText const:17 const:0 data:back
        1107 sysint:200 const:entryClass
        1108 const:m1 const:onValid
        261 form:0 none
        MOVE data:xyz form:0
m1:     1104 const:0
        1089 none const:mkEntry
        1102 none
        1099 const:3 const:valid
        1099 const:3 const:layout
        1099 const:3 const:setText
        1099 const:3 const:check
        261 sysint:213 none
        1099 const:3 const:getText
        261 data:back none
        END
)");
  std::string err;
  EXPECT_EQ(lines(output(&err)), (std::vector<std::string>{"abc", "0", "xyz"})) << err;
  EXPECT_EQ(err, "");
}

// What a user puts into an entry form's field reaches the program: a text
// on the clipboard pasted into the current item's field is read back into
// the item by 285.
TEST_F(FormPrograms, PastedTextIsReadBackIntoTheItem) {
  program(R"(
.string dev 20 "CLIPBOARD:"
.string pasted 20 "pasted"
.string empty 4
.string value 64
.sendlist mkPanel data:empty const:33 const:0 const:0 const:0
.sendlist mkEntry data:empty const:44 const:0 const:0 const:0
.sendlist panelSize const:650 const:300 const:400 sysint:219
.sendlist entrySize const:650 const:30 const:200 sysint:219
.sendlist width const:584 const:0 const:160 sysint:219
.sendlist open const:220 const:1 sysint:219
.sendlist focus const:702 sysint:219
.sendlist paste const:89 sysint:219
.sendlist readBack const:285 sysint:219
.sendlist getValue const:17 const:0 data:value
        257 data:dev none
        261 data:pasted none
        259 none none
        1089 none const:mkPanel
        1089 none const:mkEntry
        1102 none
        1102 none
        1099 const:3 const:panelSize
        1099 const:3 const:open
        1099 const:4 const:entrySize
        1099 const:4 const:width
        1099 const:4 const:open
        1099 const:4 const:focus
        1099 const:4 const:getValue
        261 data:value none
        1099 const:4 const:paste
        1099 const:4 const:readBack
        1099 const:4 const:getValue
        261 data:value none
        END
)");
  RUN_T r = run("VX_DISPLAY=none HOME=" + dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"", "pasted"})) << r.err;
  EXPECT_EQ(r.err, "");
}

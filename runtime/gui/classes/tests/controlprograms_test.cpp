// A program run by vexrun makes control objects and talks to them: record
// sizes, remembered texts, the line's styles and the image list's names;
// destroyed, they give back what they hold.
#include <string>

#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
class ControlPrograms : public VexrunTest {};

TEST_F(ControlPrograms, ControlObjectsOfAProgram) {
  // The sends name their objects by fixed ids that follow the order of creation: 3 is the control,
  // 4 the line, 5 the image list and 6 the bar. Reordering the 1089 steps would send messages to
  // the wrong class. Destruction runs backwards, from 6 to 3.
  program(R"(
.string empty 4
.string b 4 "b"
.string a 4 "a"
.string c 4 "c"
.string name 20 ""
.string picture 20 "PICTURE.BMP"
.sendlist mkControl data:empty const:35 const:0 const:0 const:0
.sendlist mkLine data:empty const:77 const:0 const:0 const:0
.sendlist mkImages data:empty const:70 const:0 const:0 const:0
.sendlist mkBar data:empty const:72 const:0 const:0 const:0
.sendlist size const:337 sysint:210
.sendlist addB const:1327 data:b
.sendlist addA const:1327 data:a
.sendlist addC const:1327 data:c
.sendlist count const:1330 sysint:211
.sendlist first const:1331 const:0 data:name
.sendlist style3 const:607 const:3
.sendlist style const:608 sysint:212
.sendlist colour1 const:611 sysint:213
.sendlist colour2 const:613 sysint:214
.sendlist addPicture const:730 data:picture
.sendlist elements const:21 sysint:215
.sendlist destroy const:204 const:0
        1089 none const:mkControl
        1102 none
        1089 none const:mkLine
        1102 none
        1089 none const:mkImages
        1102 none
        1089 none const:mkBar
        1102 none
        1099 const:5 const:size
        261 sysint:210 none
        1099 const:6 const:size
        261 sysint:210 none
        1099 const:3 const:addB
        1099 const:3 const:addA
        1099 const:3 const:addC
        1099 const:3 const:addA
        1099 const:3 const:count
        261 sysint:211 none
        1099 const:3 const:first
        261 data:name none
        1099 const:4 const:style3
        1099 const:4 const:style
        1099 const:4 const:colour1
        1099 const:4 const:colour2
        261 sysint:212 none
        261 sysint:213 none
        261 sysint:214 none
        1099 const:5 const:addPicture
        1099 const:5 const:elements
        261 sysint:215 none
        1099 const:6 const:destroy
        1099 const:5 const:destroy
        1099 const:4 const:destroy
        1099 const:3 const:destroy
        END
)");
  std::string err;
  // 328 and 404 are the record sizes of objects 5 and 6. Four texts are added but "a" comes twice,
  // so the count is 3, and index 0 reads "a" although "b" went in first. Style 3 is stored without
  // changing the colours, so the new line still answers 16 and 20. The final 1 counts the
  // picture's name, which is counted whether or not the picture loads.
  EXPECT_EQ(output(&err), "328\r\n404\r\n3\r\na\r\n3\r\n16\r\n20\r\n1\r\n") << err;
  // The output call above fills err, so this check must come after it; it catches a run that
  // prints the right lines yet reports an error.
  EXPECT_EQ(err, "");
}
}  // namespace

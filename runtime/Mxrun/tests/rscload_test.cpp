// The loaded program's image is the current resource library for its run.
#include "mxrun_fixture.h"
#include "rsc.h"
#include "vmstate.h"

// Follows one resource, number 4 with value 44, through the load and the end of a run.
TEST_F(RuntimeTest, LoadedImageIsTheResourceLibraryUntilTheRunEnds) {
  ProgBuilder b;
  b.add(0);
  image_ = b.image();
  pbAddResources(image_, {{4, "HELP", "text", 44}});
  vmSetArguments("prog.exe");
  vmSetGivenImage(image_.data(), static_cast<uint32_t>(image_.size()));
  // A leftover 9 in the word shows that progLoad itself writes RSC_IMAGE.
  sysint.words[SI_RESOURCE] = 9;
  progLoad();
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(sysint.words[SI_RESOURCE], RSC_IMAGE);
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 4), 44);
  // The lookup that gave 44 must now give 0 and raise an error.
  progEndRun();
  EXPECT_EQ(rscState.library, nullptr);
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 4), 0);
  EXPECT_EQ(errState.number, ERR_RSC_NO_LIBRARY);
}

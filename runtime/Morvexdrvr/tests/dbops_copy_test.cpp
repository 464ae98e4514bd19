// Copying records between files of the scripted driver.
#include "dbopsfake.h"

namespace {
using Strings = std::vector<std::string>;

Strings progressSeen;
// The title call counts as a step too, so 1 stops after the first record.
int32_t stopAfter;  // steps before the callback asks to stop, 0 = never

int16_t progress(const char* text, int32_t kind) {
  progressSeen.push_back(std::string(text) + "/" + std::to_string(kind));
  // With stopAfter 1, the title makes the size 1 and the copy goes on; the first record makes it
  // 2, and the answer is 1.
  return stopAfter != 0 && static_cast<int32_t>(progressSeen.size()) > stopAfter ? 1 : 0;
}

// The same three names stand under different field numbers in the two files, so a copy by number
// would show up. AMOUNT is the only field with type 1 on both sides.
class CopyRecords : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    progressSeen.clear();
    stopAfter = 0;
    OPS_FAKE_FILE_T& source = openFile(3);
    source.recordCount = 4;
    source.names = {{1, "NAME"}, {2, "CODE"}, {3, "AMOUNT"}};
    source.types = {{3, 1}};
    source.fields = 3;
    OPS_FAKE_FILE_T& target = openFile(4);
    target.recordCount = 0;
    target.names = {{1, "CODE"}, {2, "NAME"}, {4, "AMOUNT"}};
    target.types = {{4, 1}};
    // Throws away the calls logged during the setup.
    taken();
  }
};

TEST_F(CopyRecords, EveryRecordGoesThroughTheFieldsBothFilesHave) {
  EXPECT_EQ(Copy_Records(3, 4, 0, 1, progress), 4);
  EXPECT_FALSE(errState.pending) << errState.number;
  // "4.2=r1f1" reads as file 4, field 2 receiving record 1, field 1 of the source. AMOUNT is
  // missing because it travels as a number, and is counted in the log below.
  EXPECT_EQ(ops.puts, (Strings{"4.2=r1f1", "4.1=r1f2", "4.2=r2f1", "4.1=r2f2", "4.2=r3f1", "4.1=r3f2",
                               "4.2=r4f1", "4.1=r4f2"}));
  int saves = 0, numbers = 0;
  // The source holds no numbers, so each AMOUNT arrives as 0 in field 4.
  for (const std::string& s : taken()) saves += s == "save 4", numbers += s == "putbcd 4 4 0";
  EXPECT_EQ(saves, 4);
  EXPECT_EQ(numbers, 4);
  EXPECT_EQ(progressSeen, (Strings{"Records Copied/7", "1,4/8", "2,4/8", "3,4/8", "4,4/8"}));
}

TEST_F(CopyRecords, AMaximumLimitsTheCountAndAFieldTheTargetLacksIsSkipped) {
  // The fake driver posts an error for a name it lacks, and the copy must not leave it pending.
  ops.files[4].names.erase(1);  // no CODE in the target
  EXPECT_EQ(Copy_Records(3, 4, 2, 1, progress), 2);
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(ops.puts, (Strings{"4.2=r1f1", "4.2=r2f1"}));
  EXPECT_EQ(progressSeen.back(), "2,2/8");
}

TEST_F(CopyRecords, RefusalsAndStops) {
  EXPECT_EQ(Copy_Records(3, 3, 0, 1, progress), 0);  // into itself
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  // An empty log shows that the refusal came before any logged driver call.
  EXPECT_TRUE(taken().empty());
  apiClearErrors();
  EXPECT_EQ(Copy_Records(3, 9, 0, 1, progress), 0);
  EXPECT_EQ(errState.number, DBERR_FILE_NOT_OPEN);
  EXPECT_STREQ(errState.extra, "Tablenumber = 9, Source = API.Copy_Records");
  apiClearErrors();
  stopAfter = 1;  // the first step asks to stop, after its record
  // The record already saved counts, so a stopped copy returns 1 and still posts its error.
  EXPECT_EQ(Copy_Records(3, 4, 0, 1, progress), 1);
  EXPECT_EQ(errState.number, OPS_ERR_STOPPED);
  apiClearErrors();
  ops.files[3].recordCount = 0;
  ops.files[3].status = 0;
  // The first find already runs past the end, and that error must be swallowed. A null callback is
  // allowed.
  EXPECT_EQ(Copy_Records(3, 4, 0, 1, nullptr), 0);  // an empty source is no error
  EXPECT_FALSE(errState.pending);
}
}  // namespace

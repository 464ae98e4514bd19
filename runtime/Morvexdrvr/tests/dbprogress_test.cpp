// Progress reports and the engine's message texts.
#include <string>
#include <vector>

#include "dbfixture.h"
#include "dbstruct.h"
#include "drvmgr.h"

namespace {
std::vector<std::string> seen;
int16_t stopAt;  // the step count whose report answers 1, 0 = never

int16_t callback(const char* text, int32_t kind) {
  seen.push_back(std::string(text) + "/" + std::to_string(kind));
  return stopAt && std::string(text).rfind(std::to_string(stopAt) + ",", 0) == 0 ? 1 : 0;
}

class Progress : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    seen.clear();
    stopAt = 0;
  }
  void TearDown() override {
    apiSetStartupOption(nullptr, DRV_OPTION_ENGINE_TEXT, 4);
    apiProgressStart(nullptr, 0, 0);
    DbTest::TearDown();
  }
};

TEST_F(Progress, MessagesHaveTheirTextsAndKinds) {
  struct Case { int32_t n; const char* text; uint16_t kind; } cases[] = {
      {0, "No message", 0}, {2, "Percent Complete", 7}, {6, "Records Copied", 7},
      {14, "Duplicate record detected in file %s, index %d", 6}, {16, "No message", 0}, {-1, "No message", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(apiGetOptionString(c.n), c.text) << c.n;
    EXPECT_EQ(apiGetOptionNumber(c.n), c.kind) << c.n;
  }
}

TEST_F(Progress, ArgumentsFillTheConversionsOfAReplacedTextWithoutFormatting) {
  char out[128];
  const char* args[] = {"orders.k2"};
  apiFormatOptionText(4, out, sizeof out, args, 1);
  EXPECT_STREQ(out, "Unable to delete file orders.k2");
  ASSERT_EQ(apiSetStartupOption("%s: %d%% %n%x %5ld", DRV_OPTION_ENGINE_TEXT, 4), 0);
  apiFormatOptionText(4, out, sizeof out, args, 1);
  EXPECT_STREQ(out, "orders.k2: % %n ");  // missing arguments are empty
  apiFormatOptionText(4, out, 5, args, 1);
  EXPECT_STREQ(out, "orde");
}

TEST_F(Progress, StepsReportCountAndTotalAndAStopIsAnError) {
  EXPECT_EQ(apiProgressStep(1), 0);  // no callback
  EXPECT_EQ(apiProgressStart(callback, 3, MSG_RECORDS_COPIED), 0);
  stopAt = 2;
  EXPECT_EQ(apiProgressStep(1), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(apiProgressStep(2), 1);
  EXPECT_EQ(errState.number, OPS_ERR_STOPPED);
  EXPECT_EQ(seen, (std::vector<std::string>{"Records Copied/7", "1,3/8", "2,3/8"}));
}
}  // namespace

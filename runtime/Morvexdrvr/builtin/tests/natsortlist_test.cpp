// The index list of a sort.
#include <gtest/gtest.h>

#include <cstring>

#include "builtin.h"
#include "mxerror.h"

namespace {

// Runs natParseIndexList over accepted and refused lists, comparing the marks for the former and
// the error number and text for the latter.
TEST(SortIndexList, MarksAndErrors) {
  struct Case { const char* list; const char* marked; int error; const char* text; };
  const Case cases[] = {
      {"1 3", "1,3", 0, ""},        {"2 0 5", "2", 0, ""},  {"", "", 0, ""},
      {"  7  ", "7", 0, ""},        {"1,3", "1", 4260, "\",3\""},
      {"16", "", 4260, "16"},       {"4 x", "4", 4260, "\"x\""},
  };
  for (const Case& c : cases) {
    errClear();
    // Seventeen places let index numbers 1 to 16 be used directly as subscripts.
    uint8_t marks[17];
    const bool ok = natParseIndexList(c.list, marks);
    EXPECT_EQ(ok, c.error == 0) << c.list;
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.list;
    if (c.error) {
      EXPECT_NE(std::strstr(errState.extra, c.text), nullptr) << c.list << ": " << errState.extra;
    }
    std::string got;
    for (int i = 1; i <= 16; ++i)
      if (marks[i]) got += (got.empty() ? "" : ",") + std::to_string(i);
    // Marks of a refused list are not compared, although its table row names the indexes read
    // before the error.
    if (!c.error) {
      EXPECT_EQ(got, c.marked) << c.list;
    }
  }
  errClear();
}

}  // namespace

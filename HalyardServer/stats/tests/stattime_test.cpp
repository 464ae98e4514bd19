// Stored times as the statistics report them: local time as an OLE date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "HalyardServer/stats/CServerStatInfo.h"

TEST(StatTime, SecondsBecomeTheLocalTimesOleDate) {
  struct CASE_T {
    // POSIX TZ strings give the hours to add to reach UTC, so EST5 lies five hours behind it and
    // CET-1 one hour ahead.
    const char* zone;
    uint32_t seconds;
    double date;
  } cases[] = {
      {"UTC0", 0, 25569.0},                   // 1970-01-01 00:00
      {"EST5", 0, 25569.0 - 5.0 / 24},        // 1969-12-31 19:00 local
      {"UTC0", 86400 + 43200, 25570.5},       // 1970-01-02 12:00
      {"CET-1", 0, 25569.0 + 1.0 / 24},       // 1970-01-01 01:00 local
  };
  const char* old = std::getenv("TZ");
  // Copied before the loop, since setenv may overwrite or free the storage getenv pointed to.
  std::string saved = old ? old : "";
  for (const CASE_T& c : cases) {
    setenv("TZ", c.zone, 1);
    // Makes the C library take up the changed TZ.
    tzset();
    EXPECT_NEAR(statLocalOleDate(c.seconds), c.date, 1e-6) << c.zone << " " << c.seconds;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

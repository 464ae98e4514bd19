// Fixture for conversion tests: the value-model fixture with Typegard bound,
// a fresh expression engine,
// the number and date settings at their defaults, and values of every type
// written and read as short texts:
//   integers, BIGINT, CURRENCY "%lld" (UINTEGER, ADDRESS, UBIGINT unsigned);
//   REAL and FLOAT "%.15g"; NUMBER and DECIMAL their digits without trailing
//   fraction zeros; DATE "y-m-d" (year, month, day of the day number);
//   TIME "h:m:s"; DATETIME and TIMESPAN "y-m-d h:m:s"; ROWID "rowid n"
//   (its length); STRING the text itself.
#pragma once
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datetime.h"
#include "expr.h"
#include "exptext.h"
#include "mxlocale.h"
#include "number.h"
#include "typegard_load.h"
#include "valconv.h"
#include "valtestenv.h"

// Gives conversion tests a known global state and a text form for values. The types library is
// loaded once for the suite, and every test then starts from fixed locale settings, reset hooks
// and an engine initialised anew. A test writes its input with setValue, runs a conversion and
// compares the result of show, both working on the global valReg. TearDown counts leftover library
// objects while the library is still loaded, then puts the saved locale back and shuts the engine
// down.
class ConvTest : public ValueTest {
 protected:
  // The directory has to be set before the load that uses it. TearDownTestSuite goes the other
  // way: it unloads, then clears the directory.
  static void SetUpTestSuite() {
    const char* build = std::getenv("VX_BUILD_DIR");
    // VX_BUILD_DIR wins when it is set. Otherwise the directory is found from the running program:
    // /out/tests/convtest gives /out/lib. The canonical call resolves the /proc link to the real
    // path first.
    std::string dir = build ? std::string(build) + "/lib"
                            : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "lib").string();
    sysSetTypesLibraryDir(dir.c_str());
    sysLoadTypesLibrary();
  }
  static void TearDownTestSuite() {
    sysUnloadTypesLibrary();
    sysSetTypesLibraryDir(nullptr);
  }
  void SetUp() override {
    ValueTest::SetUp();
    ASSERT_NE(sysTypesLibrary.proc, nullptr) << "Typegard is not loaded";
    // The copy is taken before the first setting below changes, so TearDown can put back what the
    // test found.
    savedLocale = localeFormats;
    localeFormats.formatByte = DATE_MDY;
    localeFormats.dateSeparator = '/';
    localeFormats.decimalSeparator = '.';
    localeFormats.date4State = 0;
    localeFormats.sysDate4State = 0;
    localeFormats.epoch = 30;
    localeSync();
    convHooksReset();
    expHooksReset();
    // The engine is cleared first and gets its size limit before expInit runs; clearing it later
    // would wipe both.
    expEngine = EXPR_ENGINE_T{};
    expEngine.maxSize = EXP_AREA_MAX;
    expInit();
  }
  void TearDown() override {
    // Checked before anything is taken down. A count of -1, meaning the counter was not found,
    // fails here too.
    EXPECT_EQ(openObjects(), 0) << "a Typegard object was left behind";
    localeFormats = savedLocale;
    localeSync();
    expShutdown();
    expEngine = EXPR_ENGINE_T{};
    expHooksReset();
    convHooksReset();
    ValueTest::TearDown();
  }
  // The counter is looked up by name in the loaded module, so the tests need no link-time
  // dependency on it.
  static int32_t openObjects() {
    auto count = reinterpret_cast<int32_t (*)()>(dlsym(sysTypesLibrary.module, "TypesOpenObjects"));
    return count ? count() : -1;
  }

  // Inverse of valTypeLetter by linear search: the lowest type with that letter wins, and -1 means
  // no type has it.
  static int32_t typeOfLetter(char letter) {
    for (int32_t t = 0; t < TYPE_COUNT; ++t)
      if (valTypeLetter(t) == letter) return t;
    return -1;
  }

  // Writes a value of `type` from its short text into its slot.
  void setValue(int32_t type, const char* text) {
    // Parts that sscanf does not reach stay 0, so the time text "7:30" gives 7:30:0.
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    switch (type) {
      case TYPE_STRING: setText(text); break;
      case TYPE_NUMBER: numFromText(text, &valReg.number); break;
      case TYPE_DECIMAL: decFromText(text, &valReg.decimal); break;
      case TYPE_DATE:
        std::sscanf(text, "%d-%d-%d", &a, &b, &c);
        // A date has no slot of its own: it is kept as a day number in the number slot, and show
        // splits it again with dateSplit.
        numFromInt(dateDayNumber(a, b, c), &valReg.number);
        break;
      case TYPE_REAL: case TYPE_FLOAT: valReg.real = std::strtod(text, nullptr); break;
      case TYPE_BIGINT: case TYPE_CURRENCY: valReg.big = std::strtoll(text, nullptr, 10); break;
      // Parsed unsigned and kept as the same 64 bits in a signed slot: 18446744073709551615 is
      // stored as -1, and show casts it back before printing.
      case TYPE_UBIGINT: valReg.big = int64_t(std::strtoull(text, nullptr, 10)); break;
      case TYPE_ADDRESS: valReg.address = uint32_t(std::strtoul(text, nullptr, 10)); break;
      case TYPE_UINTEGER: valReg.integer = int32_t(uint32_t(std::strtoul(text, nullptr, 10))); break;
      case TYPE_TIME:
        std::sscanf(text, "%d:%d:%d", &a, &b, &c);
        valReg.time = TIME_OF_DAY_T{uint16_t(a), uint16_t(b), uint16_t(c)};
        break;
      case TYPE_DATETIME: case TYPE_TIMESPAN:
        std::sscanf(text, "%d-%d-%d %d:%d:%d", &a, &b, &c, &d, &e, &f);
        // The last member is set to 0 and show does not print it, so a difference there does not
        // appear in the text.
        valReg.datetime = DATETIME_T{int16_t(a), uint16_t(b), uint16_t(c), uint16_t(d), uint16_t(e), uint16_t(f), 0};
        break;
      default: valReg.integer = int32_t(std::strtol(text, nullptr, 10)); break;
    }
  }

  // The short text of the value of `type` in its slot.
  std::string show(int32_t type) {
    char text[128];
    switch (type) {
      // Returned directly, so a long string is not cut to the 128-byte buffer used for the other
      // types.
      case TYPE_STRING: return valReg.text;
      case TYPE_NUMBER: numToText(&valReg.number, text, -1, 8); return trimmed(text);
      case TYPE_DECIMAL: decToText(&valReg.decimal, text, -1, 16); return trimmed(text);
      case TYPE_DATE: {
        int y = 0, m = 0, d = 0;
        dateSplit(&valReg.number, &y, &m, &d);
        std::snprintf(text, sizeof text, "%d-%d-%d", y, m, d);
        break;
      }
      // Fifteen digits hide the binary rounding of a double: 0.1 shows as "0.1", where seventeen
      // would show 0.10000000000000001.
      case TYPE_REAL: case TYPE_FLOAT: std::snprintf(text, sizeof text, "%.15g", valReg.real); break;
      case TYPE_BIGINT: case TYPE_CURRENCY: std::snprintf(text, sizeof text, "%" PRId64, valReg.big); break;
      case TYPE_UBIGINT: std::snprintf(text, sizeof text, "%" PRIu64, uint64_t(valReg.big)); break;
      case TYPE_ADDRESS: std::snprintf(text, sizeof text, "%u", valReg.address); break;
      case TYPE_UINTEGER: std::snprintf(text, sizeof text, "%u", uint32_t(valReg.integer)); break;
      case TYPE_TIME:
        std::snprintf(text, sizeof text, "%d:%d:%d", valReg.time.hour, valReg.time.minute, valReg.time.second);
        break;
      case TYPE_DATETIME: case TYPE_TIMESPAN: {
        const DATETIME_T& dt = valReg.datetime;
        std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                      dt.second);
        break;
      }
      case TYPE_ROWID: std::snprintf(text, sizeof text, "rowid %u", valReg.rowid.length); break;
      default: std::snprintf(text, sizeof text, "%d", valReg.integer); break;
    }
    return text;
  }

  static std::string trimmed(const char* digits) {
    std::string s = digits;
    while (!s.empty() && s[0] == ' ') s.erase(0, 1);
    // Zeros are dropped only after a decimal point: "  12.500" becomes "12.5" and "3.000" becomes
    // "3", but "100" keeps its zeros. The point itself stops the loop, so the string cannot run
    // empty there.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }

  LOCALE_FORMATS_T savedLocale{};
};

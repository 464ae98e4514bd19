// Intermediate files: line splitting, reading keyword lines, writing lines
// ending in CR LF, and the stream errors.
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbfixture.h"
#include "intfile.h"

namespace {
// Tests the line splitter alone, then the read and write streams built around keyword lines. Input
// files are written and output files read back in binary mode, so the exact line endings are what
// gets compared. A stream must be opened before it is read or written, and closed before its
// output is checked. Teardown closes both streams, since a test may leave one open.
class IntFileTest : public DbTest {
 protected:
  void TearDown() override {
    // Closing a stream that is not open returns 0, so this needs no check of which ones a test
    // used.
    apiIntFileClose(INT_STREAM_READ);
    apiIntFileClose(INT_STREAM_WRITE);
    DbTest::TearDown();
  }
  void write(const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  std::string read(const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(IntFileSplit, LinesSplitIntoKeywordAndValue) {
  // A semicolon starts a comment only where a keyword or a value would begin; inside a value it is
  // kept. Blanks after the value are dropped.
  const struct { const char* line; const char* keyword; const char* value; } cases[] = {
      {"  FIELD_NAME   word  ; comment", "FIELD_NAME", "word  ; comment"},
      {"driver_name\tODBC\t ", "DRIVER_NAME", "ODBC"},
      {"   ; a comment line", nullptr, nullptr},
      {"", nullptr, nullptr},
      {" \t ", nullptr, nullptr},
      {"lonely", "lonely", nullptr},  // no value: not upper-cased
      {"KEY ;value", "KEY", nullptr},
      {"KEY   ", "KEY", nullptr},
  };
  for (const auto& c : cases) {
    char line[INT_TEXT_SIZE];
    // The splitter takes a writable buffer, so the literal is copied first.
    std::strcpy(line, c.line);
    char* keyword;
    char* value;
    apiIntFileSplitLine(line, &keyword, &value);
    EXPECT_STREQ(keyword, c.keyword) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST_F(IntFileTest, ReadsKeywordLinesToTheEnd) {
  std::string longValue(300, 'v');
  // Blank and comment lines are skipped, and both line endings are accepted. The LONG line is cut
  // to 255 characters, 5 for "LONG " and 250 of the value; its remainder is discarded, not
  // returned as another line. The last line counts although no line ending follows it.
  write("t.int", "\r\n; header\r\ndriver_name ODBC\r\n\n  FIELD_NAME   word  ; c\nMY_OWN 12\nLONG " +
                     longValue + "\nFILE_TYPE DAT");
  ASSERT_EQ(apiIntFileOpen("t.int", INT_STREAM_READ), 0);
  const struct { int16_t id; const char* keyword; std::string value; } lines[] = {
      {INT_KW_DRIVER_NAME, "DRIVER_NAME", "ODBC"},
      {INT_KW_FIELD_NAME, "FIELD_NAME", "word  ; c"},
      {0, "MY_OWN", "12"},                           // a driver's own keyword
      {0, "LONG", longValue.substr(0, INT_LINE_MAX - 5)},  // cut to 255 characters
      {INT_KW_FILE_TYPE, "FILE_TYPE", "DAT"},
      {0, "", ""},                                   // the end
      {0, "", ""},
  };
  for (const auto& l : lines) {
    // Filled with "x" so that the empty strings expected at the end must have been written by the
    // read.
    char keyword[INT_TEXT_SIZE] = "x", value[INT_TEXT_SIZE] = "x";
    EXPECT_EQ(apiIntFileRead(keyword, value), l.id) << l.keyword;
    EXPECT_STREQ(keyword, l.keyword);
    EXPECT_EQ(std::string(value), l.value);
  }
  // Reaching the end, even twice, returns 0 and posts nothing.
  EXPECT_FALSE(errState.pending);
}

TEST_F(IntFileTest, AKeywordWithoutValueIs4276) {
  write("bare.int", "DRIVER_NAME\r\n");
  ASSERT_EQ(apiIntFileOpen("bare.int", INT_STREAM_READ), 0);
  char keyword[INT_TEXT_SIZE], value[INT_TEXT_SIZE];
  EXPECT_EQ(apiIntFileRead(keyword, value), -1);
  EXPECT_EQ(errState.number, INTERR_NO_VALUE);
  EXPECT_NE(std::strstr(errState.extra, "bare.int"), nullptr);
}

TEST_F(IntFileTest, WrittenLinesEndInCrLf) {
  ASSERT_EQ(apiIntFileOpen("out.int", INT_STREAM_WRITE), 0);
  // A nonzero id supplies the keyword and the first argument is not used, whether null or
  // "ignored"; with id 0 that argument is the keyword. A null or empty value also leaves out the
  // space.
  EXPECT_EQ(apiIntFileWrite(nullptr, "orders", INT_KW_FIELD_NAME), 0);
  EXPECT_EQ(apiIntFileWrite("ignored", "", INT_KW_DRIVER_NAME), 0);
  EXPECT_EQ(apiIntFileWrite("OWN_KEY", "7", 0), 0);
  EXPECT_EQ(apiIntFileWrite("ALONE", nullptr, 0), 0);
  ASSERT_EQ(apiIntFileClose(INT_STREAM_WRITE), 0);
  EXPECT_EQ(read("out.int"), "FIELD_NAME orders\r\nDRIVER_NAME\r\nOWN_KEY 7\r\nALONE\r\n");
  // Reopening for writing empties the file.
  ASSERT_EQ(apiIntFileOpen("out.int", INT_STREAM_WRITE), 0);
  ASSERT_EQ(apiIntFileClose(INT_STREAM_WRITE), 0);
  EXPECT_EQ(read("out.int"), "");
}

TEST_F(IntFileTest, StreamErrors) {
  char keyword[INT_TEXT_SIZE], value[INT_TEXT_SIZE];
  // The rows run in order: the failed open of missing.int leaves the read stream closed, which the
  // read after it depends on. The lambdas capture nothing so that they convert to plain function
  // pointers, and get the buffers as arguments.
  const struct { int16_t (*call)(char*, char*); uint16_t error; } cases[] = {
      {[](char*, char*) { return apiIntFileOpen("x.int", 2); }, DBERR_BAD_ARGUMENT},
      {[](char*, char*) { return apiIntFileClose(-1); }, DBERR_BAD_ARGUMENT},
      {[](char*, char*) { return apiIntFileOpen("missing.int", INT_STREAM_READ); }, INTERR_CANT_OPEN},
      {[](char* k, char* v) { return apiIntFileRead(k, v); }, INTERR_NOT_OPEN},
      {[](char*, char*) { return apiIntFileWrite("K", "v", 0); }, INTERR_NOT_OPEN},
      {[](char*, char*) { return apiIntFileClose(INT_STREAM_READ); }, 0},  // already closed: fine
  };
  for (const auto& c : cases) {
    // Without a stack the first pending error stays, so each row has to start with none.
    apiClearErrors();
    EXPECT_EQ(c.call(keyword, value), c.error ? -1 : 0) << c.error;
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error);
  }
  // The failed open has left no file name behind.
  EXPECT_STREQ(apiIntFileName(INT_STREAM_READ), "");
}
}  // namespace

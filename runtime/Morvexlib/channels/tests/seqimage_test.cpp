// The "IMAGE" device over a small program: page 1 a text with two window
// fields, page 2 a page without text holding two fields; the screen-page
// buffer is built by the loader and the window values come from fake
// screen-form hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "progimage.h"
#include "seqdev.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

namespace {
// 19 characters: the first window covers offsets 6 to 9 and the second offsets 16 and 17, matching
// the field lengths 4 and 2 set below.
const char PAGE_TEXT[] = "Name: ____ Age: __.";

std::map<int32_t, std::string> windows;  // current value of each window field
std::vector<int32_t> selected;

// The field number arrives in valOperand; keeping the calls in order lets a test check which
// windows were asked for, and when.
void fakeSelect() { selected.push_back(valOperand.value); }
void fakeReadText() {
  std::string v = windows[valOperand.value];
  valSetText(v.c_str(), static_cast<uint32_t>(v.size()));
}

// Stores the low byte first; bits above the sixteenth are lost.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

class SeqImageTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> image, pages, fieldRecords, buffer;
  sfcbtype b{};
  static char line[SEQ_LINE_MAX + 1];

  void SetUp() override {
    errClear();
    windows.clear();
    selected.clear();
    iniOptions.entryFill = 0;
    image.assign(2 * PROG_BLOCK_SIZE, 0);
    // The text goes to the start of the second block, without its closing NUL.
    std::memcpy(image.data() + PROG_BLOCK_SIZE, PAGE_TEXT, sizeof PAGE_TEXT - 1);
    pages.assign(3 * PROG_PAGE_RECORD_SIZE, 0);
    fieldRecords.assign(5 * PROG_FORM_FIELD_SIZE, 0);
    // Entry 0 is a filler, so the index equals the field number. Fields 3 and 4 give page 2 a room
    // of 3 + 2 = 5 characters.
    const uint32_t lengths[] = {0, 4, 2, 3, 2};
    for (uint32_t f = 0; f < 5; ++f) fieldRecords[f * PROG_FORM_FIELD_SIZE + 18] = static_cast<uint8_t>(lengths[f]);
    uint8_t* p0 = pages.data();  // page 0: no text and no room
    // First field 1 and last field 0 make an empty range, so this page has no windows.
    put16(p0 + 6, 1);
    put16(p0 + 8, 0);
    uint8_t* p1 = pages.data() + PROG_PAGE_RECORD_SIZE;
    put16(p1 + 0, 1);
    put16(p1 + 2, sizeof PAGE_TEXT - 1);
    put16(p1 + 6, 1);
    put16(p1 + 8, 2);
    p1[10] = 1;
    uint8_t* p2 = pages.data() + 2 * PROG_PAGE_RECORD_SIZE;
    put16(p2 + 6, 3);
    put16(p2 + 8, 4);
    prog.image = image.data();
    prog.imageSize = static_cast<uint32_t>(image.size());
    prog.pages = pages.data();
    prog.pageCount = 3;
    prog.fields = fieldRecords.data();
    prog.fieldCount = 5;
    // The size depends on the page and field records, so these are put into prog first; the buffer
    // in turn must be there before it is built.
    buffer.assign(progFormBufferSize(), 0);
    prog.formBuffer = buffer.data();
    prog.formBufferSize = static_cast<uint32_t>(buffer.size());
    progBuildFormBuffers();
    ASSERT_FALSE(errState.pending);
    ASSERT_TRUE(valSetStringBuffers(255));
    valHooks.formSelectField = fakeSelect;
    valHooks.formReadText = fakeReadText;
    seqRegisterStartupDevices();
  }
  void TearDown() override {
    // A resident channel uses the form buffer in place, so it is closed before the pointers to the
    // fixture's arrays are cleared.
    seqClose(&b);
    valReleaseRegister();
    valHooksReset();
    prog.image = prog.formBuffer = prog.pages = prog.fields = nullptr;
    prog.imageSize = prog.formBufferSize = prog.pageCount = prog.fieldCount = 0;
    errClear();
  }
  std::string readPage(const char* name) {
    seqOpen(&b, name, SEQ_INPUT);
    EXPECT_EQ(seqState.eof, 0) << name;
    seqReadLine(&b, line);
    seqClose(&b);
    return line;
  }
  int pending() const { return errState.pending ? errState.number : 0; }
};
char SeqImageTest::line[SEQ_LINE_MAX + 1];
}  // namespace

TEST_F(SeqImageTest, PageNumberMustNameAPage) {
  // The records run from 0 to 2, so 3 is past the end; 0 is refused although it has a record, and
  // so are a text that is no number and an empty one.
  for (const char* name : {"IMAGE:0", "IMAGE:3", "IMAGE:x", "IMAGE:"}) {
    errClear();
    seqOpen(&b, name, SEQ_INPUT);
    EXPECT_EQ(pending(), ERR_SEQ_PAGE) << name;
    EXPECT_EQ(seqState.eof, 1) << name;
    EXPECT_STREQ(b.device->name, "NUL") << name;
    seqClose(&b);
  }
}

TEST_F(SeqImageTest, WindowFieldsShowTheirCurrentValues) {
  // Opening a page fetches window values through the value register, so this text shows further
  // down that the register is put back.
  valSetText("keep", 4);
  windows = {{1, "Bob"}, {2, "42"}, {3, "abc"}, {4, "de"}};
  // "Bob" is filled up with a blank to the window's four characters, so the text behind it keeps
  // its place.
  EXPECT_EQ(readPage("IMAGE:1"), "Name: Bob  Age: 42.");
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(readPage("IMAGE:2"), "abcde");  // a page without text is its fields' room
  windows[1] = "Alexander";                // cut to the field's length
  windows[2] = "";
  EXPECT_EQ(readPage("IMAGE:1"), "Name: Alex Age:   .");
  EXPECT_EQ(std::string(valReg.text, static_cast<size_t>(valReg.textLength)), "keep");
  // The values went into the channel's own copy; the program's page still holds its underscores.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), sizeof PAGE_TEXT - 1), "Name: ____ Age: __.");
}

TEST_F(SeqImageTest, ResidentPageIsReadInPlace) {
  windows = {{1, "Bob"}};
  seqOpen(&b, "IMAGE:1:RESIDENT", SEQ_INPUT);
  ASSERT_EQ(seqState.eof, 0);
  // The channel points straight at the program's page, so no window is asked for its value and the
  // underscores are read.
  EXPECT_EQ(b.seqbuf, buffer.data());
  EXPECT_TRUE(selected.empty());
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "Name: ____ Age: __.");
  seqSeek(&b, 0);
  seqWriteString(&b, "X");  // the program's page is never written
  EXPECT_EQ(pending(), ERR_SEQ_READ_ONLY);
  EXPECT_EQ(buffer[0], 'N');
  seqClose(&b);
  EXPECT_EQ(buffer[0], 'N');  // the page buffer is not freed with the channel
}

TEST_F(SeqImageTest, SeekStaysInsideAndWritingPastTheTextIsRefused) {
  windows = {{1, "Bob"}, {2, "42"}};
  seqOpen(&b, "IMAGE:1", SEQ_INPUT);
  // Offset 6 is the start of the first window, behind "Name: ".
  seqSeek(&b, 6);
  EXPECT_EQ(seqState.eof, 0);
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "Bob  Age: 42.");
  seqSeek(&b, 100);
  EXPECT_EQ(pending(), ERR_SEQ_SEEK_OUTSIDE);
  errClear();
  seqSeek(&b, SEQ_SEEK_END);
  // The end is position 19, the length of the text, and a write there has no room left.
  EXPECT_EQ(seqTell(&b), static_cast<int32_t>(sizeof PAGE_TEXT - 1));
  seqWriteString(&b, "more");
  EXPECT_EQ(pending(), ERR_SEQ_READ_ONLY);
}

TEST_F(SeqImageTest, FormLayerErrorFailsTheOpen) {
  valHooksReset();  // no screen-form layer: selecting a window is error 12
  // The form layer's own error is kept, and the channel falls back to "NUL" as after a bad page
  // number.
  seqOpen(&b, "IMAGE:1", SEQ_INPUT);
  EXPECT_EQ(pending(), VAL_ERR_FORM_FIELD);
  EXPECT_EQ(seqState.eof, 1);
  EXPECT_STREQ(b.device->name, "NUL");
}

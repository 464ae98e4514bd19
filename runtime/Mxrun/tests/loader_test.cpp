/*
 * Builds program images from one small valid program, changes one thing at a time, and checks what
 * loading leaves behind: the error number, the area sizes and the interpreter's starting state.
 * Most tests load the image from memory through the fixture; the last group writes program files
 * and lets progLoad find them by name. Where a test loads repeatedly, it clears the error, unloads
 * the program, or does both between loads, so that one case does not show up in the next.
 */
#include <functional>
#include <string>

#include "console.h"
#include "mxrun_fixture.h"
#include "platform/abort/vxabort.h"
#include "platform/pe/pefile.h"
#include "tests/support/pewriter.h"

namespace {
using Loader = RuntimeTest;

ProgBuilder smallProgram() {
  ProgBuilder b;
  b.setText("ABCDE,xyz");
  b.addString(10, "hi");
  b.add(0);
  b.add(0);
  return b;
}

TEST_F(Loader, HeaderChecksInTheirOrder) {
  struct HeaderCase {
    const char* what;
    std::function<void(ProgBuilder&)> change;
    int expected;
  };
  // Cases with two faults show the order by their number: a bad format with a bad byte 252 gives
  // 4131, so the format is tested first; bad bytes 252 and 253 give 35, so 252 comes before 253.
  const HeaderCase cases[] = {
      {"format", [](ProgBuilder& b) { b.setFormat(119); }, 4131},
      {"format before 252", [](ProgBuilder& b) { b.setFormat(0); b.setMarks(2, 41); }, 4131},
      {"byte 252", [](ProgBuilder& b) { b.setMarks(2, 41); }, 35},
      {"252 before 253", [](ProgBuilder& b) { b.setMarks(0, 40); }, 35},
      {"byte 253", [](ProgBuilder& b) { b.setMarks(1, 40); }, 4131},
      {"version word 0", [](ProgBuilder& b) { b.setVersion(0, 7); }, 4131},
      {"other version words are not tested here", [](ProgBuilder& b) { b.setVersion(2, 9); }, 0},
  };
  for (const HeaderCase& c : cases) {
    errClear();
    ProgBuilder b = smallProgram();
    c.change(b);
    load(b);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.expected) << c.what;
    if (c.expected) {
      EXPECT_EQ(prog.commands, nullptr) << c.what;
    }
    progUnload();
  }
}

TEST_F(Loader, SystemIntegersGrowToTheHeadersHighestIndex) {
  struct SysintCase {
    uint32_t highest, count;
  };
  // A highest index of 100 still gives the minimum of 2177 words. Index 2200 needs 2201 words,
  // since they count from 0.
  for (SysintCase c : {SysintCase{100, 2177}, SysintCase{2200, 2201}}) {
    ProgBuilder b = smallProgram();
    b.setSysintHigh(c.highest);
    load(b);
    ASSERT_FALSE(errState.pending);
    EXPECT_EQ(sysint.count, c.count);
    EXPECT_EQ(sysint.words[c.count - 1], 0);
    EXPECT_EQ(sysint.words[SI_CHAIN], -1);
    progUnload();
  }
}

TEST_F(Loader, RunStateAfterLoading) {
  ProgBuilder b = smallProgram();
  b.setSysint(SI_TRAP_LINE, 2);
  b.setSysint(45, 7);
  load(b);
  ASSERT_FALSE(errState.pending);
  EXPECT_STREQ(prog.title, "ABCDE");
  EXPECT_EQ(sysint.words[SI_GOSUB_LINE], 1);
  EXPECT_EQ(sysint.words[SI_TRAP_LINE], 2);
  EXPECT_EQ(sysint.words[45], 7);
  EXPECT_EQ(sysint.words[SI_PAGE_LENGTH], 55);
  EXPECT_EQ(sysint.words[SI_COLOUR], 131073);
  EXPECT_EQ(sysint.words[SI_MARK_80], 67371016);
  EXPECT_EQ(vm.lastLine, 2);
  EXPECT_EQ(vm.nextLine, 1);
  // Two commands give a count of 3: lines count from 1, so entry 0 is included.
  EXPECT_EQ(prog.commandCount, 3u);
  EXPECT_EQ(vm.formOptions, (1u << 10) | (1u << 14));

  ProgBuilder untitled = smallProgram();
  // Without a comma in the text there is no title, rather than the whole text as title.
  untitled.setText("ABCDE");
  progUnload();
  load(untitled);
  EXPECT_STREQ(prog.title, "");
}

TEST_F(Loader, ArgumentListAreaIsTheDataAreaWhenItHasNone) {
  ProgBuilder b = smallProgram();
  load(b);
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(prog.argList, prog.data);
  progUnload();  // frees the shared area once (ASan checks)
  EXPECT_EQ(prog.argList, nullptr);

  ProgBuilder withArgs = smallProgram();
  withArgs.addArgWords({1, 2, 3});
  load(withArgs);
  ASSERT_FALSE(errState.pending);
  EXPECT_NE(prog.argList, prog.data);
  EXPECT_EQ(prog.argListSize, 13u);
}

TEST_F(Loader, ScreenPageBufferLimit) {
  // 8 + the page texts; 24 texts of 65535 bytes and one of the rest.
  for (uint32_t total : {1572840u, 1572841u}) {
    errClear();
    ProgBuilder b = smallProgram();
    // For 1572840 this leaves 1572832 bytes: 23 pages of 65535 and a last one of 65527. The second
    // total makes that last page one byte longer.
    uint32_t left = total - 8;
    while (left) {
      uint32_t n = left > 65535 ? 65535 : left;
      b.addTextPage(std::string(n, 'x'));
      left -= n;
    }
    load(b);
    // A total equal to the limit is already refused; the buffer must stay below it.
    if (total < PROG_FORM_BUFFER_LIMIT) {
      EXPECT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(prog.formBufferSize, total);
    } else {
      EXPECT_EQ(errState.number, 36);
      EXPECT_EQ(prog.formBuffer, nullptr);
    }
    progUnload();
  }
}

TEST_F(Loader, FormFieldsGetTheirPlaceInTheBuffer) {
  ProgBuilder b = smallProgram();
  b.addTextPage("Name: ___ Age: __");
  b.addPlainPage({4, 2});
  load(b);
  ASSERT_FALSE(errState.pending) << errState.number;
  auto offsetOf = [](uint32_t field) {
    const uint8_t* f = prog.fields + field * PROG_FORM_FIELD_SIZE;
    return f[0] | (f[1] << 8) | (f[2] << 16) | (f[3] << 24);
  };
  // The first gap follows the 6 characters of "Name: " and the second starts at 15. The text is 17
  // long, so the plain page's fields of 4 and 2 start at 17 and 21, and the buffer ends at 23.
  EXPECT_EQ(offsetOf(1), 6);
  EXPECT_EQ(offsetOf(2), 15);
  EXPECT_EQ(offsetOf(3), 17);  // the plain page follows the text page
  EXPECT_EQ(offsetOf(4), 21);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(prog.formBuffer), 23), "Name: ___ Age: ________");
}

TEST_F(Loader, PageNamingAFieldBeyondTheHighestAborts) {
  ProgBuilder b = smallProgram();
  b.addPlainPage({3});
  // The page has one field but claims to end at field 5.
  b.page(1).lastField = 5;
  termUseVscreen();
  // Stays -1 if the load does not abort, which makes the last check fail.
  int32_t exitCode = -1;
  try {
    load(b);
  } catch (const VX_ABORT_T& a) {
    exitCode = a.exitCode;
  }
  EXPECT_NE(std::string(vscreenTranscript()).find("Window disk # error 2"), std::string::npos);
  EXPECT_EQ(exitCode, 223);
}

TEST_F(Loader, CorruptImagesAreRefusedWith4131) {
  struct CorruptCase {
    const char* what;
    std::function<void(ProgBuilder&)> change;
  };
  // The cut case calls image() before it reads layout(), then keeps 20 bytes of the command
  // segment. The huge counts are there because a size worked out from them in 32 bits can wrap to
  // a small one that seems to fit.
  const CorruptCase cases[] = {
      {"shorter than the header", [](ProgBuilder& b) { b.truncate(200); }},
      {"command segment cut", [](ProgBuilder& b) { b.image(); b.truncate(b.layout().commandBlock * 128 + 20); }},
      {"command block beyond the image", [](ProgBuilder& b) { b.set32(PH_COMMAND_BLOCK, 0x00FFFFFF); }},
      {"data count beyond the image", [](ProgBuilder& b) { b.set32(PH_DATA_COUNT, 0xFFFFFFFF); }},
      {"page count beyond the image", [](ProgBuilder& b) { b.set32(PH_PAGE_COUNT, 0x7FFFFFFF); }},
      {"huge system-integer count", [](ProgBuilder& b) { b.set32(PH_SYSINT_HIGH, 0xFFFFFFF0); }},
      {"page text beyond the image", [](ProgBuilder& b) {
         PB_PAGE_T p;
         p.hasText = true;
         p.fixedBlock = true;
         p.block = 0xFFFF;
         p.length = 100;
         b.addPage(p);
       }},
  };
  for (const CorruptCase& c : cases) {
    errClear();
    ProgBuilder b = smallProgram();
    c.change(b);
    load(b);
    EXPECT_EQ(errState.pending ? errState.number : 0, 4131) << c.what;
    // A refused image must leave neither area behind; the next case loads without an unload in
    // between.
    EXPECT_EQ(prog.commands, nullptr) << c.what;
    EXPECT_EQ(prog.data, nullptr) << c.what;
  }
}

class ProgramFile : public RuntimeTest {
 protected:
  void loadFile(const std::string& name) {
    vmSetArguments(name.c_str());
    progLoad();
  }
  TempDir dir_;
};

TEST_F(ProgramFile, ReadsTheRdataSectionOfTheFile) {
  ProgBuilder b = smallProgram();
  std::string path = dir_.file("prog.EXE", b.peFile());
  // Drops the four characters of ".EXE". The file was written with capitals because the loader
  // adds them so, which matters where file names are case-sensitive.
  std::string stem = path.substr(0, path.size() - 4);
  loadFile(stem);  // found after ".EXE" is added
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(std::string(prog.name), path);
  EXPECT_TRUE(prog.imageOwned);
  EXPECT_EQ(prog.commandCount, 3u);
}

TEST_F(ProgramFile, MissingProgramPosts31WithTheName) {
  std::string name = dir_.path() + "/absent";
  loadFile(name);
  EXPECT_EQ(errState.number, 31);
  // The error carries the name as it was given, without the extension.
  EXPECT_EQ(std::string(errState.extra), name);
}

TEST_F(ProgramFile, BrokenProgramFilesAreRefused) {
  ProgBuilder b = smallProgram();
  std::vector<uint8_t> lying = b.peFile();
  uint32_t section = peWriteSectionHeaderOffset(1);  // ".rdata"
  // Bytes 20 to 23 of a PE section header hold the raw data's file offset, low byte first. Setting
  // the lowest and highest puts it at 0x7F0000F0 or above.
  lying[section + 20] = 0xF0;                         // raw data far beyond the file
  lying[section + 23] = 0x7F;
  std::vector<uint8_t> cut = b.peFile();
  uint32_t offset = 0, length = 0;
  ASSERT_TRUE(platPeFindRdata(cut.data(), uint32_t(cut.size()), &offset, &length));
  // Confirms that the header changed above really was that of .rdata; otherwise the case would
  // test another section.
  ASSERT_EQ(std::string(lying.begin() + section, lying.begin() + section + 6), ".rdata");
  cut.resize(offset + length / 2);                    // raw data runs past the end
  std::vector<uint8_t> notPe(100, 'x');
  for (const std::vector<uint8_t>* bytes : {&lying, &cut, &notPe}) {
    errClear();
    loadFile(dir_.file("bad.exe", *bytes));
    EXPECT_EQ(errState.number, 4131);
    EXPECT_EQ(prog.image, nullptr);
    progUnload();
  }
}
}  // namespace

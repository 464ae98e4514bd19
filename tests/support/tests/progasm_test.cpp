/*
 * Feeds short assembler sources to pasmAssemble and checks the ProgBuilder they fill. The
 * assembler puts commands, data, pages and header settings into the builder, while its output
 * struct hands back label, data and argument-list positions, or the error text and its line. The
 * tests read the builder directly, or call image() first when a value sits in the header or the
 * symbol table, because image() is what fills layout(). Each source gets a fresh builder, so line
 * numbers and offsets start from the beginning.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/exprasm.h"
#include "tests/support/progasm.h"

namespace {
// Copies the record's raw bytes so that a comparison covers all of it, unused operands and test
// slots included, and a failure prints the bytes.
std::vector<uint8_t> bytesOf(const COMMAND_T& c) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
  return std::vector<uint8_t>(p, p + sizeof c);
}

struct LineCase {
  const char* source;
  COMMAND_T expected;
};

TEST(ProgAsmLines, CommandRecords) {
  // Each source is paired with a record built by hand. An indicator test with "!" gets bit 0x80,
  // so [!122] is stored as 250. In field:3.2 the number after the dot goes into the high 16 bits
  // and the one before it into the low 16, giving 0x00020003. CMP/5/22/NOT packs into one code:
  // 0x4000 + 0x2000 + (5 << 6) + 22 = 0x6156. For indicator:9 the number lands in the type byte
  // and the value stays 0.
  const LineCase cases[] = {
      {"64", ProgBuilder::record(64)},
      {"end", ProgBuilder::record(64)},
      {"0x83 sysint:200 const:-3", ProgBuilder::record(131, pbSysint(200), pbConst(-3))},
      {"INC sysint:200 const:10 [5] [!122]", ProgBuilder::record(131, pbSysint(200), pbConst(10), {5, 0x80 | 122})},
      {"0 none ind:122 [1,!2,3]", ProgBuilder::record(0, pbNone(), pbIndicator(122), {1, 0x82, 3})},
      {"134 stack:-2 stack:1/REAL", ProgBuilder::record(134, pbStack(-2, PB_INTEGER), pbStack(1, PB_REAL))},
      {"134 data:9/NUMBER/INDIRECT expr:33/7", ProgBuilder::record(134, pbData(9, PB_NUMBER | PB_INDIRECT), pbExpression(33, 7))},
      {"-5 field:3.2 form:4", ProgBuilder::record(-5, pbOperand(PB_CLASS_FIELD, 0x00020003, 0), pbOperand(PB_CLASS_FORM_TEXT, 4, 0))},
      {"0 indicator:9 class:7:12/3", ProgBuilder::record(0, pbOperand(PB_CLASS_INDICATOR, 0, 9), pbOperand(7, 12, 3))},
      {"CMP/5/22/NOT sysint:1 sysint:2", ProgBuilder::record(0x4000 | 0x2000 | (5 << 6) | 22, pbSysint(1), pbSysint(2))},
      {"  ABORT const:8   ; a comment [1]", ProgBuilder::record(84, pbConst(8))},
  };
  for (const LineCase& c : cases) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ASSERT_TRUE(pasmAssemble(c.source, b, &out)) << c.source << ": " << out.error;
    ASSERT_EQ(b.highestLine(), 1u) << c.source;
    EXPECT_EQ(bytesOf(b.command(1)), bytesOf(c.expected)) << c.source;
  }
}

TEST(ProgAsmLines, LabelsDataAndDirectives) {
  const char* src =
      ".title \"DEMO,assembled\"\n"
      ".header trapline 7\n"
      ".sysint 40 3\n"
      ".string greeting 20 \"hi\\tthere\"\n"
      ".number total\n"
      ".bytes raw 01 ff \"AB\"\n"
      ".arglist dims 2 3 4\n"
      ".symbol colour \"dark red\"\n"
      ".message 4 ON_CLICK\n"
      "start:\n"
      "        JUMP const:done        ; forward reference\n"
      "loop:   MOVE data:greeting data:total\n"
      "        ARRAYDESC data:raw const:dims\n"
      "done:   END const:loop\n";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(src, b, &out)) << out.error;
  // Directives take no command line, so "start" is 1 although nine lines stand before it.
  EXPECT_EQ(out.labels.at("start"), 1u);
  EXPECT_EQ(out.labels.at("loop"), 2u);
  EXPECT_EQ(out.labels.at("done"), 4u);
  EXPECT_EQ(out.data.at("greeting"), 1u);
  // A string of maximum 20 takes 8 bytes for its two lengths and 21 for the text with its NUL, so
  // "total" starts at 1 + 29 = 30; a NUMBER takes 12, which puts "raw" at 42.
  EXPECT_EQ(out.data.at("total"), 1u + 8 + 21);
  EXPECT_EQ(out.data.at("raw"), out.data.at("total") + 12);
  // Argument-list positions count from 0, unlike data offsets, so 0 is a valid place here.
  EXPECT_EQ(out.argLists.at("dims"), 0u);
  EXPECT_EQ(b.highestLine(), 4u);
  // "done" is defined three commands after the JUMP that uses it; the operand must still hold its
  // final line, 4.
  EXPECT_EQ(bytesOf(b.command(1)), bytesOf(ProgBuilder::record(65, pbConst(4))));
  // The source names no operand types here: STRING and NUMBER come from the directives that
  // declared the two variables.
  EXPECT_EQ(bytesOf(b.command(2)), bytesOf(ProgBuilder::record(134, pbData(1, PB_STRING), pbData(30, PB_NUMBER))));
  EXPECT_EQ(bytesOf(b.command(4)), bytesOf(ProgBuilder::record(64, pbConst(2))));

  const std::vector<uint8_t>& d = b.data();
  // "greeting" begins at index 0, so its text follows the 8 bytes of lengths; the ninth byte
  // compared is the closing NUL.
  EXPECT_EQ(memcmp(&d[8], "hi\tthere", 9), 0);
  const uint8_t raw[] = {0x01, 0xFF, 'A', 'B'};
  EXPECT_EQ(memcmp(&d[out.data.at("raw") - 1], raw, 4), 0);

  std::vector<uint8_t> img = b.image();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[PH_TEXT])), "DEMO,assembled");
  EXPECT_EQ(img[PH_TRAP_LINE], 7);
  EXPECT_EQ(img[PH_SYSINT_40], 3);
  EXPECT_EQ(b.layout().entryOffset.count("colour"), 1u);
  // An entry is the name, a NUL and then the value, so the value starts 7 bytes in: six letters of
  // "colour" and the NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[b.layout().entryOffset.at("colour") + 7])), "dark red");
  // The header holds the highest message id, not the number of names: one name with id 4 gives 4.
  EXPECT_EQ(img[PH_MESSAGE_COUNT], 4);
}

TEST(ProgAsmLines, Pages) {
  const char* src =
      ".page \"Name ___\"\n"
      ".page\n"
      ".field 5 kind=2 row=1\n"
      ".field 6\n"
      ".page \"__\"\n";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(src, b, &out)) << out.error;
  ASSERT_EQ(b.pageCount(), 3u);
  ASSERT_EQ(b.fieldCount(), 4u);
  EXPECT_TRUE(b.page(1).hasText);
  EXPECT_FALSE(b.page(2).hasText);
  // Field numbers run on across pages: the text of page 1 takes field 1 for its one run of
  // underscores, the two .field lines take 2 and 3, and page 3 gets field 4.
  EXPECT_EQ(b.page(2).firstField, 2u);
  EXPECT_EQ(b.page(2).lastField, 3u);
  EXPECT_EQ(b.field(2).length, 5u);
  EXPECT_EQ(b.field(2).kind, 2u);
  EXPECT_EQ(b.field(2).row, 1u);
  EXPECT_EQ(b.field(2).page, 2);
  EXPECT_EQ(b.page(3).firstField, 4u);
  EXPECT_EQ(b.field(4).length, 2u);
}

TEST(ProgAsmLines, HeaderLies) {
  ProgBuilder b;
  // A header field can be given by name or by byte offset; 144 is read back below through
  // PH_FORMAT. The one END would give a command count of 1, which the override replaces.
  ASSERT_TRUE(pasmAssemble(".header commandcount 900\n.header mark252 2\n.header 144 119\nEND\n", b));
  std::vector<uint8_t> img = b.image();
  // 900 does not fit in one byte, so two are joined: 132 + 3 * 256.
  EXPECT_EQ(img[PH_COMMAND_COUNT] | (img[PH_COMMAND_COUNT + 1] << 8), 900);
  EXPECT_EQ(img[PH_MARK_252], 2);
  EXPECT_EQ(img[PH_FORMAT], 119);
}

TEST(ProgAsmLines, CodeTableIsExtensible) {
  // Registered with a capital and used in lower case below, so the lookup must ignore case. The
  // call takes no builder and has to come before the source that uses the name.
  pasmAddCodeName("Frobnicate", 777);
  ProgBuilder b;
  ASSERT_TRUE(pasmAssemble("frobnicate", b));
  EXPECT_EQ(b.command(1).code, 777);
}

// A source that must fail, the line the error must name (counted from 1) and a part of the
// expected message.
struct ErrorCase {
  const char* source;
  uint32_t line;
  const char* fragment;
};

// A declared external function and an expression that calls it: the
// declaration record and the expression code in the data area, the block's
// lines numbering no command.
TEST(ProgAsmLines, ExternalDeclarationsAndExpressions) {
  // The semicolon inside the quoted text belongs to the string, while the one after it starts a
  // comment. A blank line inside the block is allowed too.
  const char* src =
      ".extern decl 5 8 \"QUILLET.DLL\" \"WriteText\" INTEGER\n"
      ".expr call\n"
      "    CONST STRING \"Line \\\"1\\\";\\x01\"  ; a comment\n"
      "\n"
      "    OPERAND INTEGER sysint:200\n"
      "    CONVERT INTEGER STRING\n"
      "    ADD STRING\n"
      "    OP push-string-argument\n"
      "    ROUTINE INTEGER 5\n"
      "    OUTPUT INTEGER\n"
      ".endexpr\n"
      "first:  1356 none const:decl\n"
      "second: MOVEINT expr:call/INTEGER sysint:210\n";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(src, b, &out)) << out.error;
  EXPECT_EQ(out.labels.at("first"), 1u);
  EXPECT_EQ(out.labels.at("second"), 2u);
  ASSERT_EQ(b.highestLine(), 2u);
  EXPECT_EQ(bytesOf(b.command(1)), bytesOf(ProgBuilder::record(1356, pbNone(), pbConst(int32_t(out.data.at("decl"))))));
  EXPECT_EQ(bytesOf(b.command(2)),
            bytesOf(ProgBuilder::record(130, pbExpression(out.data.at("call"), PB_INTEGER), pbSysint(210))));
  const std::vector<uint8_t>& data = b.data();
  // The record: two bytes, then the five operands.
  OPERAND_T ops[5];
  const uint32_t decl = out.data.at("decl");
  // Data offsets count from 1, so decl - 1 is the index of the record, and 2 more skips its
  // leading bytes. The check comes first because memcpy would otherwise read past the end of a
  // short data area.
  ASSERT_LE(decl - 1 + 2 + sizeof ops, data.size());
  std::memcpy(ops, data.data() + decl - 1 + 2, sizeof ops);
  // These are the operands with plain constants: the first, the second and the last, which carries
  // the return type. Operands 2 and 3 point to texts and are followed into the data area below.
  const OPERAND_T want[3] = {pbConst(5), pbConst(8), pbConst(PB_INTEGER)};
  EXPECT_EQ(std::memcmp(&ops[0], &want[0], sizeof(OPERAND_T)), 0);
  EXPECT_EQ(std::memcmp(&ops[1], &want[1], sizeof(OPERAND_T)), 0);
  EXPECT_EQ(std::memcmp(&ops[4], &want[2], sizeof(OPERAND_T)), 0);
  struct {
    const OPERAND_T& op;
    const char* text;
  } names[] = {{ops[2], "QUILLET.DLL"}, {ops[3], "WriteText"}};
  for (const auto& n : names) {
    EXPECT_EQ(n.op.opClass, PB_CLASS_DATA);
    // A string variable: its maximum, its length, then the text.
    uint32_t at = uint32_t(n.op.value) - 1, length = 0;
    std::memcpy(&length, data.data() + at + 4, 4);
    // The text is cut by its stored length, so a wrong length fails even when the characters are
    // right.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + at + 8, length), n.text);
  }
  // The expression as the expression assembler writes it, the operand spelled out.
  std::string error;
  // Here sysint:200 must be written as class, value and type, "6 200 3", and semicolons take the
  // place of line ends. Both routes must give the same code words.
  std::vector<int16_t> code = exasmCode(
      "CONST STRING \"Line \\\"1\\\";\\x01\"; OPERAND INTEGER " + std::to_string(PB_CLASS_SYSINT) + " 200 " +
          std::to_string(PB_INTEGER) +
          "; CONVERT INTEGER STRING; ADD STRING; OP push-string-argument; ROUTINE INTEGER 5; OUTPUT INTEGER",
      &error);
  ASSERT_TRUE(error.empty()) << error;
  const uint32_t call = out.data.at("call");
  ASSERT_LE(call - 1 + code.size() * 2, data.size());
  EXPECT_EQ(std::memcmp(data.data() + call - 1, code.data(), code.size() * 2), 0);
}

TEST(ProgAsmErrors, ReportTheLine) {
  const ErrorCase cases[] = {
      {"END\nFOO\n", 2, "unknown command 'FOO'"},
      {"JUMP const:nowhere", 1, "unknown name 'nowhere'"},
      {"a: END\n\na: END", 3, "'a' defined twice"},
      {".number x\n.string x 5", 2, "'x' defined twice"},
      {"END none none none", 1, "more than two operands"},
      {"END [1] [2] [3] [4]", 1, "more than three indicator tests"},
      {"END [1] const:2", 1, "operand after indicator tests"},
      {"END [0]", 1, "bad indicator test"},
      {"END [!200]", 1, "bad indicator test"},
      {"END bogus:1", 1, "unknown operand kind 'bogus'"},
      {"END const", 1, "bad operand"},
      {"END const:1/NOSUCH", 1, "unknown type 'NOSUCH'"},
      {"70000", 1, "command code out of range"},
      {"CMP/200/1", 1, "bad compare code"},
      {".title \"open", 1, "unterminated text"},
      {".string s 2 \"long\"", 1, "longer than the maximum"},
      {".var v INTEGER", 1, "no data-area form"},
      {".field 3", 1, ".field outside a page"},
      {".bytes b 1g", 1, "bad byte"},
      {".nosuch", 1, "unknown directive"},
      {".header nosuch 1", 1, "unknown header field"},
      {".sysint 39 1", 1, "not in the header"},
      {"\n\n.number 9x", 3, "bad name '9x'"},
      {"END\n.expr e\nCONST INTEGER 1\n", 2, ".expr without .endexpr"},
      {"END\n.endexpr\n", 2, ".endexpr without .expr"},
      {".expr e\nCONST INTEGER 1\n\nNOSUCH INTEGER\n.endexpr", 4, "unknown statement NOSUCH"},
      {".expr e\nOPERAND INTEGER data:nowhere\n.endexpr", 2, "unknown name 'nowhere'"},
      {".expr e\nJUMP nowhere\n.endexpr", 1, "expression:"},
      {".number e\n.expr e\n.endexpr", 2, "'e' defined twice"},
      {".extern f 1 8 QUILLET \"F\" INTEGER", 1, "must be \"texts\""},
      {".extern f 1 8 \"QUILLET\" \"F\"", 1, "wrong number of arguments"},
      {".extern f 1 8 \"QUILLET\" \"F\" NOSUCH", 1, "unknown type 'NOSUCH'"},
  };
  for (const ErrorCase& c : cases) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_FALSE(pasmAssemble(c.source, b, &out)) << c.source;
    EXPECT_EQ(out.errorLine, c.line) << c.source;
    EXPECT_NE(out.error.find(c.fragment), std::string::npos) << c.source << " -> " << out.error;
    // rfind with start 0 can match at the very beginning only, so this demands the "line N: "
    // prefix without searching the whole message.
    EXPECT_EQ(out.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << out.error;
  }
}

TEST(ProgAsmErrors, MissingFile) {
  ProgBuilder b;
  PASM_OUTPUT_T out;
  EXPECT_FALSE(pasmAssembleFile("/nonexistent/dir/x.vxa", b, &out));
  EXPECT_EQ(out.errorLine, 0u);
}
}  // namespace

/*
 * Feeds texts and files to the scanner and compares the tokens with a compact written form. The
 * scanner is one shared instance: it must be claimed, opened, read until NextToken returns false,
 * and closed. Session brackets that order, ScanAll does a whole run inside one, and Render writes
 * each token as text. Tests that mix calls or switch inputs open their own Session and end it
 * before the next claim.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cds/parser/Scanner.h"

namespace {

using namespace cds::parser;

// Each token as kind letter, code or tag, ":" text, and "+n" for the line
// breaks it consumed; the final token (end of input) as "EOF+n".
std::string Render(const Token& t, bool more) {
  // Indexed by the token kind, so the letters must keep the order of the kind values. A new kind
  // in the middle would shift all letters after it.
  static const char* const kinds[] = {"K", "T", "W", "O", "B", ",", "E", "C"};
  std::string s = more ? kinds[t.kind] : "EOF";
  if (more && t.kind == tkKeyword) s += std::to_string(t.code);
  if (more && t.kind == tkMetaTag) s += std::to_string(t.tag);
  if (more && t.kind != tkEndOfLine && t.kind != tkComma && t.kind != tkContinuation) s += ":" + t.text;
  if (t.pendingLines) s += "+" + std::to_string(t.pendingLines);
  return s;
}

// The scanner claimed and closed around one test.
struct Session {
  Session() { EXPECT_TRUE(scanner::Claim()); }
  ~Session() { scanner::CloseInput(); }
};

std::string ScanAll(const std::string& text, const ConditionalSymbols* symbols = nullptr) {
  Session s;
  EXPECT_TRUE(scanner::OpenInputBuffer(text.data(), text.size(), symbols));
  std::string out;
  Token t;
  // The bound turns a scanner that never reports the end into a failed comparison instead of an
  // endless loop.
  for (int guard = 0; guard < 100000; ++guard) {
    // Cleared before each call, so that every token shows just the breaks it consumed itself.
    t.pendingLines = 0;
    bool more = scanner::NextToken(t);
    out += (out.empty() ? "" : " ") + Render(t, more);
    if (!more) break;
  }
  return out;
}

TEST(Scanner, TokensOfText) {
  // Differs in case from the name in the texts and still switches the branch off. A symbol missing
  // from the list, or no list at all, counts as defined.
  ConditionalSymbols windowsOff{{"IS$WINDOWS", false}};
  ConditionalSymbols unrelated{{"other", true}};
  struct Case {
    const char* text;
    const ConditionalSymbols* symbols;
    const char* tokens;
  };
  // In the #IfDef cases the skipped lines fold into one end-of-line token. With the first branch
  // taken, #Else, B1 and #EndIf give E+3, and all counts together (1+1+3+1) make the five lines
  // plus one. A plain #If, or #IfDef without a name, is not evaluated and lets both branches
  // through.
  const Case cases[] = {
      {"cLaSs Classes\n", nullptr, "K3:cLaSs W:Classes E+1 EOF+1"},
      {"A An B x1 Useful Use(x)\n", nullptr, "K15:A K15:An O:B W:x1 W:Useful K1:Use O:(x) E+1 EOF+1"},
      {"oMain.oButton\n", nullptr, "W:oMain.oButton E+1 EOF+1"},
      {"Move 1 to x ; // note\nShow x\n", nullptr, "W:Move O:1 K16:to O:x C+1 W:Show O:x E+1 EOF+1"},
      {"x (a + ;\n    b) y\n", nullptr, "O:x O:(a + b)+1 O:y E+1 EOF+1"},
      {"x 'abc\n", nullptr, "O:x O:'abc E+1 EOF+1"},
      {"s \"a;b//c\" 'it''s'\r\n", nullptr, "O:s O:\"a;b//c\" O:'it' O:'s' E+1 EOF+1"},
      {"#IfDef is$windows\nA1\n#Else\nB1\n#EndIf\n", nullptr, "E+1 W:A1 E+1 E+3 EOF+1"},
      {"#IfDef is$windows\nA1\n#Else\nB1\n#EndIf\n", &windowsOff, "E+3 W:B1 E+1 E+1 EOF+1"},
      {"#IfDef is$windows\nA1\n#Else\nB1\n#EndIf\n", &unrelated, "E+1 W:A1 E+1 E+3 EOF+1"},
      {"#If is$windows\nA1\n#Else\nB1\n#EndIf\n", nullptr, "E+1 W:A1 E+1 E+1 W:B1 E+1 E+1 EOF+1"},
      {"#IfDef\nA1\n#Else\nB1\n#EndIf\n", nullptr, "E+1 W:A1 E+1 E+1 W:B1 E+1 E+1 EOF+1"},
      // Sections inside a skipped branch stay skipped and balance.
      {"#IfDef is$windows\n  #IfDef x\nA1\n  #EndIf\nB1\n#EndIf\nC1\n", &windowsOff, "E+6 W:C1 E+1 EOF+1"},
      {"#ElseX\n  #IfDefined y\n", nullptr, "W:#ElseX E+1 W:#IfDefined O:y E+1 EOF+1"},
      {"x #IfDef\n", nullptr, "O:x W:#IfDef E+1 EOF+1"},
      {"/Picture1\n  text\n/*\nWord1\n", nullptr, "E+3 W:Word1 E+1 EOF+1"},
      {"x / b\n", nullptr, "O:x O:/ O:b E+1 EOF+1"},
      {"{ Category = 200, 100 }\n", nullptr, "K22:{ T8192:Category K24:= O:200 , O:100 K23:} E+1 EOF+1"},
      {"  { Visibility += 'a b' -x 1.5. }\n", nullptr, "K22:{ T1:Visibility K25:+= O:'a b' O:1.5 K23:} E+1 EOF+1"},
      {"x [i + 1] [j\n", nullptr, "O:x B:i + 1 B:j E+1 EOF+1"},
      {"Embed_ActiveX_Resource x\nAB+/=-cd\nEnd_Embed_ActiveX_Resource\n", nullptr,
       "K34:Embed_ActiveX_Resource O:x E+1 O:AB+/= O:cd E+1 K35:End_Embed_ActiveX_Resource E+1 EOF+1"},
      {"x (a + b", nullptr, "O:x O:(a + b EOF+1"},
      {"x 'ab", nullptr, "O:x O:'ab EOF+1"},
      {"", nullptr, "EOF+1"},
      {"{ Category\n", nullptr, "K22:{ T8192:Category E+1 EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanAll(c.text, c.symbols), c.tokens) << c.text;
}

TEST(Scanner, RestOfLineAndFileNames) {
  Session s;
  std::string text = "Use 'my file.pkg' rest\nUse lib\\x.pkg ; more\n  ; next\nDrop 'a;b' ; x\n still dropped\nZ1\n";
  ASSERT_TRUE(scanner::OpenInputBuffer(text.data(), text.size(), nullptr));
  Token t;
  std::vector<std::string> got;
  auto take = [&](bool more) { got.push_back(Render(t, more)); t.pendingLines = 0; };
  take(scanner::NextToken(t));
  take(scanner::NextFileName(t));
  take(scanner::SkipRestOfLine(t));
  take(scanner::NextToken(t));
  take(scanner::NextFileName(t));
  take(scanner::NextToken(t));  // the continuation, returned when the next line starts
  // The next line holds only another ";", so a second continuation follows at once, and Drop still
  // belongs to the statement begun by Use.
  take(scanner::NextToken(t));
  take(scanner::NextToken(t));  // "Drop"
  // The ";" inside the quotes does not continue the line but the one after them does, so two
  // breaks are consumed.
  take(scanner::SkipRestOfLine(t));  // drops the string, the ";" and the continued line
  take(scanner::NextToken(t));
  EXPECT_EQ(got, (std::vector<std::string>{"K1:Use", "O:'my file.pkg'", "E+1", "K1:Use", "O:lib\\x.pkg", "C+1",
                                          "C+1", "W:Drop", "E+2", "W:Z1"}));
}

TEST(Scanner, OneClaimAtATime) {
  ASSERT_TRUE(scanner::Claim());
  EXPECT_TRUE(scanner::IsInUse());
  EXPECT_FALSE(scanner::Claim());
  scanner::CloseInput();
  EXPECT_FALSE(scanner::IsInUse());
  // A closed scanner starts the next input in ordinary text at a line start.
  ConditionalSymbols off{{"x", false}};
  // The input ends inside a skipped branch. The next line would give no tokens if that state
  // survived the close.
  EXPECT_EQ(ScanAll("#IfDef x\nA1", &off), "EOF+1");
  EXPECT_EQ(ScanAll("#IfDef\nB1\n"), "E+1 W:B1 E+1 EOF+1");
}

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& bytes) {
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char name[] = "/tmp/cdsscanXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(Scanner, FilesAreReadFromTheOemCodePage) {
  TempFile f("x = 'caf\x82'\n");
  {
    Session s;
    ASSERT_TRUE(scanner::OpenInputFile(f.path, nullptr));
    Token t;
    scanner::NextToken(t);
    scanner::NextToken(t);
    scanner::NextToken(t);
    // Byte 82 is e-acute in code pages 437 and 850, and E9 is the same letter in 1252.
    EXPECT_EQ(t.text, "'caf\xE9'");
  }
  std::string text = "'caf\x82'";
  EXPECT_EQ(ScanAll(text), "O:'caf\x82' EOF+1");  // a buffer is scanned as it stands

  // Windows names reach the file through the platform's name mapping.
  std::string windows = "C:" + f.path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  // Only the file name is put in upper case, so the lookup has to drop the drive, turn the slashes
  // and match the name regardless of case.
  for (std::size_t i = windows.rfind('\\') + 1; i < windows.size(); ++i) windows[i] = std::toupper(windows[i]);
  {
    Session s;
    EXPECT_TRUE(scanner::OpenInputFile(windows, nullptr)) << windows;
  }
  Session s;
  // A file that cannot be opened gives false, not an exception; the parser makes its error from
  // that.
  EXPECT_FALSE(scanner::OpenInputFile(f.path + ".missing", nullptr));
}

TEST(Scanner, LongInputAcrossRefills) {
  // Tokens that straddle the read size and a token larger than the buffer.
  std::string text;
  // The words stand on one line with single spaces, so a token cut or repeated at a refill would
  // show directly in the output.
  for (int i = 0; i < 3000; ++i) text += "Word" + std::to_string(i) + " ";
  text += "'" + std::string(40000, 'q') + "'\n";
  std::string out = ScanAll(text);
  EXPECT_NE(out.find("W:Word2999 O:'" + std::string(40000, 'q') + "' E+1 EOF+1"), std::string::npos);
  // "W:Word1499 " is 11 characters long (2 + 8 + 1), so the next word must start exactly there
  // with nothing in between.
  EXPECT_EQ(out.find("W:Word1500 "), out.find("W:Word1499 ") + 11);
}

TEST(Scanner, TokenBeyondTheBoundFails) {
  std::string text = "x (" + std::string(scanner::SCANNER_TOKEN_MAX + 10, 'a') + ")\n";
  {
    Session s;
    ASSERT_TRUE(scanner::OpenInputBuffer(text.data(), text.size(), nullptr));
    Token t;
    // The short token before the oversized one still comes out; the bound applies to a single
    // token, not to the input.
    EXPECT_TRUE(scanner::NextToken(t));
    EXPECT_THROW(scanner::NextToken(t), std::runtime_error);
  }
  EXPECT_EQ(ScanAll("ok1\n"), "W:ok1 E+1 EOF+1");
}

}  // namespace

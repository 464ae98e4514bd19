// codecomplete's parameter tips and typed text on a small workspace: the
// signatures of class methods, properties, global functions and built-in
// functions, and the block ends and inherited declarations that typing a
// line feed or a blank brings.
#include <gtest/gtest.h>

#include <string>

#include "mtdfixture.h"

namespace {

ToolOutput Codecomplete(const std::string& args) {
  return RunCommand(std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_odr_violation=1\" '") + CODECOMPLETE +
                    "' --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' " + args + " 2>/dev/null");
}

class CodecompleteTyping : public MtdtoolDatabase {
 protected:
  void SetUp() override {
    MtdtoolDatabase::SetUp();
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    ASSERT_EQ(Mtdtool("base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd'").status, 0);
    Write("ws/Lib.pkg",
          "Class cBase is a cObject\n"
          "    Procedure OnClick Integer iX Integer iY\n"
          "    End_Procedure\n"
          "    Function Calc Integer iA String sB Returns Number\n"
          "    End_Function\n"
          "    Property Integer piValue 0\n"
          "    { ItemParameter = 2 }\n"
          "    Procedure Put Integer iA String sB Boolean bC\n"
          "    End_Procedure\n"
          "    Procedure Refresh\n"
          "    End_Procedure\n"
          "    Procedure Set Value Integer iValue\n"
          "    End_Procedure\n"
          "    Procedure SetValue Integer iNew\n"
          "    End_Procedure\n"
          "    Procedure Do.It Integer iDot\n"
          "    End_Procedure\n"
          "    Procedure Swap String byref sA Integer[5][10] aiCells\n"
          "    End_Procedure\n"
          "    Function Bare\n"
          "    End_Function\n"
          "End_Class\n"
          "Class cOther is a cObject\n"
          "    Procedure OnClick Integer iX Integer iY\n"
          "    End_Procedure\n"
          "End_Class\n"
          "Class cSub is a cBase\n"
          "End_Class\n"
          "Class cLoopA is a cLoopB\n"
          "End_Class\n"
          "Class cLoopB is a cLoopA\n"
          "    Procedure Foo Integer iA\n"
          "    End_Procedure\n"
          "End_Class\n"
          "Function Twice Global Integer iA Integer iB Returns Integer\n"
          "End_Function\n");
    Write("ws/Tips.pkg",
          "Use Lib\n"
          "Send OnClick \n"
          "Move (Left(\n"
          "Move (Calc(\n"
          "Move (sortarray(\n"
          "Get Calc \n"
          "Set piValue \n"
          "Get piValue \n"
          "Send Put \n"
          "Move (Twice(\n"
          "Send Swap \n"
          "Send Left \n"
          "Get Bare \n");
    Write("ws/App.pkg",
          "Use Lib\n"
          "Object oPanel is a cBase\n"
          "    Procedure OnClick xyz\n"
          "    End_Procedure\n"
          "    FUNCTION Calc xyz\n"
          "    End_Function\n"
          "    procedure set Value xyz\n"
          "    End_Procedure\n"
          "    procedure SetValue xyz\n"
          "    End_Procedure\n"
          "    Procedure Do.It xyz\n"
          "    End_Procedure\n"
          "    Procedure Refresh xyz\n"
          "    End_Procedure\n"
          "    Procedure ;\n"
          "        OnClick xyz\n"
          "    End_Procedure\n"
          "    // Procedure OnClick\n"
          "    Procedure Missing xyz\n"
          "    End_Procedure\n"
          "End_Object\n"
          "Procedure Refresh xyz\n"
          "End_Procedure\n"
          "Object oLoop is a cLoopA\n"
          "    Procedure Foo xyz\n"
          "    End_Procedure\n"
          "End_Object\n");
    Write("ws/Blocks.pkg", "\nIf x\nMove 1 to ;\n\n  Object");
    ASSERT_EQ(Mtdtool("build --db 'C:\\ws\\WS.mtd' --path 'C:\\ws' Tips App Blocks").status, 0);
  }
};

TEST_F(CodecompleteTyping, TipsShowTheSignaturesACallMayReach) {
  struct Case {
    const char* place;
    const char* entries;  // after the context line and the empty caption
  };
  const Case cases[] = {
      // Declared alike in two classes (and inherited by a third): one entry.
      {"2:14", "OnClick\t12\tProcedure OnClick Integer iX Integer iY\t-\n"},
      // Built-in functions inside expressions, the typed name as the text.
      {"3:12", "Left\t12\tLeft(String s, Integer iNumChars) returns String\t-\n"},
      {"5:17",
       "sortarray\t12\tSortArray(Array-Type array) returns Array-Type\t-\n"
       "sortarray\t12\tSortArray(Array-Type array, Handle hObj, Integer iMessageId) returns Array-Type\t-\n"},
      // A class method in an expression, and a global one without "Object".
      {"4:12", "Calc\t12\tCalc(Object, Integer iA, String sB) returns Number\t-\n"},
      {"10:13", "Twice\t12\tTwice(Integer iA, Integer iB) returns Integer\t-\n"},
      {"6:10", "Calc\t12\tFunction Calc Integer iA String sB returns Number\t-\n"},
      {"13:10", "Bare\t12\tFunction Bare\t-\n"},
      // A property's get and set access methods.
      {"7:13", "piValue\t12\tProperty Integer piValue\t-\n"},
      {"8:13", "piValue\t12\tProperty Integer piValue\t-\n"},
      // The item parameter (the second of three) left out in a second entry.
      {"9:10",
       "Put\t12\tProcedure Put Integer iA Boolean bC\t-\n"
       "Put\t12\tProcedure Put Integer iA String sB Boolean bC\t-\n"},
      // By reference and array dimensions.
      {"11:11", "Swap\t12\tProcedure Swap String byref sA Integer[5][10] aiCells\t-\n"},
      // A Send offers no built-in function.
      {"12:11", ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(std::string("'C:\\ws\\Tips.pkg:") + c.place + "' tip");
    EXPECT_EQ(r.status, 0) << c.place;
    const std::string line = std::string(c.place).substr(0, std::string(c.place).find(':'));
    const std::string column = std::to_string(std::stoi(std::string(c.place).substr(line.size() + 1)) - 1);
    const std::string context = "kind 2 line " + line + " column " + column + " argument 0 step 1\n";
    EXPECT_EQ(r.out, context + (*c.entries ? std::string("\n") + c.entries : "")) << c.place;
  }
}

TEST_F(CodecompleteTyping, TypedBlanksAndLineFeedsCompleteBlocksAndDeclarations) {
  struct Case {
    const char* file;
    const char* place;
    const char* text;
    int status;
    const char* changed;
  };
  const Case cases[] = {
      // The inherited method's parameters replace the rest of the line.
      {"App", "3:22", " ", 0, "3\t    Procedure OnClick Integer iX Integer iY\n"},
      // Keywords in any case; a function is looked up as a get method, a
      // set procedure as a set method.
      {"App", "5:18", " ", 0, "5\t    FUNCTION Calc Integer iA String sB returns Number\n"},
      {"App", "7:24", " ", 0, "7\t    procedure set Value Integer iValue\n"},
      // "Set" taken as the keyword: SetValue is not looked up.
      {"App", "9:23", " ", 0, "9\t    procedure SetValue  xyz\n"},
      {"App", "11:20", " ", 0, "11\t    Procedure Do.It Integer iDot\n"},
      // A method without parameters: the rest of the line goes.
      {"App", "13:22", " ", 0, "13\t    Procedure Refresh \n"},
      // The keyword on the continued line above.
      {"App", "16:16", " ", 0, "16\t        OnClick Integer iX Integer iY\n"},
      // A comment, a method no class declares, a file-level procedure, two blanks.
      {"App", "18:25", " ", 0, "18\t    // Procedure OnClick \n"},
      {"App", "19:22", " ", 0, "19\t    Procedure Missing  xyz\n"},
      {"App", "22:18", " ", 0, "22\tProcedure Refresh  xyz\n"},
      {"App", "3:23", " ", 0, "3\t    Procedure OnClick  xyz\n"},
      // A class chain that loops still finds the method, once.
      {"App", "25:18", " ", 0, "25\t    Procedure Foo Integer iA\n"},
      // Block ends: after a typed keyword, after Begin and a line feed;
      // not after a continued line with content, nor where the end exists.
      {"Blocks", "1:1", "procedure ", 0, "1\tprocedure \n2\tEnd_Procedure\n"},
      {"Blocks", "2:5", " Begin\n", 0, "2\tIf x Begin\n3\t\n4\tEnd\n"},
      {"Blocks", "4:1", "For ", 0, "4\tFor \n"},
      {"Blocks", "5:9", "\n", 0, "6\t\n7\t  End_Object\n"},
      {"Blocks", "1:1", "", 1, ""},
  };
  for (const Case& c : cases) {
    ToolOutput r = Codecomplete(std::string("'C:\\ws\\") + c.file + ".pkg:" + c.place + "' type '" + c.text + "'");
    EXPECT_EQ(r.status, c.status) << c.file << " " << c.place;
    EXPECT_EQ(r.out, c.changed) << c.file << " " << c.place;
  }
  // A long declaration line is matched, and changes nothing without a
  // method (after the continued line above, no block end either).
  const std::string name(5000, 'x');
  ToolOutput r = Codecomplete("'C:\\ws\\Blocks.pkg:4:1' type 'Procedure " + name + " '");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == "4\tProcedure " + name + " \n") << r.out.size();
}

TEST_F(CodecompleteTyping, TypeNeedsOneText) {
  for (const char* args : {"'C:\\ws\\Blocks.pkg:1:1' type", "'C:\\ws\\Blocks.pkg:1:1' type a b",
                           "'C:\\ws\\Blocks.pkg:9:1' type a"}) {
    ToolOutput r = Codecomplete(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace

// Functions that a program declares from a library (command 1356) and calls
// from its expressions, run by vexrun against the test library of
// lib/testext: parameters in order, results by type, when the library is
// loaded, what a removed or unknown declaration answers, and a function of
// the other calling convention.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "expr.h"
#include "tests/support/exprasm.h"
#include "value.h"
#include "vexrun_fixture.h"

namespace {
enum : int32_t { CMD_DECLARE = 1356, CMD_SHOW = 261 };

// A program of declarations and shown calls, ending in a trap line that shows
// the pending error's number.
class ExtProgram {
 public:
  void declare(int32_t id, int32_t flags, const std::string& library, const std::string& function, int32_t type) {
    std::string n = std::to_string(decls_.size());
    strings_ += ".string lib" + n + " 60 \"" + library + "\"\n.string fn" + n + " 60 \"" + function + "\"\n";
    decls_.push_back({id, flags, type});
    lines_.push_back("DECL " + n);
  }
  // Shows the answer of routine `id` called with the arguments of `a` (as
  // the expression compiler pushes them: the last first).
  void show(ExprAsm& args, int32_t id, int32_t type) {
    args.routine(type, id).output(type);
    std::string n = std::to_string(exprs_.size());
    exprs_.push_back(args.bytes());
    lines_.push_back(std::to_string(CMD_SHOW) + " expr:call" + n + "/" + typeName(type) + " none");
  }
  std::string source(const PASM_OUTPUT_T* offsets) const {
    std::string s = strings_;
    for (size_t i = 0; i < decls_.size(); ++i) s += bytes("decl" + std::to_string(i), record(i, offsets));
    for (size_t i = 0; i < exprs_.size(); ++i) s += bytes("call" + std::to_string(i), exprs_[i]);
    s += ".header trapline " + std::to_string(lines_.size() + 2) + "\n";
    for (const std::string& l : lines_) {
      if (l.rfind("DECL ", 0) == 0) {
        std::string n = l.substr(5);
        uint32_t at = offsets ? offsets->data.at("decl" + n) : 1;
        s += "        " + std::to_string(CMD_DECLARE) + " none const:" + std::to_string(at) + "\n";
      } else {
        s += "        " + l + "\n";
      }
    }
    return s + "        END\ntrap:   261 sysint:5 none\n        END\n";
  }

 private:
  struct DECL_T {
    int32_t id, flags, type;
  };
  static std::string typeName(int32_t type) {
    switch (type) {
      case TYPE_STRING: return "STRING";
      case TYPE_REAL: return "REAL";
      case TYPE_FLOAT: return "FLOAT";
      default: return "INTEGER";
    }
  }
  static std::string bytes(const std::string& name, const std::vector<uint8_t>& b) {
    std::string line = ".bytes " + name;
    char hex[4];
    for (uint8_t byte : b) {
      std::snprintf(hex, sizeof hex, " %02x", byte);
      line += hex;
    }
    return line + "\n";
  }
  // The five operands after one byte: the command reads them from the byte
  // after the offset it is given.
  std::vector<uint8_t> record(size_t i, const PASM_OUTPUT_T* offsets) const {
    std::string n = std::to_string(i);
    OPERAND_T ops[5] = {pbConst(decls_[i].id), pbConst(decls_[i].flags),
                        pbData(offsets ? offsets->data.at("lib" + n) : 1, PB_STRING),
                        pbData(offsets ? offsets->data.at("fn" + n) : 1, PB_STRING), pbConst(decls_[i].type)};
    std::vector<uint8_t> b(2 + sizeof ops, 0);
    std::memcpy(b.data() + 2, ops, sizeof ops);
    return b;
  }
  std::string strings_;
  std::vector<DECL_T> decls_;
  std::vector<std::vector<uint8_t>> exprs_;
  std::vector<std::string> lines_;
};

class ExternalFunctions : public VexrunTest {
 protected:
  // Assembles twice: the first pass places the data, the second writes the
  // declarations with the offsets of their names.
  void build(const ExtProgram& p) {
    ProgBuilder first;
    PASM_OUTPUT_T placed;
    ASSERT_TRUE(pasmAssemble(p.source(nullptr), first, &placed)) << placed.error;
    program(p.source(&placed));
  }
  RUN_T runWithLibrary(const std::string& more = "") {
    return run("VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/testext:" + tsBuildDir() + "/lib EXTLIB_LOAD_LOG=" + dir_ +
               "/loads " + more);
  }
  int loads() {
    std::string log = tsReadFile(dir_ + "/loads");
    int n = 0;
    for (size_t at = log.find("loaded"); at != std::string::npos; at = log.find("loaded", at + 1)) ++n;
    return n;
  }
};

ExprAsm& integerArgument(ExprAsm& a, int32_t v) {
  return a.constInt(TYPE_INTEGER, v).output(TYPE_INTEGER).op(EXP_OP_PUSH_ARGUMENT);
}
ExprAsm& realArgument(ExprAsm& a, double v) { return a.constReal(v).output(TYPE_REAL).op(EXP_OP_PUSH_ARGUMENT); }
ExprAsm& stringArgument(ExprAsm& a, const std::string& s) {
  return a.constString(s).op(EXP_OP_PUSH_STRING_ARGUMENT);
}

TEST_F(ExternalFunctions, ParametersArriveInOrderAndResultsTakeTheirType) {
  ExtProgram p;
  p.declare(1, 0, "EXTLIB.DLL", "extWords", TYPE_STRING);
  p.declare(2, 1, "extlib.dll", "extSum", TYPE_INTEGER);
  p.declare(3, 0, "EXTLIB", "extHalf", TYPE_REAL);
  p.declare(4, 0, "EXTLIB.DLL", "extNull", TYPE_STRING);
  p.declare(5, 0, "EXTLIB.DLL", "extUpper", TYPE_STRING);
  p.declare(6, 0, "EXTLIB.DLL", "extLength", TYPE_INTEGER);
  p.declare(7, 0, "EXTLIB.DLL", "extThird", TYPE_FLOAT);
  // (INTEGER 7, INTEGER 9, REAL 1.5): the last argument is pushed first.
  ExprAsm words;
  realArgument(words, 1.5);
  integerArgument(words, 9);
  integerArgument(words, 7);
  p.show(words, 1, TYPE_STRING);
  ExprAsm sum;
  integerArgument(sum, 40);
  integerArgument(sum, 2);
  p.show(sum, 2, TYPE_INTEGER);
  ExprAsm half;
  realArgument(half, 5);
  p.show(half, 3, TYPE_REAL);
  ExprAsm none;
  p.show(none, 4, TYPE_STRING);
  ExprAsm upper;
  stringArgument(upper, "abc");
  p.show(upper, 5, TYPE_STRING);
  ExprAsm empty;
  stringArgument(empty, "");
  p.show(empty, 6, TYPE_INTEGER);
  ExprAsm third;
  third.constFloat(3).output(TYPE_FLOAT).op(EXP_OP_PUSH_ARGUMENT);
  p.show(third, 7, TYPE_FLOAT);
  build(p);
  RUN_T r = runWithLibrary();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 1.5 is the double 0x3ff8000000000000: low word first.
  EXPECT_EQ(r.out, "7 9 0 3ff80000\r\n42\r\n2.5\r\n\r\nABC\r\n0\r\n1\r\n") << r.err;
}

TEST_F(ExternalFunctions, ATextLongerThanTheRegisterIsCut) {
  ExtProgram p;
  p.declare(1, 0, "EXTLIB.DLL", "extLong", TYPE_STRING);
  ExprAsm none;
  p.show(none, 1, TYPE_STRING);
  build(p);
  RUN_T r = runWithLibrary();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string line = r.out.substr(0, r.out.find('\r'));
  EXPECT_GT(line.size(), 0u);
  EXPECT_LT(line.size(), 69999u);   // the register holds less than the library's text
  EXPECT_EQ(line.find_first_not_of('x'), std::string::npos);
}

// When the library is loaded: at declaration with flag 1, at every call
// without it, once with flag 8.
TEST_F(ExternalFunctions, TheLibraryIsLoadedByTheFlags) {
  struct CASE_T {
    int32_t flags;
    int calls, loads;
  };
  const CASE_T cases[] = {{0, 3, 3}, {8, 3, 1}, {1, 3, 1}};
  for (const CASE_T& c : cases) {
    ExtProgram p;
    p.declare(1, c.flags, "EXTLIB.DLL", "extSum", TYPE_INTEGER);
    for (int i = 0; i < c.calls; ++i) {
      ExprAsm a;
      integerArgument(a, i);
      integerArgument(a, 1);
      p.show(a, 1, TYPE_INTEGER);
    }
    build(p);
    std::remove((dir_ + "/loads").c_str());
    RUN_T r = runWithLibrary();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\r\n2\r\n3\r\n") << c.flags;
    EXPECT_EQ(loads(), c.loads) << c.flags;
  }
}

// What a call answers when it cannot reach its function: the error stops
// the showing command (an empty line) and its number is shown at the trap line.
TEST_F(ExternalFunctions, FailuresPostTheirErrors) {
  struct CASE_T {
    const char* name;
    int32_t flags;
    const char* library;
    const char* function;
    bool removeFirst;
    const char* out;
  };
  // The test library itself, named with its place: never loaded by that name.
  const std::string absolute = tsBuildDir() + "/lib/testext/libextlib.so";
  const CASE_T cases[] = {
      {"removed", 0, "EXTLIB.DLL", "extSum", true, "\r\n4355\r\n"},
      {"no library", 0, "NOSUCHLIB.DLL", "extSum", false, "\r\n4356\r\n"},
      {"directory part", 0, "lib/testext/EXTLIB.DLL", "extSum", false, "\r\n4356\r\n"},
      {"absolute name", 0, absolute.c_str(), "extSum", false, "\r\n4356\r\n"},
      {"parent directory", 0, "..", "extSum", false, "\r\n4356\r\n"},
      {"parent by backslash", 0, "..\\\\testext\\\\EXTLIB.DLL", "extSum", false, "\r\n4356\r\n"},
      {"drive", 0, "C:EXTLIB.DLL", "extSum", false, "\r\n4356\r\n"},
      {"no function", 0, "EXTLIB.DLL", "noSuchFunction", false, "\r\n4355\r\n"},
      {"bound at declaration", 1, "NOSUCHLIB.DLL", "extSum", false, "4356\r\n"},   // at the declaration
      {"caller pops", 0, "EXTLIB.DLL", "extProduct", false, "\r\n4379\r\n"},
  };
  for (const CASE_T& c : cases) {
    ExtProgram p;
    p.declare(1, c.flags, c.library, c.function, TYPE_INTEGER);
    if (c.removeFirst) p.declare(1, 2, "", "", TYPE_INTEGER);
    ExprAsm a;
    integerArgument(a, 6);
    integerArgument(a, 7);
    p.show(a, 1, TYPE_INTEGER);
    build(p);
    RUN_T r = runWithLibrary();
    EXPECT_EQ(r.out, c.out) << c.name << "\n" << r.err;
  }
}

TEST_F(ExternalFunctions, ProgramsCallThePlatformsWindowsFunctions) {
  ExtProgram p;
  p.declare(1, 1, "USER32.DLL", "GetSystemMetrics", TYPE_INTEGER);
  p.declare(2, 1, "KERNEL32.DLL", "GetCurrentProcessId", TYPE_INTEGER);
  ExprAsm metrics;
  integerArgument(metrics, 0);   // SM_CXSCREEN
  p.show(metrics, 1, TYPE_INTEGER);
  build(p);
  RUN_T r = runWithLibrary();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out, "0\r\n");
  EXPECT_NE(r.out.find("\r\n"), std::string::npos) << r.err;
}

TEST_F(ExternalFunctions, ProgramsCallTheCaretAndDialogUnitFunctions) {
  ExtProgram p;
  p.declare(1, 1, "USER32.DLL", "GetCaretBlinkTime", TYPE_INTEGER);
  p.declare(2, 1, "USER32.DLL", "GetDialogBaseUnits", TYPE_INTEGER);
  ExprAsm blink, units;
  p.show(blink, 1, TYPE_INTEGER);
  p.show(units, 2, TYPE_INTEGER);
  build(p);
  RUN_T r = runWithLibrary();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, "530\r") << r.out << r.err;
  long value = std::strtol(second.c_str(), nullptr, 10);
  EXPECT_GT(value & 0xFFFF, 0) << "an average width: " << r.out;
  EXPECT_GT(value >> 16, 0) << "a height: " << r.out;
}
}  // namespace

namespace {
// A declared result type other than the 32-bit ones: the answer still
// arrives as a number (a 64-bit type holds it widened); a type that cannot
// hold a 32-bit answer, or a damaged type code, gives INTEGER.
TEST_F(ExternalFunctions, EveryResultTypeCarriesTheAnswer) {
  const int32_t types[] = {TYPE_BIGINT, TYPE_CURRENCY, TYPE_UBIGINT, TYPE_STRUCT, TYPE_ARRAY, TYPE_VARIANT,
                           TYPE_ROWID, TYPE_DECIMAL, TYPE_TIME, TYPE_UNASSIGNED, 99, 200, -5};
  for (int32_t type : types) {
    ExtProgram p;
    p.declare(1, 0, "EXTLIB.DLL", "extSum", type);
    ExprAsm a;
    integerArgument(a, 40);
    integerArgument(a, 2);
    p.show(a, 1, TYPE_INTEGER);
    build(p);
    RUN_T r = runWithLibrary();
    EXPECT_EQ(r.exitCode, 0) << type << "\n" << r.err;
    EXPECT_EQ(r.out, "42\r\n") << type << "\n" << r.err;
  }
}
}  // namespace

namespace {
// The parameters of a call go on the machine stack: a call with more of them
// than any function takes is refused (error 57) and the function is not run.
TEST_F(ExternalFunctions, ACallOfTooManyParametersIsRefused) {
  struct CASE_T {
    int extraReals;
    const char* out;
  };
  const CASE_T cases[] = {{0, "3\r\n"}, {2100, "\r\n57\r\n"}};
  for (const CASE_T& c : cases) {
    ExtProgram p;
    p.declare(1, 0, "EXTLIB.DLL", "extSum", TYPE_INTEGER);
    ExprAsm a;
    for (int i = 0; i < c.extraReals; ++i) realArgument(a, 0);
    integerArgument(a, 2);
    integerArgument(a, 1);
    p.show(a, 1, TYPE_INTEGER);
    build(p);
    RUN_T r = runWithLibrary();
    EXPECT_EQ(r.out, c.out) << c.extraReals << "\n" << r.err;
  }
}
}  // namespace

namespace {
// A NUMBER argument goes as a 32-bit integer: one beyond that range posts
// 4135 and the function is not run.
TEST_F(ExternalFunctions, ANumberArgumentBeyond32BitsIsRefused) {
  struct CASE_T {
    const char* value;
    const char* out;
  };
  const CASE_T cases[] = {{"41", "42\r\n"}, {"5000000000", "\r\n4135\r\n"}};
  for (const CASE_T& c : cases) {
    ExtProgram p;
    p.declare(1, 0, "EXTLIB.DLL", "extSum", TYPE_INTEGER);
    ExprAsm a;
    a.constDecimalText(TYPE_NUMBER, c.value).output(TYPE_NUMBER).op(EXP_OP_PUSH_ARGUMENT);
    integerArgument(a, 1);
    p.show(a, 1, TYPE_INTEGER);
    build(p);
    RUN_T r = runWithLibrary();
    EXPECT_EQ(r.out, c.out) << c.value << "\n" << r.err;
  }
}
}  // namespace

namespace {
// A function whose floating-point answer is declared as another type leaves
// nothing behind: later floating-point work of the program is still sound.
TEST_F(ExternalFunctions, AnUntakenFloatingAnswerLeavesNothingBehind) {
  ExtProgram p;
  p.declare(1, 8, "EXTLIB.DLL", "extHalf", TYPE_INTEGER);
  p.declare(2, 8, "EXTLIB.DLL", "extHalf", TYPE_REAL);
  for (int i = 0; i < 9; ++i) {
    ExprAsm a;
    realArgument(a, 5);
    p.show(a, 1, TYPE_INTEGER);
  }
  ExprAsm half;
  realArgument(half, 5);
  p.show(half, 2, TYPE_REAL);
  build(p);
  RUN_T r = runWithLibrary();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  EXPECT_EQ(out.substr(out.rfind("\r\n", out.size() - 3) + 2), "2.5\r\n") << out << r.err;
}
}  // namespace

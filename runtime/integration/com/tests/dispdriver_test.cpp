// Programs run by vexrun that call the test automation object through driver
// objects (class 111): the program declares the test library's attach
// function, hands each driver an object, and sends the call sequence.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "expr.h"
#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/exprasm.h"
#include "tests/support/progbuilder.h"

namespace {
enum : int16_t {
  END = 64, MOVESTR = 128, MOVEINT = 130, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, SEND = 1099,
  C_RETURN = 1104, C_CLASS = 1107, C_METHOD = 1108, DECLARE = 1356,
};
enum : int32_t {
  DRIVER_CLASS = 111, PROGRAM_CLASS = 127, EVENT = 6001,
  BEGIN = 1372, ADD = 1373, INVOKE = 1374, PUT = 1376, RECORD_SIZE = 337,
  FIRST = 3, SECOND = 4,   // the ids of the two drivers, made first
};
// The members of the test object.
enum : int32_t {
  JOIN = 1, COUNT = 2, DOUBLE = 3, DOUBLE_FAIL = 4, BARE_EXCEPTION = 5, ITEM = 6, REENTER = 7, KIND = 8, DEFERRED = 9,
  CODE_ONLY = 10, LIVE = 11, MAKE = 12, SET_DECIMAL = 13,
};
enum : int32_t { I4 = 3, BSTR_T = 8, DISPATCH = 9, VARIANT_T_ = 12, BYREF = 0x4000 };

class DriverPrograms : public VexrunTest {
 protected:
  int32_t list(const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b_.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  void send(int32_t object, const std::vector<OPERAND_T>& ops) { b_.add(SEND, pbConst(object), pbConst(list(ops))); }
  // Two drivers of a program class derived from the driver class, whose
  // method for EVENT calls the second driver's COUNT with one argument into
  // sysint 241; `attach` gives them their objects.
  void drivers(bool attached = true) {
    OPERAND_T empty = pbData(b_.addString(8, ""), PB_STRING);
    b_.add(C_CLASS, pbSysint(200), pbConst(list({pbConst(DRIVER_CLASS), pbConst(0), pbConst(0), empty})));
    int32_t bodyEnd = int32_t(b_.highestLine()) + 5;
    b_.add(C_METHOD, pbConst(bodyEnd), pbConst(list({pbConst(EVENT), pbConst(PROGRAM_CLASS)})));
    send(SECOND, {pbConst(BEGIN), pbConst(1)});
    send(SECOND, {pbConst(ADD), pbConst(I4), pbConst(5)});
    send(SECOND, {pbConst(INVOKE), pbConst(COUNT), pbConst(I4), pbSysint(241)});
    b_.add(C_RETURN, pbConst(0));
    for (const char* name : {"first", "second"}) {
      OPERAND_T label = pbData(b_.addString(16, name), PB_STRING);
      b_.add(C_CREATE, pbNone(), pbConst(list({label, pbConst(PROGRAM_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
      b_.add(C_END, pbNone());
    }
    if (!attached) return;
    // The library's attach function as routine 1.
    // Kept loaded: the objects it makes live on after the call.
    OPERAND_T ops[5] = {pbConst(1), pbConst(9), pbData(b_.addString(60, "COMTESTSERVER.DLL"), PB_STRING),
                        pbData(b_.addString(60, "comTestAttach"), PB_STRING), pbConst(TYPE_INTEGER)};
    std::vector<uint8_t> record(2 + sizeof ops, 0);
    std::memcpy(record.data() + 2, ops, sizeof ops);
    b_.add(DECLARE, pbNone(), pbConst(int32_t(b_.addBytes(record))));
    for (int32_t id : {FIRST, SECOND}) attach(id);
  }
  // Hands driver `id` a new test object through the library.
  void attach(int32_t id) {
    ExprAsm call;
    call.constInt(TYPE_INTEGER, id).output(TYPE_INTEGER).op(EXP_OP_PUSH_ARGUMENT);
    call.routine(TYPE_INTEGER, 1).output(TYPE_INTEGER);
    b_.add(MOVEINT, pbExpression(b_.addBytes(call.bytes()), PB_INTEGER), pbSysint(229));
  }
  // A call with arguments added in order: 1372, 1373 per argument, 1374.
  void call(int32_t member, int32_t vt, OPERAND_T result, const std::vector<std::pair<int32_t, OPERAND_T>>& args) {
    send(FIRST, {pbConst(BEGIN), pbConst(int32_t(args.size()))});
    for (const auto& [type, value] : args) send(FIRST, {pbConst(ADD), pbConst(type), value});
    send(FIRST, {pbConst(INVOKE), pbConst(member), pbConst(vt), result});
  }
  RUN_T runProgram() {
    b_.add(END);
    pbWriteFile(dir_ + "/prog.exe", b_.peFile());
    return run("VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/testcom:" + tsBuildDir() + "/lib");
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  ProgBuilder b_;
};

TEST_F(DriverPrograms, CallsArgumentsResultsAndAnEventHandlersOwnCall) {
  drivers();
  OPERAND_T out = pbData(b_.addString(40, ""), PB_STRING);
  // 1374 without 1372: no arguments.
  send(FIRST, {pbConst(INVOKE), pbConst(COUNT), pbConst(I4), pbSysint(232)});
  // a, b, c arrive in that order.
  call(JOIN, BSTR_T, out,
       {{BSTR_T, pbData(b_.addString(4, "a"), PB_STRING)}, {BSTR_T, pbData(b_.addString(4, "b"), PB_STRING)},
        {I4, pbConst(3)}});
  // A by-reference argument comes back changed.
  b_.add(MOVEINT, pbConst(21), pbSysint(233));
  call(DOUBLE, 0, pbSysint(239), {{BYREF | I4, pbSysint(233)}});
  // A put with an index: 1372 announces both, the value lands in element 0.
  send(FIRST, {pbConst(BEGIN), pbConst(2)});
  send(FIRST, {pbConst(ADD), pbConst(I4), pbConst(2)});
  send(FIRST, {pbConst(PUT), pbConst(ITEM), pbConst(I4), pbConst(55)});
  call(ITEM, I4, pbSysint(234), {{I4, pbConst(2)}});
  // The member runs the program's handler, which makes a call of its own;
  // the outer call goes on with its own arguments.
  call(REENTER, I4, pbSysint(235), {{I4, pbConst(FIRST)}, {I4, pbConst(EVENT)}, {I4, pbConst(77)}});
  // A text in a VARIANT is an INTEGER where one is wanted.
  uint32_t variant = b_.addVariable(PB_VARIANT);
  b_.add(MOVESTR, pbData(b_.addString(4, "12"), PB_STRING), pbData(variant, PB_VARIANT));
  b_.add(MOVEINT, pbData(variant, PB_VARIANT), pbSysint(236));
  send(FIRST, {pbConst(RECORD_SIZE), pbSysint(237)});
  for (int32_t n : {232, 233, 234, 235, 241, 236, 237}) b_.add(WRITE_LINE, pbSysint(n));
  b_.add(WRITE_LINE, out);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "42", "55", "77", "1", "12", "292", "a,b,3"}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

// After a failed call: no copy-back, a result variable of another type left
// as it was, one of an object type holding a null object (passed on, the
// object sees a VT_DISPATCH without a pointer: 90).
TEST_F(DriverPrograms, AFailedCallChangesNothingButAnObjectResult) {
  struct CASE_T {
    int32_t member, vt;
    bool objectResult;
    const char* kind;
  };
  const CASE_T cases[] = {
      {DOUBLE_FAIL, I4, false, "31"},   // VT_I4 5, no pointer word: 3 * 10 + 1 (the value 5)
      {99, I4, false, "31"},
      {99, DISPATCH, true, "90"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.member * 100 + c.vt);
    b_ = ProgBuilder();
    drivers();
    uint32_t object = b_.addVariable(PB_VARIANT);
    b_.add(MOVEINT, pbConst(21), pbSysint(233));
    b_.add(MOVEINT, pbConst(5), pbSysint(234));
    b_.add(MOVEINT, pbConst(5), pbData(object, PB_VARIANT));
    OPERAND_T result = c.objectResult ? pbData(object, PB_VARIANT) : pbSysint(234);
    if (c.member == DOUBLE_FAIL) call(c.member, c.vt, result, {{BYREF | I4, pbSysint(233)}});
    else call(c.member, c.vt, result, {});
    b_.add(WRITE_LINE, pbConst(-1));   // not reached: the failure goes to the trap
    b_.add(END);
    b_.setTrapLine(int32_t(b_.nextLine()));
    b_.add(WRITE_LINE, pbSysint(5));
    b_.add(WRITE_LINE, pbSysint(233));
    b_.add(WRITE_LINE, pbSysint(234));
    call(KIND, I4, pbSysint(238), {{VARIANT_T_, pbData(object, PB_VARIANT)}});
    b_.add(WRITE_LINE, pbSysint(238));
    RUN_T r = runProgram();
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"4399", "21", "5", c.kind})) << r.out << r.err;
  }
}

// The text of each failure, as the run reports it before it goes on.
TEST_F(DriverPrograms, FailuresPostTheirTexts) {
  struct CASE_T {
    int32_t member;
    bool attach;
    const char* text;
  };
  const CASE_T cases[] = {
      {99, true, "Unknown error. Error code: 0x80020006"},
      {DOUBLE_FAIL, true, "doubled and failed"},
      {BARE_EXCEPTION, true, "Exception 0x80004005"},
      {DEFERRED, true, "filled in later"},
      {CODE_ONLY, true, "Exception 0x000003E9"},   // an empty description: the wCode
      {COUNT, false, "Attempt to use object before it's been initialized, pvComObject is NULL."},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.text);
    b_ = ProgBuilder();
    drivers(c.attach);
    b_.add(MOVEINT, pbConst(21), pbSysint(233));
    if (c.member == DOUBLE_FAIL) call(c.member, I4, pbSysint(234), {{BYREF | I4, pbSysint(233)}});
    else call(c.member, I4, pbSysint(234), {});
    b_.add(WRITE_LINE, pbConst(-1));
    RUN_T r = runProgram();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, std::string("Error:  ") + c.text + "\n");
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"-1"});   // the run goes on after the report
  }
}
}  // namespace

namespace {
// A count no tables can be made for is a failed allocation (error 10), and
// what follows is a call without arguments.
TEST_F(DriverPrograms, AHugeArgumentCountIsRefused) {
  drivers();
  send(FIRST, {pbConst(BEGIN), pbConst(0x7FFFFFFF)});
  send(FIRST, {pbConst(ADD), pbConst(I4), pbConst(1)});
  send(FIRST, {pbConst(INVOKE), pbConst(COUNT), pbConst(I4), pbSysint(232)});
  b_.add(WRITE_LINE, pbSysint(232));
  RUN_T r = runProgram();
  EXPECT_EQ(r.exitCode, 223) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}
}  // namespace

namespace {
// A destroyed driver lets its object go and tells its parent, whose method
// for 1396 counts the news.
TEST_F(DriverPrograms, ADestroyedDriverReleasesItsObjectAndTellsItsParent) {
  enum : int32_t { PARENT_CLASS = 128, GONE = 1396, DESTROY = 204, THIRD = 6 };
  drivers();
  OPERAND_T empty = pbData(b_.addString(8, ""), PB_STRING);
  b_.add(C_CLASS, pbSysint(201), pbConst(list({pbConst(1), pbConst(0), pbConst(0), empty})));
  int32_t bodyEnd = int32_t(b_.highestLine()) + 3;
  b_.add(C_METHOD, pbConst(bodyEnd), pbConst(list({pbConst(GONE), pbConst(PARENT_CLASS)})));
  b_.add(131, pbSysint(250));   // INC
  b_.add(C_RETURN, pbConst(0));
  b_.add(MOVEINT, pbConst(0), pbSysint(250));
  OPERAND_T parent = pbData(b_.addString(16, "parent"), PB_STRING);
  OPERAND_T child = pbData(b_.addString(16, "oDispatchDriver"), PB_STRING);
  b_.add(C_CREATE, pbNone(), pbConst(list({parent, pbConst(PARENT_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b_.add(C_CREATE, pbNone(), pbConst(list({child, pbConst(DRIVER_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b_.add(C_END, pbNone());
  b_.add(C_END, pbNone());
  attach(THIRD);
  send(FIRST, {pbConst(INVOKE), pbConst(LIVE), pbConst(I4), pbSysint(251)});
  send(THIRD, {pbConst(DESTROY)});
  send(FIRST, {pbConst(INVOKE), pbConst(LIVE), pbConst(I4), pbSysint(252)});
  for (int32_t n : {251, 252, 250}) b_.add(WRITE_LINE, pbSysint(n));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"3", "2", "1"})) << r.out;
  EXPECT_EQ(r.err, "");
}
}  // namespace

namespace {
// VARIANT variables of the data area let go of what they hold when the
// program ends: the object made into one is released then, not leaked.
TEST_F(DriverPrograms, AProgramsEndReleasesTheObjectsItsVariablesHold) {
  drivers();
  uint32_t object = b_.addVariable(PB_VARIANT);
  send(FIRST, {pbConst(INVOKE), pbConst(MAKE), pbConst(DISPATCH), pbData(object, PB_VARIANT)});
  send(FIRST, {pbConst(INVOKE), pbConst(LIVE), pbConst(I4), pbSysint(251)});
  b_.add(WRITE_LINE, pbSysint(251));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), std::vector<std::string>{"3"}) << r.out;
  EXPECT_EQ(r.err, "released\n");
}
}  // namespace

namespace {
// A by-reference DECIMAL that the member overwrites whole (its first word
// lies over the VARIANT's type) still comes back as the number written.
TEST_F(DriverPrograms, AByReferenceDecimalComesBackWhole) {
  enum : int32_t { DECIMAL_T_ = 14 };
  drivers();
  uint32_t number = b_.addVariable(PB_NUMBER);
  b_.add(MOVESTR, pbData(b_.addString(4, "1"), PB_STRING), pbData(number, PB_NUMBER));
  call(SET_DECIMAL, 0, pbSysint(239), {{BYREF | DECIMAL_T_, pbData(number, PB_NUMBER)}});
  b_.add(WRITE_LINE, pbData(number, PB_NUMBER));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), std::vector<std::string>{"2.5"}) << r.out;
  EXPECT_EQ(r.err, "");
}
}  // namespace

namespace {
enum : int32_t { SUM_POINT = 14, MOVE_POINT = 15, SUM_ARRAY = 16, MAKE_ARRAY = 17 };
enum : int32_t { RECORD = 36, ARRAY = 0x2000, VARIANT_VT = 12 };

class BoundaryPrograms : public DriverPrograms {
 protected:
  // A struct type whose members carry names (in the word in front of each
  // member record).
  uint32_t namedStruct(const std::string& name, const std::vector<std::pair<uint8_t, std::string>>& members) {
    std::vector<PB_MEMBER_T> named;
    for (const auto& m : members) named.push_back({m.first, 0xFFFFFFFFu, m.second});
    return b_.addStructDesc(name, named);
  }
  uint32_t structVar(uint32_t desc) {
    b_.alignData();
    return b_.addStruct(desc);
  }
  uint32_t arrayVar(uint32_t desc) {
    b_.alignData();
    return b_.addArray(desc);
  }
  OPERAND_T at(uint32_t var, uint32_t desc, uint8_t type, const std::vector<int32_t>& items = {}) {
    std::vector<OPERAND_T> ops;
    for (int32_t i : items) ops.push_back(pbConst(i));
    return pbData(b_.addElementRef(OPERAND_DATA, int32_t(var), desc, ops), type);
  }
  // External routine `routine` of the test library, no arguments, INTEGER.
  void declare(int32_t routine, const char* name) {
    OPERAND_T ops[5] = {pbConst(routine), pbConst(9), pbData(b_.addString(60, "COMTESTSERVER.DLL"), PB_STRING),
                        pbData(b_.addString(60, name), PB_STRING), pbConst(TYPE_INTEGER)};
    std::vector<uint8_t> record(2 + sizeof ops, 0);
    std::memcpy(record.data() + 2, ops, sizeof ops);
    b_.add(DECLARE, pbNone(), pbConst(int32_t(b_.addBytes(record))));
  }
  void callInto(int32_t routine, OPERAND_T target) {
    ExprAsm call;
    call.routine(TYPE_INTEGER, routine).output(TYPE_INTEGER);
    b_.add(MOVEINT, pbExpression(b_.addBytes(call.bytes()), PB_INTEGER), target);
  }
};

// Structs cross as records of the server's library, by value and by
// reference; arrays as SAFEARRAYs, passed as they are or as a VARIANT; an
// array result comes back with its two dimensions.
TEST_F(BoundaryPrograms, StructsAndArraysReachTheServer) {
  drivers();
  uint32_t pdesc = namedStruct("Point", {{PB_INTEGER, "x"}, {PB_INTEGER, "y"}, {PB_STRING, "label"}});
  uint32_t point = structVar(pdesc);
  b_.add(MOVEINT, pbConst(3), at(point, pdesc, PB_STRUCT, {0}));
  b_.add(MOVEINT, pbConst(4), at(point, pdesc, PB_STRUCT, {1}));
  b_.add(MOVESTR, pbData(b_.addString(8, "start"), PB_STRING), at(point, pdesc, PB_STRUCT, {2}));
  call(SUM_POINT, I4, pbSysint(232), {{RECORD, at(point, pdesc, PB_STRUCT)}});
  call(MOVE_POINT, 0, pbSysint(239), {{BYREF | RECORD, at(point, pdesc, PB_STRUCT)}});
  uint32_t adesc = b_.addArrayDesc(PB_INTEGER, 0xFFFFFFFFu, {0});
  uint32_t numbers = arrayVar(adesc);
  for (int32_t i = 0; i < 3; ++i) b_.add(MOVEINT, pbConst(5 + i), at(numbers, adesc, PB_ARRAY, {i}));
  call(SUM_ARRAY, I4, pbSysint(233), {{ARRAY | I4, at(numbers, adesc, PB_ARRAY)}});
  call(SUM_ARRAY, I4, pbSysint(234), {{VARIANT_VT, at(numbers, adesc, PB_ARRAY)}});
  uint32_t gdesc = b_.addArrayDesc(PB_STRING, 0xFFFFFFFFu, {0, 2});
  uint32_t grid = arrayVar(gdesc);
  send(FIRST, {pbConst(INVOKE), pbConst(MAKE_ARRAY), pbConst(ARRAY | BSTR_T), at(grid, gdesc, PB_ARRAY)});
  b_.add(WRITE_LINE, pbSysint(232));
  b_.add(WRITE_LINE, at(point, pdesc, PB_STRUCT, {0}));
  b_.add(WRITE_LINE, at(point, pdesc, PB_STRUCT, {2}));
  b_.add(WRITE_LINE, pbSysint(233));
  b_.add(WRITE_LINE, pbSysint(234));
  b_.add(WRITE_LINE, at(grid, gdesc, PB_ARRAY, {1, 0}));
  b_.add(WRITE_LINE, at(grid, gdesc, PB_ARRAY, {0, 1}));
  b_.add(END);
  pbWriteFile(dir_ + "/prog.exe", b_.peFile());
  // A run's end does not give back the storage of its struct and array
  // variables (the in-process tests check this conversion's own memory).
  RUN_T r = run("VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/testcom:" + tsBuildDir() + "/lib ASAN_OPTIONS=detect_leaks=0");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"7", "13", "moved", "18", "18", "r1c0", "r0c1"})) << r.out;
  EXPECT_EQ(r.err, "");
}

// A struct the server's library has no record for: the lookup error, and
// the call goes on with an empty argument, which this member refuses.
TEST_F(BoundaryPrograms, AStructTheLibraryDoesNotKnowIsReported) {
  drivers();
  uint32_t sdesc = namedStruct("Size", {{PB_INTEGER, "w"}});
  uint32_t size = structVar(sdesc);
  b_.add(MOVEINT, pbConst(-1), pbSysint(232));
  call(SUM_POINT, I4, pbSysint(232), {{RECORD, at(size, sdesc, PB_STRUCT)}});
  b_.add(WRITE_LINE, pbSysint(232));
  RUN_T r = runProgram();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "Error:  Argument type lookup error. Struct type 'Size' not found in type library.\n"
            "Error:  Argument type mismatch\n");
  EXPECT_EQ(lines(r.out), std::vector<std::string>{"-1"});
}

// COM objects take and give back uses of Comlatch: the first loads it.
TEST_F(BoundaryPrograms, ComObjectsShareComlatch) {
  declare(1, "comTestUseBridge");
  declare(2, "comTestDropBridge");
  callInto(1, pbSysint(232));
  callInto(1, pbSysint(233));
  callInto(2, pbSysint(234));
  callInto(2, pbSysint(235));
  for (int32_t n : {232, 233, 234, 235}) b_.add(WRITE_LINE, pbSysint(n));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"1", "2", "1", "0"})) << r.out;
  EXPECT_EQ(r.err, "");
}

// A runtime whose directory holds no Comlatch (the library directory
// linked file by file without it): the first COM object ends the run.
TEST_F(BoundaryPrograms, WithoutComlatchTheProgramEndsWith223) {
  namespace fs = std::filesystem;
  std::string lib = dir_ + "/lib";
  fs::create_directories(lib);
  for (const auto& e : fs::directory_iterator(tsBuildDir() + "/lib")) {
    if (!e.is_regular_file() || e.path().filename() == "libcomlatch.so") continue;
    fs::create_symlink(fs::absolute(e.path()), lib + "/" + e.path().filename().string());
  }
  declare(1, "comTestUseBridge");
  callInto(1, pbSysint(232));
  b_.add(WRITE_LINE, pbData(b_.addString(12, "not reached"), PB_STRING));
  b_.add(END);
  pbWriteFile(dir_ + "/prog.exe", b_.peFile());
  // The abort ends the process inside the call, whose frame is never given
  // back: under the sanitizers that is no leak to report.
  RUN_T r = run("LD_LIBRARY_PATH=" + lib + " VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/testcom ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.exitCode, 223) << r.err;
  EXPECT_NE(r.err.find("Failure: Cannot find COMLATCH.DLL"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}
}  // namespace

// Programs run by vexrun that build and read documents through the XML DOM
// classes: objects of the built-in classes, their handles, the messages that
// reach the library through a superclass, and the faults that become error
// 4380.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/exprasm.h"
#include "tests/support/progbuilder.h"

namespace {
namespace fs = std::filesystem;
// Command numbers passed to b_.add. They are a separate range of meanings from the message numbers
// below: 1089 is C_CREATE as a command, but TAG_NAME as the first operand of a SEND.
enum : int16_t { END = 64, MOVEINT = 130, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, SEND = 1099 };
// Class numbers go into the C_CREATE operands. The other values are messages, sent as the first
// operand of a SEND list.
enum : int32_t {
  NODE_CLASS = 81, DOCUMENT_CLASS = 87, ATTRIBUTE_CLASS = 92, ELEMENT_CLASS = 93,
  DESTROY = 204, SET_HANDLE = 1008, HANDLE = 1009, NODE_NAME = 1018, TEXT = 1027, DOCUMENT_ELEMENT = 1060,
  LOAD = 1071, LOAD_XML = 1072, CREATE_ELEMENT = 1108, TAG_NAME = 1089, QUERY = 1114, APPEND = 1035,
  XML = 1028, NODE_TYPE = 1019, TEXT_CLASS = 89, CREATE_NODE = 1110, CREATE_TEXT = 1112, DATA = 17,
  REPLACE_DATA = 1087, LOAD_XML_INTEGER = 1283, RECORD_SIZE = 337,
};

// Each test first creates its objects, then adds SEND and WRITE_LINE commands to b_, and finally
// calls runProgram once. The checks compare the printed lines and the error text, so the order of
// the WRITE_LINE commands fixes the order of the expected values.
class XmlPrograms : public VexrunTest {
 protected:
  // Packs the operands as one count byte followed by their raw OPERAND_T bytes, so a list can hold
  // at most 255. Five operands give a first byte of 5 and 5 * sizeof(OPERAND_T) bytes after it; an
  // empty list is the single byte 0.
  int32_t list(const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b_.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  // The line of the send command (lines count from 1).
  int32_t send(int32_t object, const std::vector<OPERAND_T>& ops) {
    // Read before the add, because the command about to be added takes the next line. Tests
    // compare this number with the one in the error message.
    int32_t line = int32_t(b_.highestLine()) + 1;
    b_.add(SEND, pbConst(object), pbConst(list(ops)));
    return line;
  }
  // The size passed is the text length plus 8, so "item" asks for 12.
  OPERAND_T str(const std::string& s) { return pbData(b_.addString(uint32_t(s.size() + 8), s), PB_STRING); }
  // An empty string of the given size, used as the target a message writes its text into.
  OPERAND_T var(uint32_t size) { return pbData(b_.addString(size, ""), PB_STRING); }
  // Objects of built-in classes, ids 3, 4, ... in this order.
  void objects(const std::vector<std::pair<std::string, int32_t>>& made) {
    // Creation order decides the ids the tests use, so a new object belongs at the end of the list
    // or the constants for the later ones shift.
    for (const auto& [label, cls] : made) {
      // The label is the name an error message reports, as in "Object broken".
      b_.add(C_CREATE, pbNone(), pbConst(list({str(label), pbConst(cls), pbConst(0), pbConst(0), pbConst(0)})));
      b_.add(C_END, pbNone());
    }
  }
  // END closes the program here, so every command must have been added before this call.
  RUN_T runProgram(const std::string& env = "") {
    b_.add(END);
    pbWriteFile(dir_ + "/prog.exe", b_.peFile());
    return run(env);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    // Drops a carriage return and what follows it. Without one, find gives npos and substr keeps
    // the whole line.
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  ProgBuilder b_;
};

TEST_F(XmlPrograms, ObjectsTakeHandlesAndAnswerThroughTheirSuperclasses) {
  enum : int32_t { DOC = 3, ELEM = 4, ATTR = 5, ROOT = 6 };
  objects({{"doc", DOCUMENT_CLASS}, {"elem", ELEMENT_CLASS}, {"attr", ATTRIBUTE_CLASS}, {"root", NODE_CLASS}});
  OPERAND_T tag = var(40), docName = var(40), xml = var(200);
  send(ELEM, {pbConst(HANDLE), pbSysint(210)});                 // null until 1008
  send(DOC, {pbConst(LOAD_XML), str("<a><b>x</b></a>"), pbSysint(211)});
  send(DOC, {pbConst(CREATE_ELEMENT), str("item"), pbSysint(212)});
  send(ELEM, {pbConst(SET_HANDLE), pbSysint(212)});
  send(ELEM, {pbConst(TAG_NAME), tag});
  send(DOC, {pbConst(NODE_NAME), docName});                     // the node handler's, kind 1
  // 1114 with a second argument of 0: the answer, the handle kept.
  send(ELEM, {pbConst(QUERY), pbConst(1), pbConst(0), pbSysint(213)});
  send(ELEM, {pbConst(HANDLE), pbSysint(214)});
  // The root element into a node object, and the new element below it.
  send(DOC, {pbConst(DOCUMENT_ELEMENT), pbSysint(215)});
  send(ATTR, {pbConst(HANDLE), pbSysint(216)});
  send(ATTR, {pbConst(DESTROY)});                               // a null handle: nothing to release
  // The element must outlive this object: sysint 213, filled by the query above, is still used for
  // the append below.
  send(ELEM, {pbConst(DESTROY)});
  send(ROOT, {pbConst(SET_HANDLE), pbSysint(215)});
  // The answer in 217 is the appended node, expected to equal the handle that was passed in.
  send(ROOT, {pbConst(APPEND), pbSysint(213), pbSysint(217)});
  send(ROOT, {pbConst(XML), xml});
  // Output positions 0 to 2 are these numbers, 3 to 5 the strings, and 6 to 9 the handles 212,
  // 213, 214 and 217.
  for (int32_t n : {210, 211, 216}) b_.add(WRITE_LINE, pbSysint(n));
  for (OPERAND_T o : {tag, docName, xml}) b_.add(WRITE_LINE, o);
  b_.add(WRITE_LINE, pbSysint(212));
  b_.add(WRITE_LINE, pbSysint(213));
  b_.add(WRITE_LINE, pbSysint(214));
  b_.add(WRITE_LINE, pbSysint(217));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  std::vector<std::string> out = lines(r.out);
  // An assertion, since the checks below index into out and would read past its end if lines were
  // missing.
  ASSERT_EQ(out.size(), 10u) << r.out;
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 6),
            (std::vector<std::string>{"0", "0", "0", "item", "#document", "<a><b>x</b><item/></a>"}));
  // Handle values are not predictable, so the first only has to be non-null and the others are
  // compared with it.
  EXPECT_NE(out[6], "0");
  EXPECT_EQ(out[7], out[6]) << "the query answers the element";
  EXPECT_EQ(out[8], out[6]) << "the handle stays";
  EXPECT_EQ(out[9], out[6]) << "the element appended after its first object went";
  EXPECT_EQ(r.err, "");
}

TEST_F(XmlPrograms, AnInvalidHandleIsAnErrorNotACrash) {
  objects({{"broken", NODE_CLASS}});
  // Setting the handle succeeds even for a bad value, as the printed "set" shows. The fault comes
  // only when a message uses it.
  send(3, {pbConst(SET_HANDLE), pbConst(0x1234)});
  b_.add(WRITE_LINE, str("set"));
  // The 7 makes the expected "0" meaningful: the failed message clears its answer instead of
  // leaving the old value.
  b_.add(130, pbConst(7), pbSysint(210));   // MOVE 7 -> sysint 210
  int32_t line = send(3, {pbConst(NODE_TYPE), pbSysint(210)});
  b_.add(WRITE_LINE, pbSysint(210));
  RUN_T r = runProgram();
  std::string expected = "XML Program Error for Object broken, Command 1019 at Line " + std::to_string(line);
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err << r.out;
  // The second line also proves that the program carries on after the error.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"set", "0"})) << r.out << r.err;
}

TEST_F(XmlPrograms, ALongTextIsCutAtTheStringRegister) {
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // the program runs.
  std::ofstream(dir_ + "/long.xml") << "<r>" << std::string(71000, 'z') << "</r>";
  objects({{"doc", DOCUMENT_CLASS}, {"node", NODE_CLASS}});
  // Larger than the 71000 characters in the file, so the cut to 65533 is not caused by the
  // target's size.
  OPERAND_T text = var(80000);
  send(3, {pbConst(LOAD), str("long.xml"), pbSysint(210)});
  send(3, {pbConst(DOCUMENT_ELEMENT), pbSysint(211)});
  send(4, {pbConst(SET_HANDLE), pbSysint(211)});
  send(4, {pbConst(TEXT), text});
  b_.add(WRITE_LINE, pbSysint(210));
  b_.add(WRITE_LINE, text);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // Prints only the output's length on failure, as the text itself is tens of thousands of
  // characters.
  ASSERT_EQ(out.size(), 2u) << r.out.size();
  EXPECT_EQ(out[0], "0");
  EXPECT_EQ(out[1], std::string(65533, 'z'));
}

// Messages whose handlers read the send command's arguments themselves.
TEST_F(XmlPrograms, CreateNodeAndReplaceDataTakeTheirArgumentsFromTheCommand) {
  enum : int32_t { DOC = 3, ELEM = 4, TEXT_NODE = 5 };
  objects({{"doc", DOCUMENT_CLASS}, {"elem", ELEMENT_CLASS}, {"text", TEXT_CLASS}});
  OPERAND_T tag = var(300), xml = var(100), data = var(40);
  std::string longName(300, 'n');
  send(DOC, {pbConst(CREATE_NODE), pbConst(1), str("p:item"), str("urn:p"), pbSysint(210)});
  send(ELEM, {pbConst(SET_HANDLE), pbSysint(210)});
  send(ELEM, {pbConst(TAG_NAME), tag});
  send(ELEM, {pbConst(XML), xml});
  send(DOC, {pbConst(CREATE_TEXT), str("hello"), pbSysint(211)});
  send(TEXT_NODE, {pbConst(SET_HANDLE), pbSysint(211)});
  // Replaces one character at offset 0, turning "hello" into "Jello"; the answer 0 goes to 212.
  send(TEXT_NODE, {pbConst(REPLACE_DATA), pbConst(0), pbConst(1), str("J"), pbSysint(212)});
  send(TEXT_NODE, {pbConst(DATA), pbConst(0), data});
  // A name past 259 characters is cut there: no valid name of that length is lost.
  send(DOC, {pbConst(CREATE_NODE), pbConst(1), str(longName), str(""), pbSysint(213)});
  send(ELEM, {pbConst(SET_HANDLE), pbSysint(213)});
  // 1283 is loadXML too, its answer left in the INTEGER slot as well.
  send(DOC, {pbConst(LOAD_XML_INTEGER), str("<a><b></a>"), pbSysint(214)});
  send(DOC, {pbConst(RECORD_SIZE), pbSysint(215)});
  // Must come before the second TAG_NAME below, which overwrites the same string with the long
  // name.
  b_.add(WRITE_LINE, tag);
  b_.add(WRITE_LINE, xml);
  // Prints 1 because the b element is never closed; the well-formed text in the first test answers
  // 0.
  b_.add(WRITE_LINE, pbSysint(214));
  b_.add(WRITE_LINE, pbSysint(215));
  b_.add(WRITE_LINE, pbSysint(212));
  b_.add(WRITE_LINE, data);
  send(ELEM, {pbConst(TAG_NAME), tag});
  b_.add(WRITE_LINE, tag);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"p:item", "<p:item xmlns:p=\"urn:p\"/>", "1", "292", "0", "Jello",
                                                     std::string(259, 'n')}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

// A replacement text given by an address that is no text of the program's
// (the handler passes such values on as addresses) is a fault of the call.
TEST_F(XmlPrograms, AWildTextAddressIsAnErrorNotACrash) {
  objects({{"doc", DOCUMENT_CLASS}, {"text", TEXT_CLASS}});
  OPERAND_T data = var(40);
  send(3, {pbConst(CREATE_TEXT), str("hello"), pbSysint(211)});
  send(4, {pbConst(SET_HANDLE), pbSysint(211)});
  // The replacement text is given as the number 5, which the handler takes for an address.
  b_.add(MOVEINT, pbConst(5), pbSysint(220));
  b_.add(MOVEINT, pbConst(7), pbSysint(210));
  int32_t line = send(4, {pbConst(REPLACE_DATA), pbConst(0), pbConst(1), pbSysint(220), pbSysint(210)});
  // Reads the text back after the fault, to show that "hello" was left unchanged.
  send(4, {pbConst(DATA), pbConst(0), data});
  b_.add(WRITE_LINE, pbSysint(210));
  b_.add(WRITE_LINE, data);
  RUN_T r = runProgram();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string expected = "XML Program Error for Object text, Command 1087 at Line " + std::to_string(line);
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "hello"})) << r.out;
}

// The expression function calls the library directly, with the same protection.
TEST_F(XmlPrograms, TheExpressionFunctionCallsTheLibrary) {
  // Assembles an expression that pushes the constants and calls INVOKEXML, then adds a MOVEINT
  // that stores its result in the target sysint. Returns that command's line for the error check.
  auto invoke = [&](const std::vector<int32_t>& values, int32_t target) {
    std::string text;
    for (int32_t v : values) text += "CONST INTEGER " + std::to_string(v) + "; ";
    text += "OP INVOKEXML; OUTPUT INTEGER";
    ExprAsm code;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
    // the line.
    EXPECT_TRUE(exasmAssemble(text, code)) << code.error;
    int32_t line = int32_t(b_.highestLine()) + 1;
    b_.add(MOVEINT, pbExpression(b_.addBytes(code.bytes()), PB_INTEGER), pbSysint(target));
    return line;
  };
  // Kind first, then the operation: the function hands them on swapped.
  invoke({0, 4, 0, 0, 0, 0, 0}, 210);
  invoke({0, 5, 0, 0, 0, 0, 0}, 211);
  // The same NODE_TYPE message on the same bad handle as in the object test, but with no object
  // involved, so the error text names none.
  int32_t line = invoke({1, 1019, 0x1234, 0, 0, 0, 0}, 212);
  for (int32_t n : {210, 211, 212}) b_.add(WRITE_LINE, pbSysint(n));
  RUN_T r = runProgram();
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"1", "2", "0"})) << r.out << r.err;
  std::string expected = "XML Invocation Program Error, Command 1019 at Line " + std::to_string(line);
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
}

// A runtime whose directory holds no Markloom: the library directory linked
// file by file, without libmarkloom.so.
TEST_F(XmlPrograms, WithoutTheLibraryTheProgramStops) {
  std::string lib = dir_ + "/lib";
  fs::create_directories(lib);
  for (const auto& e : fs::directory_iterator(tsBuildDir() + "/lib")) {
    if (!e.is_regular_file() || e.path().filename() == "libmarkloom.so") continue;
    // The link target is made absolute because a relative one would be resolved from the new
    // directory.
    fs::create_symlink(fs::absolute(e.path()), lib + "/" + e.path().filename().string());
  }
  objects({{"doc", DOCUMENT_CLASS}});
  b_.add(WRITE_LINE, str("not reached"));
  // Leak detection is switched off so that a sanitizer build's report at exit cannot replace the
  // exit code checked below.
  RUN_T r = runProgram("LD_LIBRARY_PATH=" + lib + " ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.exitCode, 223) << r.err;
  EXPECT_NE(r.err.find("Cannot find MARKLOOM.DLL"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}
}  // namespace

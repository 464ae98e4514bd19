// Programs run by vexrun that transfer files and pages through the internet
// transfer classes: program classes derived from the FTP (79) and HTTP (80)
// classes, with methods for the progress (1153), directory-entry (1154) and
// data (1164) events, against the peers of tests/support/netpeers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/netpeers/netpeer.h"
#include "tests/support/progbuilder.h"

namespace {
namespace fs = std::filesystem;
// Builds small programs command by command, runs them under vexrun against a Python peer on the
// loopback, and compares the lines they print. A program declares its class first, then the
// class's methods, then its objects, and then sends them messages. Event methods print while a
// transfer runs. Answers land in system integers from 210 or in string variables and are printed
// at the end, after an "R" line that separates them from the event output where a test needs it.
// runProgram appends the final END and writes the executable, so commands must be complete before
// it is called.
enum : int16_t {
  END = 64, MOVEINT = 130, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, SEND = 1099,
  C_RETURN = 1104, C_CLASS = 1107, C_METHOD = 1108,
};
// FIRST and SECOND depend on object ids being given in creation order from 3, so another object
// created ahead of them would shift both. PROGRAM_CLASS is likewise a fixed number: the programs
// don't read the class id back from system integer 200.
enum : int32_t {
  FTP_CLASS = 79, HTTP_CLASS = 80, PROGRAM_CLASS = 127, FIRST = 3, SECOND = 4, DESTROY = 204,
  USER = 983, PASSWORD = 985, SERVER = 1117, PORT = 1123, BUFFER = 1127, BUFFER_GET = 1126, LAST_ERROR = 1129,
  FILE_SIZE = 1130, PASSIVE = 1135, CONNECT = 1137, DISCONNECT = 1138, PUT = 1141, GET = 1142,
  FIND_FIRST = 1147, EXISTS = 1150, LIST = 1151, CANCEL = 1152, PROGRESS = 1153, ENTRY = 1154,
  VERSION = 1155, ACCEPT_SET = 987, HTTP_GET = 1161, HTTP_POST = 1162, DATA = 1164, HEADER = 1417, STATUS = 1418,
  CANCEL_FLAG = 230,                 // system integer: the progress method cancels when it is 1
};

class InetPrograms : public VexrunTest {
 protected:
  // Packs operands as one count byte followed by the raw OPERAND_T values; three operands take 1 +
  // 3 * sizeof(OPERAND_T) bytes. The operands start at an odd offset, hence the memcpy instead of
  // a typed pointer.
  int32_t list(const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    // The count has to fit one byte: 256 operands would be stored as 0.
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b_.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  // The first operand is the message number. Where a message gives an answer, the last operand is
  // the variable that receives it.
  void send(int32_t object, const std::vector<OPERAND_T>& ops) { b_.add(SEND, pbConst(object), pbConst(list(ops))); }
  OPERAND_T str(const std::string& s) { return pbData(b_.addString(uint32_t(s.size() + 8), s), PB_STRING); }
  // Adds a method declaration, its body and the closing return. Each body entry is a command code
  // with its operands.
  void method(int32_t message, const std::vector<std::pair<int16_t, std::vector<OPERAND_T>>>& body) {
    int32_t bodyEnd = int32_t(b_.highestLine()) + int32_t(body.size()) + 2;
    b_.add(C_METHOD, pbConst(bodyEnd), pbConst(list({pbConst(message), pbConst(PROGRAM_CLASS)})));
    for (const auto& [code, ops] : body) {
      // Body commands take at most two operands; a longer list would fall through to the last
      // branch and be added without operands.
      if (ops.size() == 2) b_.add(code, ops[0], ops[1]);
      else if (ops.size() == 1) b_.add(code, ops[0]);
      else b_.add(code);
    }
    b_.add(C_RETURN, pbConst(0));
  }
  // The program class over `base` and `count` objects of it (ids 3, 4, ...).
  void objects(int32_t base, int count) {
    for (int i = 0; i < count; ++i) {
      // The create command refers to the class by its fixed number, so programClass must already
      // have been called.
      b_.add(C_CREATE, pbNone(), pbConst(list({str("t" + std::to_string(i)), pbConst(PROGRAM_CLASS), pbConst(0),
                                                pbConst(0), pbConst(0)})));
      b_.add(C_END, pbNone());
    }
    (void)base;
  }
  // Must precede method and objects, which use the class this command declares.
  void programClass(int32_t base) {
    b_.add(C_CLASS, pbSysint(200), pbConst(list({pbConst(base), pbConst(0), pbConst(0), str("")})));
  }
  // Ends the program with END, so a builder serves one run; another program needs a new builder.
  RUN_T runProgram(const std::string& env = "") {
    b_.add(END);
    pbWriteFile(dir_ + "/prog.exe", b_.peFile());
    // A proxy of the machine running the tests stays out.
    return run("-u http_proxy -u https_proxy -u ftp_proxy -u all_proxy -u HTTPS_PROXY -u FTP_PROXY -u ALL_PROXY " +
               env);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    // Cuts at the first carriage return. Without one, find gives npos and substr keeps the whole
    // line. A final line break adds no empty entry.
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  ProgBuilder b_;
};

TEST_F(InetPrograms, FtpPutListSearchAndErrorsOfAProgram) {
  std::string root = dir_ + "/root";
  fs::create_directories(root + "/sub");
  std::ofstream(root + "/a.txt") << "hello";
  // Larger than one block of 8192 bytes, so the upload reports progress twice.
  std::ofstream(dir_ + "/up.bin") << std::string(10000, 'u');
  NetPeer peer("ftppeer.py", {"--root", root, "--user", "vx", "--password", "pw"});
  // Port 0 means that the peer did not start.
  ASSERT_NE(peer.port(), 0);

  programClass(FTP_CLASS);
  // Progress: "P done total"; a cancel when system integer 230 is 1.
  method(PROGRESS, {{WRITE_LINE, {str("P")}}, {WRITE_LINE, {pbStack(-2, PB_INTEGER)}},
                    {WRITE_LINE, {pbStack(-3, PB_INTEGER)}}});
  // Prints a marker and three values per entry: name, size and attributes. The expected attributes
  // are 128 for the files and 16 for the directory.
  method(ENTRY, {{WRITE_LINE, {str("E")}}, {WRITE_LINE, {pbStack(-2, PB_STRING)}},
                 {WRITE_LINE, {pbStack(-3, PB_INTEGER)}}, {WRITE_LINE, {pbStack(-4, PB_INTEGER)}}});
  // The second object is never given a server or a connection, which the error checks below rely
  // on.
  objects(FTP_CLASS, 2);
  send(FIRST, {pbConst(SERVER), str("127.0.0.1")});
  send(FIRST, {pbConst(PORT), pbConst(peer.port())});
  send(FIRST, {pbConst(USER), str("vx")});
  send(FIRST, {pbConst(PASSWORD), str("pw")});
  send(FIRST, {pbConst(PASSIVE), pbConst(1)});
  send(FIRST, {pbConst(CONNECT), pbSysint(210)});
  send(FIRST, {pbConst(PUT), str("up.bin"), str("up.bin"), pbSysint(211)});
  // Listed after the upload, so up.bin is expected among the entries.
  send(FIRST, {pbConst(LIST), str("*")});
  // A mere prefix of a.txt must not count as the file: 0 here, 1 for the full name below.
  send(FIRST, {pbConst(EXISTS), str("a.tx"), pbSysint(212)});
  send(FIRST, {pbConst(EXISTS), str("a.txt"), pbSysint(213)});
  // The same 64-byte variable receives the search result here and is printed at the end.
  OPERAND_T found = pbData(b_.addString(64, ""), PB_STRING);
  send(FIRST, {pbConst(FIND_FIRST), str("a.*"), found});
  // The expected answer is 0 although up.bin holds 10000 bytes, while a.txt, which the preceding
  // search for a.* matched, gives 5.
  send(FIRST, {pbConst(FILE_SIZE), str("up.bin"), pbSysint(214)});
  send(FIRST, {pbConst(FILE_SIZE), str("a.txt"), pbSysint(215)});
  // Not connected, and 1138 clearing the last error.
  send(SECOND, {pbConst(PUT), str("up.bin"), str("x.bin"), pbSysint(216)});
  // Read before the disconnect, which clears it: 12163 here, 0 when asked again afterwards.
  send(SECOND, {pbConst(LAST_ERROR), pbSysint(217)});
  send(SECOND, {pbConst(DISCONNECT), pbSysint(218)});
  send(SECOND, {pbConst(LAST_ERROR), pbSysint(219)});
  // Two objects: the first goes, the second still reaches the library.
  send(FIRST, {pbConst(DESTROY)});
  // A buffer size of 0 is expected to read back as 8192, the block size seen in the progress
  // events.
  send(SECOND, {pbConst(BUFFER), pbConst(0)});
  send(SECOND, {pbConst(BUFFER_GET), pbSysint(220)});
  b_.add(WRITE_LINE, str("R"));
  // Printed in ascending order, so the n-th line after "R" belongs to system integer 209 + n.
  for (int32_t n = 210; n <= 220; ++n) b_.add(WRITE_LINE, pbSysint(n));
  b_.add(WRITE_LINE, found);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  std::vector<std::string> out = lines(r.out);
  // The first number is cumulative: 8192 of 10000 after one block, then 10000 of 10000.
  std::vector<std::string> expected{"P", "8192", "10000", "P", "10000", "10000"};
  // The listing: one entry event per entry, in the server's order.
  std::vector<std::vector<std::string>> entries;
  // The two progress events take three lines each, so the listing starts at index 6. Each entry
  // takes four lines; three entries leave the index at 18, on the "R".
  size_t at = 6;
  while (at + 3 < out.size() && out[at] == "E") {
    entries.push_back({out[at + 1], out[at + 2], out[at + 3]});
    at += 4;
  }
  // Without six lines the range below would run past the end of the output.
  ASSERT_GE(out.size(), 6u) << r.out;
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 6), expected) << r.out;
  // Makes the comparison independent of the server's order and puts "sub" at index 1, where its
  // size is masked.
  std::sort(entries.begin(), entries.end());
  // A directory's size is the server file system's own.
  if (entries.size() == 3) entries[1][1] = "-";
  EXPECT_EQ(entries, (std::vector<std::vector<std::string>>{
                         {"a.txt", "5", "128"}, {"sub", "-", "16"}, {"up.bin", "10000", "128"}}))
      << r.out;
  ASSERT_LT(at, out.size());
  EXPECT_EQ(std::vector<std::string>(out.begin() + long(at), out.end()),
            (std::vector<std::string>{"R", "1", "1", "0", "1", "0", "5", "0", "12163", "1", "0", "8192", "a.txt"}))
      << r.out;
  EXPECT_EQ(tsReadFile(root + "/up.bin"), std::string(10000, 'u'));
}

TEST_F(InetPrograms, ACancelFromTheProgressMethodEndsAfterOneBlock) {
  std::string root = dir_ + "/root";
  fs::create_directories(root);
  // 30000 bytes would need four blocks of 8192, so a single progress line shows that the transfer
  // stopped early.
  std::ofstream(dir_ + "/up.bin") << std::string(30000, 'u');
  NetPeer peer("ftppeer.py", {"--root", root, "--user", "vx", "--password", "pw"});
  ASSERT_NE(peer.port(), 0);
  programClass(FTP_CLASS);
  // The method sends the cancel to the object whose transfer is running, from inside the event,
  // after printing the bytes done.
  method(PROGRESS, {{WRITE_LINE, {pbStack(-2, PB_INTEGER)}}, {SEND, {pbConst(FIRST), pbConst(list({pbConst(CANCEL)}))}}});
  objects(FTP_CLASS, 1);
  send(FIRST, {pbConst(SERVER), str("127.0.0.1")});
  send(FIRST, {pbConst(PORT), pbConst(peer.port())});
  send(FIRST, {pbConst(USER), str("vx")});
  send(FIRST, {pbConst(PASSWORD), str("pw")});
  send(FIRST, {pbConst(CONNECT), pbSysint(210)});
  send(FIRST, {pbConst(PUT), str("up.bin"), str("up.bin"), pbSysint(211)});
  send(FIRST, {pbConst(LAST_ERROR), pbSysint(212)});
  for (int32_t n = 210; n <= 212; ++n) b_.add(WRITE_LINE, pbSysint(n));
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One progress line, then connect 1, put 0 and last error 1223, the Windows code for a cancelled
  // operation.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"8192", "1", "0", "1223"})) << r.out;
}

TEST_F(InetPrograms, HttpPagesReachTheDataMethodInBlocks) {
  NetPeer peer("httppeer.py", {});
  ASSERT_NE(peer.port(), 0);
  programClass(HTTP_CLASS);
  // The data event: content type on top, then the block.
  method(DATA, {{WRITE_LINE, {str("D")}}, {WRITE_LINE, {pbStack(-2, PB_STRING)}}, {WRITE_LINE, {pbStack(-3, PB_STRING)}}});
  objects(HTTP_CLASS, 1);
  send(FIRST, {pbConst(SERVER), str("127.0.0.1")});
  send(FIRST, {pbConst(PORT), pbConst(peer.port())});
  OPERAND_T version = pbData(b_.addString(32, ""), PB_STRING);
  send(FIRST, {pbConst(VERSION), version});
  send(FIRST, {pbConst(HTTP_GET), str("/body/3000"), pbSysint(210)});
  // Status and header belong to the latest request, so both are read before the next one is made.
  send(FIRST, {pbConst(STATUS), pbSysint(211)});
  OPERAND_T length = pbData(b_.addString(32, ""), PB_STRING);
  send(FIRST, {pbConst(HEADER), str("Content-Length"), pbConst(0), length});
  // The request itself is expected to answer 1, since a page came back; the 404 shows only in the
  // status.
  send(FIRST, {pbConst(HTTP_GET), str("/status/404"), pbSysint(212)});
  send(FIRST, {pbConst(STATUS), pbSysint(213)});
  // POST with its five arguments: the length is cut to the text's own.
  send(FIRST, {pbConst(HTTP_POST), str("/echo"), str("abc"), pbConst(1000), pbConst(0), pbSysint(214)});
  b_.add(WRITE_LINE, str("R"));
  b_.add(WRITE_LINE, version);
  for (int32_t n = 210; n <= 214; ++n) b_.add(WRITE_LINE, pbSysint(n));
  b_.add(WRITE_LINE, length);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // The 3000 bytes arrive as 1024, 1024 and 952, three lines per event, so the blocks stand at
  // indexes 2, 5 and 8.
  ASSERT_GE(out.size(), 9u) << r.out;
  std::string body3000;
  for (int i = 0; i < 300; ++i) body3000 += "0123456789";
  EXPECT_EQ(out[0], "D");
  EXPECT_EQ(out[1], "text/plain");
  EXPECT_EQ(out[2], body3000.substr(0, 1024));
  EXPECT_EQ(out[5], body3000.substr(1024, 1024));
  EXPECT_EQ(out[8], body3000.substr(2048));
  // The echo of the POST: its body line says 3 bytes.
  std::string all = r.out;
  // Looked for in the raw output, because the echo contains line breaks and so spreads over
  // several entries of out.
  EXPECT_NE(all.find("body 3\n"), std::string::npos) << all;
  // Without an "R" line the index equals out.size(), and the assertion below stops the test before
  // the range is formed.
  size_t rAt = size_t(std::find(out.begin(), out.end(), "R") - out.begin());
  ASSERT_LT(rAt + 7, out.size());
  EXPECT_EQ(std::vector<std::string>(out.begin() + long(rAt), out.end()),
            (std::vector<std::string>{"R", "HTTP/1.0", "1", "200", "1", "404", "1", "3000"}))
      << r.out;
}

// A block larger than the string register reaches the data method once,
// cut to the register's capacity, and the program then meets "text does
// not fit" (4101): nothing is written past the register.
TEST_F(InetPrograms, ABlockLargerThanTheStringRegisterIsCutWithAnError) {
  NetPeer peer("httppeer.py", {});
  ASSERT_NE(peer.port(), 0);
  programClass(HTTP_CLASS);
  method(DATA, {{WRITE_LINE, {str("D")}}, {WRITE_LINE, {pbStack(-3, PB_STRING)}}});
  objects(HTTP_CLASS, 1);
  send(FIRST, {pbConst(SERVER), str("127.0.0.1")});
  send(FIRST, {pbConst(PORT), pbConst(peer.port())});
  // Makes the buffer as large as the page, so the body is offered as one block.
  send(FIRST, {pbConst(BUFFER), pbConst(100000)});
  send(FIRST, {pbConst(HTTP_GET), str("/body/100000"), pbSysint(210)});
  b_.add(WRITE_LINE, str("R"));
  b_.add(WRITE_LINE, pbSysint(210));
  RUN_T r = runProgram();
  std::vector<std::string> out = lines(r.out);
  std::vector<std::string> blocks;
  for (size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == "D") blocks.push_back(out[++i]);
  ASSERT_EQ(blocks.size(), 1u) << r.err;
  // The bounds are loose because the register's capacity is not fixed here; the block must be cut,
  // but still substantial.
  EXPECT_GT(blocks[0].size(), 1000u);
  EXPECT_LT(blocks[0].size(), 100000u);
  std::string digits;
  while (digits.size() < blocks[0].size()) digits += "0123456789";
  // What arrived has to be the start of the page, with nothing lost or altered before the cut.
  EXPECT_EQ(blocks[0], digits.substr(0, blocks[0].size()));
  EXPECT_NE((r.out + r.err).find("Text too long"), std::string::npos) << r.err;
}

// A runtime whose directory holds no Wiretote: the library directory
// linked file by file, without libwiretote.so.
TEST_F(InetPrograms, WithoutTheLibraryTheProgramStopsWithItsMessage) {
  std::string lib = dir_ + "/lib";
  fs::create_directories(lib);
  for (const auto& e : fs::directory_iterator(tsBuildDir() + "/lib")) {
    // Subdirectories are left out as well as the library itself.
    if (!e.is_regular_file() || e.path().filename() == "libwiretote.so") continue;
    // The target is made absolute because a relative one would be resolved against the directory
    // that holds the link.
    fs::create_symlink(fs::absolute(e.path()), lib + "/" + e.path().filename().string());
  }
  programClass(FTP_CLASS);
  objects(FTP_CLASS, 1);
  // Follows the create command, so it would print if the program survived the missing library.
  b_.add(WRITE_LINE, str("not reached"));
  // The abort ends the process inside the create command, whose label copy
  // is never given back: under the sanitizers that is no leak to report.
  RUN_T r = runProgram("LD_LIBRARY_PATH=" + lib + " ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.exitCode, 223) << r.err;
  EXPECT_NE(r.err.find("Cannot find WIRETOTE.DLL"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}
}  // namespace

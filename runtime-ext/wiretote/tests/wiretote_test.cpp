// Wiretote through its table against the FTP and HTTP peers of
// tests/support/netpeers, each started by its suite on a free port.
#include "runtime-ext/wiretote/wiretote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/msgsink/msgsink.h"
#include "tests/support/netpeers/netpeer.h"

namespace {
namespace fs = std::filesystem;

// Holds what the three callbacks below were given, in call order. It is one global that outlives a
// test, so SetUp puts a fresh one in its place; tests that make several transfers clear the lists
// in between to count a single one.
struct SPY_T {
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  struct ENTRY_T {
    std::string name;
    uint32_t size, attributes;
  };
  std::vector<ENTRY_T> entries;
  std::vector<std::string> pieces;
  std::string contentType;
  void* cancelObject = nullptr;      // cancelled in the first progress call
};
SPY_T spy;
// Filled by MXInetTransfInit in SetUp. It is global rather than a fixture member because
// onProgress, a plain function, needs the cancel slot.
INET_SLOT_FN slots[INET_SLOT_COUNT];

int32_t onProgress(int32_t, uint32_t done, uint32_t total) {
  spy.progress.emplace_back(done, total);
  // This cancel comes from inside the running transfer. The slot merely raises a flag on the
  // object: an upload sees it at its next read, a download right after this callback returns.
  if (spy.cancelObject) slots[INET_FTP_CANCEL](spy.cancelObject, 0, 0, 0, 0);
  return 0;
}
int32_t onEntry(int32_t, const char* name, uint32_t size, uint32_t attributes) {
  spy.entries.push_back({name, size, attributes});
  return 0;
}
// The data carries a count and no terminating zero, so the piece is built from both. The content
// type is overwritten per piece; the pieces stay apart so that tests can check their sizes.
int32_t onData(int32_t, const char* type, const char* data, uint32_t count) {
  spy.contentType = type;
  spy.pieces.emplace_back(data, count);
  return 0;
}
const INET_CALLBACKS_T callbacks{onProgress, onEntry, onData};

// Slot arguments are integers as wide as a pointer. A text made from a temporary, as in T((dir_ +
// "/big").c_str()), lives until the end of the full expression, which is long enough for the call
// itself and no longer.
intptr_t T(const char* s) { return reinterpret_cast<intptr_t>(s); }
// A null answer becomes "(null)", so a failed comparison with "" tells a missing text from an
// empty one.
std::string text(intptr_t a) { return a ? reinterpret_cast<const char*>(a) : "(null)"; }

std::string tempDir() {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/vxwiretoteXXXXXX";
  return mkdtemp(pattern) ? pattern : "";
}
// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next line of a test runs.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string pattern(size_t n) {
  std::string s(n, 0);
  // The factor 7 alone would repeat after 26 bytes; i / 251 shifts that cycle so that blocks
  // differ. Byte 0 is 'a', while byte 8192 gives (57344 + 32) % 26 = 20, which is 'u', so swapped
  // or repeated 8192-byte blocks do not compare equal.
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Base of both suites: it gives a test the filled slot table, an empty spy and a directory of its
// own, and it owns the objects created through make.
class Wiretote : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy of the machine running the tests stays out.
    for (const char* v : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTPS_PROXY", "FTP_PROXY",
                          "ALL_PROXY"})
      unsetenv(v);
    ASSERT_EQ(MXInetTransfInit(slots, &callbacks), 0);
    // A cancelObject left over from an earlier test would point to an object that its TearDown has
    // destroyed.
    spy = SPY_T{};
    dir_ = tempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // Objects go here and not in the tests; a test that destroyed one itself would have it deleted
    // twice. The peers of the derived fixtures are members and outlive this, so an FTP object can
    // still say goodbye to its server.
    for (void* o : objects_) slots[INET_DESTROY](o, 0, 0, 0, 0);
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal cannot break the
    // teardown.
    fs::remove_all(dir_, ec);
  }
  // Creates an object through one of the two create slots and notes it for TearDown. The first
  // argument of a create slot is the handle that the object later passes to the callbacks, here
  // 77.
  void* make(int32_t slot) {
    void* o = reinterpret_cast<void*>(slots[slot](reinterpret_cast<void*>(intptr_t(77)), 0, 0, 0, 0));
    objects_.push_back(o);
    return o;
  }
  // The slots share one signature with four arguments, so the ones a call does not use are filled
  // with zero.
  intptr_t call(void* o, int32_t slot, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0) {
    return slots[slot](o, a, b, c, d);
  }
  std::string dir_;
  std::vector<void*> objects_;
};

// Nothing here goes over the network: getters and setters work on a new object before any connect
// or request.
TEST_F(Wiretote, DefaultsOfBothObjects) {
  void* f = make(INET_FTP_CREATE);
  void* h = make(INET_HTTP_CREATE);
  EXPECT_EQ(call(f, INET_GET_PORT), 21);
  EXPECT_EQ(call(f, INET_GET_BUFFER_SIZE), 8192);
  EXPECT_EQ(call(h, INET_GET_PORT), 80);
  EXPECT_EQ(call(h, INET_GET_BUFFER_SIZE), 1024);
  EXPECT_EQ(text(call(h, INET_GET_AGENT)), "Visual Morvex");
  EXPECT_EQ(text(call(h, INET_GET_SERVER)), "");
  EXPECT_EQ(text(call(h, INET_HTTP_GET_VERSION)), "HTTP/1.0");
  EXPECT_EQ(text(call(h, INET_HTTP_GET_ACCEPT)), "text/*");
  EXPECT_EQ(call(f, INET_FTP_GET_TYPE), 2);
  // Zero and negative sizes are ignored by the setter, so the default stays in force; a block of
  // such a size could not be filled.
  for (int32_t size : {0, -5}) {
    call(f, INET_SET_BUFFER_SIZE, size);
    EXPECT_EQ(call(f, INET_GET_BUFFER_SIZE), 8192);
  }
  // Anything other than 1 is taken as 2, the binary type, and the setter answers with the type it
  // stored.
  EXPECT_EQ(call(f, INET_FTP_SET_TYPE, 7), 2);
  EXPECT_EQ(call(f, INET_FTP_SET_TYPE, 1), 1);
  call(f, INET_SET_PROXY, T(""));
  // An empty proxy is stored as null, so the getter answers 0 and not a pointer to an empty text.
  EXPECT_EQ(call(f, INET_GET_PROXY), 0);
  call(f, INET_SET_PORT, 0x12345);
  // The port is kept in 16 bits: 0x12345 loses its top digit and becomes 0x2345.
  EXPECT_EQ(call(f, INET_GET_PORT), 0x2345);
  EXPECT_EQ(call(h, INET_HTTP_STATUS), 0);
  char buffer[64];
  // Before a request has been answered there are no headers to search, and the query reports 6
  // instead of 12150 for a header that is not there.
  EXPECT_EQ(call(h, INET_HTTP_QUERY_HEADER, T("Server"), 0, T(buffer), sizeof buffer), 6);
}

TEST_F(Wiretote, WithoutAConnectionFtpOperationsAnswerNotConnected) {
  void* f = make(INET_FTP_CREATE);
  char buffer[64];
  EXPECT_EQ(call(f, INET_FTP_FILE_SIZE, T("a")), 12163);
  EXPECT_EQ(call(f, INET_FTP_FILE_ATTRIBUTES, T("a")), 12163);
  EXPECT_EQ(call(f, INET_FTP_GET_DIR, T(buffer), sizeof buffer), 12163);
  EXPECT_EQ(call(f, INET_FTP_SET_DIR, T("x")), 12163);
  // The local file does not exist either, yet the answer is 12163: the connection is checked
  // before the file is opened.
  EXPECT_EQ(call(f, INET_FTP_PUT, T("/nonexistent"), T("a")), 12163);
  EXPECT_EQ(call(f, INET_FTP_GET, T("a"), T("/tmp/x")), 12163);
  for (int32_t slot : {INET_FTP_MKDIR, INET_FTP_RMDIR, INET_FTP_DELETE}) EXPECT_EQ(call(f, slot, T("a")), 12163);
  EXPECT_EQ(call(f, INET_FTP_RENAME, T("a"), T("b")), 12163);
  // Disconnect and exists answer yes or no and not an error number, so without a connection both
  // give 0.
  EXPECT_EQ(call(f, INET_FTP_DISCONNECT), 0);
  EXPECT_EQ(call(f, INET_FTP_EXISTS, T("a")), 0);
}

// Starts an FTP peer whose root is a subdirectory of dir_, and connects f_ to it. Tests look at
// the server's side directly through root_ and keep their local files beside it in dir_.
class WiretoteFtp : public Wiretote {
 protected:
  void SetUp() override {
    // The base comes first because root_ is built from dir_ and make needs the slot table.
    Wiretote::SetUp();
    root_ = dir_ + "/root";
    fs::create_directories(root_);
    peer_ = std::make_unique<NetPeer>("ftppeer.py", std::vector<std::string>{"--root", root_, "--user", "vx",
                                                                             "--password", "s3cret"});
    ASSERT_NE(peer_->port(), 0);
    f_ = make(INET_FTP_CREATE);
    call(f_, INET_SET_SERVER, T("127.0.0.1"));
    call(f_, INET_SET_PORT, peer_->port());
    call(f_, INET_SET_USER, T("vx"));
    call(f_, INET_SET_PASSWORD, T("s3cret"));
    // A new object has the passive flag clear, which would make it open data connections in active
    // mode.
    call(f_, INET_FTP_SET_PASSIVE, 1);
    // Server, port and login have to be set before this call, since the connect builds its URL and
    // credentials from them.
    ASSERT_EQ(call(f_, INET_FTP_CONNECT), 0);
  }
  std::string root_;
  std::unique_ptr<NetPeer> peer_;
  void* f_ = nullptr;
};

TEST_F(WiretoteFtp, AnEmptyFileIsCreatedWithoutAProgressCall) {
  writeFile(dir_ + "/empty", "");
  EXPECT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/empty").c_str()), T("e.bin")), 0);
  // The first read returns zero bytes, which ends the upload before the progress callback is
  // reached.
  EXPECT_TRUE(spy.progress.empty());
  EXPECT_TRUE(fs::exists(root_ + "/e.bin"));
  EXPECT_EQ(fs::file_size(root_ + "/e.bin"), 0u);
}

TEST_F(WiretoteFtp, PutAndGetGoInBlocksAndCompareEqual) {
  std::string bytes = pattern(100 * 1024);
  writeFile(dir_ + "/big", bytes);
  ASSERT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/big").c_str()), T("big.bin")), 0);
  EXPECT_EQ(readFile(root_ + "/big.bin"), bytes);
  // 102400 bytes are 12 * 8192 = 98304 and a last block of 4096.
  ASSERT_EQ(spy.progress.size(), 13u);  // 12 blocks of 8192 and the rest
  EXPECT_EQ(spy.progress.back(), std::make_pair(uint32_t(bytes.size()), uint32_t(bytes.size())));
  spy.progress.clear();
  ASSERT_EQ(call(f_, INET_FTP_GET, T("big.bin"), T((dir_ + "/back").c_str())), 0);
  EXPECT_EQ(readFile(dir_ + "/back"), bytes);
  ASSERT_EQ(spy.progress.size(), 13u);
  // The total comes from a listing made before the download starts, so the first call already
  // knows it.
  EXPECT_EQ(spy.progress.front(), std::make_pair(8192u, uint32_t(bytes.size())));
}

TEST_F(WiretoteFtp, ACancelInTheFirstProgressCallEndsAfterOneBlock) {
  writeFile(dir_ + "/big", pattern(100 * 1024));
  // The upload notices the cancel at its second read, when one block of 8192 bytes has been
  // reported.
  spy.cancelObject = f_;
  EXPECT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/big").c_str()), T("big.bin")), 1223);
  EXPECT_EQ(spy.progress.size(), 1u);
  writeFile(root_ + "/down.bin", pattern(50000));
  // The cancel object stays set, so the download below is cancelled in its first progress call
  // too.
  spy.progress.clear();
  EXPECT_EQ(call(f_, INET_FTP_GET, T("down.bin"), T((dir_ + "/down").c_str())), 1223);
  EXPECT_EQ(spy.progress.size(), 1u);
  // A download checks for the cancel after writing and reporting a block, so that block is already
  // in the local file and remains there.
  EXPECT_EQ(fs::file_size(dir_ + "/down"), 8192u);
}

TEST_F(WiretoteFtp, ALocalFileThatCannotBeOpenedSendsNothing) {
  // The local file is opened before anything is sent; a missing one gives 2 and the server never
  // creates an empty m.bin.
  EXPECT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/missing").c_str()), T("m.bin")), 2);
  EXPECT_FALSE(fs::exists(root_ + "/m.bin"));
}

TEST_F(WiretoteFtp, ListingSearchAndExactNames) {
  writeFile(root_ + "/a.txt", "hello");
  writeFile(root_ + "/b.dat", std::string(1234, 'x'));
  fs::create_directory(root_ + "/sub");
  // A null pattern stands for "*". The entries "." and ".." would be dropped while the listing is
  // parsed, so three remain.
  EXPECT_EQ(call(f_, INET_FTP_LIST, 0), 0);
  ASSERT_EQ(spy.entries.size(), 3u);
  std::map<std::string, std::pair<uint32_t, uint32_t>> seen;
  for (const auto& e : spy.entries) seen[e.name] = {e.size, e.attributes};
  EXPECT_EQ(seen["a.txt"], std::make_pair(5u, 0x80u));
  EXPECT_EQ(seen["b.dat"], std::make_pair(1234u, 0x80u));
  // The size of a directory is whatever the server prints for it, so the test compares just the
  // attributes.
  EXPECT_EQ(seen["sub"].second, 0x10u);
  spy.entries.clear();
  EXPECT_EQ(call(f_, INET_FTP_LIST, T("*.txt")), 0);
  ASSERT_EQ(spy.entries.size(), 1u);

  EXPECT_EQ(call(f_, INET_FTP_EXISTS, T("a.txt")), 1);
  EXPECT_EQ(call(f_, INET_FTP_EXISTS, T("a.tx")), 0);
  // Exists replaces the last character by '?' and then compares whole names. "a.txx" searches for
  // "a.tx?", which does find a.txt, but the comparison rejects it; "a.tx" searches for "a.t?" and
  // finds nothing.
  EXPECT_EQ(call(f_, INET_FTP_EXISTS, T("a.txx")), 0);
  EXPECT_EQ(call(f_, INET_FTP_FILE_SIZE, T("b.dat")), 1234);
  EXPECT_EQ(call(f_, INET_FTP_FILE_ATTRIBUTES, T("sub")), 0x10);

  char name[64];
  ASSERT_EQ(call(f_, INET_FTP_FIND_FIRST, T(name), sizeof name, T("a.*")), 0);
  EXPECT_STREQ(name, "a.txt");
  // While a search is open only the current entry answers.
  EXPECT_EQ(call(f_, INET_FTP_FILE_SIZE, T("a.txt")), 5);
  // b.dat exists on the server, but the open search stands on a.txt, so the answer is 0 without
  // asking the server.
  EXPECT_EQ(call(f_, INET_FTP_FILE_SIZE, T("b.dat")), 0);
  // The pattern had a single match. Running out of entries does not close the search, which is why
  // the first close below still answers 1 and the second one 0.
  EXPECT_EQ(call(f_, INET_FTP_FIND_NEXT, T(name), sizeof name), 18);
  EXPECT_EQ(call(f_, INET_FTP_FIND_CLOSE), 1);
  EXPECT_EQ(call(f_, INET_FTP_FIND_CLOSE), 0);
  EXPECT_EQ(call(f_, INET_FTP_FIND_NEXT, T(name), sizeof name), 18);
  // A pattern without a match reports 18 at once and opens no search.
  EXPECT_EQ(call(f_, INET_FTP_FIND_FIRST, T(name), sizeof name, T("zz*")), 18);
}

TEST_F(WiretoteFtp, DirectoriesRenameAndDelete) {
  char buffer[260];
  ASSERT_EQ(call(f_, INET_FTP_GET_DIR, T(buffer), sizeof buffer), 0);
  // The object keeps the root as an empty text and turns it into "/" for the caller.
  EXPECT_STREQ(buffer, "/");
  EXPECT_EQ(call(f_, INET_FTP_MKDIR, T("new dir")), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/new dir"));
  EXPECT_EQ(call(f_, INET_FTP_SET_DIR, T("new dir")), 0);
  ASSERT_EQ(call(f_, INET_FTP_GET_DIR, T(buffer), sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/new dir");
  writeFile(dir_ + "/one", "1");
  // The remote name is relative, so it lands in the directory set above.
  ASSERT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/one").c_str()), T("one")), 0);
  EXPECT_TRUE(fs::exists(root_ + "/new dir/one"));
  EXPECT_EQ(call(f_, INET_FTP_RENAME, T("one"), T("two")), 0);
  EXPECT_TRUE(fs::exists(root_ + "/new dir/two"));
  EXPECT_EQ(call(f_, INET_FTP_DELETE, T("two")), 0);
  // The file is already gone, the server refuses the command, and a refusal by the server comes
  // back as 12003.
  EXPECT_EQ(call(f_, INET_FTP_DELETE, T("two")), 12003);
  // The ".." is worked out by the object from its own record of the directory, which gives the
  // root again.
  EXPECT_EQ(call(f_, INET_FTP_SET_DIR, T("..")), 0);
  EXPECT_EQ(call(f_, INET_FTP_RMDIR, T("new dir")), 0);
  EXPECT_FALSE(fs::exists(root_ + "/new dir"));
  EXPECT_EQ(call(f_, INET_FTP_SET_DIR, T("nowhere")), 12003);
  // Names leave in UTF-8 and come back in the OEM code page ("\x81" is u-umlaut).
  EXPECT_EQ(call(f_, INET_FTP_MKDIR, T("\x81" "ber")), 0);
  // The literals are split because 'b' and 'e' are hexadecimal digits: in one piece, the escape
  // before them would swallow them.
  EXPECT_TRUE(fs::is_directory(root_ + "/\xc3\xbc" "ber"));
  EXPECT_EQ(call(f_, INET_FTP_FILE_ATTRIBUTES, T("\x81" "ber")), 0x10);
  // A name cannot carry a second command.
  EXPECT_EQ(call(f_, INET_FTP_MKDIR, T("x\r\nDELE a.txt")), 123);
  // The first call closes a live connection and answers 1; the second finds nothing to close.
  EXPECT_EQ(call(f_, INET_FTP_DISCONNECT), 1);
  EXPECT_EQ(call(f_, INET_FTP_DISCONNECT), 0);
}

TEST_F(WiretoteFtp, AWrongPasswordIsRefused) {
  // A second object logs in with its own session, so the connection of f_ plays no part in the
  // result.
  void* g = make(INET_FTP_CREATE);
  call(g, INET_SET_SERVER, T("127.0.0.1"));
  call(g, INET_SET_PORT, peer_->port());
  call(g, INET_SET_USER, T("vx"));
  call(g, INET_SET_PASSWORD, T("wrong"));
  EXPECT_EQ(call(g, INET_FTP_CONNECT), 12003);
}

// ---- HTTP ------------------------------------------------------------------------
// A self-signed certificate for 127.0.0.1 made by openssl into `dir`.
bool makeCertificate(const std::string& dir, const std::string& name, const std::string& subject) {
  // The address in subjectAltName matters because a test that lets the unknown issuer pass still
  // has the name checked. The option -nodes leaves the key without a passphrase, and the subject
  // is quoted since one of them contains a space.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '" + subject + "' -addext "
                    "'subjectAltName=IP:127.0.0.1' -keyout " + dir + "/" + name + ".key -out " + dir + "/" + name +
                    ".crt >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Unlike the FTP suite this one starts no peer in SetUp: each test calls start, because some need
// a peer with certificates.
class WiretoteHttp : public Wiretote {
 protected:
  // A failed assertion in here leaves just this function, not the test that called it. Server and
  // port are set, everything else stays at the object's defaults.
  void start(const std::vector<std::string>& args = {}) {
    peer_ = std::make_unique<NetPeer>("httppeer.py", args);
    ASSERT_NE(peer_->port(), 0);
    h_ = make(INET_HTTP_CREATE);
    call(h_, INET_SET_SERVER, T("127.0.0.1"));
    call(h_, INET_SET_PORT, peer_->port());
  }
  // Joins the pieces gathered since the list was last cleared; after two requests without a clear
  // it holds both bodies.
  std::string body() {
    std::string all;
    for (const std::string& p : spy.pieces) all += p;
    return all;
  }
  std::unique_ptr<NetPeer> peer_;
  void* h_ = nullptr;
};

TEST_F(WiretoteHttp, VersionAgentAndAcceptTypesReachThePeer) {
  start();
  // The types are split at the comma and trimmed, then joined again with ", ", so the odd blanks
  // do not reach the peer.
  call(h_, INET_HTTP_SET_ACCEPT, T(" text/html , text/plain "));
  call(h_, INET_HTTP_ADD_HEADER, T("X-One"), T("a"));
  // Two headers of one name are kept apart in the object and merged into one line when the request
  // is built.
  call(h_, INET_HTTP_ADD_HEADER, T("X-One"), T("b"));
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/echo")), 0);
  std::string seen = body();
  EXPECT_NE(seen.find("version HTTP/1.0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("h Accept: text/html, text/plain\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("h User-Agent: Visual Morvex\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("h X-One: a, b\n"), std::string::npos) << seen;
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 200);
  spy.pieces.clear();
  call(h_, INET_HTTP_SET_VERSION, T("HTTP/1.1"));
  // The headers added above are still there; they stay with the object until they are cleared.
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/echo")), 0);
  EXPECT_NE(body().find("version HTTP/1.1\n"), std::string::npos);
  // A header value with a line break is refused with 87 when it is added. Accept types and agent
  // are instead cut when the request is built.
  EXPECT_EQ(call(h_, INET_HTTP_ADD_HEADER, T("X-Bad"), T("a\r\nX-Smuggled: 1")), 87);
}

TEST_F(WiretoteHttp, TheBodyArrivesInPiecesOfTheBlockSize) {
  start();
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/3000")), 0);
  // 3000 bytes in blocks of 1024, the HTTP default, make two full pieces and a rest of 3000 - 2048
  // = 952.
  ASSERT_EQ(spy.pieces.size(), 3u);
  EXPECT_EQ(spy.pieces[0].size(), 1024u);
  EXPECT_EQ(spy.pieces[1].size(), 1024u);
  EXPECT_EQ(spy.pieces[2].size(), 952u);
  EXPECT_EQ(spy.contentType, "text/plain");
  EXPECT_EQ(body().substr(0, 12), "012345678901");
}

TEST_F(WiretoteHttp, AResponseFileTakesTheBodyInsteadOfTheCallback) {
  start();
  std::string file = dir_ + "/resp.txt";
  call(h_, INET_HTTP_SET_RESPONSE_FILE, T(file.c_str()));
  EXPECT_EQ(text(call(h_, INET_HTTP_GET_RESPONSE_FILE)), file);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/3000")), 0);
  EXPECT_TRUE(spy.pieces.empty());
  EXPECT_EQ(readFile(file).size(), 3000u);
  // The empty name is stored as null, which turns the response file off; the getter still answers
  // with an empty text.
  call(h_, INET_HTTP_SET_RESPONSE_FILE, T(""));
  EXPECT_EQ(text(call(h_, INET_HTTP_GET_RESPONSE_FILE)), "");
  call(h_, INET_HTTP_SET_RESPONSE_FILE, T((dir_ + "/no/such/dir/f").c_str()));
  // The response file is opened before the request, so a missing directory gives 2 and nothing is
  // sent.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 2);
}

TEST_F(WiretoteHttp, StatusAndHeaders) {
  start();
  // The peer's 404 is an answer and not a failed transfer: the call returns 0 and the status is
  // read separately.
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/404")), 0);
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 404);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/twice")), 0);
  char buffer[64];
  // The index counts headers of the same name from zero, without regard to case. In the last case
  // the length 4 is shorter than the eight bytes of "X-Twice" with its end, which is refused with
  // the buffer untouched, so there is no text to compare.
  struct {
    const char* name;
    int32_t index, length;
    intptr_t error;
    const char* value;
  } const cases[] = {
      {"X-Twice", 0, 64, 0, "one"}, {"x-twice", 1, 64, 0, "two"}, {"Content-Length", 0, 64, 0, "2"},
      {"X-Twice", 2, 64, 12150, ""}, {"X-Twice", 0, 4, 122, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The filling shows that the slot writes the terminating zero itself, also for the empty text
    // of a header that is not found.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call(h_, INET_HTTP_QUERY_HEADER, T(c.name), c.index, T(buffer), c.length), c.error);
    if (c.value) EXPECT_STREQ(buffer, c.value);
  }
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 401);
}

TEST_F(WiretoteHttp, PostAndPutFromDataAndFromAFile) {
  start();
  // The length is 5, so only "hello" of the longer text is sent. The last argument, 0, says that
  // the third is the data itself.
  ASSERT_EQ(call(h_, INET_HTTP_POST, T("/echo"), T("hello world"), 5, 0), 0);
  EXPECT_NE(body().find("method POST\n"), std::string::npos);
  EXPECT_NE(body().find("body 5\nhello"), std::string::npos) << body();
  spy.pieces.clear();
  writeFile(dir_ + "/data", "file contents");
  // With 1 as the last argument the text is a file name; the length 0 is ignored and the file's 13
  // bytes are sent.
  ASSERT_EQ(call(h_, INET_HTTP_PUT, T("/echo"), T((dir_ + "/data").c_str()), 0, 1), 0);
  EXPECT_NE(body().find("method PUT\n"), std::string::npos);
  EXPECT_NE(body().find("body 13\nfile contents"), std::string::npos) << body();
  // The file is read before a connection is made, so a missing one is reported as 2.
  EXPECT_EQ(call(h_, INET_HTTP_POST, T("/echo"), T((dir_ + "/none").c_str()), 0, 1), 2);
}

TEST_F(WiretoteHttp, ConnectionErrors) {
  start();
  // Names under .invalid are reserved and do not resolve, so the error is 12007 whatever network
  // the test runs on.
  call(h_, INET_SET_SERVER, T("no-such-host.invalid"));
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/")), 12007);
  // A port nobody listens on: the peer's, after it has gone.
  int port = peer_->port();
  // The port is saved above because the peer object, which knows it, is gone after this line.
  peer_.reset();
  call(h_, INET_SET_SERVER, T("127.0.0.1"));
  call(h_, INET_SET_PORT, port);
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/")), 12029);
}

TEST_F(WiretoteHttp, ServerCertificatesAreCheckedUnlessTheProgramRelaxesIt) {
  ASSERT_TRUE(makeCertificate(dir_, "server", "/CN=127.0.0.1"));
  start({"--cert", dir_ + "/server.crt", "--key", dir_ + "/server.key"});
  call(h_, INET_SET_FLAGS, 0x00800000);
  // The certificate is signed by itself and thus by no known authority. Adding 0x100 to the flags
  // lets the same request pass; the name check stays on and is met by the certificate.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 12045);
  call(h_, INET_SET_FLAGS, 0x00800000 | 0x100);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 0);
  EXPECT_EQ(body(), "0123456789");
}

// Headless, the error dialogs are recorded messages that answer the queued
// button: OK accepts the certificate and the request goes again, Cancel ends
// it with the error; a 401 without dialogs is an answer like any other.
TEST_F(WiretoteHttp, ErrorDialogsAnswerTheQueuedButton) {
  ASSERT_TRUE(makeCertificate(dir_, "server", "/CN=127.0.0.1"));
  start({"--cert", dir_ + "/server.crt", "--key", dir_ + "/server.key"});
  call(h_, INET_SET_FLAGS, 0x00800000);
  call(h_, INET_HTTP_SET_DIALOGS, 1);
  EXPECT_EQ(call(h_, INET_HTTP_GET_DIALOGS), 1);
  platMessageLogClear();
  // One answer is queued and used up by the next dialog. The second request below finds the queue
  // empty and gets the default button.
  platMessageQueueAnswer(IDCANCEL);
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 12045);
  EXPECT_EQ(platMessageLog().size(), 1u);
  platMessageLogClear();
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 0);  // the default button: OK
  // One dialog is enough: its OK relaxes the check, and the second attempt succeeds.
  EXPECT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(body(), "0123456789");
  // A 401 shows its dialog at most a bounded number of times.
  platMessageLogClear();
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 401);
  EXPECT_LE(platMessageLog().size(), 3u);
  platMessageLogClear();
  call(h_, INET_HTTP_SET_DIALOGS, 0);
  // With the dialogs off nobody can accept the certificate, so the flags have to let it pass for
  // the 401 to arrive at all.
  call(h_, INET_SET_FLAGS, 0x00800000 | 0x100);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  EXPECT_TRUE(platMessageLog().empty());
}

TEST_F(WiretoteHttp, AClientCertificateFromTheStorePassesThePeersCheck) {
  ASSERT_TRUE(makeCertificate(dir_, "server", "/CN=127.0.0.1"));
  ASSERT_TRUE(makeCertificate(dir_, "client", "/O=Morvex Tests/CN=program client"));
  fs::create_directories(dir_ + "/certs/MY");
  // Certificate and key go into one file, because the object gives libcurl the same path for both.
  writeFile(dir_ + "/certs/MY/client.pem", readFile(dir_ + "/client.crt") + readFile(dir_ + "/client.key"));
  setenv("VX_CERT_DIR", (dir_ + "/certs").c_str(), 1);
  start({"--cert", dir_ + "/server.crt", "--key", dir_ + "/server.key", "--client-ca", dir_ + "/client.crt"});
  call(h_, INET_SET_FLAGS, 0x00800000 | 0x100);
  // The server's certificate is let through, so what fails here is the peer's demand for a client
  // certificate.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 12044);
  // The expected value goes through int32_t since the slot answers with a sign-extended 32-bit
  // number; unsigned, it would differ in a 64-bit process.
  EXPECT_EQ(call(h_, INET_HTTP_CLIENT_CERT, T("MY"), T("nobody")), int32_t(0x80092004));
  // The text is looked for anywhere in the subject line, so the common name without its "/CN=" is
  // enough.
  EXPECT_EQ(call(h_, INET_HTTP_CLIENT_CERT, T("MY"), T("program client")), 0);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 0);
  EXPECT_EQ(body(), "0123456789");
  // The environment belongs to the whole process and would otherwise carry over into later tests.
  unsetenv("VX_CERT_DIR");
}
}  // namespace

namespace {
TEST_F(WiretoteFtp, CommandsNameFilesOfTheCurrentDirectory) {
  fs::create_directories(root_ + "/sub");
  writeFile(root_ + "/a.txt", "root");
  writeFile(root_ + "/sub/a.txt", "sub");
  // A transfer from another directory leaves the server there.
  ASSERT_EQ(call(f_, INET_FTP_GET, T("sub/a.txt"), T((dir_ + "/x").c_str())), 0);
  // The server now stands in /sub. A plain "DELE a.txt" would remove sub/a.txt, so the command
  // carries the absolute path /a.txt.
  EXPECT_EQ(call(f_, INET_FTP_DELETE, T("a.txt")), 0);
  EXPECT_FALSE(fs::exists(root_ + "/a.txt"));
  EXPECT_TRUE(fs::exists(root_ + "/sub/a.txt"));
  // The path is split into the directory to list and the bare name to look for. Size 3 below is
  // that of "sub", not the 4 of "root".
  EXPECT_EQ(call(f_, INET_FTP_EXISTS, T("sub/a.txt")), 1);
  EXPECT_EQ(call(f_, INET_FTP_FILE_SIZE, T("sub/a.txt")), 3);
}

TEST_F(WiretoteHttp, AnAcceptedCertificateRelaxesOnlyItsRequest) {
  ASSERT_TRUE(makeCertificate(dir_, "server", "/CN=127.0.0.1"));
  start({"--cert", dir_ + "/server.crt", "--key", dir_ + "/server.key"});
  call(h_, INET_SET_FLAGS, 0x00800000);
  call(h_, INET_HTTP_SET_DIALOGS, 1);
  platMessageLogClear();
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 0);
  // The acceptance was held for that one request; the program's flags are as they were set.
  EXPECT_EQ(call(h_, INET_GET_FLAGS), 0x00800000);
  call(h_, INET_HTTP_SET_DIALOGS, 0);
  // Without dialogs the same certificate fails again, which shows that nothing of the acceptance
  // stayed in the object.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 12045);
}

TEST_F(WiretoteHttp, AcceptTypesAndAgentCarryNoSecondHeaderNorUnaskedCredentials) {
  start();
  // The setters store both texts as given, line breaks included; they are cut at the first break
  // when the request is built.
  call(h_, INET_HTTP_SET_ACCEPT, T("text/html\r\nX-Smuggled: 1"));
  call(h_, INET_SET_AGENT, T("agent\r\nX-Smuggled2: 1"));
  intptr_t e = call(h_, INET_HTTP_GET, T("/echo"));
  std::string seen = body();
  EXPECT_EQ(e, 0);
  EXPECT_NE(seen.find("h Accept: text/html\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("X-Smuggled"), std::string::npos) << seen;
  // Without a user name no credentials go.
  EXPECT_EQ(seen.find("Authorization"), std::string::npos) << seen;
}
}  // namespace

namespace {
// Without a proxy of its own, the object takes the system's proxy settings
// (the environment); its own proxy comes first.
TEST_F(WiretoteHttp, TheSystemsProxyServesAnObjectWithoutItsOwn) {
  start();
  std::string proxy = "http://127.0.0.1:" + std::to_string(peer_->port());
  setenv("http_proxy", proxy.c_str(), 1);
  // The name cannot be resolved here, so an answer proves that the request went to the proxy,
  // which gets the name inside the URL.
  call(h_, INET_SET_SERVER, T("proxied.invalid"));
  call(h_, INET_SET_PORT, 80);
  // The peer, as the proxy, sees the whole URL as its path: not one it serves.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/echo")), 0);
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 404);
  unsetenv("http_proxy");
  // With the variable gone the object resolves the name itself and fails, so the next success is
  // due to its own proxy.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/echo")), 12007);
  call(h_, INET_SET_PROXY, T(proxy.c_str()));
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/echo")), 0);
  EXPECT_EQ(call(h_, INET_HTTP_STATUS), 404);
}
}  // namespace

namespace {
// Established connections of this machine to `port` on 127.0.0.1.
// Established connections of this process to the local port: sockets of
// other processes (other tests run at the same time) are not counted.
int connectionsTo(int port) {
  std::set<std::string> own;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = fs::read_symlink(fd.path(), ec).string();
    // The link reads "socket:[12345]": 8 characters before the number and one after it, so a
    // length of 14 leaves 14 - 9 = 5 digits.
    if (!ec && target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[16];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  int n = 0;
  // The first line of the table holds the column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    char local[64], remote[64], state[8], inode[24];
    // Fields marked with '*' are skipped and not counted, so a full match gives 4. State 01 is an
    // established connection; comparing the remote side picks the client's end.
    if (std::sscanf(line.c_str(), "%*s %63s %63s %7s %*s %*s %*s %*s %*s %23s", local, remote, state, inode) == 4 &&
        std::strcmp(remote, want) == 0 && std::strcmp(state, "01") == 0 && own.count(inode))
      ++n;
  }
  return n;
}

TEST_F(WiretoteFtp, DisconnectClosesTheControlConnection) {
  ASSERT_EQ(connectionsTo(peer_->port()), 1);
  EXPECT_EQ(call(f_, INET_FTP_DISCONNECT), 1);
  // The connection may leave the established state a little later, so this polls for up to 200 *
  // 50 ms, or 10 seconds.
  for (int i = 0; i < 200 && connectionsTo(peer_->port()) > 0; ++i) usleep(50000);
  EXPECT_EQ(connectionsTo(peer_->port()), 0);
  // Disconnect replaces the session by a fresh one, so the slot still has a handle to give.
  EXPECT_NE(call(f_, INET_GET_SESSION), 0);
  // A new connect opens a new control connection and works as before.
  ASSERT_EQ(call(f_, INET_FTP_CONNECT), 0);
  EXPECT_EQ(call(f_, INET_FTP_MKDIR, T("again")), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/again"));
}
}  // namespace

namespace {
// A block the address space cannot hold answers 14 (out of memory) and
// sends nothing: two blocks of 2 GB never fit a 32-bit process.
TEST_F(WiretoteFtp, ABlockTooLargeForMemoryAnswersOutOfMemory) {
  writeFile(root_ + "/d.bin", "data");
  void* g = make(INET_FTP_CREATE);
  for (void* o : {f_, g}) call(o, INET_SET_BUFFER_SIZE, 0x7fffffff);
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#endif
  std::vector<char> hold;
  try {
    // resize writes zeros to the 0x70000000 bytes, about 1.75 GB, so the room is really taken when
    // the transfer asks for its block.
    hold.resize(size_t(0x70000000));
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "no room for the first block";
  }
  // The download reserves its block before it creates the local file.
  EXPECT_EQ(call(f_, INET_FTP_GET, T("d.bin"), T((dir_ + "/d").c_str())), 14);
  writeFile(dir_ + "/u", "up");
  // An upload reads straight into libcurl's buffer and needs no block of its own, so the same size
  // does it no harm.
  EXPECT_EQ(call(f_, INET_FTP_PUT, T((dir_ + "/u").c_str()), T("u.bin")), 0);
  (void)g;
}

TEST_F(WiretoteHttp, ABlockTooLargeForMemoryAnswersOutOfMemory) {
  start();
  call(h_, INET_SET_BUFFER_SIZE, 0x7fffffff);
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#endif
  std::vector<char> hold;
  try {
    hold.resize(size_t(0x70000000));
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "no room for the first block";
  }
  // The block is reserved before the request is performed, so the callback sees nothing.
  EXPECT_EQ(call(h_, INET_HTTP_GET, T("/body/10")), 14);
  EXPECT_TRUE(spy.pieces.empty());
}
}  // namespace

namespace {
// A login refusal repeated after its dialogs leaves one body: the last
// response's, in the response file as through the data callback.
TEST_F(WiretoteHttp, ARepeatedLoginRefusalDeliversOneBody) {
  start();
  // "login needed" has 12 bytes and makes pieces of 5, 5 and 2, so full pieces of an earlier
  // attempt would show up if they were delivered too early.
  call(h_, INET_SET_BUFFER_SIZE, 5);  // the body spans whole blocks
  call(h_, INET_HTTP_SET_DIALOGS, 1);
  platMessageLogClear();
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  // Three dialogs are answered with the default OK and each repeats the request; the fourth answer
  // gets no dialog and its body is delivered.
  EXPECT_EQ(platMessageLog().size(), 3u);
  EXPECT_EQ(body(), "login needed");
  std::string file = dir_ + "/resp.txt";
  call(h_, INET_HTTP_SET_RESPONSE_FILE, T(file.c_str()));
  // Cancel ends the repeating, yet the call still returns 0 and the body held back during the
  // dialog goes into the file.
  platMessageQueueAnswer(IDCANCEL);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  EXPECT_EQ(readFile(file), "login needed");
  call(h_, INET_HTTP_SET_DIALOGS, 0);
  ASSERT_EQ(call(h_, INET_HTTP_GET, T("/status/401")), 0);
  EXPECT_EQ(readFile(file), "login needed");
}
}  // namespace

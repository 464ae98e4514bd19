// The bridge as the runtime calls it: one MarkloomProc call per member, with
// OEM texts, caller buffers and object pointers as 32-bit values.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/com/comclass.h"
#include "runtime-ext/markloom/markloom.h"
#include "tests/support/netpeers/netpeer.h"

namespace {
namespace fs = std::filesystem;

// {2933BF90-7B36-11D2-B20E-00C04F983E60}
const CLSID DOCUMENT_CLSID = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// The bridge takes pointers as 32-bit values, so only the low 32 bits survive. That works only
// while the test's stack, heap and constants lie below 4 GB. A c_str() of a temporary passed
// through here stays valid until the end of the full expression, which covers the call it is
// written in.
int32_t w(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

// Each test gets a fresh temporary directory, one empty document and a list of references to
// release. Tests reach the bridge through call(); node() and make() add ownership, text() adds a
// checked buffer.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texts cross the bridge in the OEM code page, so the expected bytes depend on this setting:
    // under 437 the byte 0x81 is u with diaeresis.
    platSetOemCodePage(437);
    // As the runtime does once: COM for the thread, the document class.
    EXPECT_GE(call(ML_OP_INITIALISE, ML_KIND_LIBRARY, 0), 0);
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array
    // and not a literal.
    char pattern[] = "/tmp/vxmarkloomXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    doc_ = make(ML_KIND_DOCUMENT);
  }
  void TearDown() override {
    // An object answered several times stands in the list several times and is released as often,
    // since each kept answer carries its own reference. ML_KIND_NODE serves for releasing objects
    // of whatever kind.
    for (int32_t o : owned_) call(ML_OP_RELEASE, ML_KIND_NODE, o);
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  // Arguments left out arrive as 0, which members see as a null pointer or the number zero. The
  // seventh argument of MarkloomProc is 0 in every test.
  static int32_t call(int32_t op, int32_t kind, int32_t object, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
    return MarkloomProc(op, kind, object, a, b, c, 0);
  }
  // An object answer, released at the end of the test.
  int32_t keep(int32_t object) {
    // A 0 answer is no object and is not recorded. Duplicates are recorded on purpose, one entry
    // per reference.
    if (object) owned_.push_back(object);
    return object;
  }
  int32_t make(int32_t kind) {
    // Starting at -1 shows whether the bridge wrote the slot: an untouched one would be kept and
    // then released as a bogus object.
    int32_t slot = -1;
    EXPECT_EQ(call(ML_OP_CREATE, kind, w(&slot)), ML_S_OK);
    return keep(slot);
  }
  // For members that answer an object with a reference for the caller. Members that answer a
  // number, or are expected to answer 0, go through call() instead, so that no number lands in the
  // release list.
  int32_t node(int32_t op, int32_t kind, int32_t object, int32_t a = 0, int32_t b = 0) {
    return keep(call(op, kind, object, a, b));
  }
  // Calls a member that fills a text buffer. Answers count the closing NUL, so an empty text
  // answers 1 and 0 means failure; "<failed>" keeps the two apart in comparisons. The raw answer
  // is passed on through the optional pointer.
  std::string text(int32_t op, int32_t kind, int32_t object, int32_t* answer = nullptr) {
    // Sixteen bytes beyond the capacity are filled with 0x7f as well, so a test can see afterwards
    // whether the bridge wrote too far.
    buffer_.assign(size_t(ML_TEXT_CAPACITY) + 16, '\x7f');
    int32_t r = call(op, kind, object, w(buffer_.data()));
    if (answer) *answer = r;
    return r ? std::string(buffer_.data()) : "<failed>";
  }
  int32_t loadXml(int32_t doc, const std::string& xml) { return call(1072, ML_KIND_DOCUMENT, doc, w(xml.c_str())); }
  // Each call takes and keeps a further reference to the document element, so it can be used
  // inline without leaking.
  int32_t root(int32_t doc) { return node(1060, ML_KIND_DOCUMENT, doc); }
  std::string write(const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before its path is handed out. An existing file of that name is replaced.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    return dir_ + "/" + name;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  int32_t doc_ = 0;
  // One entry per reference still to be released. A test that releases an object itself must first
  // take its entry out, or TearDown releases it a second time.
  std::vector<int32_t> owned_;
  // Refilled by each text() call and kept as a member, so that bytes behind the closing NUL can be
  // examined after the call.
  std::vector<char> buffer_;
};

TEST_F(Bridge, CreateMakesDocumentsOnlyAndUnlistedCallsAnswerZero) {
  struct CASE_T {
    int32_t kind;
    bool made;
  };
  // Only the node and document kinds can be created directly; the other kinds listed must be
  // refused.
  for (CASE_T c : {CASE_T{ML_KIND_NODE, true}, CASE_T{ML_KIND_DOCUMENT, true}, CASE_T{ML_KIND_ELEMENT, false},
                   CASE_T{ML_KIND_NODE_LIST, false}, CASE_T{ML_KIND_PARSE_ERROR, false},
                   CASE_T{ML_KIND_IMPLEMENTATION, false}}) {
    int32_t slot = -1;
    int32_t hr = call(ML_OP_CREATE, c.kind, w(&slot));
    EXPECT_EQ(hr == ML_S_OK, c.made) << c.kind;
    // The slot began at -1, so a refused kind passes only if the bridge set the slot to 0 itself.
    EXPECT_EQ(slot != 0, c.made) << c.kind;
    if (!c.made) EXPECT_LT(hr, 0) << c.kind;
    keep(slot);
  }
  EXPECT_EQ(call(ML_OP_CREATE, ML_KIND_DOCUMENT, 0), ML_E_POINTER);
  // Any COM client of the process makes documents through the class table.
  void* made = nullptr;
  // The answer comes with a reference, which keep() takes over below; the object then works
  // through the bridge like one made by ML_OP_CREATE.
  ASSERT_EQ(CoCreateInstance(DOCUMENT_CLSID, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_, &made), S_OK);
  int32_t byClient = keep(w(made));
  EXPECT_EQ(loadXml(byClient, "<made/>"), ML_S_OK);
  EXPECT_EQ(text(1018, ML_KIND_NODE, root(byClient)), "made");
  // Library operations, kinds out of range and members a kind does not have.
  EXPECT_EQ(call(4, ML_KIND_LIBRARY, 0), 1);
  EXPECT_EQ(call(5, ML_KIND_LIBRARY, 0), 2);
  EXPECT_EQ(call(1, ML_KIND_LIBRARY, 0), 0);
  EXPECT_EQ(call(1018, 19, doc_), 0);
  EXPECT_EQ(call(1031, ML_KIND_NODE, doc_), 0);
  EXPECT_EQ(call(1047, ML_KIND_DOCUMENT, doc_), 0);
  EXPECT_EQ(call(1089, ML_KIND_FRAGMENT, doc_), 0);
  // Null objects: 0, or E_INVALIDARG where the member says so.
  EXPECT_EQ(call(1018, ML_KIND_NODE, 0), 0);
  EXPECT_EQ(call(1041, ML_KIND_NODE, 0), ML_E_INVALIDARG);
  EXPECT_EQ(call(1072, ML_KIND_DOCUMENT, 0), ML_E_INVALIDARG);
  EXPECT_EQ(call(1047, ML_KIND_NAMED_NODE_MAP, 0), ML_E_INVALIDARG);
  EXPECT_EQ(call(1083, ML_KIND_CHARACTER_DATA, 0), 0);
  EXPECT_EQ(call(1084, ML_KIND_CHARACTER_DATA, 0), ML_E_INVALIDARG);
  // A null text where none is allowed.
  EXPECT_EQ(call(1029, ML_KIND_NODE, doc_, 0), ML_E_INVALIDARG);
  // This member answers an object and not a status, so a null name gives 0 where the status member
  // above gives ML_E_INVALIDARG.
  EXPECT_EQ(call(1108, ML_KIND_DOCUMENT, doc_, 0), 0);
}

TEST_F(Bridge, StalePointersAndWrongInterfacesAreFaults) {
  int32_t element = node(1108, ML_KIND_DOCUMENT, doc_, w("e"));
  ASSERT_NE(element, 0);
  // A mapped, readable address that holds no object: the bridge has to recognise its own objects,
  // and not merely test that memory can be read.
  int32_t bogus = 0;
  EXPECT_THROW(call(1018, ML_KIND_NODE, w(&bogus), w(buffer_.data())), MarkloomFault);
  EXPECT_THROW(call(1089, ML_KIND_ELEMENT, doc_, 0), MarkloomFault);    // a document is no element
  EXPECT_THROW(call(1052, ML_KIND_DOCUMENT, element), MarkloomFault);
  EXPECT_THROW(call(1035, ML_KIND_NODE, doc_, w(&bogus)), MarkloomFault);  // an invented child
  int32_t gone = make(ML_KIND_DOCUMENT);
  // The entry goes before the release, because TearDown would otherwise release the dead object
  // again, which is the very fault expected below.
  owned_.pop_back();
  call(ML_OP_RELEASE, ML_KIND_DOCUMENT, gone);
  EXPECT_THROW(call(1018, ML_KIND_NODE, gone, w(buffer_.data())), MarkloomFault);
  EXPECT_THROW(call(ML_OP_RELEASE, ML_KIND_NODE, gone), MarkloomFault);
}

// Addresses a caller passes for texts, buffers and pointer slots that are
// not its memory (nothing mapped, or read-only) are faults, not crashes.
TEST_F(Bridge, AddressesThatAreNotTheCallersMemoryAreFaults) {
  // Static and const, so that it is placed in memory the process can read but not write.
  static const char READ_ONLY[64] = "fixed";
  // Address 5 lies in the first page, which is not mapped.
  const int32_t nothing = 5, fixed = w(READ_ONLY);
  int32_t t = node(1112, ML_KIND_DOCUMENT, doc_, w("data"));
  ASSERT_NE(t, 0);
  struct CASE_T {
    int32_t op, kind, object, a, b, c;
  };
  // Input texts are tried at the unmapped address, output buffers and slots at the unmapped or the
  // read-only one. The last row asks for a kind that cannot be made: its slot is still written on
  // refusal, so a bad slot faults there too.
  const CASE_T cases[] = {
      {1072, ML_KIND_DOCUMENT, doc_, nothing, 0, 0},        {1108, ML_KIND_DOCUMENT, doc_, nothing, 0, 0},
      {1087, ML_KIND_CHARACTER_DATA, t, 0, 1, nothing},      {1018, ML_KIND_NODE, t, nothing, 0, 0},
      {1018, ML_KIND_NODE, t, fixed, 0, 0},                  {1282, ML_KIND_NODE, t, fixed, 0, 0},
      {1083, ML_KIND_CHARACTER_DATA, t, 0, 2, fixed},        {ML_OP_CREATE, ML_KIND_DOCUMENT, fixed, 0, 0, 0},
      {ML_OP_CREATE, ML_KIND_ELEMENT, nothing, 0, 0, 0},
  };
  for (const CASE_T& c : cases) {
    EXPECT_THROW(call(c.op, c.kind, c.object, c.a, c.b, c.c), MarkloomFault) << c.op;
    EXPECT_STREQ(READ_ONLY, "fixed");
  }
  // The replace call in the table faulted on its text before it changed the node, so the data is
  // still whole.
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_CHARACTER_DATA, t), "data");
}

TEST_F(Bridge, ParsedTreesAnswerTheNodeMembers) {
  // The root gets five children, in this order: two b elements, a comment, a processing
  // instruction and p:c. The counts and indexes below rely on that order.
  ASSERT_EQ(loadXml(doc_, "<?xml version=\"1.0\"?><a x=\"1\" p:y=\"2\" xmlns:p=\"urn:p\"><b>one</b><b/>"
                          "<!--c--><?pi data?><p:c/></a>"),
            ML_S_OK);
  int32_t a = root(doc_);
  ASSERT_NE(a, 0);
  // Truth is answered as -1, the COM convention, so compare with -1 or with 0 and not with 1.
  EXPECT_EQ(call(1037, ML_KIND_NODE, a), -1);
  EXPECT_EQ(call(1023, ML_KIND_NODE, a), 1);
  EXPECT_EQ(text(1018, ML_KIND_NODE, doc_), "#document");
  EXPECT_EQ(text(1018, ML_KIND_NODE, a), "a");
  EXPECT_EQ(text(1020, ML_KIND_NODE, a), "element");
  EXPECT_EQ(call(1019, ML_KIND_NODE, a), 1);
  EXPECT_EQ(text(1089, ML_KIND_ELEMENT, a), "a");
  int32_t first = node(1014, ML_KIND_NODE, a);
  EXPECT_EQ(call(1037, ML_KIND_NODE, node(1016, ML_KIND_NODE, first)), 0);
  // The text of an element gathers the text below it; the comment's "c" and the instruction's
  // "data" are left out.
  EXPECT_EQ(text(1027, ML_KIND_NODE, a), "one");
  EXPECT_EQ(text(1028, ML_KIND_NODE, first), "<b>one</b>");
  int32_t last = node(1015, ML_KIND_NODE, a);
  EXPECT_EQ(text(1018, ML_KIND_NODE, last), "p:c");
  EXPECT_EQ(text(1011, ML_KIND_NODE, last), "c");
  EXPECT_EQ(text(1024, ML_KIND_NODE, last), "p");
  EXPECT_EQ(text(1017, ML_KIND_NODE, last), "urn:p");
  EXPECT_EQ(text(1018, ML_KIND_NODE, node(1025, ML_KIND_NODE, last)), "pi");
  EXPECT_EQ(text(1018, ML_KIND_NODE, node(1022, ML_KIND_NODE, first)), "a");
  // The answer is the same pointer as doc_, but with a reference of its own, hence node() and not
  // call().
  EXPECT_EQ(node(1021, ML_KIND_NODE, first), doc_);
  // Children, selections and attributes.
  int32_t children = node(1012, ML_KIND_NODE, a);
  EXPECT_EQ(call(1044, ML_KIND_NODE_LIST, children), 5);
  EXPECT_EQ(call(1115, ML_KIND_NODE_LIST, children, 2), 0);   // the comment is no element
  EXPECT_NE(node(1115, ML_KIND_NODE_LIST, children, 1), 0);
  // List indexes start at 0, so with five children 5 is the first index past the end and answers
  // 0.
  EXPECT_EQ(call(1043, ML_KIND_NODE_LIST, children, 5), 0);
  int32_t bs = node(1041, ML_KIND_NODE, doc_, w("//b"));
  EXPECT_EQ(call(1044, ML_KIND_NODE_LIST, bs), 2);
  // An expression that does not parse answers 0, unlike the null object, which gives
  // ML_E_INVALIDARG.
  EXPECT_EQ(call(1041, ML_KIND_NODE, doc_, w("//[")), 0);
  // Evaluated relative to the element a. XPath positions count from 1, so b[1] is the first b,
  // while the list members count from 0.
  EXPECT_EQ(text(1027, ML_KIND_NODE, node(1042, ML_KIND_NODE, a, w("b[1]"))), "one");
  // The star matches elements at every depth: a, both b elements and p:c make 4.
  EXPECT_EQ(call(1044, ML_KIND_NODE_LIST, node(1070, ML_KIND_DOCUMENT, doc_, w("*"))), 4);
  int32_t attrs = node(1010, ML_KIND_NODE, a);
  // Three attributes are written in the source, but the namespace declaration is not counted.
  EXPECT_EQ(call(1044, ML_KIND_NAMED_NODE_MAP, attrs), 2);
  // The qualified lookup takes the local name and the namespace address; the prefix p plays no
  // part.
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_ATTRIBUTE, node(1048, ML_KIND_NAMED_NODE_MAP, attrs, w("y"), w("urn:p"))), "2");
  EXPECT_EQ(text(1028, ML_KIND_NODE, node(1047, ML_KIND_NAMED_NODE_MAP, attrs, w("x"))), "x=\"1\"");
  buffer_.assign(64, 0);
  // Here the name comes first and the buffer second, so text() does not fit. The answer 2 is one
  // character and the NUL.
  EXPECT_EQ(call(1091, ML_KIND_ELEMENT, a, w("p:y"), w(buffer_.data())), 2);
  EXPECT_STREQ(buffer_.data(), "2");
  // The same object answers for the element interface, and keeps its count.
  EXPECT_EQ(call(1114, ML_KIND_NODE, first, 1), first);
  EXPECT_EQ(call(1114, ML_KIND_NODE, first, 3), 0);
  EXPECT_EQ(text(1089, ML_KIND_ELEMENT, first), "b");
}

TEST_F(Bridge, MalformedTextFailsWithAParseError) {
  ASSERT_EQ(loadXml(doc_, "<a/>"), ML_S_OK);
  EXPECT_EQ(loadXml(doc_, "<a><b></a>"), ML_S_FALSE);
  EXPECT_EQ(call(1060, ML_KIND_DOCUMENT, doc_), 0) << "a failed load leaves the document empty";
  int32_t error = node(1054, ML_KIND_DOCUMENT, doc_);
  ASSERT_NE(error, 0);
  EXPECT_NE(call(1075, ML_KIND_PARSE_ERROR, error), 0);
  EXPECT_NE(text(1079, ML_KIND_PARSE_ERROR, error).find("mismatch"), std::string::npos);
  EXPECT_EQ(call(1077, ML_KIND_PARSE_ERROR, error), 1);
  // In "<a><b></a>" the two opening tags take columns 1 to 6, so the wrong closing tag begins at
  // column 7 and the reported column lies past 6.
  EXPECT_GT(call(1078, ML_KIND_PARSE_ERROR, error), 6);
  // On a one-line text the file position is the column less one: the position counts from 0, the
  // column from 1.
  EXPECT_EQ(call(1076, ML_KIND_PARSE_ERROR, error), call(1078, ML_KIND_PARSE_ERROR, error) - 1);
  EXPECT_EQ(text(1080, ML_KIND_PARSE_ERROR, error), "<a><b></a>");
  // A good load clears the error.
  ASSERT_EQ(loadXml(doc_, "<a/>"), ML_S_OK);
  EXPECT_EQ(call(1075, ML_KIND_PARSE_ERROR, node(1054, ML_KIND_DOCUMENT, doc_)), 0);
  // Nesting within the parser's depth limit parses; far beyond it fails cleanly.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<e>";
  for (int i = 0; i < 200; ++i) deep += "</e>";
  EXPECT_EQ(loadXml(doc_, deep), ML_S_OK);
  std::string huge;
  // A million "<e>" and a million "</e>" take 7,000,000 bytes, so the reserve spares regrowing the
  // string.
  huge.reserve(8000000);
  for (int i = 0; i < 1000000; ++i) huge += "<e>";
  for (int i = 0; i < 1000000; ++i) huge += "</e>";
  EXPECT_EQ(loadXml(doc_, huge), ML_S_FALSE);
  EXPECT_NE(call(1075, ML_KIND_PARSE_ERROR, node(1054, ML_KIND_DOCUMENT, doc_)), 0);
}

TEST_F(Bridge, BuiltDocumentsSaveAsUtf8ThatXmllintReads) {
  int32_t a = node(1108, ML_KIND_DOCUMENT, doc_, w("a"));
  EXPECT_EQ(call(1059, ML_KIND_DOCUMENT, doc_, a), 0);
  // The escape ends before the n only because n is no hex digit; a letter from a to f in its place
  // would be taken into the number.
  int32_t t = node(1112, ML_KIND_DOCUMENT, doc_, w("Gr\x81n"));   // OEM 437: u with diaeresis
  // Appending answers the child itself, with a further reference, which node() keeps.
  EXPECT_EQ(node(1035, ML_KIND_NODE, a, t), t);
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_CHARACTER_DATA, t), "Gr\x81n");
  EXPECT_EQ(call(1090, ML_KIND_ELEMENT, a, w("k"), w("v&<")), ML_S_OK);
  // A name with a space is refused and leaves the element as it was; the saved file below shows
  // only the attribute k.
  EXPECT_EQ(call(1090, ML_KIND_ELEMENT, a, w("bad name"), w("v")), ML_E_FAIL);
  int32_t c = node(1106, ML_KIND_DOCUMENT, doc_, w("note"));
  int32_t b = node(1108, ML_KIND_DOCUMENT, doc_, w("b"));
  // Inserted before the text node, so the children stand as b, text, and then the comment appended
  // next.
  EXPECT_EQ(node(1038, ML_KIND_NODE, a, b, t), b);
  EXPECT_EQ(node(1035, ML_KIND_NODE, a, c), c);
  // A node cannot go below itself, nor a second element below the document.
  EXPECT_EQ(call(1035, ML_KIND_NODE, b, a), 0);
  EXPECT_EQ(call(1035, ML_KIND_NODE, doc_, b), 0);
  std::string file = dir_ + "/out.xml";
  EXPECT_EQ(call(1074, ML_KIND_DOCUMENT, doc_, w(file.c_str())), ML_S_OK);
  // OEM 0x81 becomes U+00FC, the bytes C3 BC in UTF-8. A built document gets no XML declaration,
  // and b is still in its place after the two refused moves.
  EXPECT_EQ(slurp(file), "<a k=\"v&amp;&lt;\"><b/>Gr\xC3\xBCn<!--note--></a>\n");
  // Needs xmllint on the path; a missing tool gives a non-zero status and fails the test.
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
  // Removing and changing character data.
  EXPECT_EQ(node(1039, ML_KIND_NODE, a, b), b);
  // Already detached, b is no longer a child of a, so a second removal answers 0.
  EXPECT_EQ(call(1039, ML_KIND_NODE, a, b), 0);
  EXPECT_EQ(call(1087, ML_KIND_CHARACTER_DATA, t, 0, 2, w("Kr")), ML_S_OK);
  // The text has 4 characters, so an offset of 9 is out of range.
  EXPECT_EQ(call(1086, ML_KIND_CHARACTER_DATA, t, 9, 1), ML_E_INVALIDARG);
  // Splitting at 2 leaves "Kr" in t and answers a new node with the rest. The new node becomes t's
  // next sibling, so the element's text below reads on unbroken.
  int32_t rest = node(1097, ML_KIND_TEXT, t, 2);
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_CHARACTER_DATA, rest), "\x81n");
  // Markup answered as text is in the OEM code page, so the byte 0x81 appears here where the saved
  // file holds C3 BC.
  EXPECT_EQ(text(1028, ML_KIND_NODE, a), "<a k=\"v&amp;&lt;\">Kr\x81n<!--note--></a>");
  // A parsed document keeps its declaration; the saved file is UTF-8 still
  // (the text handed in is the program's own, whatever it declares).
  ASSERT_EQ(loadXml(doc_, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x81</r>"), ML_S_OK);
  EXPECT_EQ(call(1074, ML_KIND_DOCUMENT, doc_, w(file.c_str())), ML_S_OK);
  EXPECT_EQ(slurp(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC3\xBC</r>\n");
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
  // Loading it back by file name and by URL.
  int32_t again = make(ML_KIND_DOCUMENT);
  EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, again, w(file.c_str())), ML_S_OK);
  EXPECT_EQ(text(1027, ML_KIND_NODE, again), "\x81");
  EXPECT_EQ(text(1056, ML_KIND_DOCUMENT, again), file);
  EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, again, w(("file://" + file).c_str())), ML_S_OK);
  EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, again, w((dir_ + "/missing.xml").c_str())), ML_S_FALSE);
  EXPECT_NE(call(1075, ML_KIND_PARSE_ERROR, node(1054, ML_KIND_DOCUMENT, again)), 0);
  // An empty name is a bad argument, while a name that leads to no file is a failed load with a
  // parse error set.
  EXPECT_EQ(call(1074, ML_KIND_DOCUMENT, doc_, w("")), ML_E_INVALIDARG);
}

TEST_F(Bridge, TransformsAnswerTheirOutputOrAnEmptyText) {
  ASSERT_EQ(loadXml(doc_, "<list><i>1</i><i>2</i></list>"), ML_S_OK);
  int32_t sheet = make(ML_KIND_DOCUMENT);
  ASSERT_EQ(loadXml(sheet, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                           "<xsl:for-each select=\"//i\">[<xsl:value-of select=\".\"/>]</xsl:for-each>"
                           "</xsl:template></xsl:stylesheet>"),
            ML_S_OK);
  // Room for the longest text and its NUL, which is what a member may write at most.
  std::vector<char> out(ML_TEXT_CAPACITY + 1, 'x');
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, sheet, w(out.data())), 7);
  EXPECT_STREQ(out.data(), "[1][2]");
  char* heap = nullptr;
  // This variant allocates the answer itself and stores the pointer in the slot; the caller owns
  // it and must release it with free.
  EXPECT_EQ(call(1303, ML_KIND_NODE, doc_, sheet, w(&heap)), 7);
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap, "[1][2]");
  std::free(heap);
  // A sheet that strips blanks and names another encoding: the source tree
  // and its objects are untouched, the answer is text all the same.
  ASSERT_EQ(call(1061, ML_KIND_DOCUMENT, doc_, 1), ML_S_OK);
  ASSERT_EQ(loadXml(doc_, "<r> <i>Gr\x81n</i> </r>"), ML_S_OK);
  // Taken before the transform, because stripping blanks on the source tree itself would destroy
  // the node behind this object.
  int32_t blank = node(1014, ML_KIND_NODE, root(doc_));
  ASSERT_EQ(loadXml(sheet, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:strip-space elements=\"*\"/><xsl:output method=\"text\" encoding=\"ISO-8859-1\"/>"
                           "<xsl:template match=\"/\"><xsl:value-of select=\"count(//text())\"/>"
                           "<xsl:value-of select=\"//i\"/></xsl:template></xsl:stylesheet>"),
            ML_S_OK);
  // After stripping, one text node is left of three, so the output is "1" and the four characters
  // of the name: 5, and 6 with the NUL.
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, sheet, w(out.data())), 6);
  EXPECT_STREQ(out.data(), "1Gr\x81n");
  EXPECT_EQ(text(1018, ML_KIND_NODE, blank), "#text");
  EXPECT_EQ(text(1028, ML_KIND_NODE, root(doc_)), "<r> <i>Gr\x81n</i> </r>");
  // A sheet that is no style sheet, and one that tries to write a file.
  int32_t plain = make(ML_KIND_DOCUMENT);
  ASSERT_EQ(loadXml(plain, "<x/>"), ML_S_OK);
  // Filled with x again, so that a zero in the first byte proves the failed call wrote an empty
  // text.
  out.assign(out.size(), 'x');
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, plain, w(out.data())), 0);
  EXPECT_EQ(out[0], 0);
  std::string target = dir_ + "/written.txt";
  ASSERT_EQ(loadXml(plain, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                           "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
                           "<xsl:template match=\"/\"><exsl:document href=\"" + target +
                               "\">secret</exsl:document></xsl:template></xsl:stylesheet>"),
            ML_S_OK);
  out.assign(out.size(), 'x');
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, plain, w(out.data())), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(fs::exists(target));
  // Nor does a transform read other documents, by document() or by import.
  std::string secret = write("secret.xml", "<s>SECRET</s>");
  std::string part = write("part.xsl", "<xsl:stylesheet version=\"1.0\" "
                                       "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
  ASSERT_EQ(loadXml(plain, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of "
                           "select=\"document('file://" + secret + "')\"/>]</xsl:template></xsl:stylesheet>"),
            ML_S_OK);
  // A refused document() yields an empty node set and the transform goes on: two brackets and the
  // NUL make 3.
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, plain, w(out.data())), 3);
  EXPECT_STREQ(out.data(), "[]");
  ASSERT_EQ(loadXml(plain, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:import href=\"" + part + "\"/><xsl:template match=\"/\">x</xsl:template>"
                           "</xsl:stylesheet>"),
            ML_S_OK);
  // A refused import, in contrast, spoils the style sheet as a whole, so there is no output.
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, plain, w(out.data())), 0);
}

TEST_F(Bridge, ExternalEntitiesOnlyFromLocalFilesWhenAsked) {
  // A listener that an http entity would reach.
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t len = sizeof at;
  getsockname(server, reinterpret_cast<sockaddr*>(&at), &len);
  std::string port = std::to_string(ntohs(at.sin_port));
  write("part.txt", "SECRET");
  // The entity part is named relative to the document's own file. The bar separates the two
  // entities in the text, so the expected values show which of them was filled in.
  std::string file = write("doc.xml", "<!DOCTYPE r [<!ENTITY part SYSTEM \"part.txt\"><!ENTITY far SYSTEM "
                                      "\"http://127.0.0.1:" + port + "/far.txt\">]><r>&part;|&far;</r>");
  struct CASE_T {
    bool resolve;
    const char* text;
  };
  // The http entity stays empty in both cases; asking for external entities adds only the local
  // file.
  for (CASE_T c : {CASE_T{false, "|"}, CASE_T{true, "SECRET|"}}) {
    int32_t d = make(ML_KIND_DOCUMENT);
    EXPECT_EQ(call(1063, ML_KIND_DOCUMENT, d, c.resolve), ML_S_OK);
    EXPECT_EQ(call(1065, ML_KIND_DOCUMENT, d, 0), ML_S_OK);   // the type declares no elements
    EXPECT_EQ(call(1064, ML_KIND_DOCUMENT, d), c.resolve ? 1 : 0);
    call(1071, ML_KIND_DOCUMENT, d, w(file.c_str()));
    EXPECT_EQ(text(1027, ML_KIND_NODE, d), c.text) << c.resolve;
  }
  // An external document type: not read (so nothing to validate against)
  // unless asked for; read, it validates.
  write("r.dtd", "<!ELEMENT r (#PCDATA)>");
  struct TYPE_CASE_T {
    bool resolve;
    const char* body;
    int32_t hr;
  };
  // The type allows only text in r, so <r><x/></r> breaks it, which is noticed only when r.dtd was
  // read.
  for (TYPE_CASE_T c : {TYPE_CASE_T{false, "<r/>", ML_S_OK}, TYPE_CASE_T{false, "<r><x/></r>", ML_S_OK},
                        TYPE_CASE_T{true, "<r>t</r>", ML_S_OK}, TYPE_CASE_T{true, "<r><x/></r>", ML_S_FALSE}}) {
    int32_t d = make(ML_KIND_DOCUMENT);
    // A new document validates unless told otherwise, which is why the loop above had to switch it
    // off.
    EXPECT_EQ(call(1066, ML_KIND_DOCUMENT, d), 1);
    call(1063, ML_KIND_DOCUMENT, d, c.resolve);
    std::string typed = write("typed.xml", std::string("<!DOCTYPE r SYSTEM \"r.dtd\">") + c.body);
    EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, d, w(typed.c_str())), c.hr) << c.resolve << c.body;
  }
  int32_t far = make(ML_KIND_DOCUMENT);
  std::string farType = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:" + port + "/r.dtd\"><r/>";
  EXPECT_EQ(loadXml(far, farType), ML_S_OK);
  pollfd p{server, POLLIN, 0};
  // Must come after all the loads of this test. Zero means that the 200 ms passed with no
  // connection waiting.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "an http entity was fetched";
  close(server);
}

TEST_F(Bridge, TextAnswersStopAtTheStringRegistersCapacity) {
  std::string big(71000, 'z');
  // Marks the last character that fits, so a text cut one too early or too late no longer ends in
  // y.
  big[ML_TEXT_CAPACITY - 1] = 'y';
  int32_t t = node(1112, ML_KIND_DOCUMENT, doc_, w(big.c_str()));
  int32_t answer = 0;
  std::string got = text(ML_OP_VALUE, ML_KIND_CHARACTER_DATA, t, &answer);
  // A cut text answers the capacity plus its NUL, not the length of the whole value.
  EXPECT_EQ(answer, int32_t(ML_TEXT_CAPACITY) + 1);
  ASSERT_EQ(got.size(), size_t(ML_TEXT_CAPACITY));
  EXPECT_EQ(got.back(), 'y');
  // The NUL stands at index ML_TEXT_CAPACITY, so the next byte is the first that must be
  // untouched.
  EXPECT_EQ(buffer_[ML_TEXT_CAPACITY + 1], '\x7f') << "written past the capacity";
  // Only the answer was cut; the node still holds all 71000 characters, and the heap variant below
  // hands them out with the NUL.
  EXPECT_EQ(call(1044, ML_KIND_CHARACTER_DATA, t), 71000);
  char* heap = nullptr;
  EXPECT_EQ(call(1282, ML_KIND_NODE, t, w(&heap)), 71001);
  std::free(heap);
}
}  // namespace

namespace {
TEST_F(Bridge, DocumentTypesAttributesAndNodesMadeByType) {
  // The type below declares neither r nor e as elements, so a validating load would fail.
  ASSERT_EQ(call(1065, ML_KIND_DOCUMENT, doc_, 0), ML_S_OK);
  // The ATTLIST declares id as an ID, which is what lets the lookup by "k1" further down find the
  // element.
  ASSERT_EQ(loadXml(doc_, "<!DOCTYPE r [<!NOTATION gif SYSTEM \"viewer\"><!ENTITY pic SYSTEM \"p.gif\" NDATA gif>"
                          "<!ENTITY inner \"text\"><!ATTLIST e id ID #IMPLIED>]>"
                          "<r><e id=\"k1\" a=\"1\" b=\"2\"/></r>"),
            ML_S_OK);
  int32_t type = node(1052, ML_KIND_DOCUMENT, doc_);
  ASSERT_NE(type, 0);
  EXPECT_EQ(text(1018, ML_KIND_NODE, type), "r");
  EXPECT_EQ(call(1019, ML_KIND_NODE, type), 10);
  // The document keeps its document type.
  EXPECT_EQ(call(1039, ML_KIND_NODE, doc_, type), 0);
  EXPECT_EQ(call(1040, ML_KIND_NODE, doc_, node(1106, ML_KIND_DOCUMENT, doc_, w("c")), type), 0);
  EXPECT_EQ(call(1019, ML_KIND_NODE, node(1014, ML_KIND_NODE, doc_)), 10);
  int32_t entities = node(1099, ML_KIND_DOCUMENT_TYPE, type);
  EXPECT_EQ(call(1044, ML_KIND_NAMED_NODE_MAP, entities), 2);
  int32_t pic = node(1047, ML_KIND_NAMED_NODE_MAP, entities, w("pic"));
  EXPECT_EQ(text(1102, ML_KIND_ENTITY, pic), "p.gif");
  EXPECT_EQ(text(1103, ML_KIND_ENTITY, pic), "gif");
  EXPECT_EQ(call(1049, ML_KIND_NAMED_NODE_MAP, entities, w("pic")), 0) << "a document type's maps are fixed";
  int32_t notations = node(1100, ML_KIND_DOCUMENT_TYPE, type);
  int32_t gif = node(1043, ML_KIND_NAMED_NODE_MAP, notations, 0);
  EXPECT_EQ(call(1019, ML_KIND_NODE, gif), 12);
  EXPECT_EQ(text(1102, ML_KIND_NOTATION, gif), "viewer");
  // A missing public identifier is an empty text, answering 1, and not a failure.
  EXPECT_EQ(text(1101, ML_KIND_NOTATION, gif), "");
  // Ids, attribute maps and attribute nodes.
  int32_t e = node(1073, ML_KIND_DOCUMENT, doc_, w("k1"));
  ASSERT_NE(e, 0);
  EXPECT_EQ(call(1073, ML_KIND_DOCUMENT, doc_, w("k2")), 0);
  int32_t attrs = node(1010, ML_KIND_NODE, e);
  // Removal hands back the attribute, which stays usable outside the element and is put back
  // below.
  int32_t a = node(1049, ML_KIND_NAMED_NODE_MAP, attrs, w("a"));
  EXPECT_EQ(text(1088, ML_KIND_ATTRIBUTE, a), "a");
  EXPECT_EQ(call(1044, ML_KIND_NAMED_NODE_MAP, attrs), 2);
  EXPECT_EQ(node(1051, ML_KIND_NAMED_NODE_MAP, attrs, a), a);
  EXPECT_EQ(call(1092, ML_KIND_ELEMENT, e, w("b")), ML_S_OK);
  EXPECT_EQ(call(1092, ML_KIND_ELEMENT, e, w("b")), ML_S_FALSE);
  int32_t fresh = node(1104, ML_KIND_DOCUMENT, doc_, w("a"));
  EXPECT_EQ(call(ML_OP_SET_VALUE, ML_KIND_ATTRIBUTE, fresh, w("new")), ML_S_OK);
  // Setting an attribute whose name is taken answers the old one, so its value is still "1" while
  // the element shows the new one.
  int32_t replaced = node(1094, ML_KIND_ELEMENT, e, fresh);
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_ATTRIBUTE, replaced), "1") << "the attribute it replaced";
  EXPECT_EQ(text(1028, ML_KIND_NODE, e), "<e id=\"k1\" a=\"new\"/>");
  // The removed attribute is answered with a reference of the caller's own.
  int32_t removed = call(1095, ML_KIND_ELEMENT, e, fresh);
  EXPECT_EQ(removed, fresh);
  // Only the reference from the removal goes here. The one from its creation is still in the list,
  // so the attribute answers afterwards.
  EXPECT_NO_THROW(call(ML_OP_RELEASE, ML_KIND_ATTRIBUTE, removed));
  EXPECT_EQ(text(1088, ML_KIND_ATTRIBUTE, fresh), "a");
  EXPECT_EQ(call(1095, ML_KIND_ELEMENT, e, fresh), 0);
  EXPECT_EQ(call(1093, ML_KIND_ELEMENT, e, w("a")), 0);
  // Data types of elements and attributes only.
  EXPECT_EQ(call(1029, ML_KIND_NODE, e, w("int")), ML_S_OK);
  EXPECT_EQ(text(1030, ML_KIND_NODE, e), "int");
  EXPECT_EQ(call(1029, ML_KIND_NODE, e, w("nonsense")), ML_E_FAIL);
  EXPECT_EQ(call(1029, ML_KIND_NODE, type, w("int")), ML_E_FAIL);
  // Nodes by type number, with and without a namespace.
  struct CASE_T {
    int32_t type;
    const char* name;
    const char* uri;
    const char* xml;
  };
  // The first number is the DOM node type. A null xml means the bridge must refuse: entities (6)
  // and documents (9) are not made this way, nor are unknown types or bad names. Text and
  // fragments are made but have empty markup.
  const CASE_T cases[] = {
      {1, "p:x", "urn:x", "<p:x xmlns:p=\"urn:x\"/>"}, {1, "x", "", "<x/>"},
      {2, "p:y", "urn:y", "p:y=\"\""}, {3, "", "", ""}, {4, "", "", "<![CDATA[]]>"},
      {5, "inner", "", "&inner;"}, {7, "go", "", "<?go?>"}, {8, "", "", "<!---->"}, {11, "", "", ""},
      {6, "x", "", nullptr}, {9, "", "", nullptr}, {1, "bad name", "", nullptr}, {99, "x", "", nullptr},
  };
  for (const CASE_T& c : cases) {
    int32_t made = node(1110, ML_KIND_DOCUMENT, doc_, c.type, w(c.name));
    made = c.uri[0] ? (owned_.pop_back(), keep(call(1110, ML_KIND_DOCUMENT, doc_, c.type, w(c.name), w(c.uri))))
                    : made;
    if (!c.xml) {
      EXPECT_EQ(made, 0) << c.type << c.name;
      continue;
    }
    ASSERT_NE(made, 0) << c.type << c.name;
    EXPECT_EQ(call(1019, ML_KIND_NODE, made), c.type);
    EXPECT_EQ(text(1028, ML_KIND_NODE, made), c.xml) << c.type;
  }
  int32_t impl = node(1053, ML_KIND_DOCUMENT, doc_);
  // Feature names are compared without regard to case, and a null version, as in the next call,
  // asks for any version.
  EXPECT_EQ(call(1082, ML_KIND_IMPLEMENTATION, impl, w("xml"), w("1.0")), -1);
  EXPECT_EQ(call(1082, ML_KIND_IMPLEMENTATION, impl, w("XML"), 0), -1);
  EXPECT_EQ(call(1082, ML_KIND_IMPLEMENTATION, impl, w("SVG"), w("1.0")), 0);
}

TEST_F(Bridge, MovedClonedAndReplacedNodesStayUsable) {
  ASSERT_EQ(loadXml(doc_, "<r><a>1</a><b>2</b></r>"), ML_S_OK);
  int32_t r = root(doc_);
  int32_t a = node(1014, ML_KIND_NODE, r);
  int32_t b = node(1015, ML_KIND_NODE, r);
  int32_t copy = node(1036, ML_KIND_NODE, a, 1);
  int32_t shallow = node(1036, ML_KIND_NODE, a, 0);
  EXPECT_EQ(text(1028, ML_KIND_NODE, copy), "<a>1</a>");
  EXPECT_EQ(text(1028, ML_KIND_NODE, shallow), "<a/>");
  // The new node is given first and the replaced one second; the answer is the replaced one.
  EXPECT_EQ(node(1040, ML_KIND_NODE, r, copy, b), b);
  EXPECT_EQ(text(1028, ML_KIND_NODE, r), "<r><a>1</a><a>1</a></r>");
  EXPECT_EQ(text(1028, ML_KIND_NODE, b), "<b>2</b>") << "the replaced node lives on";
  EXPECT_EQ(call(1022, ML_KIND_NODE, b), 0);
  // A cloned attribute keeps its name, namespace and value.
  int32_t typed = make(ML_KIND_DOCUMENT);
  ASSERT_EQ(loadXml(typed, "<t xmlns:p=\"urn:p\" p:k=\"v\"/>"), ML_S_OK);
  int32_t original = node(1048, ML_KIND_NAMED_NODE_MAP, node(1010, ML_KIND_NODE, root(typed)), w("k"), w("urn:p"));
  int32_t twinAttr = node(1036, ML_KIND_NODE, original, 0);
  EXPECT_EQ(text(1018, ML_KIND_NODE, twinAttr), "p:k");
  EXPECT_EQ(text(1017, ML_KIND_NODE, twinAttr), "urn:p");
  EXPECT_EQ(text(ML_OP_VALUE, ML_KIND_ATTRIBUTE, twinAttr), "v");
  // A fragment's children move, the fragment stays empty.
  int32_t f = node(1107, ML_KIND_DOCUMENT, doc_);
  EXPECT_EQ(node(1035, ML_KIND_NODE, f, b), b);
  EXPECT_EQ(node(1035, ML_KIND_NODE, f, shallow), shallow);
  // The children move in order before a: b, then the empty a. The answer is the fragment, which
  // holds nothing afterwards.
  EXPECT_EQ(node(1038, ML_KIND_NODE, r, f, a), f);
  EXPECT_EQ(call(1037, ML_KIND_NODE, f), 0);
  EXPECT_EQ(text(1028, ML_KIND_NODE, r), "<r><b>2</b><a/><a>1</a><a>1</a></r>");
  // Text replaces the children; the old ones are still objects of the document.
  EXPECT_EQ(call(1113, ML_KIND_NODE, r, w("plain")), ML_S_OK);
  EXPECT_EQ(text(1028, ML_KIND_NODE, r), "<r>plain</r>");
  // Replaced by the text, a has left the tree, but its object keeps it and its own child alive.
  EXPECT_EQ(text(1027, ML_KIND_NODE, a), "1");
  // A new tree by loadXML: objects of the old one still answer.
  ASSERT_EQ(loadXml(doc_, "<new/>"), ML_S_OK);
  EXPECT_EQ(text(1018, ML_KIND_NODE, b), "b");
  EXPECT_EQ(call(1035, ML_KIND_NODE, root(doc_), b), 0) << "a node of another tree";
  // The document element is replaced where it stood.
  int32_t placed = make(ML_KIND_DOCUMENT);
  ASSERT_EQ(loadXml(placed, "<old/><!--after-->"), ML_S_OK);
  // The comment behind the old element shows the position: a replacement appended at the end would
  // come after it.
  EXPECT_NE(node(1040, ML_KIND_NODE, placed, node(1108, ML_KIND_DOCUMENT, placed, w("new")), root(placed)), 0);
  EXPECT_EQ(text(1028, ML_KIND_NODE, placed), "<new/>\n<!--after-->\n");
  // A document clone is a document of its own.
  int32_t twin = node(1036, ML_KIND_NODE, doc_, 1);
  EXPECT_EQ(text(1028, ML_KIND_NODE, twin), "<new/>\n");
  EXPECT_NE(twin, doc_);
  EXPECT_NE(root(twin), 0);
}
}  // namespace

namespace {
// Loads over http and https from the transfer tests' peer; certificates are
// checked, so a self-signed one is refused.
TEST_F(Bridge, UrlsLoadOverHttpWithCertificatesChecked) {
  // A proxy from the environment would otherwise be asked for the loopback addresses.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(proxy);
  {
    NetPeer peer("httppeer.py", {});
    ASSERT_NE(peer.port(), 0);
    std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, doc_, w((base + "/doc.xml").c_str())), ML_S_OK);
    EXPECT_EQ(text(1027, ML_KIND_NODE, doc_), "peer");
    EXPECT_EQ(text(1056, ML_KIND_DOCUMENT, doc_), base + "/doc.xml");
    EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, doc_, w((base + "/status/404").c_str())), ML_S_FALSE);
    EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, doc_, w((base + "/body/10").c_str())), ML_S_FALSE);
    // The parse error names the address that failed, through the same member number as the
    // document's own.
    EXPECT_EQ(text(1056, ML_KIND_PARSE_ERROR, node(1054, ML_KIND_DOCUMENT, doc_)), base + "/body/10");
  }
  // The certificate carries the address both as its name and as an alternative name, so the
  // refusal below comes from its being self-signed and not from a wrong host.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1 -keyout " + dir_ + "/s.key -out " + dir_ + "/s.crt >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  NetPeer secure("httppeer.py", {"--cert", dir_ + "/s.crt", "--key", dir_ + "/s.key"});
  ASSERT_NE(secure.port(), 0);
  std::string url = "https://127.0.0.1:" + std::to_string(secure.port()) + "/doc.xml";
  EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, doc_, w(url.c_str())), ML_S_FALSE);
  // No document element, so nothing of the refused connection was parsed.
  EXPECT_EQ(call(1060, ML_KIND_DOCUMENT, doc_), 0);
  // Other schemes are not fetched at all.
  EXPECT_EQ(call(1071, ML_KIND_DOCUMENT, doc_, w("ftp://127.0.0.1/doc.xml")), ML_S_FALSE);
}
}  // namespace
namespace {
// Trees that calls nest deeper than any parse: read, searched and saved
// whole; copied (clones, transforms) up to the copy depth, refused beyond it.
TEST_F(Bridge, DeeplyNestedBuiltTreesAreCopiedOnlyWithinTheLimit) {
  // Built from the innermost element out, each below a new parent.
  auto chain = [&](int32_t depth) {
    int32_t top = call(1108, ML_KIND_DOCUMENT, doc_, w("e"));
    for (int32_t i = 1; i < depth; ++i) {
      int32_t parent = call(1108, ML_KIND_DOCUMENT, doc_, w("e"));
      // Appending answers top with an extra reference. Both that one and the reference from its
      // creation are given up; from then on the parent keeps the child alive.
      call(ML_OP_RELEASE, ML_KIND_NODE, call(1035, ML_KIND_NODE, parent, top));
      call(ML_OP_RELEASE, ML_KIND_NODE, top);
      top = parent;
    }
    return keep(top);
  };
  int32_t sheet = make(ML_KIND_DOCUMENT);
  ASSERT_EQ(loadXml(sheet, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                           "<xsl:value-of select=\"count(//e)\"/></xsl:template></xsl:stylesheet>"),
            ML_S_OK);
  std::vector<char> out(ML_TEXT_CAPACITY + 1, 'x');
  // Exactly at the limit, so both the clone and the transform must still succeed: "10000" is 5
  // characters, 6 with the NUL.
  int32_t within = chain(10000);   // the copy depth
  EXPECT_NE(node(1036, ML_KIND_NODE, within, 1), 0);
  EXPECT_EQ(call(1193, ML_KIND_NODE, within, sheet, w(out.data())), 6);
  EXPECT_STREQ(out.data(), "10000");
  int32_t deep = chain(200000);
  EXPECT_EQ(call(1059, ML_KIND_DOCUMENT, doc_, deep), 0);
  // Both the element and the document holding it are refused for a deep clone, so the depth is
  // checked from whichever node is copied.
  EXPECT_EQ(call(1036, ML_KIND_NODE, deep, 1), 0);
  EXPECT_EQ(call(1036, ML_KIND_NODE, doc_, 1), 0);
  EXPECT_NE(node(1036, ML_KIND_NODE, deep, 0), 0) << "a shallow clone copies no children";
  EXPECT_EQ(call(1193, ML_KIND_NODE, doc_, sheet, w(out.data())), 0);
  // The style sheet is subject to the limit too: here the source is within it and the sheet is too
  // deep.
  EXPECT_EQ(call(1193, ML_KIND_NODE, within, deep, w(out.data())), 0);
  // Searching has no such limit and finds every level.
  EXPECT_EQ(call(1044, ML_KIND_NODE_LIST, node(1070, ML_KIND_DOCUMENT, doc_, w("e"))), 200000);
  char* heap = nullptr;
  // The 199999 outer levels take 7 bytes each, 1399993, the innermost 4 and the NUL 1, which makes
  // 1399998.
  EXPECT_EQ(call(1282, ML_KIND_NODE, deep, w(&heap)), 7 * 200000 - 2);   // "<e>" and "</e>" each level, "<e/>" inmost, the NUL
  std::free(heap);
  std::string file = dir_ + "/deep.xml";
  EXPECT_EQ(call(1074, ML_KIND_DOCUMENT, doc_, w(file.c_str())), ML_S_OK);
}
}  // namespace

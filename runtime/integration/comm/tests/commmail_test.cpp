// Programs run by vexrun that send, find and read mail through the mail
// class, against the SMTP peer, whose Maildir is also the profile's mailbox.
// What arrived is read back by Python's email package.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/netpeers/netpeer.h"
#include "tests/support/progbuilder.h"

namespace {
namespace fs = std::filesystem;
// Builds programs that drive one mail object, runs them under vexrun and checks two sides: the
// lines the program prints, and the files the SMTP peer delivered to the Maildir. The fixture
// starts the peer, writes a registry profile that points to it and adds the mail object. Each test
// then queues messages through ask, tell and send before runProgram writes and starts the
// executable. Output is compared by position, so each ask adds exactly one line and the order of
// the calls is the order of the expected values. The mailbox is both what programs send to and
// what they search, and some tests place files there by hand.
enum : int16_t { END = 64, WRITE_LINE = 261, C_CREATE = 1089, C_END = 1102, SEND = 1099 };
// MAIL and EDIT are object ids given in creation order: the fixture creates the mail object first,
// so an edit object must be the next one created to be 4.
enum : int32_t {
  MAIL_CLASS = 69, EDIT_CLASS = 4, MAIL = 3, EDIT = 4,
  LOGON = 494, LOGOFF = 497, SEND_DOCUMENTS = 712, NEW = 713, SEND_MAIL = 714, ADDRESS_BOOK = 715,
  FIND_NEXT = 716, SUBJECT = 717, READ = 718, ORIGINATOR = 719, DATE = 720, NOTE_FROM = 721, NOTE_TO = 722,
  RECIP_NAME = 724, ADD_RECIP = 820, RECIP_COUNT = 886, RECIP_ADDRESS = 889, RECIP_CLASS = 891, SET_SUBJECT = 892, REPLY = 893,
  CLEAR_RECIPS = 894, CLEAR_FILES = 895, ADD_FILE = 896, FILE_COUNT = 897, FILE_PATH = 898, FILE_NAME = 899, EDIT_LINE = 17, DESTROY = 204,
};

// Each test gets its own peer, Maildir, registry directory and temporary directory below dir_.
class MailPrograms : public VexrunTest {
 protected:
  // The peer has to start before the registry file is written, because the profile contains its
  // port.
  void SetUp() override {
    VexrunTest::SetUp();
    maildir_ = dir_ + "/mail";
    fs::create_directories(dir_ + "/reg");
    fs::create_directories(dir_ + "/tmp");
    // One address is refused at the RCPT step, so that a test can provoke a failed send.
    peer_ = std::make_unique<NetPeer>("smtppeer.py",
                                      std::vector<std::string>{"--maildir", maildir_, "--refuse", "refused@example.org"});
    ASSERT_NE(peer_->port(), 0) << "the SMTP peer did not start";
    // Two names begin with "Al", so that text is ambiguous, while "alice example" fits one entry
    // despite its lower case.
    std::ofstream(dir_ + "/book.txt") << "Alice Example=alice@example.org\nAlan Other=alan@example.org\n";
    // The first section names "test" as the default profile; the second describes it.
    std::ofstream(dir_ + "/reg/hkcu.reg")
        << "[Software\\Morvex\\Mail\\Profiles]\n\"Default\"=sz:\"test\"\n"
        << "[Software\\Morvex\\Mail\\Profiles\\test]\n"
        << "\"SmtpUrl\"=sz:\"smtp://127.0.0.1:" << peer_->port() << "\"\n"
        << "\"From\"=sz:\"Mail Tester <tester@example.org>\"\n"
        << "\"Maildir\"=sz:\"" << maildir_ << "\"\n"
        << "\"AddressBook\"=sz:\"" << dir_ << "/book.txt\"\n";
    mailObject();
  }
  // The program's first object: the mail object (id 3).
  void mailObject() {
    // The later tests refer to this object by the constant MAIL, so nothing may be created ahead
    // of it.
    b_.add(C_CREATE, pbNone(), pbConst(list({str("mail"), pbConst(MAIL_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
    b_.add(C_END, pbNone());
  }
  void TearDown() override {
    // The peer goes before the base class tears down, since its Maildir lies below dir_.
    peer_.reset();
    VexrunTest::TearDown();
  }
  // One count byte, then the raw operands, so a list holds at most 255 of them.
  int32_t list(const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b_.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  void send(int32_t object, const std::vector<OPERAND_T>& ops) {
    b_.add(SEND, pbConst(object), pbConst(list(ops)));
  }
  OPERAND_T str(const std::string& s) { return pbData(b_.addString(uint32_t(s.size() + 8), s), PB_STRING); }
  // An empty string variable with room for an answer. The tests ask for 600 where it will hold a
  // message id or a path.
  OPERAND_T var(uint32_t size = 300) { return pbData(b_.addString(size, ""), PB_STRING); }
  // Sends `message` with `args` to the mail object and writes its answer as a line.
  void ask(int32_t message, const std::vector<OPERAND_T>& args = {}, bool text = false) {
    // Numeric answers share system integer 210, which works because the value is printed before
    // the next message is sent. A text answer gets a variable of its own. Neither is handed back,
    // so a test that needs an answer again uses send with its own variable.
    OPERAND_T answer = text ? var() : pbSysint(210);
    std::vector<OPERAND_T> ops{pbConst(message)};
    ops.insert(ops.end(), args.begin(), args.end());
    // The answer variable comes last, after the message's own arguments.
    ops.push_back(answer);
    send(MAIL, ops);
    b_.add(WRITE_LINE, answer);
  }
  // The same for a message that answers nothing.
  void tell(int32_t message, const std::vector<OPERAND_T>& args = {}) {
    std::vector<OPERAND_T> ops{pbConst(message)};
    ops.insert(ops.end(), args.begin(), args.end());
    send(MAIL, ops);
  }
  // Adds a line to the output: "0" when the logon succeeds.
  void logon() { ask(LOGON, {str(""), str("")}); }
  RUN_T runProgram(const std::string& env = "") {
    b_.add(END);
    pbWriteFile(dir_ + "/prog.exe", b_.peFile());
    // Points the program at this test's registry and temporary directory; the caller's settings
    // follow them.
    return run("VX_REGISTRY_DIR=" + dir_ + "/reg TMPDIR=" + dir_ + "/tmp " + env);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  // The paths in the Maildir's "new" directory, sorted by name. That order need not be the order
  // of delivery, so tests that expect several messages accept either.
  std::vector<fs::path> delivered() {
    std::vector<fs::path> v;
    // The directory may not exist when nothing was delivered, and the iterator would throw on a
    // missing one.
    if (fs::exists(maildir_ + "/new"))
      for (const auto& e : fs::directory_iterator(maildir_ + "/new")) v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
  }
  // What Python's email package reads in a delivered message: one line per
  // field, the body and each attachment's name and bytes in hex.
  std::vector<std::string> decode(const fs::path& file) {
    // The result has fixed positions: To, Cc, subject, plain body, then name and hex for each
    // attachment, and last "encoded" or "plain", telling whether the raw file holds a UTF-8 base64
    // encoded word. Line breaks inside a field become "|", so each field stays one line.
    std::string script = dir_ + "/decode.py";
    std::ofstream(script) << "import sys, email, email.policy\n"
                             "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                             "out = [str(m['To'] or ''), str(m['Cc'] or ''), str(m['Subject'] or ''),\n"
                             "       m.get_body(('plain',)).get_content() if m.get_body(('plain',)) else '']\n"
                             "for a in m.iter_attachments():\n"
                             "    out += [a.get_filename(), a.get_content().hex() if isinstance(a.get_content(), bytes)"
                             " else a.get_content().encode().hex()]\n"
                             "raw = open(sys.argv[1], 'rb').read().decode('ascii', 'replace')\n"
                             "out.append('encoded' if '=?UTF-8?B?' in raw else 'plain')\n"
                             "sys.stdout.buffer.write('\\n'.join(x.replace('\\n', '|') for x in out).encode('utf-8'))\n";
    std::string cmd = "/usr/bin/python3 " + script + " " + file.string() + " > " + dir_ + "/decoded";
    // An EXPECT, because a fatal assertion can't be used in a function that returns a value.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return lines(tsReadFile(dir_ + "/decoded"));
  }
  std::string maildir_;
  std::unique_ptr<NetPeer> peer_;
  ProgBuilder b_;
};

TEST_F(MailPrograms, AMessageWithTwoRecipientsAndAnAttachmentArrivesWhole) {
  // The length is given because the first byte is zero, at which the constructor for plain C
  // strings would stop. The 12 bytes also hold 0xff and a CR LF pair, which a text conversion
  // would change.
  std::string bytes("\x00\x01\xff binary\r\n", 12);
  std::ofstream(dir_ + "/att.bin", std::ios::binary) << bytes;
  logon();
  // Comes before the recipients are added, since a new message clears them.
  ask(NEW, {str("Subject"), str("Body")});
  tell(ADD_RECIP, {pbConst(1), str("alice example")});      // from the address book
  tell(ADD_RECIP, {pbConst(2), str("bob@example.org")});    // not in it: name and address alike
  // The path is where the bytes are read; the second name is the one the receiver sees.
  tell(ADD_FILE, {str(dir_ + "/att.bin"), str("data.bin")});
  ask(RECIP_ADDRESS, {pbConst(0)}, true);
  ask(RECIP_NAME, {pbConst(1)}, true);
  ask(RECIP_ADDRESS, {pbConst(1)}, true);
  ask(RECIP_NAME, {pbConst(2)}, true);                     // the count itself: empty
  ask(FILE_NAME, {pbConst(0)}, true);
  ask(SEND_MAIL, {pbConst(0)});
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "0", "alice@example.org", "bob@example.org", "bob@example.org", "",
                                                     "data.bin", "0"}))
      << r.err;
  std::vector<fs::path> files = delivered();
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> got = decode(files[0]);
  std::string hex;
  // Unsigned, so that 0xff prints as "ff"; a negative char would be widened and print more than
  // two digits.
  for (unsigned char c : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    hex += h;
  }
  // Class 1 recipients arrive in To and class 2 in Cc. The bare address gets no display name.
  EXPECT_EQ(got, (std::vector<std::string>{"Alice Example <alice@example.org>", "bob@example.org", "Subject", "Body",
                                           "data.bin", hex, "plain"}));
}

TEST_F(MailPrograms, SendingWithoutANewMessageAndTheListsAcrossIt) {
  logon();
  tell(ADD_RECIP, {pbConst(1), str("carol@example.org")});
  ask(SEND_MAIL, {pbConst(0)});                             // an empty message to carol
  // This file is never created; adding it succeeds, and the missing file shows only when the
  // message is sent.
  tell(ADD_FILE, {str(dir_ + "/kept.txt"), str("kept.txt")});
  ask(NEW, {str("S"), str("N")});                           // keeps the file, clears the recipients
  ask(RECIP_COUNT);
  ask(FILE_COUNT);
  ask(FILE_PATH, {pbConst(0)}, true);
  // The index equals the file count, so the answer is empty.
  ask(FILE_PATH, {pbConst(1)}, true);
  tell(ADD_RECIP, {pbConst(1), str("dave@example.org")});
  ask(SEND_MAIL, {pbConst(0)});                             // the file does not exist: 11
  // Without this the missing file would fail the next send before the refused recipient could.
  tell(CLEAR_FILES);
  tell(ADD_RECIP, {pbConst(1), str("refused@example.org")});
  ask(SEND_MAIL, {pbConst(0)});                             // refused at RCPT: 14
  tell(ADD_RECIP, {pbConst(1), str("Al")});                  // two book entries match: unresolved
  // Index 2 because the failed sends kept dave and the refused address at 0 and 1. The unresolved
  // name stands as its own address.
  ask(RECIP_ADDRESS, {pbConst(2)}, true);
  ask(ADDRESS_BOOK, {str("Pick"), pbConst(0)});                         // recorded, cancelled
  ask(RECIP_COUNT);
  ask(SEND_DOCUMENTS, {str("a.txt;b.txt"), str("a;b")});
  ask(LOGOFF);
  ask(SEND_MAIL, {pbConst(0)});                             // no session
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // From the eighth line on: 11 for the missing file, 14 for the refusal, the unresolved name, the
  // address book's 1, three recipients still there, 1 for the documents, 0 for the logoff and 19
  // for sending without a session.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "0", "0", "0", "1", dir_ + "/kept.txt", "", "11", "14", "Al", "1",
                                                     "3", "1", "0", "19"}))
      << r.err;
  // The two dialogs leave their request on the error stream, which is where the test finds it.
  EXPECT_NE(r.err.find("Address Book: Pick"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Send Documents: a.txt;b.txt"), std::string::npos) << r.err;
  std::vector<fs::path> files = delivered();
  ASSERT_EQ(files.size(), 1u) << "nothing goes when a file is missing or a recipient refused";
  EXPECT_EQ(decode(files[0]), (std::vector<std::string>{"carol@example.org", "", "", "", "plain"}));
}

TEST_F(MailPrograms, MessagesAreFoundReadAndAnsweredFromTheMailbox) {
  // A file that is no message, older than anything delivered: skipped by
  // the search, refused by the read.
  fs::create_directories(maildir_ + "/new");
  std::ofstream(maildir_ + "/new/0.broken") << "this is not a message\nat all\n";
  // Sets both times to early 1970, so the broken file comes first in a search by age.
  struct utimbuf old{1000000, 1000000};
  utime((maildir_ + "/new/0.broken").c_str(), &old);
  std::ofstream(dir_ + "/note.txt") << "attached text";
  // The second object of the program, hence id 4.
  b_.add(C_CREATE, pbNone(), pbConst(list({str("edit"), pbConst(EDIT_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b_.add(C_END, pbNone());
  logon();
  ask(NEW, {str("Hello"), str("Line one")});
  tell(ADD_RECIP, {pbConst(1), str("alice example")});
  tell(ADD_FILE, {str(dir_ + "/note.txt"), str("note.txt")});
  ask(SEND_MAIL, {pbConst(0)});
  OPERAND_T id = var(600), after = var(600);
  // Uses send because the id is needed again, for the read and to continue the search.
  send(MAIL, {pbConst(FIND_NEXT), str(""), pbConst(0), id});
  b_.add(WRITE_LINE, id);
  ask(READ, {id, pbConst(0)});
  ask(SUBJECT, {}, true);
  ask(ORIGINATOR, {}, true);
  ask(DATE, {}, true);
  ask(RECIP_COUNT);
  ask(RECIP_NAME, {pbConst(0)}, true);
  ask(FILE_NAME, {pbConst(0)}, true);
  OPERAND_T path = var(600);
  send(MAIL, {pbConst(FILE_PATH), pbConst(0), path});
  b_.add(WRITE_LINE, path);
  send(MAIL, {pbConst(NOTE_TO), pbConst(EDIT)});            // the note into the edit object's line 0
  OPERAND_T line = var();
  send(EDIT, {pbConst(EDIT_LINE), pbConst(0), line});
  b_.add(WRITE_LINE, line);
  // Replaces the recipients with the sender of the message read and clears the originator, as the
  // four answers that follow check.
  tell(REPLY);
  ask(RECIP_COUNT);
  ask(RECIP_CLASS, {pbConst(0)});
  ask(RECIP_ADDRESS, {pbConst(0)}, true);
  ask(ORIGINATOR, {}, true);
  // The answer: the edit object's text as the note, a new subject, the
  // attachment read with the message sent on.
  tell(NOTE_FROM, {pbConst(EDIT)});
  tell(SET_SUBJECT, {str("Re: Hello")});
  ask(SEND_MAIL, {pbConst(0)});
  OPERAND_T last = var(600);
  // Passing the id found before makes the search go on after that message.
  send(MAIL, {pbConst(FIND_NEXT), id, pbConst(0), after});  // the answer just sent
  b_.add(WRITE_LINE, after);
  send(MAIL, {pbConst(FIND_NEXT), after, pbConst(0), last});  // nothing after the last
  b_.add(WRITE_LINE, last);
  ask(READ, {str("0.broken"), pbConst(0)});
  ask(READ, {str("../book.txt"), pbConst(0)});
  // Asked after two failed reads, to show that they leave no subject behind.
  ask(SUBJECT, {}, true);
  send(EDIT, {pbConst(DESTROY)});
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // The checks below index fixed positions, so a missing line has to stop the test here.
  ASSERT_EQ(out.size(), 23u) << r.out << r.err;
  std::vector<fs::path> files = delivered();
  // The broken file, the first message and the reply.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 3), (std::vector<std::string>{"0", "0", "0"}));
  ASSERT_TRUE(fs::exists(maildir_ + "/new/" + out[3])) << out[3];
  EXPECT_EQ(decode(maildir_ + "/new/" + out[3])[2], "Hello") << "the first message is the one delivered first";
  EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.begin() + 7),
            (std::vector<std::string>{"0", "Hello", "Mail Tester"}));
  // The time of sending varies, so only the form is checked: year/month/day hour:minute.
  EXPECT_TRUE(std::regex_match(out[7], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d)"))) << out[7];
  EXPECT_EQ(std::vector<std::string>(out.begin() + 8, out.begin() + 11),
            (std::vector<std::string>{"1", "Alice Example", "note.txt"}));
  EXPECT_EQ(tsReadFile(out[11]), "attached text");
  // Two levels up is the temporary directory: the read put the attachment in a directory of its
  // own there.
  EXPECT_EQ(fs::path(out[11]).parent_path().parent_path(), fs::path(dir_ + "/tmp"));
  EXPECT_EQ(out[12], "Line one");
  // The reply goes to the originator alone; the search finds it next and
  // nothing after it; the reads of the malformed file and of a path outside
  // the mailbox fail and leave no message.
  EXPECT_EQ(std::vector<std::string>(out.begin() + 13, out.begin() + 18),
            (std::vector<std::string>{"1", "1", "tester@example.org", "", "0"}));
  EXPECT_TRUE(fs::exists(maildir_ + "/new/" + out[18])) << out[18];
  EXPECT_NE(out[18], out[3]);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 19, out.end()), (std::vector<std::string>{"", "17", "17", ""}));
  std::vector<std::vector<std::string>> decoded;
  // Starts at 1 because 0.broken is taken to sort first, and it can't be compared as a message.
  for (size_t i = 1; i < files.size(); ++i) decoded.push_back(decode(files[i]));
  // The long number is the content of note.txt in hex, as decode prints attachments.
  std::vector<std::string> reply{"Mail Tester <tester@example.org>", "", "Re: Hello", "Line one", "note.txt",
                                 "61747461636865642074657874", "plain"};
  EXPECT_TRUE(decoded[0] == reply || decoded[1] == reply) << ::testing::PrintToString(decoded);
  EXPECT_EQ(r.err, "");
}

TEST_F(MailPrograms, OemTextsTravelAsUtf8AndComeBack) {
  // A subject longer than one encoded word is split between whole characters.
  std::string longOem, longUtf8;
  // Gives 50 characters: 50 bytes in the OEM code page but 100 in UTF-8. Base64 turns those into
  // 136 characters, beyond the 75 that one encoded word may have.
  for (int i = 0; i < 25; ++i) {
    longOem += "\x81\xe1";
    longUtf8 += "\xc3\xbc\xc3\x9f";
  }
  logon();
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows: "\xe1e" would be read as one escape.
  ask(NEW, {str("Gr\x81\xe1" "e"), str("\x84rger")});
  tell(ADD_RECIP, {pbConst(1), str("erin@example.org")});
  ask(SEND_MAIL, {pbConst(0)});
  OPERAND_T id = var(600), second = var(600);
  send(MAIL, {pbConst(FIND_NEXT), str(""), pbConst(0), id});
  ask(READ, {id, pbConst(0)});
  ask(SUBJECT, {}, true);
  ask(NEW, {str(longOem), str("")});
  tell(ADD_RECIP, {pbConst(1), str("erin@example.org")});
  ask(SEND_MAIL, {pbConst(0)});
  // Continues from the first message, so this finds the long one.
  send(MAIL, {pbConst(FIND_NEXT), id, pbConst(0), second});
  ask(READ, {second, pbConst(0)});
  ask(SUBJECT, {}, true);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{"0", "0", "0", "0", "Gr\x81\xe1" "e", "0", "0", "0", longOem})) << r.err;
  std::vector<fs::path> files = delivered();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::vector<std::string>> got{decode(files[0]), decode(files[1])};
  // The same texts in UTF-8, as Python prints them; "encoded" shows that the header went out in
  // encoded words.
  std::vector<std::string> shortOne{"erin@example.org", "", "Gr\xc3\xbc\xc3\x9f" "e", "\xc3\xa4rger", "encoded"};
  std::vector<std::string> longOne{"erin@example.org", "", longUtf8, "", "encoded"};
  // The files are sorted by name, so either message may come first.
  EXPECT_TRUE((got[0] == shortOne && got[1] == longOne) || (got[0] == longOne && got[1] == shortOne))
      << ::testing::PrintToString(got);
}

// Profiles that do not exist, and a library without the send entry.
TEST_F(MailPrograms, LogonFailuresAndAnEntryTheLibraryLacks) {
  // Answers 3, and the send after it 19, as no session was opened.
  ask(LOGON, {str("nobody"), str("")});
  ask(SEND_MAIL, {pbConst(0)});                             // before any logon: no session
  RUN_T r = runProgram();
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"3", "19"})) << r.err;

  // The first builder already ends in END. The new one is empty, so the mail object that SetUp
  // added has to be added again.
  b_ = ProgBuilder();
  mailObject();
  logon();
  tell(ADD_RECIP, {pbConst(1), str("frank@example.org")});
  ask(SEND_MAIL, {pbConst(0)});
  // Uses the library directory whose mail library lacks the send entry: the logon still answers 0
  // and the send answers 26.
  r = runProgram("VX_LIBRARY_PATH=" + tsBuildDir() + "/lib/nosend");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "26"})) << r.err;
  EXPECT_TRUE(delivered().empty());
}
}  // namespace

namespace {
// Mailbox files written by other mailers and damaged ones: the search passes
// over what does not parse and the read refuses it; nothing crashes.
TEST_F(MailPrograms, DamagedMailboxFilesAreSkippedAndRefused) {
  // Twenty multiparts, each opened inside the one before and none closed.
  std::string nested = "Subject: deep\n";
  for (int i = 0; i < 20; ++i) nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
                                         std::to_string(i) + "\n";
  // The names sort ahead of m.good, and the searches must pass over the five files to reach it.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"a.empty", ""},
      {"b.noheader", "just some text\nand more\n"},
      {"c.noboundary", "Subject: x\nContent-Type: multipart/mixed\n\nbody\n"},
      {"d.truncated", "Subject: x\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/plain\n\nhi\n"},
      {"e.nested", nested},
  };
  fs::create_directories(maildir_ + "/new");
  for (const auto& [name, text] : damaged) std::ofstream(maildir_ + "/new/" + name, std::ios::binary) << text;
  // A message of another mailer: Latin-1, quoted-printable, a Q-encoded subject.
  std::ofstream(maildir_ + "/new/m.good", std::ios::binary)
      << "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\nFrom: \"Ann, B\" <ann@example.org>\r\n"
         "To: a@example.org, \"C D\" <c@example.org>\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E4rger=\r\n ok\r\n";
  b_.add(C_CREATE, pbNone(), pbConst(list({str("edit"), pbConst(EDIT_CLASS), pbConst(0), pbConst(0), pbConst(0)})));
  b_.add(C_END, pbNone());
  logon();
  // The first search has to find m.good and the second, continuing after it, nothing.
  OPERAND_T first = var(600), next = var(600);
  send(MAIL, {pbConst(FIND_NEXT), str(""), pbConst(0), first});
  b_.add(WRITE_LINE, first);
  send(MAIL, {pbConst(FIND_NEXT), first, pbConst(0), next});
  b_.add(WRITE_LINE, next);
  // Reading by name bypasses the search, so the read has to refuse each file itself: five times
  // 17.
  for (const auto& d : damaged) ask(READ, {str(d.first), pbConst(0)});
  ask(READ, {str("m.good"), pbConst(0)});
  ask(SUBJECT, {}, true);
  ask(ORIGINATOR, {}, true);
  ask(RECIP_COUNT);
  // Index 1 is the second To address. Index 2, asked further down, equals the count and gives an
  // empty name.
  ask(RECIP_NAME, {pbConst(1)}, true);
  ask(RECIP_CLASS, {pbConst(1)});
  ask(RECIP_NAME, {pbConst(2)}, true);
  ask(FILE_COUNT);
  send(MAIL, {pbConst(NOTE_TO), pbConst(EDIT)});
  OPERAND_T line = var();
  send(EDIT, {pbConst(EDIT_LINE), pbConst(0), line});
  b_.add(WRITE_LINE, line);
  send(EDIT, {pbConst(DESTROY)});
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The Latin-1 letters come back in the OEM code page, the quoted comma stays within the one
  // name, and the soft line break is removed, so the two body lines join as one.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "m.good", "", "17", "17", "17", "17", "17", "0",
                                                     "Gr\x81\xe1" "e", "Ann, B", "2", "C D", "1", "", "0",
                                                     "\x84rger ok"}))
      << r.err;
}
}  // namespace

namespace {
// An attachment's name comes from the sender: the file it is written to
// stays in the read's own directory whatever the name says.
TEST_F(MailPrograms, AttachmentNamesStayInsideTheirDirectory) {
  // No message is sent in this test; the file is put in the mailbox by hand, so the directory must
  // be made first.
  fs::create_directories(maildir_ + "/new");
  std::ofstream(maildir_ + "/new/m.evil", std::ios::binary)
      << "Subject: names\nFrom: x@example.org\nTo: y@example.org\n"
         "Content-Type: multipart/mixed; boundary=\"sep\"\n\n--sep\nContent-Type: text/plain\n\nhello\n"
         "--sep\nContent-Disposition: attachment; filename=\"../../evil.txt\"\n\none\n"
         "--sep\nContent-Disposition: attachment; filename=\".profile\"\nContent-Transfer-Encoding: base64\n\n"
         "dHdv\n--sep--\n";
  logon();
  ask(READ, {str("m.evil"), pbConst(0)});
  ask(FILE_COUNT);
  // Each round prints the name and then the path, so names stand at out[3] and out[5], paths at
  // out[4] and out[6].
  for (int32_t n : {0, 1}) {
    ask(FILE_NAME, {pbConst(n)}, true);
    OPERAND_T path = var(600);
    send(MAIL, {pbConst(FILE_PATH), pbConst(n), path});
    b_.add(WRITE_LINE, path);
  }
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 7u) << r.out << r.err;
  // The name is reported just as the message gives it; only the path on disk differs.
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4),
            (std::vector<std::string>{"0", "0", "2", "../../evil.txt"}));
  EXPECT_EQ(out[5], ".profile");
  for (const std::string& path : {out[4], out[6]}) {
    fs::path p(path);
    // The directory above the file's own must be the temporary one, so no ".." took effect.
    EXPECT_EQ(p.parent_path().parent_path(), fs::path(dir_ + "/tmp")) << path;
    // The name on disk may not begin with a dot, although ".profile" does.
    EXPECT_NE(p.filename().string()[0], '.') << path;
  }
  EXPECT_EQ(tsReadFile(out[4]), "one");
  EXPECT_EQ(tsReadFile(out[6]), "two");
  // Where "../../evil.txt" would lead from a directory directly below tmp.
  EXPECT_FALSE(fs::exists(dir_ + "/evil.txt"));
}
}  // namespace

namespace {
// An IPv4 address of this machine other than the loopback; empty when it has none.
std::string outsideAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // An interface without an address has a null pointer here, so that is tested before the
    // family.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    in_addr in = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
    if ((ntohl(in.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in, text, sizeof text)) found = text;
  }
  // The list belongs to the caller of getifaddrs. The text was copied into found, so nothing still
  // points into the list.
  freeifaddrs(list);
  return found;
}

// A server that is not the loopback and offers no STARTTLS gets no mail in
// the clear unless the profile allows it.
TEST_F(MailPrograms, ARemoteServerWithoutTlsGetsNothingUnlessTheProfileAllowsIt) {
  std::string host = outsideAddress();
  // The rule under test concerns servers that are not the loopback, so it can't be tried on a
  // machine without such an address.
  if (host.empty()) GTEST_SKIP() << "no address but the loopback";
  std::string remote = dir_ + "/remote";
  // A second peer with a Maildir of its own, so its deliveries stay apart from those of the
  // fixture's peer.
  NetPeer peer("smtppeer.py", {"--maildir", remote, "--host", host});
  ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start on " << host;
  // Appends, so the sections SetUp wrote stay in place.
  std::ofstream reg(dir_ + "/reg/hkcu.reg", std::ios::app);
  // "tricked" names the loopback only in the part after the host.
  for (const char* name : {"strict", "plain", "tricked"}) {
    reg << "[Software\\Morvex\\Mail\\Profiles\\" << name << "]\n"
        << "\"SmtpUrl\"=sz:\"smtp://" << host << ":" << peer.port()
        << (std::string(name) == "tricked" ? "/@127.0.0.1" : "") << "\"\n"
        << "\"From\"=sz:\"tester@example.org\"\n\"Maildir\"=sz:\"" << remote << "\"\n";
    // The one setting in which "plain" differs from "strict".
    if (std::string(name) == "plain") reg << "\"RequireTls\"=sz:\"0\"\n";
  }
  // Closed before the run, so that buffered text is in the file when the program reads it.
  reg.close();
  for (const char* name : {"strict", "plain", "tricked"}) {
    ask(LOGON, {str(name), str("secret")});
    // The profile's name is the subject, which later tells which message arrived.
    ask(NEW, {str(name), str("")});
    tell(ADD_RECIP, {pbConst(1), str("gina@example.org")});
    ask(SEND_MAIL, {pbConst(0)});
    ask(LOGOFF);
  }
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Four lines per profile: logon, new, send, logoff. The send answers 2 for "strict" and
  // "tricked" and 0 for "plain".
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "0", "2", "0", "0", "0", "0", "0", "0", "0", "2", "0"})) << r.err;
  // The password given at logon must not appear in anything written to the error stream.
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  std::vector<fs::path> got;
  if (fs::exists(remote + "/new"))
    for (const auto& e : fs::directory_iterator(remote + "/new")) got.push_back(e.path());
  ASSERT_EQ(got.size(), 1u);
  // Index 2 is the subject, so this names the profile whose message got through.
  EXPECT_EQ(decode(got[0])[2], "plain");
}
}  // namespace

namespace {
// Parts of a mixed message other than its text come back as attachments,
// named or not; of the alternatives of a text only the plain one is read.
TEST_F(MailPrograms, EveryPartBesideTheTextIsAnAttachment) {
  // The message is written by hand because it has part types the sending side isn't asked to
  // produce here.
  fs::create_directories(maildir_ + "/new");
  std::ofstream(maildir_ + "/new/m.parts", std::ios::binary)
      << "Subject: parts\nFrom: x@example.org\nTo: y@example.org\n"
         "Content-Type: multipart/mixed; boundary=\"out\"\n\n"
         "--out\nContent-Type: multipart/alternative; boundary=\"alt\"\n\n"
         "--alt\nContent-Type: text/plain\n\nplain text\n"
         "--alt\nContent-Type: text/html\n\n<p>html text</p>\n--alt--\n"
         "--out\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nb25l\n"
         "--out\nContent-Type: text/plain\nContent-Disposition: inline\n\nsecond text\n"
         "--out\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n--out--\n";
  logon();
  ask(READ, {str("m.parts"), pbConst(0)});
  ask(FILE_COUNT);
  // Three attachments are expected: the unnamed binary part, the second text and the enclosed
  // message. The HTML alternative is not among them.
  for (int32_t n : {0, 1, 2}) {
    OPERAND_T path = var(600);
    send(MAIL, {pbConst(FILE_PATH), pbConst(n), path});
    b_.add(WRITE_LINE, path);
  }
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out << r.err;
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 3), (std::vector<std::string>{"0", "0", "3"}));
  // An empty path would make the file reads below meaningless.
  ASSERT_FALSE(out[3].empty() || out[4].empty() || out[5].empty()) << r.out;
  EXPECT_EQ(tsReadFile(out[3]), "one");
  // The first text part became the note, so a later one is an attachment even when marked inline.
  EXPECT_EQ(tsReadFile(out[4]), "second text");
  // The enclosed message is kept as it stands, headers included, and not unpacked.
  EXPECT_EQ(tsReadFile(out[5]), "Subject: inner\n\ninner body");
}
}  // namespace

namespace {
// An attachment that cannot be held whole (a sparse file here) is neither
// sent cut short nor the end of the program; an empty one goes as it is.
TEST_F(MailPrograms, AnAttachmentTooLargeToHoldSendsNothing) {
  std::string huge = dir_ + "/huge.bin", empty = dir_ + "/empty.bin";
  std::ofstream(huge) << "start";
  // 3 GiB, more than a signed 32-bit size can hold. The cast comes before the shift because 3 <<
  // 30 overflows an int. Growing the file this way writes no data.
  fs::resize_file(huge, uintmax_t(3) << 30);
  // Braces, because with parentheses this would declare a variable named empty.
  std::ofstream{empty};
  logon();
  ask(NEW, {str("big"), str("")});
  tell(ADD_RECIP, {pbConst(1), str("hana@example.org")});
  tell(ADD_FILE, {str(huge), str("huge.bin")});
  ask(SEND_MAIL, {pbConst(0)});
  // Clears the files but not the recipient, which the failed send kept, so the second send needs
  // no new address.
  tell(CLEAR_FILES);
  tell(ADD_FILE, {str(empty), str("empty.bin")});
  ask(SEND_MAIL, {pbConst(0)});
  RUN_T r = runProgram();
  // Removed before the assertions, so that it goes even when one of them ends the test.
  fs::remove(huge);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "0", "5", "0"})) << r.err;
  std::vector<fs::path> files = delivered();
  ASSERT_EQ(files.size(), 1u);
  // Shows the second send: the same subject and recipient, with an attachment of no bytes, whose
  // hex is empty.
  EXPECT_EQ(decode(files[0]), (std::vector<std::string>{"hana@example.org", "", "big", "", "empty.bin", "", "plain"}));
}
}  // namespace

namespace {
// Names in encoded words may hold a comma once decoded: the address lists
// are split before their names are decoded.
TEST_F(MailPrograms, EncodedNamesWithCommasStayOneAddress) {
  fs::create_directories(maildir_ + "/new");
  // In the From name "=2C" is a comma and "_" a space; the base64 name in To decodes to "B, C".
  // Split after decoding, that To line would give three recipients.
  std::ofstream(maildir_ + "/new/m.names", std::ios::binary)
      << "Subject: names\nFrom: =?iso-8859-1?Q?M=FCller=2C_Hans?= <hans@example.org>\n"
         "To: =?utf-8?B?QiwgQw==?= <c@example.org>, d@example.org\n\nhi\n";
  logon();
  ask(READ, {str("m.names"), pbConst(0)});
  ask(ORIGINATOR, {}, true);
  ask(RECIP_COUNT);
  // The first recipient has a name and an address; the second has an address alone, which serves
  // as both.
  for (int32_t n : {0, 1}) {
    ask(RECIP_NAME, {pbConst(n)}, true);
    ask(RECIP_ADDRESS, {pbConst(n)}, true);
  }
  tell(REPLY);
  // The reply must take the address from the From line, without the decoded name disturbing it.
  ask(RECIP_ADDRESS, {pbConst(0)}, true);
  RUN_T r = runProgram();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0", "0", "M\x81ller, Hans", "2", "B, C", "c@example.org",
                                                     "d@example.org", "d@example.org", "hans@example.org"}))
      << r.err;
}
}  // namespace

/*
 * Exercises the transporter over a connected socket pair: the near end belongs to the object under
 * test, the far end is driven with raw bytes or by a second transporter. Covered are out-of-band
 * texts, completion records, lines, and the ways a wait can end: time-out, closed pipe, terminate
 * event or end of the peer process. Malformed headers follow, then a nested transaction between
 * three parties. Where the peer has to act while the test waits, it runs in a thread that is
 * joined before its results are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wirefixture.h"

namespace {
const DWORD TIMEOUT = 5000;  // bounds every wait of a test that goes wrong

// One raw input and what has to come of it: the exception's text and the number of bytes the
// transporter must leave unread.
struct OutOfBandCase {
  std::string bytes;
  std::u16string text;
  size_t left;  // bytes that stay in the stream
};

TEST(OutOfBand, TextUpToItsNulOrTheBufferSize) {
  // The bytes AD BA mark an out-of-band text. In the third case 1698 characters follow without a
  // NUL: reading stops at the buffer size, 1656 less the 2 of the marker, which gives 1654
  // characters and leaves 1698 - 1654 = 44. In the fourth, byte 0x80 becomes the euro sign, and
  // the four bytes of "tail" remain.
  const std::vector<OutOfBandCase> cases = {
      {std::string("\xAD\xBA" "disk full\0", 12), u"disk full", 0},
      {std::string("\xAD\xBA\0", 3), u"", 0},
      {std::string("\xAD\xBA") + std::string(1698, 'a'), std::u16string(1654, u'a'), 44},
      {std::string("\xAD\xBA" "\xE9t\xE9 \x80\0tail", 12), u"\u00e9t\u00e9 \u20ac", 4},  // ANSI page 1252
      {std::string("\xAD\xBA" "x\0", 4) + std::string(200, '\x01'), u"x", 200},
  };
  for (const auto& c : cases) {
    WirePair pair;
    CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
    pair.put(c.bytes);
    // Closing the far end leaves the sent bytes readable and gives the draining loop below an end
    // to run into; otherwise its recv would block.
    pair.far.Close();
    alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
    try {
      t.ReadMessage(buffer, TIMEOUT);
      ADD_FAILURE() << "no exception";
    } catch (const CMessageTransporter::COutOfBandMessageException& e) {
      EXPECT_TRUE(e.GetText() == c.text) << c.bytes.size();
      EXPECT_EQ(e.GetEventId(), 0x800000D7u);
    }
    // Read directly from the socket, past the transporter. Bytes it had fetched ahead into a
    // buffer of its own would be missing from this count.
    std::string rest;
    char ch;
    while (::recv(pair.near.Get(), &ch, 1, 0) == 1) rest.push_back(ch);
    EXPECT_EQ(rest.size(), c.left);
  }
}

TEST(OutOfBand, WrittenAsMarkerTextAndNul) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  t.SendOutOfBandMessage("error 42 on line 7 : boom");
  // 2 bytes of marker, 25 of text and the NUL make 28. The text goes out as single bytes, unlike
  // the two-byte text of the records.
  EXPECT_EQ(pair.take(28), std::string("\xAD\xBA" "error 42 on line 7 : boom\0", 28));
}

TEST(Complete, TextCutTo254CharactersAndNul) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  std::u16string text(300, u'q');
  // Index 253 is the last of the 254 characters that are kept, so the 'L' shows a cut that falls
  // one too early.
  text[253] = u'L';
  t.SendComplete(true, text);
  t.SendComplete(false);
  // Takes the first record alone; the second waits in the socket until the next take.
  std::string raw = pair.take(624);
  ASSERT_EQ(raw.size(), 624u);
  const BYTE* r = reinterpret_cast<const BYTE*>(raw.data());
  EXPECT_EQ(recordMessageId(r), DWORD(MSG_COMPLETE));
  EXPECT_EQ(recordReplyExpected(r), 0);
  EXPECT_EQ(recordBlobLength(r), 0u);
  EXPECT_TRUE(recordCompleteOk(r));
  EXPECT_TRUE(recordCompleteText(r) == text.substr(0, 254));
  // The text starts at 114, after the 112-byte header and the two-byte ok flag. 254 characters end
  // at 114 + 508 = 622, which leaves the last two of the 624 bytes for the NUL.
  EXPECT_EQ(raw.substr(114 + 2 * 254), std::string(2, '\0'));
  std::string second = pair.take(624);
  ASSERT_EQ(second.size(), 624u);
  EXPECT_EQ(second[112], 0);  // ok flag 0
  EXPECT_TRUE(recordCompleteText(reinterpret_cast<const BYTE*>(second.data())).empty());
}

TEST(Lines, ReadDropsCrAndStopsAtLfOr1024) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  pair.put("abc\r\n");
  EXPECT_EQ(t.ReadLine(), "abc");
  // A CR is dropped in the middle of a line as well, not just before the LF. The second LF yields
  // an empty line, which is a valid result and no sign of the end.
  pair.put("a\rb\n\n");
  EXPECT_EQ(t.ReadLine(), "ab");
  EXPECT_EQ(t.ReadLine(), "");
  // A line without an LF is returned once it has 1024 characters; the other 1100 - 1024 = 76 stay
  // in the stream and would begin the next line.
  pair.put(std::string(1100, 'x'));
  EXPECT_EQ(t.ReadLine(), std::string(1024, 'x'));
  char rest[100];
  // MSG_DONTWAIT turns missing bytes into a failed comparison instead of a hang.
  EXPECT_EQ(::recv(pair.near.Get(), rest, sizeof rest, MSG_DONTWAIT), 76);
  t.WriteLine("HYPV11");
  EXPECT_EQ(pair.take(8), "HYPV11\r\n");
}

TEST(Failures, PeerClosingMidRecordClosesThePipe) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  std::thread peer([&] {
    // Even the shortest record takes 112 bytes, so 50 leave the reader waiting in the middle of
    // one when the end of the stream arrives.
    pair.put(wireBytes(wireRecord(MSG_HELLO)).substr(0, 50));
    pair.far.Close();
  });
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  try {
    t.ReadMessage(buffer, TIMEOUT);
    ADD_FAILURE() << "no exception";
  } catch (const CMessageTransporter::CPipeClosedException& e) {
    EXPECT_TRUE(e.GetText() == u"Remote end of the connection has been closed.\n");
    EXPECT_EQ(e.GetEventId(), 0x800000D6u);
  }
  peer.join();
  // Writing to the closed end fails the same way.
  std::vector<BYTE> hello = wireRecord(MSG_HELLO);
  // One exception type serves both directions, so a caller can treat a lost peer alike whether it
  // was reading or writing.
  EXPECT_THROW(t.SendMessage(hello.data()), CMessageTransporter::CPipeClosedException);
}

TEST(Failures, PeerWritingByteByByteIsReassembled) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  std::vector<BYTE> record = wireRecord(MSG_OUTPUT, true, u"Order");
  // Together with the name, this gives the record non-zero bytes in header and body, so misplaced
  // pieces do not pass as zeros.
  record[200] = 0x5A;
  std::thread peer([&] {
    for (BYTE b : record) {
      pair.put(std::string(1, char(b)));
      // Giving up the processor between bytes makes it likely that the reader sees many short
      // reads and has to join them.
      std::this_thread::yield();
    }
  });
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  t.ReadMessage(buffer, TIMEOUT);
  peer.join();
  EXPECT_EQ(std::memcmp(buffer, record.data(), record.size()), 0);
}

// Transact refuses to run without a handler, so the time-out test has to supply one. The silent
// peer sends nothing, so it is not expected to be called there.
struct EndAtOnce : CMessageTransporter::CMessageHandler {
  bool HandleMessage(const BYTE*, CMessageTransporter&) override { return false; }
};

TEST(Failures, SilentPeerTimesOut) {
  WirePair pair;
  EndAtOnce handler;
  // 100 for both time-outs keeps the test short; every wait below is meant to run out.
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), &handler, 100, 100, nullptr);
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  EXPECT_THROW(t.ReadMessage(buffer, 100), CMessageTransporter::CMessageTimeOutException);
  EXPECT_THROW(t.Transact(true), CMessageTransporter::CMessageTimeOutException);
  EXPECT_THROW(t.ReadLine(), CMessageTransporter::CMessageTimeOutException);
  // A peer that never reads: the write waits for room and gives up.
  std::vector<BYTE> record = wireRecord(MSG_SET_COOKIE_ATTRIB);
  bool timedOut = false;
  // How many records fit into the socket's buffers depends on the system, so the loop sends until
  // a write times out. The bound ends the test if that does not happen.
  for (int i = 0; i < 100000 && !timedOut; ++i) {
    try {
      t.SendMessage(record.data());
    } catch (const CMessageTransporter::CMessageTimeOutException& e) {
      timedOut = true;
      EXPECT_EQ(e.GetEventId(), 0x800000CBu);
    }
  }
  EXPECT_TRUE(timedOut);
}

TEST(Failures, TerminateEventEndsWaitsButNotEndSession) {
  WirePair pair;
  CManualResetEvent terminate;
  // The event is passed by address and stays the test's own. The INFINITE time-out makes it the
  // one thing that can end the first read below.
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, INFINITE, &terminate);
  // Set while a read waits without a time-out.
  std::thread setter([&] {
    // Gives the main thread time to enter its wait, so that the event has to wake a read already
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    terminate.Set();
  });
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  EXPECT_THROW(t.ReadMessage(buffer, INFINITE), CHalyardServerTerminatingException);
  setter.join();
  // Already set: data waiting makes no difference.
  pair.put(wireBytes(wireRecord(MSG_HELLO)));
  EXPECT_THROW(t.ReadMessage(buffer, TIMEOUT), CHalyardServerTerminatingException);
  std::vector<BYTE> hello = wireRecord(MSG_HELLO);
  EXPECT_THROW(t.SendMessage(hello.data()), CHalyardServerTerminatingException);
  EXPECT_THROW(t.SendComplete(true), CHalyardServerTerminatingException);
  // The end-session record still goes out after the event is set, so a server that is shutting
  // down can tell its peer.
  std::vector<BYTE> end = wireRecord(MSG_END_SESSION);
  t.SendMessage(end.data());
  EXPECT_EQ(pair.take(272), wireBytes(end));
  EXPECT_TRUE(terminate.IsSet());  // waited on, never reset
}

TEST(BadInput, HeadersSizedByIdOrRefused) {
  WirePair pair;
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  // A reply flag other than 0 or 1 is still sized by the id.
  std::vector<BYTE> odd = wireRecord(MSG_ATTACH_SESSION);
  // Byte 0 holds the reply flag. The record behind it is read correctly afterwards, which shows
  // that exactly the 112 bytes of this one were consumed.
  odd[0] = 7;
  std::vector<BYTE> next = wireRecord(MSG_HELLO);
  pair.put(wireBytes(odd) + wireBytes(next));
  t.ReadMessage(buffer, TIMEOUT);
  EXPECT_EQ(recordReplyExpected(buffer), 7);
  t.ReadMessage(buffer, TIMEOUT);
  EXPECT_EQ(recordMessageId(buffer), DWORD(MSG_HELLO));

  // A blob above 16 MB is refused before anything is allocated.
  std::vector<BYTE> huge = wireRecord(MSG_CALL);
  // One byte above the limit, the smallest length that must be refused. No blob is sent, because
  // the header alone has to decide.
  recordSetBlobLength(huge.data(), MESSAGE_MAX_BLOB_LENGTH + 1);
  pair.put(wireBytes(huge));
  try {
    t.ReadMessage(buffer, TIMEOUT);
    ADD_FAILURE() << "no exception";
  } catch (const CHalyardServerIOException& e) {
    // rfind with position 0 compares at the start only, so this tests for the prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(e.GetText().rfind(u"malformed message: ", 0), 0u);
  }
  // The limit also holds for a direct call, where no header has been checked before.
  EXPECT_THROW(t.ReadBlob(0xFFFFFFFFu), CHalyardServerIOException);

  // An invalid id ends the stream with the internal error.
  std::vector<BYTE> bad = wireRecord(MSG_ATTACH_SESSION);
  // The message id starts at offset 104, and 6 lies in the gap between ids 5 and 10.
  bad[104] = 6;
  pair.put(wireBytes(bad));
  try {
    t.ReadMessage(buffer, TIMEOUT);
    ADD_FAILURE() << "no exception";
  } catch (const CHalyardServerInternalError& e) {
    EXPECT_TRUE(e.GetText() == u"invalid message ID");
  }
  // The sender looks up the size by id as well, so an unknown id fails here before a byte is
  // written.
  EXPECT_THROW(t.SendMessage(bad.data()), CHalyardServerInternalError);
  // Nothing to hand messages to: refused before anything is sent.
  std::vector<BYTE> hello = wireRecord(MSG_HELLO);
  EXPECT_THROW(t.Transact(true, nullptr, hello.data()), CHalyardServerInternalError);
  char probe;
  // Nothing is pending on the far end, which covers the refused SendMessage above as well as the
  // Transact.
  EXPECT_EQ(::recv(pair.far.Get(), &probe, 1, MSG_DONTWAIT), -1);
}

// Records with their blobs, as a handler saw them.
struct Seen {
  std::vector<BYTE> record;
  std::vector<BYTE> blob;
};

class Recorder : public CMessageTransporter::CMessageHandler {
 public:
  std::vector<Seen> seen;
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override {
    DWORD id = recordMessageId(message);
    // The blob follows its record in the same stream, so the handler has to read it before it
    // returns. Left unread, its bytes would be taken for the next header. The record is copied
    // because the buffer belongs to the transporter's caller.
    seen.push_back({std::vector<BYTE>(message, message + CMessageTransporter::MessageSize(id)),
                    transporter.ReadBlob(recordBlobLength(message))});
    // Returning false ends the transaction, so the completion record is both stored and the last
    // one seen.
    return id != MSG_COMPLETE;
  }
};

// The server's side: a request from the endpoint goes to the child as a
// nested transaction; what the child sends meanwhile goes back to the
// endpoint, its MSG_COMPLETE last.
class ChildRelay : public CMessageTransporter::CMessageHandler {
 public:
  // Holds a reference: the endpoint's transporter must outlive the relay.
  explicit ChildRelay(CMessageTransporter& endpoint) : endpoint_(endpoint) {}
  bool HandleMessage(const BYTE* message, CMessageTransporter& child) override {
    // The blob is read in full from the child before the endpoint gets the record, so record and
    // blob go out in one call.
    std::vector<BYTE> blob = child.ReadBlob(recordBlobLength(message));
    endpoint_.SendMessage(message, blob.data(), DWORD(blob.size()));
    // The completion record has been forwarded by the time this returns false, so the endpoint
    // receives it before the nested transaction ends.
    return recordMessageId(message) != MSG_COMPLETE;
  }

 private:
  CMessageTransporter& endpoint_;
};

class EndpointRequests : public CMessageTransporter::CMessageHandler {
 public:
  explicit EndpointRequests(CMessageTransporter& child) : child_(child) {}
  bool HandleMessage(const BYTE* message, CMessageTransporter& endpoint) override {
    std::vector<BYTE> blob = endpoint.ReadBlob(recordBlobLength(message));
    ChildRelay relay(endpoint);
    // The relay is a local object, so it must stay alive for the whole Transact that follows; each
    // request gets its own.
    child_.SetHandler(&relay);
    alignas(4) BYTE last[MESSAGE_BUFFER_SIZE];
    // Sends the request with its blob, then passes the child's messages to the relay until it
    // returns false. The message that ended the exchange is left in last.
    child_.Transact(true, last, message, blob.data(), DWORD(blob.size()));
    lastFromChild = recordMessageId(last);
    return false;  // one request in this exchange
  }
  DWORD lastFromChild = 0;

 private:
  CMessageTransporter& child_;
};

TEST(Transact, NestedTransactionRelaysMessagesAndBlobs) {
  WirePair endpointLink, childLink;
  std::vector<BYTE> bigBlob(70000);
  // BYTE(i * 7) alone repeats every 256 bytes; the i / 251 term breaks that up, so a block that is
  // lost, doubled or shifted shows. Position 0 gives 0, position 256 gives 1792 + 1, which is 1 as
  // a byte.
  for (size_t i = 0; i < bigBlob.size(); ++i) bigBlob[i] = BYTE(i * 7 + i / 251);
  std::vector<std::vector<BYTE>> childSent = {wireRecord(MSG_OUTPUT), wireRecord(MSG_HTML_FORM_VALUE, true, u"Form"),
                                              wireRecord(MSG_SET_COOKIE)};
  childSent[0][300] = 0x11;
  // InitMessage leaves the blob length at zero, so it has to be set by hand. The receiver takes
  // the number of bytes to read from this field.
  recordSetBlobLength(childSent[2].data(), DWORD(bigBlob.size()));
  const std::string callBlob = "method\0params";
  std::vector<BYTE> childGot, childGotBlob;

  std::thread child([&] {
    try {
      CMessageTransporter t(childLink.far.Get(), childLink.far.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
      alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
      // The child plays a plain peer without a handler: it reads one request and then answers with
      // three messages and the completion.
      t.ReadMessage(buffer, TIMEOUT);
      childGot.assign(buffer, buffer + CMessageTransporter::MessageSize(recordMessageId(buffer)));
      childGotBlob = t.ReadBlob(recordBlobLength(buffer));
      t.SendMessage(childSent[0].data());
      t.SendMessage(childSent[1].data());
      t.SendMessage(childSent[2].data(), bigBlob.data(), DWORD(bigBlob.size()));
      t.SendComplete(true, u"done");
    } catch (...) {
      // An exception leaving a thread function would end the whole process, so it is turned into a
      // test failure here.
      ADD_FAILURE() << "child failed";
    }
  });
  std::thread server([&] {
    try {
      CMessageTransporter toChild(childLink.near.Get(), childLink.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
      EndpointRequests requests(toChild);
      CMessageTransporter toEndpoint(endpointLink.far.Get(), endpointLink.far.Get(), &requests, TIMEOUT, TIMEOUT,
                                     nullptr);
      // No message is passed, so this side sends nothing and waits for the endpoint's request.
      toEndpoint.Transact(true);
      EXPECT_EQ(requests.lastFromChild, DWORD(MSG_COMPLETE));
    } catch (...) {
      ADD_FAILURE() << "server failed";
    }
  });

  Recorder recorder;
  CMessageTransporter endpoint(endpointLink.near.Get(), endpointLink.near.Get(), &recorder, TIMEOUT, TIMEOUT,
                               nullptr);
  std::vector<BYTE> call = wireRecord(MSG_CALL, true, u"Orders");
  recordSetBlobLength(call.data(), DWORD(callBlob.size()));
  alignas(4) BYTE last[MESSAGE_BUFFER_SIZE];
  endpoint.Transact(true, last, call.data(), callBlob.data(), DWORD(callBlob.size()));
  // Both threads end before the checks, since they write childGot and childGotBlob without a lock.
  server.join();
  child.join();

  EXPECT_EQ(childGot, call);
  EXPECT_EQ(std::string(childGotBlob.begin(), childGotBlob.end()), callBlob);
  // The child's three messages and its completion record.
  ASSERT_EQ(recorder.seen.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(recorder.seen[i].record, childSent[i]) << i;
  EXPECT_TRUE(recorder.seen[0].blob.empty());
  EXPECT_EQ(recorder.seen[2].blob, bigBlob);
  EXPECT_EQ(recordMessageId(last), DWORD(MSG_COMPLETE));
  EXPECT_TRUE(recordCompleteOk(last));
  EXPECT_TRUE(recordCompleteText(last) == u"done");
}
}  // namespace

namespace {
// The peer's process ends while its stream stays open elsewhere: the wait
// ends at once as a closed pipe, after what the stream still holds.
TEST(Failures, PeerProcessEndEndsTheWaitAfterThePendingRecord) {
  WirePair pair;
  CManualResetEvent ended;   // stands for the process's exit descriptor
  // With INFINITE and the far end still open, neither a time-out nor the end of the stream can
  // stop the second read. The process descriptor has to.
  CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, INFINITE, nullptr);
  t.SetPeerProcess(ended.Descriptor());
  pair.put(wireBytes(wireRecord(MSG_OUTPUT)));
  ended.Set();
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  // Record and process end are both ready now. The record wins, so a peer's last output is not
  // lost when it exits right after writing.
  t.ReadMessage(buffer, INFINITE);
  EXPECT_EQ(recordMessageId(buffer), DWORD(MSG_OUTPUT));
  EXPECT_THROW(t.ReadMessage(buffer, INFINITE), CMessageTransporter::CPipeClosedException);
}
}  // namespace

// A scripted server for the web-service endpoint's tests: it listens on the
// endpoint pipe in a private directory and answers every session the way
// its script says, logging each record it receives. Its records and call
// trees are read and written from the wire layouts by its own code, so the
// endpoint's transport is checked against a second reading.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wspeer {

struct Node {
  std::u16string text;
  std::vector<Node> items;
  bool operator==(const Node&) const = default;
};

// What the program does with one call, in this order: the questions and
// headers first, then the delay, then the answer.
struct Answer {
  bool askRequestHeaders = false;        // sends 511 and logs the answer's text
  std::vector<std::u16string> textHeaders;  // 512 with the text in the record
  std::vector<std::u16string> blobHeaders;  // 512 with the text as a blob, no NUL
  bool sendUnsupported = false;          // sends 502 expecting a reply, logs the answer
  int delayMs = 0;
  bool drop = false;                     // closes the connection instead of answering
  bool fail = false;                     // ok 0 with failText
  std::u16string failText;
  std::vector<Node> values;              // the answer's root items
};

struct Script {
  std::map<std::u16string, std::u16string> refused;   // application -> refusal text
  std::map<std::u16string, std::u16string> metadata;  // object -> document
  std::map<std::u16string, Answer> methods;           // method name -> answer
};

struct Record {
  uint32_t id = 0;
  uint16_t senderKind = 0;
  uint16_t replyExpected = 0;
  std::u16string objectName;
  std::u16string application, sessionId, clientAddress;  // 3
  Node call;                                            // 20: method and parameters
  std::u16string answerText;  // the endpoint's answer to a 511 or 502 (id 2 logged after them)
  uint16_t answerOk = 0;
  uint32_t answerBlobLength = 0;
};

class Peer {
 public:
  // Listens in `directory` (VX_ENDPOINT_DIR of the endpoint) on the
  // endpoint pipe, or on `pipeName` (an application's debug pipe).
  Peer(const std::string& directory, Script script, const std::string& pipeName = {});
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool Listening() const { return listenFd_ >= 0; }
  std::vector<Record> Log();
  // Waits (up to 30 s) until the session ends of `count` sessions are
  // logged.
  bool WaitForEnds(size_t count);
  // The log's ids, as "open attach call:NAME ... detach end" words.
  std::vector<std::string> Steps();

 private:
  void AcceptLoop();
  void Serve(int fd);

  Script script_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable logged_;
  std::vector<Record> log_;
  std::vector<int> open_;  // connections being served
  std::condition_variable ended_;
  std::thread acceptor_;
};

// The call tree's blob (little-endian u32 descriptors: text offset, child
// count, child offsets; UTF-16 texts with NUL) and back.
std::vector<uint8_t> EncodeTree(const Node& root);
bool DecodeTree(const std::vector<uint8_t>& blob, Node& root);

std::string Narrow(const std::u16string& s);
std::u16string Wide(const std::string& s);
}  // namespace wspeer

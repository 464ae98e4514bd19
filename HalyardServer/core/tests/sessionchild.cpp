// sessionchild MODE: a runtime process as the server meets it on the session
// pipe, without the client session class, for the server's tests. It
// connects to the pipe of its own process id (MXPIPEDIR), answers MSG_HELLO
// and then acts on each request by its id:
//
//   MSG_CALL                   answers with the request's blob as it came
//   MSG_REQUEST_SAVE           dies by SIGKILL
//   MSG_REQUEST_DELETE         writes the fatal error "runtime says no" and exits
//   MSG_REQUEST_FIND           writes MSG_LOG_EVENT (type 3, "logged text"), then answers
//   MSG_REQUEST_CLEAR          sends MSG_HELLO and answers with the text it got
//   MSG_REQUEST_DD_UPDATE      never answers
//   MSG_REQUEST_FIND_BY_REC_ID sends MSG_END_SESSION in place of an answer
//   MSG_REQUEST_FIND_BY_ROW_ID answers with its current directory
//   MSG_SET_FILE_RECORD_ID     answers with a record of an unknown id (9999)
//   MSG_DD_VALUE               starts MSG_OUTPUT with a 1000-byte blob, sends 10
//                              bytes of it and dies by SIGKILL
//   MSG_END_SESSION            exits 0 (MODE "ignore-end": goes on waiting)
//   anything else              answers ok 1 with the ids it received so far
//
// MODE "nope" answers the first MSG_HELLO with ok 0 "nope"; MODE "late"
// waits 500 ms before it connects. MODE "mute" never answers MSG_HELLO,
// "output" answers it with MSG_OUTPUT, "hugeblob" with a MSG_COMPLETE that
// announces a blob of 64 MiB.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "platform/pipe/vxpipe.h"

namespace {
std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void sendRecord(CMessageTransporter& t, DWORD id, bool reply) {
  alignas(4) BYTE r[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(r, id, reply);
  t.SendMessage(r);
}
}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "late") usleep(500000);
  char name[64];
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\HalyardServerSession120%X", unsigned(getpid()));
  int fd = platPipeOpen(name, std::getenv("MXPIPEDIR"));
  if (fd < 0) return 3;
  CMessageTransporter t(fd, fd, nullptr, 10000, INFINITE, nullptr);
  std::string seen;
  bool greeted = false;
  alignas(4) BYTE m[MESSAGE_BUFFER_SIZE];
  try {
    for (;;) {
      t.ReadMessage(m, INFINITE);
      DWORD id = recordMessageId(m);
      std::vector<BYTE> blob;
      if (DWORD n = recordBlobLength(m)) blob = t.ReadBlob(n);
      if (id == MSG_HELLO && !greeted) {
        greeted = true;
        if (mode == "mute") {
          for (;;) pause();
        }
        if (mode == "output" || mode == "hugeblob") {
          alignas(4) BYTE a[MESSAGE_BUFFER_SIZE];
          CMessageTransporter::InitMessage(a, mode == "output" ? MSG_OUTPUT : MSG_COMPLETE, false);
          if (mode == "hugeblob") {
            a[MESSAGE_HEADER_SIZE] = 1;
            recordSetBlobLength(a, 64u << 20);
          }
          t.SendMessage(a);
          continue;
        }
        t.SendComplete(mode != "nope", mode == "nope" ? u"nope" : u"");
        continue;
      }
      if (!seen.empty()) seen += ",";
      seen += std::to_string(id);
      switch (id) {
        case MSG_CALL: {
          alignas(4) BYTE c[MESSAGE_BUFFER_SIZE];
          CMessageTransporter::InitMessage(c, MSG_COMPLETE, false);
          c[MESSAGE_HEADER_SIZE] = 1;
          recordSetBlobLength(c, DWORD(blob.size()));
          t.SendMessage(c, blob.data(), DWORD(blob.size()));
          break;
        }
        case MSG_REQUEST_SAVE:
          raise(SIGKILL);
          break;
        case MSG_REQUEST_DELETE:
          t.SendOutOfBandMessage("runtime says no");
          return 223;
        case MSG_REQUEST_FIND: {
          alignas(4) BYTE e[MESSAGE_BUFFER_SIZE];
          CMessageTransporter::InitMessage(e, MSG_LOG_EVENT, false);
          int32_t type = 3;
          std::memcpy(e + 112, &type, 4);
          std::u16string text = u"logged text";
          std::memcpy(e + 116, text.data(), text.size() * 2);
          t.SendMessage(e);
          t.SendComplete(true, u"after log");
          break;
        }
        case MSG_REQUEST_CLEAR: {
          sendRecord(t, MSG_HELLO, true);
          t.ReadMessage(m, 10000);
          t.SendComplete(true, u"server said " + recordCompleteText(m));
          break;
        }
        case MSG_REQUEST_DD_UPDATE:
          for (;;) pause();
        case MSG_REQUEST_FIND_BY_REC_ID:
          sendRecord(t, MSG_END_SESSION, false);
          break;
        case MSG_REQUEST_FIND_BY_ROW_ID: {
          char cwd[4096];
          t.SendComplete(true, w(getcwd(cwd, sizeof cwd) ? cwd : "?"));
          break;
        }
        case MSG_SET_FILE_RECORD_ID: {
          alignas(4) BYTE bad[MESSAGE_BUFFER_SIZE] = {};
          DWORD unknown = 9999;
          std::memcpy(bad + 104, &unknown, 4);
          t.WriteBytes(fd, bad, MESSAGE_HEADER_SIZE, 10000, true);
          break;
        }
        case MSG_DD_VALUE: {
          alignas(4) BYTE o[MESSAGE_BUFFER_SIZE];
          CMessageTransporter::InitMessage(o, MSG_OUTPUT, false);
          recordSetBlobLength(o, 1000);
          t.SendMessage(o);
          const BYTE part[10] = {};
          t.WriteBytes(fd, part, sizeof part, 10000, true);
          raise(SIGKILL);
          break;
        }
        case MSG_END_SESSION:
          if (mode == "ignore-end") {
            for (;;) pause();
          }
          return 0;
        default:
          if (recordReplyExpected(m)) t.SendComplete(true, w(seen));
          break;
      }
    }
  } catch (...) {
    return 4;
  }
}

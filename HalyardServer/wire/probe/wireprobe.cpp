// A peer built with one deliverable's transport, for the tests of the
// builds. On the socket it is given as descriptor 0 it writes MSG_HELLO
// with its own sender kind, then reads one record (and its blob) and writes
// it back unchanged, as the server relays a message. Exit 0 on success.
#include <cstdio>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"

int main() {
  try {
    CMessageTransporter transporter(0, 0, nullptr, 10000, 10000, nullptr);
    std::vector<BYTE> record(CMessageTransporter::MessageSize(MSG_HELLO));
    CMessageTransporter::InitMessage(record.data(), MSG_HELLO, true, u"Probe");
    transporter.SendMessage(record.data());

    alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
    transporter.ReadMessage(buffer, 10000);
    std::vector<BYTE> blob = transporter.ReadBlob(recordBlobLength(buffer));
    transporter.SendMessage(buffer, blob.data(), DWORD(blob.size()));
    return 0;
  } catch (const CHalyardServerException& e) {
    std::fprintf(stderr, "wireprobe: event 0x%08X\n", unsigned(e.GetEventId()));
  } catch (...) {
    std::fprintf(stderr, "wireprobe: failed\n");
  }
  return 1;
}

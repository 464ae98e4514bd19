// Test helpers for a peer on the message transport: the next message read
// with its blob, and a record sent and followed up to its MSG_COMPLETE.
// RECEIVED is the test's own record of a message: at least `record` and
// `blob` (byte vectors) and id().
#pragma once
#include <functional>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"

// The next message on `t` and its blob; waits at most `waitMs` for it.
template <class RECEIVED>
RECEIVED tsReadReceived(CMessageTransporter& t, DWORD waitMs) {
  RECEIVED r;
  r.record.assign(MESSAGE_BUFFER_SIZE, 0);
  t.ReadMessage(r.record.data(), waitMs);
  if (DWORD length = recordBlobLength(r.record.data())) r.blob = t.ReadBlob(length);
  return r;
}

// Sends `record` with `blob` and reads up to its MSG_COMPLETE, which comes
// last. Each message that expects a reply goes to `answer`, or is answered
// ok when there is none.
template <class RECEIVED>
std::vector<RECEIVED> tsExchange(CMessageTransporter& t, DWORD waitMs,
                                 const std::function<void(const RECEIVED&, CMessageTransporter&)>& answer,
                                 const std::vector<BYTE>& record, const std::vector<BYTE>& blob) {
  std::vector<BYTE> r = record;
  if (!blob.empty()) recordSetBlobLength(r.data(), DWORD(blob.size()));
  t.SendMessage(r.data(), blob.empty() ? nullptr : blob.data(), DWORD(blob.size()));
  std::vector<RECEIVED> got;
  for (;;) {
    got.push_back(tsReadReceived<RECEIVED>(t, waitMs));
    const RECEIVED& last = got.back();
    if (last.id() == MSG_COMPLETE) return got;
    if (recordReplyExpected(last.record.data())) {
      if (answer) answer(last, t);
      else t.SendComplete(true);
    }
  }
}

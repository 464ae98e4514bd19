// The body of a request as a stream over the web server's control block: the
// bytes the server preloaded come first, the rest is read from the client on
// demand, at most one client read per call. The body is never copied whole
// into memory. A failed client read ends the body: what came before it is
// handed out, then every read answers 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "endpoints/soapwell/SoapRequestInput.h"
#include "platform/httpext/httpext.h"

namespace httputils {

class CHttpInputStream : public CSoapRequestInput {
 public:
  explicit CHttpInputStream(EXTENSION_CONTROL_BLOCK* ecb);

  // The body bytes handed out so far.
  uint32_t CurPos() const { return position_ - uint32_t(readAhead_.size() - readAheadStart_); }
  // Bytes held ahead by ReadToken first, then one raw read for the rest of
  // `maximum`; 0 at the end of the body. Never negative.
  int32_t Read(char* buffer, int32_t maximum) override;
  // The bytes up to the next `delimiter`, which is consumed; at the end of
  // the body the bytes read so far (possibly none). Holds at most 1024 bytes
  // ahead of what it hands out.
  std::string ReadToken(char delimiter);

 private:
  uint32_t rawRead(char* buffer, uint32_t maximum);

  EXTENSION_CONTROL_BLOCK* ecb_;
  uint32_t total_;      // the body's length
  uint32_t preloaded_;  // how many of its bytes the control block holds
  uint32_t position_ = 0;          // body bytes taken from the web server
  std::vector<char> readAhead_;    // taken but not handed out, from readAheadStart_ on
  size_t readAheadStart_ = 0;
  bool ended_ = false;             // a client read failed or found no more bytes
};

}  // namespace httputils

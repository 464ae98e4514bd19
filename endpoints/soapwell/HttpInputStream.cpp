/*
 * Hands out a request body from two sources, the bytes preloaded in the control block and then
 * client reads. rawRead is the one place that takes bytes from either and advances position_.
 * ReadToken fetches blocks ahead and keeps the rest, which Read hands out first, so the two can be
 * mixed without losing or reordering bytes.
 */
#include "endpoints/soapwell/HttpInputStream.h"

#include <algorithm>
#include <cstring>

namespace httputils {
namespace {
constexpr uint32_t READ_AHEAD = 1024;
}

CHttpInputStream::CHttpInputStream(EXTENSION_CONTROL_BLOCK* ecb) : ecb_(ecb) {
  total_ = ecb ? ecb->cbTotalBytes : 0;
  // A host that claims more preloaded bytes than the body has, or none
  // without a buffer, is taken at what it can give.
  preloaded_ = ecb && ecb->lpbData ? std::min(ecb->cbAvailable, total_) : 0;
}

uint32_t CHttpInputStream::rawRead(char* buffer, uint32_t maximum) {
  // Without a control block total_ is 0, so this return also keeps ecb_ from being dereferenced.
  if (position_ >= total_ || maximum == 0) return 0;
  uint32_t n = 0;
  if (position_ < preloaded_) {
    n = std::min(preloaded_ - position_, maximum);
    std::memcpy(buffer, ecb_->lpbData + position_, n);
  }
  // With 10 bytes in all, 4 preloaded and room for 8, the first read copies 4 and asks the client
  // for min(4, 6) = 4 more.
  if (n < maximum && total_ > preloaded_ && position_ + n < total_ && !ended_ && ecb_->ReadClient) {
    DWORD asked = std::min(maximum - n, total_ - position_ - n);
    // Goes in as the room in the buffer and comes back as the bytes read; the cap below keeps
    // position_ within total_.
    DWORD got = asked;
    if (ecb_->ReadClient(ecb_->ConnID, buffer + n, &got) && got > 0)
      n += std::min(got, asked);
    else
      ended_ = true;
  }
  position_ += n;
  return n;
}

int32_t CHttpInputStream::Read(char* buffer, int32_t maximum) {
  if (maximum <= 0) return 0;
  uint32_t n = 0;
  size_t held = readAhead_.size() - readAheadStart_;
  if (held > 0) {
    n = uint32_t(std::min<size_t>(held, size_t(maximum)));
    std::memcpy(buffer, readAhead_.data() + readAheadStart_, n);
    readAheadStart_ += n;
    if (readAheadStart_ == readAhead_.size()) {
      readAhead_.clear();
      readAheadStart_ = 0;
    }
  }
  // May still return fewer than `maximum`; a short count is not the end of the body, 0 for a
  // positive `maximum` is.
  if (n < uint32_t(maximum)) n += rawRead(buffer + n, uint32_t(maximum) - n);
  return int32_t(n);
}

std::string CHttpInputStream::ReadToken(char delimiter) {
  std::string token;
  for (;;) {
    if (readAheadStart_ < readAhead_.size()) {
      auto begin = readAhead_.begin() + std::ptrdiff_t(readAheadStart_);
      auto found = std::find(begin, readAhead_.end(), delimiter);
      token.append(begin, found);
      if (found != readAhead_.end()) {
        readAheadStart_ = size_t(found - readAhead_.begin()) + 1;
        return token;
      }
    }
    // Reached once the held bytes are all in the token, so the buffer can be overwritten and a
    // token may span several blocks. It is cut to the bytes really read, or the filler would be
    // searched too.
    readAhead_.resize(READ_AHEAD);
    readAheadStart_ = 0;
    uint32_t n = rawRead(readAhead_.data(), READ_AHEAD);
    readAhead_.resize(n);
    if (n == 0) return token;
  }
}

}  // namespace httputils

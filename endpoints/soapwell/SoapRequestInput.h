// The bytes of one SOAP request body, pulled by the request reader in the
// sizes it asks for (the body is never copied whole into memory).
#pragma once
#include <cstdint>
#include <string_view>

class CSoapRequestInput {
 public:
  virtual ~CSoapRequestInput() = default;
  // Fills at most `maximum` bytes of `buffer`: the count given, 0 at the end
  // of the body, negative when the body cannot be read. A short count is
  // normal; the reader asks again. May throw: the parse then fails with
  // that exception.
  virtual int32_t Read(char* buffer, int32_t maximum) = 0;
};

// A body held in memory by its caller, handed out in pieces of at most
// `piece` bytes (0: as much as the reader asks for).
class CMemoryRequestInput : public CSoapRequestInput {
 public:
  explicit CMemoryRequestInput(std::string_view bytes, int32_t piece = 0) : bytes_(bytes), piece_(piece) {}
  int32_t Read(char* buffer, int32_t maximum) override;

 private:
  std::string_view bytes_;
  int32_t piece_;
  size_t position_ = 0;
};

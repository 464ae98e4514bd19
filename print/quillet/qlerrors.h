// Failures inside the report engine. Those a user is told of by a message
// box (the header overflow, the page limit) have classes of their own; the
// rest carry their text in the base class.
#pragma once
#include <stdexcept>

class EQLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EHeaderOverFlow : public EQLError {
 public:
  EHeaderOverFlow() : EQLError("Quillet Error: Header Overflow. Header or footer section too large!") {}
};
class EMaxPagesExceeded : public EQLError {
 public:
  EMaxPagesExceeded() : EQLError("Maximum pages (25000) exceeded.") {}
};
class EMaxLinesExceeded : public EQLError {
 public:
  EMaxLinesExceeded() : EQLError("Maximum number of lines exceeded in report header.") {}
};

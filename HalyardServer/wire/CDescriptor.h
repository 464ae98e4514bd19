// A file descriptor owned by one object: closed when the owner goes, moved
// (never copied) to a new owner.
#pragma once
#include <utility>

class CDescriptor {
 public:
  CDescriptor() = default;
  explicit CDescriptor(int fd) : fd_(fd) {}
  CDescriptor(CDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  CDescriptor& operator=(CDescriptor&& other) noexcept;
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  ~CDescriptor() { Close(); }

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  void Close();

 private:
  int fd_ = -1;
};

// A connected pair of local stream sockets; false when none can be made.
bool MakeSocketPair(CDescriptor& first, CDescriptor& second);

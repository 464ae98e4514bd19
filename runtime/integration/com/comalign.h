// VARIANTs of the data area and of packed records need not sit on their
// alignment: the operations work on an aligned copy of such a record and
// write it back.
#pragma once
#include <cstdint>
#include <cstring>

#include "value.h"

inline bool comAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (alignof(VARIANT_T) - 1)) == 0; }

// An aligned stand-in for a VARIANT that is read, written back on scope exit
// when it was not aligned.
class COM_ALIGNED_T {
 public:
  explicit COM_ALIGNED_T(VARIANT_T* v) : at_(v) {
    if (v && !comAligned(v)) std::memcpy(&copy_, v, sizeof copy_);
  }
  ~COM_ALIGNED_T() {
    if (at_ && !comAligned(at_)) std::memcpy(static_cast<void*>(at_), &copy_, sizeof copy_);
  }
  COM_ALIGNED_T(const COM_ALIGNED_T&) = delete;
  COM_ALIGNED_T& operator=(const COM_ALIGNED_T&) = delete;
  VARIANT_T* get() { return at_ && !comAligned(at_) ? &copy_ : at_; }

 private:
  VARIANT_T* at_;
  VARIANT_T copy_{};
};

// A read-only aligned view (a shallow copy that owns nothing).
class COM_ALIGNED_VIEW_T {
 public:
  explicit COM_ALIGNED_VIEW_T(const VARIANT_T* v) : at_(v) {
    if (v && !comAligned(v)) std::memcpy(&copy_, v, sizeof copy_);
  }
  const VARIANT_T* get() const { return at_ && !comAligned(at_) ? &copy_ : at_; }

 private:
  const VARIANT_T* at_;
  VARIANT_T copy_{};
};

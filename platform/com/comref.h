// ComRef<I>: one counted reference to a COM interface, released when the
// holder goes. Adopting takes over a reference the caller owns; copying adds
// one.
#pragma once
#include <utility>

#include "platform/com/interfaces.h"

template <class I>
class ComRef {
 public:
  ComRef() = default;
  // Takes over the reference `p` carries (null is allowed).
  static ComRef Adopt(I* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to `p`.
  static ComRef Share(I* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComRef(const ComRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and answers the slot for an out argument.
  I** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  // Hands the reference to the caller.
  I* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }

 private:
  I* p_ = nullptr;
};

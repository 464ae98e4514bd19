// ComObject<Derived, I...>: the reference count and QueryInterface of an
// object implementing the interfaces I... (and the ones they extend).
// Objects start with one reference, held by their creator; the last
// Release deletes the Derived object.
#pragma once
#include <atomic>

#include "platform/com/interfaces.h"

template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::IID_) *out = static_cast<IUnknown*>(static_cast<First*>(this));
    else if (!find<First, Rest...>(iid, out)) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  ULONG refCount() const { return count_; }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  template <class I, class... More>
  bool find(REFIID iid, void** out) {
    if (comIidMatches<I>(iid)) {
      *out = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) return find<More...>(iid, out);
    return false;
  }
  std::atomic<ULONG> count_{1};
};

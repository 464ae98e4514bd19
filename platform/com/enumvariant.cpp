// The layer's own VARIANT enumeration: a shared, fixed list of copied values
// and a position per enumerator, so that a clone walks on independently.
#include <memory>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/variant.h"

namespace {
// The destructor clears each item, so the list must hold only initialised VARIANTs. It runs when
// the last enumerator sharing the list lets go of it.
struct VALUES_T {
  std::vector<VARIANT> items;
  ~VALUES_T() {
    for (VARIANT& v : items) VariantClear(&v);
  }
};

class EnumVariant : public ComObject<EnumVariant, IEnumVARIANT> {
 public:
  EnumVariant(std::shared_ptr<VALUES_T> values, size_t position) : values_(std::move(values)), next_(position) {}

  HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count && !values) return E_POINTER;
    // Without `fetched` a caller asking for several could not tell how many it received, so only a
    // count of 0 or 1 may leave it out.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG done = 0;
    while (done < count && next_ < values_->items.size()) {
      HRESULT hr = VariantCopy(&values[done], &values_->items[next_]);
      if (FAILED(hr)) {
        // Copies already placed are taken back, so after a failure the caller has nothing to
        // clear.
        for (ULONG i = 0; i < done; ++i) VariantClear(&values[i]);
        return hr;
      }
      ++done;
      ++next_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Comparing with what is left keeps next_ from passing the end: with 5 items at position 3,
    // Skip(2) and Skip(4) both stop at 5, but the second answers S_FALSE.
    size_t left = values_->items.size() - next_;
    if (count > left) {
      next_ = values_->items.size();
      return S_FALSE;
    }
    next_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = new EnumVariant(values_, next_);
    return S_OK;
  }

 private:
  std::shared_ptr<VALUES_T> values_;
  size_t next_;
};
}  // namespace

HRESULT platCreateEnumVariant(const VARIANT* values, uint32_t count, IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count && !values) return E_POINTER;
  auto list = std::make_shared<VALUES_T>();
  list->items.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    VariantInit(&list->items[i]);
    HRESULT hr = VariantCopy(&list->items[i], &values[i]);
    // Leaving here destroys the list, which clears the copies made so far; the items not reached
    // are still empty.
    if (FAILED(hr)) return hr;
  }
  *out = new EnumVariant(std::move(list), 0);
  return S_OK;
}

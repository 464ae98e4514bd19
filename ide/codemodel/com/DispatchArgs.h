// The arguments and results of a dispatch call, for the handlers of a
// class's DISPATCH table: arguments are read by position (DispGetParam,
// which reverses them), each coerced to the type the member declares; the
// first that cannot be gives DISP_E_TYPEMISMATCH with its index, and later
// reads give nothing. Results go into `result` only when the caller asks
// for one.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/com/dispatch.h"

typedef std::uint32_t OLE_HANDLE;

namespace codemere {

class Args {
 public:
  // Expects exactly `count` arguments (DISP_E_BADPARAMCOUNT otherwise).
  Args(DISPPARAMS* params, std::uint32_t* argError, std::uint32_t count);
  ~Args();
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  HRESULT hr() const { return hr_; }

  std::int32_t I4(std::uint32_t pos);
  OLE_HANDLE Handle(std::uint32_t pos) { return OLE_HANDLE(I4(pos)); }
  VARIANT_BOOL Bool(std::uint32_t pos);  // 1 or 0
  // Empty and null arguments give a null text.
  BSTR Text(std::uint32_t pos);
  // The argument as passed (by value; a reference to a VARIANT is followed).
  VARIANT Variant(std::uint32_t pos);
  // An array of `element`s, by value or by reference; empty and null give null.
  SAFEARRAY* Array(std::uint32_t pos, VARTYPE element = VT_I4);
  // The record a by-reference record argument points at, when its record
  // information names `record`; anything else is a mismatch.
  void* RecordRef(std::uint32_t pos, REFGUID record);
  // The argument's interface I (a reference the Args release); empty, null
  // and a null object give null, an object without I is a mismatch.
  template <class I>
  I* Object(std::uint32_t pos) {
    void* out = object(pos, I::IID_);
    return static_cast<I*>(out);
  }

 private:
  void* object(std::uint32_t pos, REFIID iid);
  const VARIANT* raw(std::uint32_t pos);
  void mismatch(std::uint32_t pos);
  const VARIANT& get(std::uint32_t pos, VARTYPE vt);
  DISPPARAMS* params_;
  std::uint32_t* argError_;
  HRESULT hr_;
  std::deque<VARIANT> held_;
  std::vector<IUnknown*> objects_;
};

// The result of a call that answered `hr`, written only when it succeeded
// and the caller asked for one; what the result held is cleared first.
HRESULT answer(HRESULT hr, VARIANT* result, VARTYPE vt, std::function<void(VARIANT&)> set);
HRESULT answerHandle(HRESULT hr, VARIANT* result, OLE_HANDLE h);
HRESULT answerI4(HRESULT hr, VARIANT* result, std::int32_t n);
HRESULT answerBool(HRESULT hr, VARIANT* result, VARIANT_BOOL b);
// These take over `text` / `array`, freeing it when it is not handed on.
HRESULT answerText(HRESULT hr, VARIANT* result, BSTR text);
HRESULT answerArray(HRESULT hr, VARIANT* result, VARTYPE element, SAFEARRAY* array);

}  // namespace codemere

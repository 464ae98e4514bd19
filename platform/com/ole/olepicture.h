// Picture objects: a bitmap or an icon of the drawing layer behind an
// IDispatch, so that programs can hand pictures to embedded objects. The
// picture owns its handle when made so and frees it with its last reference.
#pragma once
#include "platform/com/interfaces.h"
#include "platform/wintypes/wintypes.h"

enum : int16_t { PICTYPE_UNINITIALIZED = -1, PICTYPE_NONE = 0, PICTYPE_BITMAP = 1, PICTYPE_ICON = 3 };
enum : int32_t { DISPID_PICT_HANDLE = 0, DISPID_PICT_TYPE = 5 };

struct PICTDESC {
  uint32_t cbSizeofstruct;
  int32_t picType;
  uint32_t handle;                // HBITMAP or HICON
};

// The picture's interface: the handle and the kind, also as the dispatch
// properties "Handle" (0) and "Type" (5).
struct IPictureHandle : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
  virtual HRESULT get_Handle(uint32_t* handle) = 0;
  virtual HRESULT get_Type(int16_t* type) = 0;
};

// A picture of a bitmap or an icon; E_INVALIDARG for another kind or no handle.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** out);

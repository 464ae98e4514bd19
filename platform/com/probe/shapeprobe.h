// The shapes test server (VXSHAPES.DLL): a coclass Shape with the dual
// interface IShape and the events dispinterface _ShapeEvents, and a record
// Point, all described in its type library ShapesLib 1.0.
#pragma once
#include "platform/com/typelibbuilder.h"

constexpr GUID SHAPES_LIBID = {0x3C8E51A0, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};
constexpr GUID SHAPES_POINT = {0x3C8E51A1, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};
constexpr IID SHAPES_IID_ISHAPE = {0x3C8E51A2, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};
constexpr IID SHAPES_DIID_EVENTS = {0x3C8E51A3, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};
constexpr CLSID SHAPES_CLSID_SHAPE = {0x3C8E51A4, 0x6F2D, 0x4B19, {0x8E, 0x07, 0x5A, 0x91, 0xD2, 0x44, 0x0B, 0x71}};

// The record Point as its users lay it out.
struct SHAPE_POINT_T {
  int32_t x, y;
  BSTR name;
};

enum : DISPID { SHAPE_DISPID_MOVE = 1, SHAPE_DISPID_NAME = 2, SHAPE_DISPID_ORIGIN = 3 };
enum : DISPID { SHAPE_DISPID_MOVED = 1, SHAPE_DISPID_RENAMED = 2 };

// Move(dx, dy); Name (get, BSTR); Origin (get, a VARIANT holding a Point).
struct IShape : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = SHAPES_IID_ISHAPE;
  virtual HRESULT Move(int32_t dx, int32_t dy) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Origin(VARIANT* origin) = 0;
};

// The library's description.
inline void shapesDescribe(TypeLibBuilder& b) {
  b.AddRecord(SHAPES_POINT, "Point", sizeof(SHAPE_POINT_T));
  b.AddField("x", VT_I4, 0);
  b.AddField("y", VT_I4, 4);
  b.AddField("name", VT_BSTR, 8);
  b.AddDualInterface(SHAPES_IID_ISHAPE, "IShape");
  b.SetDocumentation("A shape that can be moved");
  b.AddMember(SHAPE_DISPID_MOVE, "Move", INVOKE_FUNC, VT_EMPTY, {{"dx", VT_I4}, {"dy", VT_I4}});
  b.AddMember(SHAPE_DISPID_NAME, "Name", INVOKE_PROPERTYGET, VT_BSTR);
  b.AddMember(SHAPE_DISPID_ORIGIN, "Origin", INVOKE_PROPERTYGET, VT_VARIANT);
  b.AddDispInterface(SHAPES_DIID_EVENTS, "_ShapeEvents");
  b.AddMember(SHAPE_DISPID_MOVED, "Moved", INVOKE_FUNC, VT_EMPTY, {{"x", VT_I4}, {"y", VT_I4}});
  b.AddMember(SHAPE_DISPID_RENAMED, "Renamed", INVOKE_FUNC, VT_EMPTY, {{"name", VT_BSTR}});
  b.AddCoClass(SHAPES_CLSID_SHAPE, "Shape");
  b.AddImplType(SHAPES_IID_ISHAPE, IMPLTYPEFLAG_FDEFAULT);
  b.AddImplType(SHAPES_DIID_EVENTS, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

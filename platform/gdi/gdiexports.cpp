// The drawing calls as exports: GDI32's, and USER32's drawing calls, so that
// GetProcAddress finds them by name.
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/winprint.h"
#include "platform/module/winmodule.h"
#include "platform/user/controls/winctl.h"

namespace {
using EXPORT_T = PLAT_EXPORT_T;
// Pairs the spelled name of a call with its address: GDI_EXPORT(CreatePen) gives the string
// "CreatePen" and &CreatePen cast to void*, so the name and the function cannot drift apart. The
// cast drops the signature, which whoever calls through the pointer has to restore exactly. The
// name must denote a single function: with overloads the address would be ambiguous and the row
// would not compile.
#define GDI_EXPORT(f) {#f, reinterpret_cast<void*>(&f)}
// The rows registered under the module name GDI32. A drawing call that is declared in a header but
// has no row in these tables is not registered here, so a new call needs a row as well as a
// definition. The macro adds no suffix: TextOutA and TextOutW are two rows, each exported letter
// for letter as written.
const EXPORT_T GDI32[] = {
    GDI_EXPORT(CreateCompatibleDC), GDI_EXPORT(CreateDCA), GDI_EXPORT(CreateICA), GDI_EXPORT(DeleteDC), GDI_EXPORT(SaveDC),
    GDI_EXPORT(RestoreDC), GDI_EXPORT(GetDeviceCaps), GDI_EXPORT(GetCurrentObject), GDI_EXPORT(SetTextColor),
    GDI_EXPORT(GetTextColor), GDI_EXPORT(SetBkColor), GDI_EXPORT(GetBkColor), GDI_EXPORT(SetBkMode),
    GDI_EXPORT(GetBkMode), GDI_EXPORT(SetROP2), GDI_EXPORT(GetROP2), GDI_EXPORT(SetTextAlign),
    GDI_EXPORT(GetTextAlign), GDI_EXPORT(SetMapMode), GDI_EXPORT(GetMapMode), GDI_EXPORT(SetStretchBltMode),
    GDI_EXPORT(SetPolyFillMode), GDI_EXPORT(SetBrushOrgEx), GDI_EXPORT(MoveToEx), GDI_EXPORT(GetCurrentPositionEx),
    GDI_EXPORT(SetDCBrushColor), GDI_EXPORT(SetDCPenColor), GDI_EXPORT(GetStockObject), GDI_EXPORT(SelectObject),
    GDI_EXPORT(DeleteObject), GDI_EXPORT(GetObjectA), GDI_EXPORT(GetObjectType), GDI_EXPORT(CreatePen),
    GDI_EXPORT(CreatePenIndirect), GDI_EXPORT(CreateSolidBrush), GDI_EXPORT(CreateHatchBrush),
    GDI_EXPORT(CreatePatternBrush), GDI_EXPORT(CreateBrushIndirect), GDI_EXPORT(CreateRectRgn),
    GDI_EXPORT(CreateRectRgnIndirect), GDI_EXPORT(SetRectRgn), GDI_EXPORT(CombineRgn), GDI_EXPORT(OffsetRgn),
    GDI_EXPORT(GetRgnBox), GDI_EXPORT(PtInRegion), GDI_EXPORT(RectInRegion), GDI_EXPORT(EqualRgn),
    GDI_EXPORT(SelectClipRgn), GDI_EXPORT(ExtSelectClipRgn), GDI_EXPORT(IntersectClipRect),
    GDI_EXPORT(ExcludeClipRect), GDI_EXPORT(GetClipBox), GDI_EXPORT(GetClipRgn), GDI_EXPORT(FillRgn),
    GDI_EXPORT(PaintRgn), GDI_EXPORT(InvertRgn), GDI_EXPORT(FrameRgn), GDI_EXPORT(LineTo), GDI_EXPORT(Polyline),
    GDI_EXPORT(Polygon), GDI_EXPORT(Rectangle), GDI_EXPORT(RoundRect), GDI_EXPORT(Ellipse), GDI_EXPORT(Arc),
    GDI_EXPORT(Pie), GDI_EXPORT(Chord), GDI_EXPORT(SetPixel), GDI_EXPORT(SetPixelV), GDI_EXPORT(GetPixel),
    GDI_EXPORT(ExtFloodFill), GDI_EXPORT(FloodFill), GDI_EXPORT(PatBlt), GDI_EXPORT(CreateBitmap),
    GDI_EXPORT(CreateCompatibleBitmap), GDI_EXPORT(CreateDIBSection), GDI_EXPORT(CreateDIBitmap),
    GDI_EXPORT(GetDIBits), GDI_EXPORT(SetDIBits), GDI_EXPORT(StretchDIBits), GDI_EXPORT(SetDIBitsToDevice),
    GDI_EXPORT(GetBitmapBits), GDI_EXPORT(GetBitmapDimensionEx), GDI_EXPORT(BitBlt), GDI_EXPORT(StretchBlt),
    GDI_EXPORT(CreatePalette), GDI_EXPORT(CreateHalftonePalette), GDI_EXPORT(SelectPalette),
    GDI_EXPORT(RealizePalette), GDI_EXPORT(GetPaletteEntries), GDI_EXPORT(GetSystemPaletteEntries),
    GDI_EXPORT(CreateFontIndirectA), GDI_EXPORT(CreateFontA), GDI_EXPORT(GetTextMetricsA),
    GDI_EXPORT(GetTextExtentPoint32A), GDI_EXPORT(GetTextExtentPointA), GDI_EXPORT(GetCharWidth32A),
    GDI_EXPORT(GetCharWidthA), GDI_EXPORT(GetTextFaceA), GDI_EXPORT(EnumFontFamiliesA),
    GDI_EXPORT(AddFontMemResourceEx), GDI_EXPORT(RemoveFontMemResourceEx), GDI_EXPORT(TextOutA),
    GDI_EXPORT(ExtTextOutA), GDI_EXPORT(CreateIconIndirect), GDI_EXPORT(TextOutW), GDI_EXPORT(ExtTextOutW),
    GDI_EXPORT(GetTextExtentExPointA), GDI_EXPORT(SetWindowOrgEx), GDI_EXPORT(SetViewportOrgEx),
    GDI_EXPORT(OffsetViewportOrgEx), GDI_EXPORT(GetWindowOrgEx), GDI_EXPORT(GetViewportOrgEx),
    GDI_EXPORT(SetWindowExtEx), GDI_EXPORT(SetViewportExtEx), GDI_EXPORT(GetWindowExtEx),
    GDI_EXPORT(GetViewportExtEx), GDI_EXPORT(LPtoDP), GDI_EXPORT(DPtoLP), GDI_EXPORT(CreateEnhMetaFileA),
    GDI_EXPORT(CloseEnhMetaFile), GDI_EXPORT(DeleteEnhMetaFile), GDI_EXPORT(CopyEnhMetaFileA),
    GDI_EXPORT(GetEnhMetaFileBits), GDI_EXPORT(SetEnhMetaFileBits), GDI_EXPORT(GetEnhMetaFileHeader),
    GDI_EXPORT(EnumEnhMetaFile), GDI_EXPORT(PlayEnhMetaFileRecord), GDI_EXPORT(PlayEnhMetaFile),
    GDI_EXPORT(ResetDCA), GDI_EXPORT(SetAbortProc), GDI_EXPORT(StartDocA), GDI_EXPORT(StartPage), GDI_EXPORT(EndPage),
    GDI_EXPORT(EndDoc), GDI_EXPORT(AbortDoc), GDI_EXPORT(Escape),
};
// A table of its own because registration goes by module name: a row placed here is added under
// USER32 and not under GDI32. Beside the window and painting calls it carries the plain rectangle
// helpers, such as InflateRect and UnionRect, which are exported in just the same way.
const EXPORT_T USER32[] = {
    GDI_EXPORT(GetDC), GDI_EXPORT(GetWindowDC), GDI_EXPORT(GetDCEx), GDI_EXPORT(ReleaseDC),
    GDI_EXPORT(BeginPaint), GDI_EXPORT(EndPaint), GDI_EXPORT(WindowFromDC), GDI_EXPORT(GetSysColor),
    GDI_EXPORT(GetSysColorBrush), GDI_EXPORT(InvalidateRgn), GDI_EXPORT(FillRect), GDI_EXPORT(FrameRect),
    GDI_EXPORT(InvertRect), GDI_EXPORT(DrawFocusRect), GDI_EXPORT(DrawEdge), GDI_EXPORT(DrawFrameControl),
    GDI_EXPORT(LoadBitmapA), GDI_EXPORT(LoadImageA), GDI_EXPORT(CopyImage), GDI_EXPORT(CreateIcon),
    GDI_EXPORT(GetIconInfo), GDI_EXPORT(DestroyIcon), GDI_EXPORT(DrawIconEx), GDI_EXPORT(DrawIcon),
    GDI_EXPORT(CopyIcon), GDI_EXPORT(ExtractIconA), GDI_EXPORT(DrawTextA), GDI_EXPORT(RedrawWindow), GDI_EXPORT(SetRect),
    GDI_EXPORT(SetRectEmpty), GDI_EXPORT(CopyRect), GDI_EXPORT(InflateRect), GDI_EXPORT(OffsetRect),
    GDI_EXPORT(IntersectRect), GDI_EXPORT(UnionRect), GDI_EXPORT(SubtractRect), GDI_EXPORT(IsRectEmpty),
    GDI_EXPORT(EqualRect), GDI_EXPORT(PtInRect), GDI_EXPORT(GetDialogBaseUnits),
};
}  // namespace

// Hands both tables to the module layer, which is what ties each row to a module name; until this
// has run, nothing here has made the rows known. The tables and their name strings have static
// storage, so the pointers passed on stay valid for the whole run of the process.
void platGdiRegisterExports() {
  // The row count comes from the array's own size, so adding or removing a row needs no change
  // here. This works only while GDI32 is a true array in scope: through a pointer the division
  // would give a wrong count.
  platModuleAddExports("GDI32", GDI32, sizeof GDI32 / sizeof GDI32[0]);
  platModuleAddExports("USER32", USER32, sizeof USER32 / sizeof USER32[0]);
}

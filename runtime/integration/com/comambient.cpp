// Ambient properties, the font object they hand out, and coordinates
// between HIMETRIC, pixels and the object's scaling units (see comsite.h).
#include <cstdlib>
#include <cstring>

#include "comvalue.h"
#include "platform/com/comerror.h"
#include "platform/com/ole/ole.h"
#include "platform/com/variant.h"
#include "platform/com/vartext.h"
#include "runtime/gui/winfont.h"
#include "runtime/integration/com/comautomation.h"
#include "runtime/integration/com/comsite.h"

namespace {
// Answers what a hosted control asks of its site: ambient values by dispatch id, the object's font
// as a COM object, and lengths converted between HIMETRIC and the container's units. Ambient
// answers come from constants, the thread locale, the object's label, the design bit of its COM
// part or the parent's reply to a message. A font is built by comCreateFontObject and handed out
// as an IDispatch, wrapped when it offers none itself. Coordinates pass through pixels in both
// directions, and the screen's resolution is read anew for each conversion.
enum : int32_t {
  AMBIENT_BACKCOLOR = -701, AMBIENT_DISPLAYNAME = -702, AMBIENT_FONT = -703, AMBIENT_FORECOLOR = -704,
  AMBIENT_LOCALEID = -705, AMBIENT_MESSAGEREFLECT = -706, AMBIENT_SCALEUNITS = -707, AMBIENT_TEXTALIGN = -708,
  AMBIENT_USERMODE = -709, AMBIENT_UIDEAD = -710, AMBIENT_SHOWGRABHANDLES = -711, AMBIENT_SHOWHATCHING = -712,
  AMBIENT_DISPLAYASDEFAULT = -713, AMBIENT_SUPPORTSMNEMONICS = -714, AMBIENT_AUTOCLIP = -715,
  AMBIENT_APPEARANCE = -716,
};

int screenCaps(int index) {
  HDC dc = GetDC(0);
  int value = GetDeviceCaps(dc, index);
  ReleaseDC(0, dc);
  return value;
}

// a * b / c rounded half away from zero; -1 for c 0.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, so two large 32-bit factors do not overflow before the
  // division.
  int64_t n = int64_t(a) * b;
  bool negative = (n < 0) != (c < 0);
  int64_t an = n < 0 ? -n : n, ac = c < 0 ? -int64_t(c) : c;
  // Half the divisor is added to the absolute value and the sign put back afterwards: 100 * 96 /
  // 2540 gives (9600 + 1270) / 2540 = 4, and -100 gives -4.
  int64_t q = (an + ac / 2) / ac;
  return int32_t(negative ? -q : q);
}

void setBool(VARIANT* v, bool on) {
  v->vt = VT_BOOL;
  v->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
}
void setI4(VARIANT* v, int32_t value) {
  v->vt = VT_I4;
  v->lVal = value;
}

// A null object has no COM part and so counts as user mode. Any other object must host COM,
// because comPartOf reads at a fixed offset without checking.
bool designMode(OBJECT_T* o) {
  COM_PART_T* part = comPartOf(o);
  return part && (part->state & COM_STATE_DESIGN);
}

int32_t parentAnswer(OBJECT_T* o, int32_t message) { return o && o->parent ? objSend(o->parent, message, 0, 0) : 0; }

// The dispatch face of a font object that offers IFont alone: its other
// interfaces come from the font; its properties are not reachable by
// Invoke (DISP_E_MEMBERNOTFOUND).
class FontDispatch final : public IDispatch {
 public:
  // Holds its own reference on the font for as long as the wrapper lives; the caller keeps, and
  // must still release, the one it had.
  explicit FontDispatch(IFont* font) : font_(font) { font_->AddRef(); }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::IID_ || iid == IDispatch::IID_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return font_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ~FontDispatch() { font_->Release(); }
  IFont* font_;
  ULONG count_ = 1;
};

// Either way the answer is a new reference for the caller: the one QueryInterface added, or the
// count of 1 a FontDispatch starts with.
IDispatch* dispatchOfFont(IFont* font) {
  IDispatch* d = nullptr;
  if (SUCCEEDED(font->QueryInterface(IDispatch::IID_, reinterpret_cast<void**>(&d))) && d) return d;
  return new FontDispatch(font);
}

// Divides pixels into units: (p * 10000 + bias) / units.
int32_t toUnits(int32_t pixels, int32_t units, int32_t bias) { return (pixels * 10000 + bias) / units; }
}  // namespace

// Writes over *v without clearing it, so the caller passes a VARIANT that owns nothing. Texts and
// interfaces answered here become the caller's to free, and an unknown id leaves *v untouched.
HRESULT comGetAmbientProperty(OBJECT_T* o, int32_t dispid, VARIANT* v) {
  if (!v) return E_POINTER;
  switch (dispid) {
    case AMBIENT_APPEARANCE: v->vt = VT_I2; v->iVal = 1; return S_OK;
    case AMBIENT_AUTOCLIP: case AMBIENT_SUPPORTSMNEMONICS: case AMBIENT_MESSAGEREFLECT: setBool(v, true); return S_OK;
    case AMBIENT_DISPLAYASDEFAULT: case AMBIENT_SHOWHATCHING: case AMBIENT_SHOWGRABHANDLES:
      setBool(v, false);
      return S_OK;
    case AMBIENT_UIDEAD: setBool(v, designMode(o)); return S_OK;
    case AMBIENT_USERMODE: setBool(v, !designMode(o)); return S_OK;
    case AMBIENT_SCALEUNITS: v->vt = VT_BSTR; v->bstrVal = comOemToBstr("", 0); return S_OK;
    case AMBIENT_LOCALEID: setI4(v, int32_t(GetThreadLocale())); return S_OK;
    case AMBIENT_FORECOLOR: setI4(v, parentAnswer(o, SITE_MSG_TEXT_COLOUR)); return S_OK;
    case AMBIENT_BACKCOLOR: setI4(v, parentAnswer(o, SITE_MSG_BACK_COLOUR)); return S_OK;
    case AMBIENT_FONT: {
      IFont* font = comCreateFontObject(o ? fontOfObject(o) : nullptr);
      IDispatch* d = nullptr;
      if (font) {
        // The dispatch carries its own reference, so the one from creation is dropped at once.
        // With no font the answer is still S_OK, holding a null VT_DISPATCH.
        d = dispatchOfFont(font);
        font->Release();
      }
      v->vt = VT_DISPATCH;
      v->pdispVal = d;
      return S_OK;
    }
    case AMBIENT_DISPLAYNAME: {
      const char* name = o && o->label ? o->label : "";
      v->vt = VT_BSTR;
      v->bstrVal = comOemToBstr(name, int32_t(std::strlen(name)));
      return S_OK;
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

// Falls back to the stock system font when the entry is null or has no font. The result is one
// reference for the caller, or null when the font cannot be described or created.
IFont* comCreateFontObject(FONT_TABLE_ENTRY_T* entry) {
  HGDIOBJ font = entry && entry->font ? HGDIOBJ(entry->font) : GetStockObject(SYSTEM_FONT);
  LOGFONTA lf{};
  if (!GetObjectA(font, sizeof lf, &lf)) return nullptr;
  FONTDESC desc{};
  desc.cbSizeofstruct = 32;
  desc.lpstrName = comOemToBstr(lf.lfFaceName, int32_t(strnlen(lf.lfFaceName, sizeof lf.lfFaceName)));
  int dpi = screenCaps(LOGPIXELSY);
  // CY counts ten-thousandths, so points (height * 72 / dpi) become height * 720000 / dpi: a
  // height of -16 at 96 dpi gives 120000, which is 12 points.
  desc.cySize = dpi ? int64_t(uint32_t(std::abs(lf.lfHeight)) * 720000u / uint32_t(dpi)) : 0;
  desc.sWeight = int16_t(lf.lfWeight);
  desc.sCharset = int16_t(lf.lfCharSet);
  desc.fItalic = lf.lfItalic;
  desc.fUnderline = lf.lfUnderline;
  desc.fStrikethrough = lf.lfStrikeOut;
  IFont* out = nullptr;
  if (FAILED(OleCreateFontIndirect(&desc, IFont::IID_, reinterpret_cast<void**>(&out)))) out = nullptr;
  SysFreeString(desc.lpstrName);
  return out;
}

void comHimetricToPixels(SIZEL* s) {
  s->cx = mulDiv(s->cx, screenCaps(LOGPIXELSX), HIMETRIC_PER_INCH);
  s->cy = mulDiv(s->cy, screenCaps(LOGPIXELSY), HIMETRIC_PER_INCH);
}

void comPixelsToHimetric(SIZEL* s) {
  s->cx = mulDiv(s->cx, HIMETRIC_PER_INCH, screenCaps(LOGPIXELSX));
  s->cy = mulDiv(s->cy, HIMETRIC_PER_INCH, screenCaps(LOGPIXELSY));
}

// XFORM_POSITION wins over XFORM_SIZE when both are set, and HIMETRIC to container wins over the
// reverse. With neither direction flag the answer is E_FAIL and both points stay as they were.
HRESULT comSiteTransformCoords(OBJECT_T* o, POINTL* himetric, COM_POINTF_T* container, uint32_t flags) {
  if (!himetric || !container) return E_POINTER;
  bool position = flags & XFORM_POSITION, size = !position && (flags & XFORM_SIZE);
  int32_t units = 0;
  if (o && position) units = objSend(o, SITE_MSG_UNITS, 0, 0);
  else if (o && size) units = guiGetFontUnits(o);
  // The units arrive packed, vertical in the high word and horizontal in the low word. If either
  // is 0, both coordinates stay in pixels.
  int32_t v = int32_t(uint32_t(units) >> 16), h = units & 0xFFFF;
  if (flags & XFORM_HIMETRIC_TO_CONTAINER) {
    SIZEL p{himetric->x, himetric->y};
    comHimetricToPixels(&p);
    if ((position || size) && v && h) {
      // The bias decides exact halves: positions round them up, sizes down. One pixel at 32 units
      // is 312.5, so a position gives (10000 + 16) / 32 = 313 and a size (10000 + 15) / 32 = 312.
      p.cy = position ? toUnits(p.cy, v, v / 2) : toUnits(p.cy, v, (v - 1) / 2);
      p.cx = position ? toUnits(p.cx, h, h / 2) : toUnits(p.cx, h, (h - 1) / 2);
    }
    container->x = float(p.cx);
    container->y = float(p.cy);
    return S_OK;
  }
  if (flags & XFORM_CONTAINER_TO_HIMETRIC) {
    SIZEL p{int32_t(container->x), int32_t(container->y)};
    // Units 0 leave pixels, as in the other direction.
    if ((position || size) && v && h) {
      // Undoes toUnits without a bias, dropping the fraction: 625 at 16 units gives 16 * 625 /
      // 10000 = 1 pixel.
      p.cy = v * p.cy / 10000;
      p.cx = h * p.cx / 10000;
    }
    comPixelsToHimetric(&p);
    himetric->x = p.cx;
    himetric->y = p.cy;
    return S_OK;
  }
  return E_FAIL;
}

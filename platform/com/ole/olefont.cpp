// Font objects of embedded objects: an IFont over a font of the drawing
// layer, made again whenever a property changes.
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepriv.h"

namespace {

// The properties are the lasting state and font_ is only a cache built from them. get_hFont
// creates the handle on first use, and change and SetRatio delete it, so the next request builds
// one from the current values.
class OleFont final : public ComObject<OleFont, IFont> {
 public:
  explicit OleFont(const FONTDESC& d) {
    name_ = d.lpstrName ? std::u16string(d.lpstrName) : std::u16string(u"MS Sans Serif");
    // The name is cut to LF_FACESIZE - 1 units, which leaves room for the terminator in
    // lfFaceName. put_Name cuts the same way, so equal long names compare equal however they were
    // set.
    if (name_.size() >= LF_FACESIZE) name_.resize(LF_FACESIZE - 1);
    size_ = d.cySize;
    weight_ = d.sWeight;
    charset_ = d.sCharset;
    italic_ = d.fItalic != 0;
    underline_ = d.fUnderline != 0;
    strike_ = d.fStrikethrough != 0;
  }

  HRESULT get_Name(OLECHAR** name) override {
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), uint32_t(name_.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Name(OLECHAR* name) override {
    if (!name) return E_INVALIDARG;
    std::u16string n(name);
    if (n.size() >= LF_FACESIZE) n.resize(LF_FACESIZE - 1);
    return change(name_, n);
  }
  HRESULT get_Size(CY* size) override { return answer(size, size_); }
  HRESULT put_Size(CY size) override { return size < 0 ? E_INVALIDARG : change(size_, size); }
  // Bold has no field of its own but is read from the weight: 600 answers FALSE and 700 TRUE.
  // Setting it overwrites the weight, so put_Bold(FALSE) on a weight of 300 leaves 400.
  HRESULT get_Bold(BOOL* bold) override { return answer(bold, BOOL(weight_ >= FW_BOLD_ ? TRUE : FALSE)); }
  HRESULT put_Bold(BOOL bold) override { return change(weight_, int16_t(bold ? FW_BOLD_ : FW_NORMAL_)); }
  HRESULT get_Italic(BOOL* v) override { return answer(v, BOOL(italic_)); }
  HRESULT put_Italic(BOOL v) override { return change(italic_, v != 0); }
  HRESULT get_Underline(BOOL* v) override { return answer(v, BOOL(underline_)); }
  HRESULT put_Underline(BOOL v) override { return change(underline_, v != 0); }
  HRESULT get_Strikethrough(BOOL* v) override { return answer(v, BOOL(strike_)); }
  HRESULT put_Strikethrough(BOOL v) override { return change(strike_, v != 0); }
  HRESULT get_Weight(int16_t* v) override { return answer(v, weight_); }
  HRESULT put_Weight(int16_t v) override { return change(weight_, v); }
  HRESULT get_Charset(int16_t* v) override { return answer(v, charset_); }
  HRESULT put_Charset(int16_t v) override { return change(charset_, v); }
  // The handle stays owned by this object. It is valid until a property really changes, SetRatio
  // succeeds or the object is destroyed, so callers must ask again after any of these.
  HRESULT get_hFont(HFONT* font) override {
    if (!font) return E_POINTER;
    if (!font_) {
      LOGFONTA lf = logFont();
      font_ = CreateFontIndirectA(&lf);
      if (!font_) return E_OUTOFMEMORY;
    }
    *font = font_;
    return S_OK;
  }
  HRESULT Clone(IFont** out) override {
    if (!out) return E_POINTER;
    auto* c = new OleFont(*this);
    *out = c;
    return S_OK;
  }
  HRESULT IsEqual(IFont* other) override {
    if (!other) return E_POINTER;
    auto* o = dynamic_cast<OleFont*>(other);
    if (!o) return S_FALSE;
    // Only properties and ratio count; whether either side has already made its handle does not
    // matter.
    bool same = o->name_ == name_ && o->size_ == size_ && o->weight_ == weight_ && o->charset_ == charset_ &&
                o->italic_ == italic_ && o->underline_ == underline_ && o->strike_ == strike_ &&
                o->ratioLogical_ == ratioLogical_ && o->ratioHimetric_ == ratioHimetric_;
    return same ? S_OK : S_FALSE;
  }
  HRESULT SetRatio(LONG logical, LONG himetric) override {
    if (logical <= 0 || himetric <= 0) return E_INVALIDARG;
    ratioLogical_ = logical;
    ratioHimetric_ = himetric;
    // Unlike change, this drops the handle even when the ratio is the same as before.
    dropFont();
    return S_OK;
  }
  HRESULT QueryTextMetrics(TEXTMETRICA* metrics) override {
    if (!metrics) return E_POINTER;
    HFONT f;
    HRESULT hr = get_hFont(&f);
    if (FAILED(hr)) return hr;
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return E_FAIL;
    HGDIOBJ old = SelectObject(dc, f);
    BOOL ok = GetTextMetricsA(dc, metrics);
    // The old font goes back first so that font_ is no longer selected in a DC when dropFont later
    // deletes it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return ok ? S_OK : E_FAIL;
  }
  // Nothing is counted here or in ReleaseHfont: both only check that the handle is the one now
  // cached, and a hold does not keep it alive through a property change.
  HRESULT AddRefHfont(HFONT font) override { return font && font == font_ ? S_OK : E_INVALIDARG; }
  HRESULT ReleaseHfont(HFONT font) override { return font && font == font_ ? S_OK : E_INVALIDARG; }
  HRESULT SetHdc(HDC) override { return S_OK; }

 private:
  friend class ComObject<OleFont, IFont>;
  // font_ is left out on purpose and starts at 0, so a clone makes its own handle. Copying it
  // would have both destructors delete the same one.
  OleFont(const OleFont& o)
      : ComObject(), name_(o.name_), size_(o.size_), weight_(o.weight_), charset_(o.charset_), italic_(o.italic_),
        underline_(o.underline_), strike_(o.strike_), ratioLogical_(o.ratioLogical_), ratioHimetric_(o.ratioHimetric_) {}
  ~OleFont() { dropFont(); }
  static constexpr int16_t FW_NORMAL_ = 400, FW_BOLD_ = 700;

  template <class T>
  static HRESULT answer(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  template <class T>
  HRESULT change(T& field, T value) {
    // Writing an equal value keeps the cached handle, so handles already given out stay valid.
    if (!(field == value)) {
      field = value;
      dropFont();
    }
    return S_OK;
  }
  void dropFont() {
    if (font_) DeleteObject(font_);
    font_ = 0;
  }
  // The height in device units: points at the screen's LOGPIXELSY, or at
  // the ratio a container set (logical units per HIMETRIC).
  LONG pixelHeight() const {
    double points = double(size_) / 10000.0;
    // Both ratios are 0 until SetRatio, which selects the screen path below. With a ratio, points
    // become HIMETRIC (2540 to the inch, 72 points to the inch) and are then scaled: size_ 120000
    // is 12 points, or 423.3 HIMETRIC, and a ratio of 96 to 2540 gives 16.
    if (ratioLogical_ && ratioHimetric_)
      return LONG(points * 2540.0 / 72.0 * double(ratioLogical_) / double(ratioHimetric_) + 0.5);
    HDC screen = GetDC(0);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(0, screen);
    if (dpi <= 0) dpi = 96;
    // Adding 0.5 rounds to the nearest unit: 12 points at 96 dpi give 16, and 10 points give
    // 13.33, so 13.
    return LONG(points * dpi / 72.0 + 0.5);
  }
  LOGFONTA logFont() const {
    LOGFONTA lf{};
    // A negative lfHeight asks for character height; a positive one would mean cell height, which
    // includes internal leading.
    lf.lfHeight = -pixelHeight();
    lf.lfWeight = weight_;
    lf.lfItalic = italic_;
    lf.lfUnderline = underline_;
    lf.lfStrikeOut = strike_;
    lf.lfCharSet = BYTE(charset_);
    std::string face = oleToUtf8(name_.c_str());
    // The UTF-8 form can be longer than the 31 units kept in name_, so it is cut again by bytes.
    // lf starts zeroed, so the last byte stays as terminator.
    std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return lf;
  }

  std::u16string name_;
  CY size_ = 0;
  int16_t weight_ = FW_NORMAL_;
  int16_t charset_ = 0;
  bool italic_ = false, underline_ = false, strike_ = false;
  LONG ratioLogical_ = 0, ratioHimetric_ = 0;
  HFONT font_ = 0;
};

}  // namespace

HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc || desc->cySize < 0) return E_INVALIDARG;
  auto* f = new OleFont(*desc);
  HRESULT hr = f->QueryInterface(iid, out);
  // This gives up the creation reference. After a successful query the caller's reference keeps
  // the font alive; after a failed one the object goes here.
  f->Release();
  return hr;
}

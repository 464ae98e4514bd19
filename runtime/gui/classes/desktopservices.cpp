// OLE pictures and compound-file elements for the desktop object.
#include "runtime/gui/classes/desktopservices.h"

#include <cstring>
#include <vector>

#include "comvalue.h"
#include "platform/com/bstr.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepicture.h"
#include "platform/globalmem/globalmem.h"
#include "runtime/Morvexlib/builtins/base64.h"
#include "runtime/gui/winbitmap.h"
#include "value.h"

namespace {
// Two services share this code. One opens a compound file, reads the named element as a stream or,
// failing that, as a storage copied into memory, and returns the bytes as base64. The other turns
// a bitmap or icon into an OLE picture left in the value register. Failures come back as an empty
// string or an empty VARIANT, and the holder types release strings and interfaces on every exit.
struct OLE_NAME_T {
  explicit OLE_NAME_T(const char* text) : bstr(comOemToBstr(text, int32_t(std::strlen(text)))) {}
  ~OLE_NAME_T() { SysFreeString(bstr); }
  BSTR bstr;
};

// Holders release in reverse order of declaration, so in storageBytes the copy goes before the
// memory it is written to.
template <class T>
struct HELD_T {
  T* p = nullptr;
  ~HELD_T() {
    if (p) p->Release();
  }
};

bool streamBytes(IStream* stream, std::vector<uint8_t>* bytes) {
  uint8_t chunk[8192];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(chunk, ULONG(sizeof chunk), &got);
    if (FAILED(hr)) return false;
    bytes->insert(bytes->end(), chunk, chunk + got);
    // A short read marks the end: 10000 bytes arrive as 8192 and then 1808, which stops the loop.
    if (got < sizeof chunk) return true;
  }
}

// A sub-storage copied into a new compound file in memory: its bytes.
bool storageBytes(IStorage* storage, std::vector<uint8_t>* bytes) {
  HELD_T<ILockBytes> memory;
  HELD_T<IStorage> copy;
  // TRUE ties the memory block to the ILockBytes, so the bytes must be copied out before that is
  // released.
  if (FAILED(CreateILockBytesOnHGlobal(0, TRUE, &memory.p))) return false;
  if (FAILED(StgCreateDocfileOnILockBytes(memory.p, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          &copy.p)))
    return false;
  if (FAILED(storage->CopyTo(0, nullptr, nullptr, copy.p)) || FAILED(copy.p->Commit(0))) return false;
  HGLOBAL global = 0;
  if (FAILED(GetHGlobalFromILockBytes(memory.p, &global))) return false;
  DWORD size = GlobalSize(global);
  const uint8_t* at = static_cast<const uint8_t*>(GlobalLock(global));
  if (!at) return false;
  bytes->assign(at, at + size);
  GlobalUnlock(global);
  return true;
}

// Encoded into a buffer of the caller's first size; when the text needs
// more, into one of the length it reports and one more.
std::string encode(const std::vector<uint8_t>& bytes) {
  const uint32_t flags = B64_NO_FILL | B64_NO_LINE_BREAKS;
  std::vector<char> buffer(GUI_ELEMENT_FIRST_ROOM);
  uint32_t size = uint32_t(buffer.size()) - 1;
  if (!b64Encode(bytes.data(), uint32_t(bytes.size()), buffer.data(), &size, flags)) {
    buffer.assign(b64EncodedLength(uint32_t(bytes.size()), flags) + 1, 0);
    size = uint32_t(buffer.size()) - 1;
    if (!b64Encode(bytes.data(), uint32_t(bytes.size()), buffer.data(), &size, flags)) return {};
  }
  return std::string(buffer.data(), size);
}
}  // namespace

std::string guiStorageElementBase64(const char* file, const char* element) {
  if (!file || !*file || !element || !*element) return {};
  OLE_NAME_T fileName(file), elementName(element);
  if (!fileName.bstr || !elementName.bstr) return {};
  HELD_T<IStorage> root;
  if (FAILED(StgOpenStorage(fileName.bstr, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root.p)))
    return {};
  std::vector<uint8_t> bytes;
  HELD_T<IStream> stream;
  // The element's kind is not known beforehand: a failed OpenStream leads to a second try as a
  // sub-storage.
  if (SUCCEEDED(root.p->OpenStream(elementName.bstr, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p))) {
    if (!streamBytes(stream.p, &bytes)) return {};
  } else {
    HELD_T<IStorage> sub;
    if (FAILED(root.p->OpenStorage(elementName.bstr, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub.p)))
      return {};
    if (!storageBytes(sub.p, &bytes)) return {};
  }
  return encode(bytes);
}

int32_t guiMakePicture(const char* name) {
  // Clearing first drops the picture of an earlier call and leaves the VARIANT empty for the early
  // returns below.
  comVariantClear(&valReg.variant);
  valReg.type = TYPE_VARIANT;
  int32_t answer = int32_t(uint32_t(uintptr_t(&valReg.variant)));
  char copy[512];
  std::strncpy(copy, name ? name : "", sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  PICTDESC desc{sizeof(PICTDESC), PICTYPE_BITMAP, 0};
  if (*copy) desc.handle = uint32_t(bmpLoadByName(copy));
  // The icon is tried when no bitmap loads. A non-empty copy also proves that name is not null
  // here.
  if (!desc.handle && *copy) {
    desc.picType = PICTYPE_ICON;
    desc.handle = uint32_t(bmpLoadIcon(name, 0, 0));
  }
  if (!desc.handle) return answer;
  IDispatch* picture = nullptr;
  // TRUE hands the bitmap or icon to the picture; if the call fails, the handle still belongs to
  // this function and is destroyed below.
  if (FAILED(OleCreatePictureIndirect(&desc, IDispatch::IID_, TRUE, reinterpret_cast<void**>(&picture)))) {
    if (desc.picType == PICTYPE_ICON) DestroyIcon(HICON(desc.handle));
    else DeleteObject(HGDIOBJ(desc.handle));
    return answer;
  }
  // The reference from the create call moves into the VARIANT, so there is no Release here.
  valReg.variant.vt = VT_DISPATCH;
  valReg.variant.pdispVal = picture;
  return answer;
}

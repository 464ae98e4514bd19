// The interfaces of embedded objects and of structured storage, in their
// documented slot order, with the records and flag values that cross them.
// Objects implement them with ComObject; hosts call them as any COM
// interface.
#pragma once
#include <cstdint>

#include "platform/com/interfaces.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

// Fixes the binary contract that containers, embedded objects and storage share: result codes,
// flag sets, records and abstract interfaces, with no implementation. Calls go through the vtable,
// so the order of virtual methods and the order of record fields are both part of the contract. A
// container typically hands an object its site through IOleObject, loads it through a persistence
// interface, activates it with DoVerb and draws it through IViewObject. The object reports back
// through the site and the advise sinks. The size checks hold only with 4-byte pointers.
typedef uint16_t CLIPFORMAT;
typedef int64_t CY;  // currency: units of 1/10000
typedef uint32_t HACCEL;
typedef uint32_t HPALETTE;
typedef uint32_t HOLEMENU;
// These are plain 64-bit integers, not the unions of the Windows headers, so code does arithmetic
// on them directly without QuadPart. Sizes and positions are unsigned; seek distances are signed.
typedef uint64_t ULARGE_INTEGER_T;
typedef int64_t LARGE_INTEGER_T;

// Going through int32_t keeps the top bit as the sign, so failure codes come out negative:
// 0x80030002 becomes -2147287038, while 0x00040000 stays positive and passes as success.
#define OLE_HR(x) HRESULT(int32_t(uint32_t(x)))
enum : HRESULT {
  STG_E_INVALIDFUNCTION = OLE_HR(0x80030001u),
  STG_E_FILENOTFOUND = OLE_HR(0x80030002u),
  STG_E_PATHNOTFOUND = OLE_HR(0x80030003u),
  STG_E_ACCESSDENIED = OLE_HR(0x80030005u),
  STG_E_INSUFFICIENTMEMORY = OLE_HR(0x80030008u),
  STG_E_INVALIDPOINTER = OLE_HR(0x80030009u),
  STG_E_NOMOREFILES = OLE_HR(0x80030012u),
  STG_E_WRITEFAULT = OLE_HR(0x8003001Du),
  STG_E_READFAULT = OLE_HR(0x8003001Eu),
  STG_E_SHAREVIOLATION = OLE_HR(0x80030020u),
  STG_E_FILEALREADYEXISTS = OLE_HR(0x80030050u),
  // For many storage codes the low word is the matching Win32 error number; here 0x70 is 112, disk
  // full.
  STG_E_MEDIUMFULL = OLE_HR(0x80030070u),
  STG_E_INVALIDPARAMETER = OLE_HR(0x80030057u),
  STG_E_INVALIDHEADER = OLE_HR(0x800300FBu),
  STG_E_INVALIDNAME = OLE_HR(0x800300FCu),
  STG_E_UNIMPLEMENTEDFUNCTION = OLE_HR(0x800300FEu),
  STG_E_INVALIDFLAG = OLE_HR(0x800300FFu),
  OLE_S_USEREG = OLE_HR(0x00040000u),
  OLE_E_ADVISENOTSUPPORTED = OLE_HR(0x80040003u),
  OLE_E_NOCONNECTION = OLE_HR(0x80040004u),
  OLE_E_NOTRUNNING = OLE_HR(0x80040005u),
  OLE_E_BLANK = OLE_HR(0x80040007u),
  DV_E_FORMATETC = OLE_HR(0x80040064u),
  DV_E_DVASPECT = OLE_HR(0x8004006Bu),
  OLEOBJ_E_NOVERBS = OLE_HR(0x80040180u),
  // Differs from OLEOBJ_E_NOVERBS only in the top bit, so it counts as success. A caller that
  // tests only for failure does not notice that the verb was unknown.
  OLEOBJ_S_INVALIDVERB = OLE_HR(0x00040180u),
  CACHE_S_FORMATETC_NOTSUPPORTED = OLE_HR(0x00040170u),
};
#undef OLE_HR

// Storage and stream modes.
enum : DWORD {
  // Access is a value in the low two bits, not a set of flags. STGM_READ is 0, so mode & STGM_READ
  // is always 0; compare mode & 3 instead.
  STGM_DIRECT = 0x0, STGM_READ = 0x0, STGM_WRITE = 0x1, STGM_READWRITE = 0x2,
  // Sharing is also one field, under mask 0x70. DENY_READ (0x30) contains the bits of both
  // EXCLUSIVE (0x10) and DENY_WRITE (0x20), so testing a single bit mistakes one mode for another.
  STGM_SHARE_DENY_NONE = 0x40, STGM_SHARE_DENY_READ = 0x30, STGM_SHARE_DENY_WRITE = 0x20,
  STGM_SHARE_EXCLUSIVE = 0x10, STGM_PRIORITY = 0x40000, STGM_FAILIFTHERE = 0x0, STGM_CREATE = 0x1000,
  STGM_CONVERT = 0x20000, STGM_TRANSACTED = 0x10000, STGM_NOSCRATCH = 0x100000, STGM_NOSNAPSHOT = 0x200000,
  STGM_SIMPLE = 0x8000000, STGM_DIRECT_SWMR = 0x400000, STGM_DELETEONRELEASE = 0x4000000,
};
enum : DWORD { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2, STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4, STGC_CONSOLIDATE = 8 };
enum : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
// With STATFLAG_NONAME, Stat leaves out the name, which spares the caller an allocation to free.
enum : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };

// Embedding flags and verbs.
enum : DWORD {
  OLEMISC_RECOMPOSEONRESIZE = 0x1, OLEMISC_ONLYICONIC = 0x2, OLEMISC_INSERTNOTREPLACE = 0x4, OLEMISC_STATIC = 0x8,
  OLEMISC_CANTLINKINSIDE = 0x10, OLEMISC_CANLINKBYOLE1 = 0x20, OLEMISC_ISLINKOBJECT = 0x40,
  OLEMISC_INSIDEOUT = 0x80, OLEMISC_ACTIVATEWHENVISIBLE = 0x100, OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200,
  OLEMISC_INVISIBLEATRUNTIME = 0x400, OLEMISC_ALWAYSRUN = 0x800, OLEMISC_ACTSLIKEBUTTON = 0x1000,
  OLEMISC_ACTSLIKELABEL = 0x2000, OLEMISC_NOUIACTIVATE = 0x4000, OLEMISC_ALIGNABLE = 0x8000,
  OLEMISC_SIMPLEFRAME = 0x10000, OLEMISC_SETCLIENTSITEFIRST = 0x20000, OLEMISC_IMEMODE = 0x40000,
  OLEMISC_IGNOREACTIVATEWHENVISIBLE = 0x80000, OLEMISC_WANTSTOMENUMERGE = 0x100000,
  OLEMISC_SUPPORTSMULTILEVELUNDO = 0x200000,
};
// The type is signed because the predefined verbs other than the primary one are negative;
// positive numbers are left for verbs an object defines itself.
enum : LONG {
  OLEIVERB_PRIMARY = 0, OLEIVERB_SHOW = -1, OLEIVERB_OPEN = -2, OLEIVERB_HIDE = -3, OLEIVERB_UIACTIVATE = -4,
  OLEIVERB_INPLACEACTIVATE = -5, OLEIVERB_DISCARDUNDOSTATE = -6, OLEIVERB_PROPERTIES = -7,
};
// Each aspect is a single bit, so SetAdvise can take several at once, while Draw and the extent
// calls work on one.
enum : DWORD { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
enum : DWORD {
  // The ADVF and ADVFCACHE values share one DWORD and do not overlap, so they can be combined:
  // ADVF_PRIMEFIRST | ADVF_ONLYONCE is 6.
  ADVF_NODATA = 1, ADVF_PRIMEFIRST = 2, ADVF_ONLYONCE = 4, ADVF_DATAONSTOP = 64, ADVFCACHE_NOHANDLER = 8,
  ADVFCACHE_FORCEBUILTIN = 16, ADVFCACHE_ONSAVE = 32,
};
enum : DWORD { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1, OLECLOSE_PROMPTSAVE = 2 };
enum : DWORD { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
// These are choices, not bits: 3 means the full moniker, not container and relative together.
enum : DWORD { OLEWHICHMK_CONTAINER = 1, OLEWHICHMK_OBJREL = 2, OLEWHICHMK_OBJFULL = 3 };
enum : DWORD { OLEGETMONIKER_ONLYIFTHERE = 1, OLEGETMONIKER_FORCEASSIGN = 2 };
enum : DWORD {
  // In FORMATETC these bits may be combined to list acceptable media, for example TYMED_HGLOBAL |
  // TYMED_ISTREAM, which is 5. In STGMEDIUM exactly one value names what the union holds.
  TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8, TYMED_GDI = 16, TYMED_MFPICT = 32,
  TYMED_ENHMF = 64, TYMED_NULL = 0,
};
// Quick activation: what the container hands over and what the control answers.
enum : DWORD {
  // Bits for QACONTAINER::dwAmbientFlags. They give the control in one go what it would otherwise
  // ask for as separate ambient properties.
  QACONTAINER_SHOWHATCHING = 0x1, QACONTAINER_SHOWGRABHANDLES = 0x2, QACONTAINER_USERMODE = 0x4,
  QACONTAINER_DISPLAYASDEFAULT = 0x8, QACONTAINER_UIDEAD = 0x10, QACONTAINER_AUTOCLIP = 0x20,
  QACONTAINER_MESSAGEREFLECT = 0x40, QACONTAINER_SUPPORTSMNEMONICS = 0x80,
};
enum : DWORD { VIEWSTATUS_OPAQUE = 1, VIEWSTATUS_SOLIDBKGND = 2, VIEWSTATUS_DVASPECTOPAQUE = 4, VIEWSTATUS_DVASPECTTRANSPARENT = 8 };
enum : DWORD { ACTIVATE_WINDOWLESS = 1 };



// A header followed by data of varying length. The offsets count bytes from the start of the
// structure and tdSize covers the whole block, so copy tdSize bytes, not sizeof, which takes in
// only the start of the data.
struct DVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset, tdDeviceNameOffset, tdPortNameOffset, tdExtDevmodeOffset;
  BYTE tdData[1];
};
struct FORMATETC {
  // Two bytes of padding follow this field to align the pointer: 2 + 2 + 4 * 4 gives the 20 bytes
  // checked below.
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  // -1 stands for the whole object, which is also what OleDraw passes as its index.
  LONG lindex;
  DWORD tymed;
};
static_assert(sizeof(FORMATETC) == 20, "FORMATETC is 20 bytes");

struct IAdviseSink;
struct IStream;
struct IStorage;
// A tagged union: read tymed first, then only the member that belongs to it. The members are
// handles or pointers, so copying the structure does not copy the data behind them.
struct STGMEDIUM {
  DWORD tymed;
  union {
    uint32_t hBitmap;
    uint32_t hMetaFilePict;
    uint32_t hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // Decides how the medium is released. When null, the receiver frees the medium itself according
  // to tymed; otherwise the provider keeps control and the receiver releases it through this
  // pointer, as ReleaseStgMedium does.
  IUnknown* pUnkForRelease;
};
struct STATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  // The token to hand to Unadvise or Uncache to end this connection.
  DWORD dwConnection;
};
static_assert(sizeof(STATDATA) == 32, "STATDATA is 32 bytes");

struct OLEINPLACEFRAMEINFO {
  // The caller of GetWindowContext sets this to the structure's size before the call.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
static_assert(sizeof(OLEINPLACEFRAMEINFO) == 20, "OLEINPLACEFRAMEINFO is 20 bytes");
// The container fills entries 0, 2 and 4 and the object entries 1, 3 and 5, since their groups
// alternate along the shared menu bar.
struct OLEMENUGROUPWIDTHS { LONG width[6]; };
// Same layout as RECT, but the four values are thicknesses at each edge, not coordinates: {0, 30,
// 0, 0} asks for a strip 30 pixels high at the top.
typedef RECT BORDERWIDTHS;

struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  WORD cAccel;
  DWORD dwFlags;
};

struct IOleClientSite;
struct IPropertyNotifySink;
struct IFont;
struct IOleControlSite;
// Everything a container would otherwise hand over in a series of calls. The pointers are borrowed
// for the call, so a control that keeps one must take its own reference. Sixteen 4-byte fields
// make up the 64 bytes checked below.
struct QACONTAINER {
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSink* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  COLORREF colorFore;
  COLORREF colorBack;
  IFont* pFont;
  IUnknown* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  HPALETTE hpal;
  IUnknown* pBindHost;
  IOleControlSite* pOleControlSite;
  IUnknown* pServiceProvider;
};
static_assert(sizeof(QACONTAINER) == 64, "QACONTAINER is 64 bytes");
// Filled in by the control. The two cookies identify the connections it made for the container's
// sinks; the container needs them later to disconnect.
struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};
static_assert(sizeof(QACONTROL) == 24, "QACONTROL is 24 bytes");

struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // a CoTaskMem block the caller frees
};

// Filled in by Stat and by IEnumSTATSTG::Next. The size is 4 + 4 + 8 + 24 + 4 + 4 + 16 + 4 + 4 =
// 72 bytes.
struct STATSTG {
  LPOLESTR pwcsName;  // a CoTaskMem block the caller frees
  DWORD type;
  ULARGE_INTEGER_T cbSize;
  // The order is modified, created, accessed, while IStorage::SetElementTimes takes created,
  // accessed, modified. Passing the fields on in order would swap the times.
  FILETIME mtime, ctime, atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};
static_assert(sizeof(STATSTG) == 72, "STATSTG is 72 bytes");

// What a font object is made from.
struct FONTDESC {
  // The maker of the description sets this to sizeof(FONTDESC).
  UINT cbSizeofstruct;
  LPOLESTR lpstrName;
  // 8.25 points is stored as 82500, so fractional sizes survive without floating point.
  CY cySize;  // points x 10000
  int16_t sWeight;
  int16_t sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};

// Gives an interface its identifier as the static member IID_, which lets templates such as
// queryOf write I::IID_. The last eight bytes arrive through the variable arguments.
#define OLE_IID(d1, d2, d3, ...) static constexpr IID IID_ = {d1, d2, d3, {__VA_ARGS__}}
// Identifiers of the classic OLE family differ only in the first number: 0x0000000C gives
// {0000000C-0000-0000-C000-000000000046}.
#define OLE_STD_IID(n) OLE_IID(n, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)

// ---- streams and storages

struct ISequentialStream : IUnknown {
  using Base = IUnknown;
  OLE_IID(0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
  // Fewer bytes than asked for is not necessarily a failure, since the end of the data can come
  // first. Go by the value in read, not by the result alone.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

// Adds a position and a size to the sequential calls. Read, Write and CopyTo work from the current
// position and move it on.
struct IStream : ISequentialStream {
  using Base = ISequentialStream;
  OLE_STD_IID(0x0000000C);
  // The distance is signed and counts from origin. Moving 0 from STREAM_SEEK_CUR reports the
  // current position; moving 0 from STREAM_SEEK_END reports the size. The position pointer may be
  // null if the answer is not needed.
  virtual HRESULT Seek(LARGE_INTEGER_T move, DWORD origin, ULARGE_INTEGER_T* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER_T size) = 0;
  virtual HRESULT CopyTo(IStream* to, ULARGE_INTEGER_T count, ULARGE_INTEGER_T* read, ULARGE_INTEGER_T* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER_T offset, ULARGE_INTEGER_T count, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER_T offset, ULARGE_INTEGER_T count, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  // The clone shares the same bytes but has its own position, so seeking in one does not move the
  // other.
  virtual HRESULT Clone(IStream** out) = 0;
};

// A byte array without a current position: each read or write names its offset, so callers cannot
// disturb one another by seeking.
struct ILockBytes : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000000A);
  virtual HRESULT ReadAt(ULARGE_INTEGER_T offset, void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT WriteAt(ULARGE_INTEGER_T offset, const void* buffer, ULONG count, ULONG* written) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER_T size) = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER_T offset, ULARGE_INTEGER_T count, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER_T offset, ULARGE_INTEGER_T count, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

struct IEnumSTATSTG : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000000D);
  // S_FALSE means fewer entries than asked for were left. Each returned entry may carry a name the
  // caller has to free. The fetched pointer may be null only when count is 1.
  virtual HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** out) = 0;
};

// A directory-like container of named streams and nested storages. The reserved arguments must be
// zero or null.
struct IStorage : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000000B);
  virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** out) = 0;
  virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** out) = 0;
  virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** out) = 0;
  virtual HRESULT OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, LPOLESTR* exclude, DWORD reserved,
                              IStorage** out) = 0;
  virtual HRESULT CopyTo(DWORD excludeCount, const IID* excludeIids, LPOLESTR* excludeNames, IStorage* to) = 0;
  virtual HRESULT MoveElementTo(LPCOLESTR name, IStorage* to, LPCOLESTR newName, DWORD flags) = 0;
  // In transacted mode changes reach the parent only here, and a nested storage commits only into
  // its parent, so each level up to the root has to be committed in turn.
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out) = 0;
  virtual HRESULT DestroyElement(LPCOLESTR name) = 0;
  virtual HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) = 0;
  // A null time leaves that time as it was.
  virtual HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* created, const FILETIME* accessed,
                                  const FILETIME* modified) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  // Only bits set in mask change. With old state 0x5, bits 0x2 and mask 0x3 the result is 0x6: the
  // 0x4 lies outside the mask and stays.
  virtual HRESULT SetStateBits(DWORD bits, DWORD mask) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

// ---- persistence

struct IPersist : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000010C);
  virtual HRESULT GetClassID(CLSID* out) = 0;
};
struct IPersistStream : IPersist {
  using Base = IPersist;
  OLE_STD_IID(0x00000109);
  // S_OK means changed and S_FALSE unchanged. Both are success codes, so compare with S_OK rather
  // than testing for success.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER_T* size) = 0;
};
// Repeats the methods of IPersistStream but does not derive from it, so a pointer to one does not
// convert to the other and objects are queried for each by its own identifier.
struct IPersistStreamInit : IPersist {
  using Base = IPersist;
  OLE_IID(0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER_T* size) = 0;
  // Sets up a fresh object that has no saved state. Call either this or Load, not both.
  virtual HRESULT InitNew() = 0;
};
struct IPersistStorage : IPersist {
  using Base = IPersist;
  OLE_STD_IID(0x0000010A);
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  // After Save the object must not write to its storage until SaveCompleted arrives. This lets the
  // container finish its own commit first.
  virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  // The object must release its storage pointers here, and gets a storage back through
  // SaveCompleted.
  virtual HRESULT HandsOffStorage() = 0;
};
struct IPersistFile : IPersist {
  using Base = IPersist;
  OLE_STD_IID(0x0000010B);
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
  // A null name saves to the current file. With remember set, the given file becomes the current
  // one.
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
  virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
  // The caller frees the returned name with CoTaskMemFree.
  virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;
};

// ---- embedding

struct IMoniker;
// Incomplete types are enough for these, since the methods below pass them only by pointer.
struct IDataObject;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IEnumUnknown;
struct IBindCtx;

// Its notifications return nothing, so a sink cannot refuse or report an error. The medium in
// OnDataChange still belongs to the sender, and a sink that needs the data later has to copy it.
struct IAdviseSink : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000010F);
  virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnRename(IMoniker* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;
};

struct IParseDisplayName : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000011A);
  virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** out) = 0;
};
// ParseDisplayName comes first in the vtable, after the three IUnknown slots, because this
// interface extends IParseDisplayName.
struct IOleContainer : IParseDisplayName {
  using Base = IParseDisplayName;
  OLE_STD_IID(0x0000011B);
  virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** out) = 0;
  // Locks are counted, so each TRUE needs a matching FALSE.
  virtual HRESULT LockContainer(BOOL lock) = 0;
};

struct IOleClientSite : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x00000118);
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** out) = 0;
  virtual HRESULT GetContainer(IOleContainer** out) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};

// The main interface between a container and an embedded object. The container sets the site, runs
// verbs, agrees on the size and finally closes the object.
struct IOleObject : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x00000112);
  // Passing null detaches the object from its site, which breaks the reference cycle between the
  // two before the container lets go.
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** out) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** out) = 0;
  // The rectangle is in the client coordinates of parent. Predefined verbs come in as negative
  // numbers.
  virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const RECT* pos) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** out) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* out) = 0;
  virtual HRESULT GetUserType(DWORD form, LPOLESTR* out) = 0;
  // HIMETRIC is 0.01 mm, so an inch is 2540 units: 96 pixels at 96 dpi are 2540, not 96.
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;  // HIMETRIC
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // Keep the connection number: Unadvise needs it, and until then the object holds a reference to
  // the sink.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** out) = 0;
  // Returns OLEMISC bits. With OLEMISC_SETCLIENTSITEFIRST the container has to call SetClientSite
  // before it loads or initialises the object.
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(void* palette) = 0;
};

struct IOleWindow : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x00000114);
  virtual HRESULT GetWindow(HWND* out) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};
struct IOleInPlaceObject : IOleWindow {
  using Base = IOleWindow;
  OLE_STD_IID(0x00000113);
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  // Position and size come from pos; clip only limits what is visible. The object must not shrink
  // itself to the clipped part.
  virtual HRESULT SetObjectRects(const RECT* pos, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;
};
struct IOleInPlaceActiveObject : IOleWindow {
  using Base = IOleWindow;
  OLE_STD_IID(0x00000117);
  // S_OK means the key was used up; S_FALSE leaves it to the caller, so a success test alone would
  // swallow keys.
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL active) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL active) = 0;
  // The struct keyword declares IOleInPlaceUIWindow on the spot, because its definition follows
  // further down.
  virtual HRESULT ResizeBorder(const RECT* border, struct IOleInPlaceUIWindow* window, BOOL frame) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
};
struct IOleInPlaceUIWindow : IOleWindow {
  using Base = IOleWindow;
  OLE_STD_IID(0x00000115);
  virtual HRESULT GetBorder(RECT* border) = 0;
  // Only asks whether the space can be had. SetBorderSpace then claims it.
  virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  using Base = IOleInPlaceUIWindow;
  OLE_STD_IID(0x00000116);
  // Merging goes in order: InsertMenus adds the container's groups to an empty menu, the object
  // adds its own, SetMenu shows the result, and RemoveMenus takes the container's groups out
  // before the menu is destroyed.
  virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, HOLEMENU ole, HWND object) = 0;
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg, WORD id) = 0;
};
// Activation runs CanInPlaceActivate, OnInPlaceActivate, OnUIActivate; leaving runs OnUIDeactivate
// and then OnInPlaceDeactivate.
struct IOleInPlaceSite : IOleWindow {
  using Base = IOleWindow;
  OLE_STD_IID(0x00000119);
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // The caller releases both returned interfaces. The document window may come back null when it
  // is the same as the frame.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                   OLEINPLACEFRAMEINFO* info) = 0;
  virtual HRESULT Scroll(SIZE extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  virtual HRESULT OnPosRectChange(const RECT* pos) = 0;
};
struct IOleInPlaceSiteEx : IOleInPlaceSite {
  using Base = IOleInPlaceSite;
  OLE_IID(0x9C2CAD80, 0x3424, 0x11CF, 0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8);
  // Flags can carry ACTIVATE_WINDOWLESS. The site answers through noRedraw whether the object can
  // skip repainting itself.
  virtual HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) = 0;
  virtual HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) = 0;
  virtual HRESULT RequestUIActivate() = 0;
};

struct IOleControl : IUnknown {
  using Base = IUnknown;
  OLE_IID(0xB196B288, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT OnMnemonic(MSG* msg) = 0;
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  // Calls nest: two with TRUE need two with FALSE before events flow again.
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};
struct IOleControlSite : IUnknown {
  using Base = IUnknown;
  OLE_IID(0xB196B289, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT OnControlInfoChanged() = 0;
  virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
  virtual HRESULT GetExtendedControl(IDispatch** out) = 0;
  // Converts in either direction, as the flags say, so each pointer can be input or output.
  virtual HRESULT TransformCoords(POINTL* himetric, void* container, DWORD flags) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
  virtual HRESULT OnFocus(BOOL got) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;
};

struct IQuickActivate : IUnknown {
  using Base = IUnknown;
  OLE_IID(0xCF51ED10, 0x62FE, 0x11CF, 0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36);
  // Replaces a string of set-up calls with one. The caller fills in the size fields of both
  // records first, and loads or initialises the control's state afterwards.
  virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT SetContentExtent(SIZEL* size) = 0;
  virtual HRESULT GetContentExtent(SIZEL* size) = 0;
};

struct IOleCache : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000011E);
  virtual HRESULT Cache(FORMATETC* format, DWORD advf, DWORD* connection) = 0;
  virtual HRESULT Uncache(DWORD connection) = 0;
  virtual HRESULT EnumCache(IEnumSTATDATA** out) = 0;
  virtual HRESULT InitCache(IDataObject* data) = 0;
  // With release TRUE a successful call passes the medium to the cache, and the caller must no
  // longer free it.
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
};

// Continue(): FALSE stops a long drawing; null when none is given.
typedef BOOL (*VIEW_CONTINUE_T)(uint32_t arg);
struct IViewObject : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x0000010D);
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDC, HDC drawDC,
                       const RECTL* bounds, const RECTL* wBounds, VIEW_CONTINUE_T cont, uint32_t contArg) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDC,
                              void** colors) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  // Holds one sink at a time: a new one replaces the old, and null ends the notifications.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;
};

struct IPropertyNotifySink : IUnknown {
  using Base = IUnknown;
  OLE_IID(0x9BFBBC02, 0xEFF1, 0x101A, 0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT OnChanged(DISPID id) = 0;
  // S_FALSE refuses the change, so the object must ask before it alters the property. OnChanged
  // comes after the change.
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

struct ISpecifyPropertyPages : IUnknown {
  using Base = IUnknown;
  OLE_IID(0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};

struct IRunnableObject : IUnknown {
  using Base = IUnknown;
  OLE_STD_IID(0x00000126);
  virtual HRESULT GetRunningClass(CLSID* out) = 0;
  virtual HRESULT Run(IBindCtx* context) = 0;
  // Returns a BOOL, not an HRESULT: zero here means not running, although S_OK is also zero.
  virtual BOOL IsRunning() = 0;
  virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

// A font object that makes its HFONT from its properties.
struct IFont : IUnknown {
  using Base = IUnknown;
  OLE_IID(0xBEF6E002, 0xA874, 0x101A, 0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);
  virtual HRESULT get_Name(OLECHAR** name) = 0;  // a BSTR the caller frees
  virtual HRESULT put_Name(OLECHAR* name) = 0;
  virtual HRESULT get_Size(CY* size) = 0;
  virtual HRESULT put_Size(CY size) = 0;
  virtual HRESULT get_Bold(BOOL* bold) = 0;
  virtual HRESULT put_Bold(BOOL bold) = 0;
  virtual HRESULT get_Italic(BOOL* italic) = 0;
  virtual HRESULT put_Italic(BOOL italic) = 0;
  virtual HRESULT get_Underline(BOOL* underline) = 0;
  virtual HRESULT put_Underline(BOOL underline) = 0;
  virtual HRESULT get_Strikethrough(BOOL* strike) = 0;
  virtual HRESULT put_Strikethrough(BOOL strike) = 0;
  virtual HRESULT get_Weight(int16_t* weight) = 0;
  virtual HRESULT put_Weight(int16_t weight) = 0;
  virtual HRESULT get_Charset(int16_t* charset) = 0;
  virtual HRESULT put_Charset(int16_t charset) = 0;
  // The handle still belongs to the font object, so the caller must not delete it. AddRefHfont and
  // ReleaseHfont bracket longer use.
  virtual HRESULT get_hFont(HFONT* font) = 0;
  virtual HRESULT Clone(IFont** out) = 0;
  virtual HRESULT IsEqual(IFont* other) = 0;
  virtual HRESULT SetRatio(LONG logical, LONG himetric) = 0;
  virtual HRESULT QueryTextMetrics(TEXTMETRICA* metrics) = 0;
  virtual HRESULT AddRefHfont(HFONT font) = 0;
  virtual HRESULT ReleaseHfont(HFONT font) = 0;
  virtual HRESULT SetHdc(HDC dc) = 0;
};

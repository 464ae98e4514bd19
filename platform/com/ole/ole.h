// Services of embedded objects: streams and byte arrays over global memory,
// compound-file storages, and the helpers a container calls on the objects it
// holds. The interfaces and records are in oleif.h.
#pragma once
#include "platform/com/ole/oleif.h"

// ---- streams and byte arrays over global memory

// A stream over `mem` (0: a new moveable block of 0 bytes). The stream's
// size starts as the block's size; writing past it grows the block. With
// `deleteOnRelease` the block is freed when the last reference goes.
HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** out);
// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for
// any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out);
// An ILockBytes over `mem` (0: a new block), as CreateStreamOnHGlobal.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** out);
HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* out);

// ---- compound-file storages
//
// A storage is a tree of storages and streams held in memory. It is read
// from a file or an ILockBytes in the compound-file format when opened and
// written back to it on Commit and when the root's last reference goes
// (write modes only). STGM_TRANSACTED behaves as direct mode; share modes
// are checked within the process. Element names are 1..31 characters
// without '/', '\', ':' or '!' (STG_E_INVALIDNAME).

// A new compound file; a null name makes a temporary file that is removed
// when the storage's last reference goes. STG_E_FILEALREADYEXISTS when the
// file exists and `mode` lacks STGM_CREATE.
HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD reserved, IStorage** out);
// An existing compound file: STG_E_FILENOTFOUND when missing,
// STG_E_FILEALREADYEXISTS when it is not a compound file,
// STG_E_SHAREVIOLATION when this process holds it open in a mode that
// excludes `mode`.
HRESULT StgOpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, LPOLESTR* exclude, DWORD reserved,
                       IStorage** out);
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** out);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, LPOLESTR* exclude,
                                   DWORD reserved, IStorage** out);
// S_OK when the file or bytes hold a compound file that opens, S_FALSE when
// not; STG_E_FILENOTFOUND for a missing file.
HRESULT StgIsStorageFile(LPCOLESTR name);
HRESULT StgIsStorageILockBytes(ILockBytes* bytes);

// ---- helpers for embedded objects

// Puts the object in the running state: IRunnableObject::Run when it offers
// that interface, else S_OK.
HRESULT OleRun(IUnknown* object);
// Draws the object's content aspect into `dc` through IViewObject::Draw;
// OLE_E_BLANK when it has no IViewObject.
HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds);
// IRunnableObject::LockRunning / SetContainedObject when offered, else S_OK.
HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses);
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);
// A font object (IFont, IDispatch) over a font of the drawing layer made
// from the description: face, size in points x 10000 (the height at the
// screen's LOGPIXELSY), weight, charset, italic, underline, strikeout.
HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out);
// The property-page dialog, headless: records "<caption>" with
// "objects=<n> pages={clsid},{clsid}" in the message sink and answers S_OK.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID lcid, DWORD reserved,
                               void* reserved2);
// Loads an in-process server by plain name (as InprocServer32 texts name
// it); 0 when it is a path or not found. With `autoFree` it is unloaded by
// CoFreeUnusedLibraries once its DllCanUnloadNow answers S_OK.
HINSTANCE CoLoadLibrary(LPOLESTR name, BOOL autoFree);
void CoFreeLibrary(HINSTANCE library);

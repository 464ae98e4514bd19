// Internals shared by the stream, storage and helper files.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ole/oleif.h"

// Moves a stream position as IStream::Seek does (STG_E_INVALIDFUNCTION for
// a bad origin or a position before the start).
HRESULT oleSeek(ULARGE_INTEGER_T* pos, ULARGE_INTEGER_T size, LARGE_INTEGER_T move, DWORD origin,
                ULARGE_INTEGER_T* position);
// IStream::CopyTo over Read and Write: up to `count` bytes (the largest
// count copies the rest of the stream).
HRESULT oleStreamCopy(IStream* from, IStream* to, ULARGE_INTEGER_T count, ULARGE_INTEGER_T* read,
                      ULARGE_INTEGER_T* written);

std::string oleToUtf8(LPCOLESTR text);
std::u16string oleFromUtf8(const char* text);
// A CoTaskMem copy of `text` (null when out of memory).
LPOLESTR oleTaskString(const std::u16string& text);

// A storage in direct mode over one of our byte arrays on global memory
// gives it a way to bring its bytes up to date: the array calls it before
// it answers its size, its bytes or its memory, so that a caller reading
// them while the storage is still open sees what was written. Another
// ILockBytes is left alone (false); an empty function detaches.
bool oleLockBytesOnRead(ILockBytes* bytes, std::function<void()> update);

// BSTR texts: char16_t text preceded by its 32-bit byte count and followed
// by a terminator; the pointer is to the text. A null BSTR is the empty
// text. CoTaskMem blocks are the COM layer's shared allocator.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/interfaces.h"

typedef OLECHAR* BSTR;

BSTR SysAllocString(const OLECHAR* text);                   // null for null
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t len);  // text may be null: zero-filled
BSTR SysAllocStringByteLen(const char* bytes, uint32_t len);
int32_t SysReAllocString(BSTR* target, const OLECHAR* text);  // 1 on success
int32_t SysReAllocStringLen(BSTR* target, const OLECHAR* text, uint32_t len);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);      // in characters
uint32_t SysStringByteLen(BSTR text);  // in bytes

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);

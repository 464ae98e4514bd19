// The runtime's allocation family over the process heap. Each takes the
// address of the pointer and sets it; out of memory records error 10 (fatal)
// and leaves the pointer null, so callers test the pointer or the pending
// error.
#pragma once
#include <cstddef>
#include <cstdint>

// Allocates `size` bytes into *pp; returns *pp.
void* mx_new(void** pp, size_t size);
// The same, zero-filled.
void* mx_newzero(void** pp, size_t size);
// Reallocates (allocates when p is null); returns the new block, which the
// caller stores; null on failure (the old block is kept).
void* mx_resize(void* p, size_t size);
// The same; the part past oldSize is zero-filled.
void* mx_resizezero(void* p, size_t oldSize, size_t size);
// Frees *pp when not null and sets it to null.
void mx_free(void** pp);
// Allocates a copy of `text` (null counts as "") into *pp; returns *pp.
char* mx_stralloc(char** pp, const char* text);
// Returns free memory of the heap to the system.
void mx_compact();

// Typed forms: mx_new(&p, n) for any T* p.
template <class T>
inline T* mx_new(T** pp, size_t size) { return static_cast<T*>(mx_new(reinterpret_cast<void**>(pp), size)); }
template <class T>
inline T* mx_newzero(T** pp, size_t size) { return static_cast<T*>(mx_newzero(reinterpret_cast<void**>(pp), size)); }
template <class T>
inline void mx_free(T** pp) { mx_free(reinterpret_cast<void**>(pp)); }

// ---- Program memory blocks ------------------------------------------------------
// The sizes of the blocks a program allocated (ALLOC and REALLOC), so that
// commands given an ADDRESS value know how many bytes lie behind it. The
// allocating built-ins record each block and forget it when it is freed.
void heapNoteBlock(const void* block, uint32_t size);
void heapForgetBlock(const void* block);
// The size of the recorded block that starts at `block`; 0 for any other
// address.
uint32_t heapBlockSize(const void* block);

// The runtime's allocation family. Each takes the address of the pointer and
// sets it; out of memory records error 10 and leaves the pointer null.
#pragma once
#include <cstddef>

void* mx_new(void** pp, size_t size);
void* mx_newzero(void** pp, size_t size);
void* mx_resize(void* p, size_t size);
void* mx_resizezero(void* p, size_t oldSize, size_t size);
void mx_free(void** pp);
char* mx_stralloc(char** pp, const char* text);
void mx_compact();

// Typed forms: mx_new(&p, n) for any T* p.
template <class T>
inline T* mx_new(T** pp, size_t size) { return static_cast<T*>(mx_new(reinterpret_cast<void**>(pp), size)); }
template <class T>
inline T* mx_newzero(T** pp, size_t size) { return static_cast<T*>(mx_newzero(reinterpret_cast<void**>(pp), size)); }
template <class T>
inline void mx_free(T** pp) { mx_free(reinterpret_cast<void**>(pp)); }

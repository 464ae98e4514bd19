// Shared inside the web-service object class: struct member names and the
// shapes of array descriptors.
#pragma once
#include <cstdint>

// The name of member m of a struct descriptor (the data-area offset of its
// text in the word in front of the member's record); "" when it has none.
const char* wsMemberName(const void* desc, uint32_t m);
// Walks an array descriptor and the levels of arrays of arrays: the total
// dimensions, and the type and descriptor reference of the innermost element.
void wsArrayShape(const void* desc, int32_t* elementType, uint32_t* elementRef, uint32_t* dims);

// Focus traversal between text-mode objects: the depth-first order of the
// focus tree, focus moves forwards and backwards, to another group, and
// between a list's items and the objects around it.
#pragma once
#include <cstdint>

struct OBJECT_T;

enum : int32_t { NAV_STEP_LIMIT = 100 };

// The next (previous) object in depth-first focus-tree order, passing over
// objects with flag 19; an object with flag 13 ends the walk at the start
// object. At a closing child ring the nearest ancestor with flag 17 may stop
// the walk (309) or name a replacement (1339). Both walks end after 100
// steps with the null object.
OBJECT_T* objNextInOrder(OBJECT_T* object, int32_t mode);
OBJECT_T* objPrevInOrder(OBJECT_T* object, int32_t mode);
// Moves the focus on (333 asks the next object, 334 the previous one);
// answers 1 (forward) or 9 (backward) when `stop` is reached, else 0.
int32_t objFocusForward(OBJECT_T* object, int32_t mode, OBJECT_T* stop);
int32_t objFocusBackward(OBJECT_T* object, int32_t mode, OBJECT_T* stop);
int32_t objFocusForwardAll(OBJECT_T* object, int32_t mode);
int32_t objFocusBackwardAll(OBJECT_T* object, int32_t mode);
// Activates the first object of a neighbouring group of the focus object.
int32_t objFocusOtherGroup(int32_t forward);
// Key 52 steps to the focus object's next item (or the next object), any
// other key to the previous one.
int32_t objNextItemOrObject(OBJECT_T* object, int32_t key);
// Activates object id (117); the focus object itself is remembered as the
// previous focus.
int32_t objActivateById(int32_t id);

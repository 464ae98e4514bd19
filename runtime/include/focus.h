// The focus tree, activation and deactivation, key bindings and key
// routing, the modal object stack and the modal event loops.
//
// Objects become active by getting a focus node under the node of the
// object they were activated from; the focus object is one of them (the
// desktop at the start of a run). Refusals are answers, not errors.
#pragma once
#include <cstdint>

#include "objects.h"

#pragma pack(push, 4)
struct FOCUS_NODE_T {
  OBJECT_T* object;
  OBJECT_T* returnObject;  // the object that took the focus from this one
  FOCUS_NODE_T* parent;
  FOCUS_NODE_T* firstChild;
  FOCUS_NODE_T* prev;
  FOCUS_NODE_T* next;
  FOCUS_NODE_T* lastChild;
  uint32_t flags;          // bit 0 linked into the parent's list; bit 1 linked while the parent had the focus
};
// One key binding (newest first in the object's array).
struct KEY_BINDING_T {
  int32_t target;          // object id, or the argument list of an unresolved reference
  int32_t message;
  uint16_t key;            // compared as key & 0x3FFF
  uint16_t flags;
};
#pragma pack(pop)
static_assert(sizeof(FOCUS_NODE_T) == 32, "FOCUS_NODE_T is 32 bytes");
static_assert(sizeof(KEY_BINDING_T) == 12, "KEY_BINDING_T is 12 bytes");

enum : uint16_t { KEYB_RESOLVED = 1, KEYB_OBJECT = 2, KEYB_PRIVATE = 4 };
enum : int32_t {
  KEY_MASK = 0x3FFF, KEY_UNBIND = 111, KEY_POINTER = 309, ERR_KEY_UNRESOLVED = 40,
  SI_KEY_TARGET = 12,
  MSG_KEY = 55, MSG_ROUTE_BOUND = 455, MSG_FOCUS_CHANGED = 1380, MSG_REACTIVATED = 214, MSG_ATTACH = 279,
  MSG_DETACH = 281, MSG_TAKE_FOCUS = 282, MSG_GIVE_FOCUS = 283, MSG_MODAL_RUN = 711,
  MSG_ACTIVATE_CHILD = 117, MSG_DEACTIVATE = 120,
};
// Focus-change reasons.
enum : int32_t { FOCUS_START = 1, FOCUS_BACK = 2, FOCUS_ACTIVATE = 3, FOCUS_OTHER = 4, FOCUS_RESTORE = 5, FOCUS_DESKTOP = 6 };
enum : uint32_t { OBJF_FOCUS_LEAVE = 1u << 13, OBJF_NEAREST_STOP = 1u << 16, OBJF_RING = 1u << 17, OBJF_UNDER_PARENT = 1u << 18 };

// State of the focus layer next to OBJ_UI_T (saved with it around a nested run).
struct FOCUS_STATE_T {
  int32_t keyTarget;       // the event loop's result slot (system integer 12)
  uint8_t boundKey;        // the last key routed went through a binding
  KEY_BINDINGS_T defaults; // searched for objects whose window is disabled
};
extern FOCUS_STATE_T focusState;

// Whether an object may take the focus (its focus-mode bits are clear).
bool focusCanTake(const OBJECT_T* object);
FOCUS_NODE_T* focusNodeOf(const OBJECT_T* object);
// Makes the desktop's node (under itself) at the start of a run.
bool focusStartDesktop(OBJECT_T* desktop);
// Frees an object's focus node and those of its activated children.
void focusForget(OBJECT_T* object);
void focusSet(OBJECT_T* object, int32_t reason);

int32_t objActivate(OBJECT_T* object, int32_t parentId);
int32_t objAttach(OBJECT_T* object, OBJECT_T* parent);
int32_t objAttachWithChildren(OBJECT_T* object, int32_t parentId);
int32_t objActivateChild(OBJECT_T* object, int32_t argument);
int32_t objDeactivate(OBJECT_T* object);
// Walks up the focus parents to the first object with flag 16 (mask 2) or 15 (mask 1).
OBJECT_T* objNearestStop(OBJECT_T* object, int32_t mask);
bool objOnFocusPath(const OBJECT_T* object);

// Key bindings: adds a binding (newest first); false without memory.
bool keyBind(OBJECT_T* object, int32_t key, int32_t message, int32_t target, uint16_t flags);
// The binding for a key seen from `object`: true with the message and the
// target object; false when unbound (an unresolved record posts 40).
bool keyLookup(OBJECT_T* object, int32_t key, int32_t* message, OBJECT_T** target);
int32_t objDispatchKey(OBJECT_T* object, int32_t key, int32_t extra);
int32_t objGetKeyTarget();
int32_t objSetKeyTarget(int32_t value);

int32_t objEventLoop(int32_t desktopTest);
int32_t objEventLoopFocused();
int32_t objEventLoopAny();
int32_t objRunModal(OBJECT_T* object, int32_t mode);

// Modal object stack.
void modalPush(OBJECT_T* object);
void modalRemove(OBJECT_T* object);
void modalRotate();
void modalAnnounce();
OBJECT_T* modalTop();
OBJECT_T* modalBelowTop();

// The focus messages of the base user-interface handler; true when `message` is one.
bool focusMessage(OBJECT_T* object, int32_t message, int32_t a1, int32_t a2, int32_t* answer);

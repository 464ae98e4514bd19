// The argument stack: arguments and locals of running methods and the values
// callers pass to methods. Values move between the stack and the value
// register only. Cell 0 is never used; the first push fills cell 1.
//
// Frame layout, lower to higher cells: the caller's cells, the arguments in
// push order, the frame link (saved frame base, type 99), the argument count
// (INTEGER; the frame base is this cell), then the locals. A frame-relative
// index v addresses cell frameBase + v: 1 the first local, 0 the count,
// -1 the link, -2 the last argument pushed, -(n + 1) the first.
#pragma once
#include <cstddef>
#include <cstdint>

struct ARG_STACK_T {
  uint8_t* types;      // data type id per cell, 99 for a frame link
  int32_t* values;     // the small integer types in place; other types own a heap block
  int32_t top;         // topmost used cell, 0 when empty
  int32_t frameBase;   // argument-count cell of the current frame, 0 outside frames
  int32_t pending;     // cells pushed since frame entry or since the count became 0
  int32_t capacity;    // cells both arrays hold
};
extern ARG_STACK_T argStack;

enum : int32_t { ARG_START_CELLS = 128, ARG_MAX_LOCALS = 32767 };

// Allocates both arrays for `cells` cells, empty; false when memory runs out.
bool argInit(uint32_t cells);
// Releases every cell and frees both arrays.
void argFree();

// The heap block a cell owns, 0 when it has none.
inline uint8_t* argCellBlock(int32_t index) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(argStack.values[index])));
}
// Gives a cell without a block a new zeroed block; false when memory runs out.
bool argCellEnsureBlock(int32_t index, uint32_t size);

// Pushes the register's value as a new top cell; the pending count grows by 1.
void valPushRegister();
// Loads an absolute cell into the register and sets its storage pointer.
void valLoadCell(int32_t index);
// Stores the register, holding a value of srcType already converted to
// `type`, into absolute cell `index` (1 to top), retyping the cell to `type`.
void valStoreCell(int32_t index, int32_t type, int32_t srcType);
// Checks frame-relative index v (error 57, INTEGER 0) and loads the cell.
void valLoadLocal(int32_t v);
// Absolute cell of frame-relative index v, or -1 after posting error 57.
int32_t valLocalIndex(int32_t v);
// Loads the top cell, releases it, lowers top and the pending count.
void valPopCell();
// Enters a frame with m empty locals; the pending count becomes 0.
void vmPushFrame(int32_t m);
// Leaves the frame: locals, link cells and the caller's arguments go.
void vmPopFrame();
// Pushes k empty STRING locals that do not count as arguments.
void vmPushEmptyLocals(int32_t k);
// Releases a cell's contents; its value becomes 0.
void valFreeCell(int32_t index);
// 1 when cells of the type own heap blocks.
int valTypeIsAllocated(int32_t type);
// Grows the stack until `index` fits; 0 on success, 1 when memory runs out.
int vmEnsureStack(int32_t index);
// Replaces *array by one twice `size` bytes starting with the old bytes.
bool vmGrowArray(void** array, size_t size);

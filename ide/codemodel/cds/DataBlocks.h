// The data blocks of ActiveX resource nodes and the process's block table.
// A block is heap memory owned by one node; the table knows each live block
// by a 32-bit id, which is what crosses the COM boundary in its place, so a
// number from outside can only name a block that is alive, and whoever
// gives an id back gets a copy of the block, never the block itself.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cds {

using DataBlockId = std::uint32_t;  // 0 names no block

// A new heap block holding `size` bytes from `data`, entered in the table
// under a fresh id (std::bad_alloc when memory is short).
char* DataBlockNew(const char* data, std::size_t size);
// The id of a block in the table; 0 for null or a block it does not hold.
DataBlockId DataBlockIdOf(const char* block);
// A new block, with an id of its own, holding a copy of the live block `id`
// names; null when it names none.
char* DataBlockCopy(DataBlockId id);
// Takes the block out of the table (when there) and frees it; null is ignored.
void DataBlockFree(char* block);
// Blocks in the table now.
std::size_t DataBlockCount();

}  // namespace cds

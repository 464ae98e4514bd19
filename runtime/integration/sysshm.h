// Per-process shared blocks: 4096 bytes of named shared memory per runtime
// process, "MXP-%x" with the process id in lower-case hexadecimal, created
// zero-filled with the process id in its first word. Other runtime processes
// (the sentinel) read and write it; there is no lock on it. A block made for
// another process is left for that process, and each process removes its
// own block's name when it frees its mappings at exit. Slot 1 is a private
// block of this process's heap, not shared.
#pragma once
#include <cstdint>

enum : uint32_t {
  SHM_BLOCK_SIZE = 4096,
  SHM_NAME_MAX = 32,
  SHM_WORD_PROCESS = 0,       // word index: the process id
  SHM_WORD_MAPPING = 2,       // the mapping handle of a block fetched by another process
  SHM_SLOT_SHARED = 0,
  SHM_SLOT_PRIVATE = 1,
};

// Opens this process's own block, creating it when it does not exist, and
// keeps it for the run: 1, or 0 after showing "Cannot Access Shared Data!".
int32_t sysShmAttach();
// The block of a process: slot 1 this process's private block (created on
// first use), slot 0 the process's shared block, opened or created (for
// another process with the mapping handle stored in its third word). 0 when
// it cannot be had or for another slot.
void* sysShmGet(uint32_t processId, int32_t slot);
// Nonzero when a block is given; nothing else happens.
int32_t sysShmRelease(void* block, int32_t slot);
// Slot 0: the mapping handle of the block, made known to this process
// (created zero-filled with the process id first); slot 1: 1 once the
// private block exists. 0 on failure.
uint32_t sysShmCreate(uint32_t processId, int32_t slot);
// Slot 0: a known or existing mapping's handle; slot 1: whether the private
// block exists. 0 when there is none.
uint32_t sysShmOpen(uint32_t processId, int32_t slot);
// The mapping's view (mapped and recorded on first use), null on failure.
void* sysShmView(uint32_t mapping);
// At exit: unmaps every view, then closes every mapping (and frees the
// private block); the runtime's own block is forgotten.
void sysShmViewsFree();
void sysShmMappingsFree();

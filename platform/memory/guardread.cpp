/*
 * Reads this process's own memory through process_vm_readv, so a bad source address becomes a
 * short or zero count.
 */
#include "platform/memory/guardread.h"

#include <sys/uio.h>
#include <unistd.h>

size_t platReadGuarded(uintptr_t from, char* to, size_t n) {
  struct iovec local = {to, n};
  struct iovec remote = {reinterpret_cast<void*>(from), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return got < 0 ? 0 : static_cast<size_t>(got);
}

size_t platPageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

/*
 * Writes this process's own memory through process_vm_writev, so a bad target address becomes a
 * short or zero count.
 */
#include "platform/memory/guardwrite.h"

#include <sys/uio.h>
#include <unistd.h>

size_t platWriteGuarded(uintptr_t to, const char* from, size_t n) {
  struct iovec local = {const_cast<char*>(from), n};
  struct iovec remote = {reinterpret_cast<void*>(to), n};
  ssize_t put = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
  return put < 0 ? 0 : static_cast<size_t>(put);
}

/*
 * Checks the memory blocks that processes find by process number and slot, both within one process
 * and across a fork. A block is fetched, compared through its mapping and view, and then freed,
 * views before mappings. The system's own shared memory names show whether a block outlives the
 * freeing: a process removes its own block but leaves one it made for another process.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>

#include "platform/process/winprocess.h"
#include "platform/shm/winmapping.h"
#include "sysfixture.h"
#include "sysshm.h"
#include "platform/shm/vxshm.h"

namespace {
// Opens without O_CREAT, so asking never makes the block. The name carries the process number in
// hex: process 255 gives "MXP-ff".
bool nameExists(uint32_t pid) {
  char name[32], system[64];
  std::snprintf(name, sizeof name, "MXP-%x", pid);
  if (!platShmSystemName(name, system, sizeof system)) return false;
  int fd = shm_open(system, O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class SysShmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sysShmViewsFree();
    sysShmMappingsFree();
  }
};

TEST_F(SysShmTest, OwnBlockAndPrivateBlock) {
  uint32_t self = GetCurrentProcessId();
  EXPECT_EQ(sysShmOpen(self, SHM_SLOT_PRIVATE), 0u);
  uint8_t* priv = static_cast<uint8_t*>(sysShmGet(self, SHM_SLOT_PRIVATE));
  ASSERT_NE(priv, nullptr);
  // The OR is 0 only if both the first and the last byte are 0.
  EXPECT_EQ(priv[0] | priv[SHM_BLOCK_SIZE - 1], 0);
  EXPECT_EQ(sysShmOpen(self, SHM_SLOT_PRIVATE), 1u);
  EXPECT_EQ(sysShmGet(self, SHM_SLOT_PRIVATE), priv);

  ASSERT_EQ(sysShmAttach(), 1);
  uint32_t* own = static_cast<uint32_t*>(sysShmGet(self, SHM_SLOT_SHARED));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own[SHM_WORD_PROCESS], self);
  EXPECT_EQ(sysShmGet(self, SHM_SLOT_SHARED), own);
  uint32_t mapping = sysShmOpen(self, SHM_SLOT_SHARED);
  EXPECT_NE(mapping, 0u);
  EXPECT_EQ(sysShmView(mapping), own);
  EXPECT_EQ(sysShmGet(self, 2), nullptr);
  EXPECT_EQ(sysShmRelease(own, 0), 1);
  EXPECT_EQ(sysShmRelease(nullptr, 0), 0);
  EXPECT_TRUE(nameExists(self));
  sysShmViewsFree();
  sysShmMappingsFree();
  EXPECT_FALSE(nameExists(self));   // its own block goes with the process
}

TEST_F(SysShmTest, BlockMadeForAnotherProcessIsLeftForIt) {
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child waits for its block, reads it as its own, then removes it.
    char c;
    if (read(go[0], &c, 1) != 1) _exit(10);
    uint32_t* own = static_cast<uint32_t*>(sysShmGet(GetCurrentProcessId(), SHM_SLOT_SHARED));
    // The exit code tells the parent which check failed: 11 no block, 12 another process number in
    // it, 13 the parent's mark missing. _exit keeps the child from running the rest of the test
    // program.
    int code = !own ? 11 : own[SHM_WORD_PROCESS] != GetCurrentProcessId() ? 12 : own[5] != 0x5EED ? 13 : 0;
    sysShmViewsFree();
    sysShmMappingsFree();
    _exit(code);
  }
  uint32_t* block = static_cast<uint32_t*>(sysShmGet(uint32_t(child), SHM_SLOT_SHARED));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[SHM_WORD_PROCESS], uint32_t(child));
  EXPECT_EQ(block[SHM_WORD_MAPPING], sysShmOpen(uint32_t(child), SHM_SLOT_SHARED));
  block[5] = 0x5EED;
  // The parent lets go before it sends the byte that wakes the child, so the child finds a block
  // that nobody else holds.
  sysShmViewsFree();
  sysShmMappingsFree();
  EXPECT_TRUE(nameExists(uint32_t(child)));   // left for the child
  char c = 'g';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(nameExists(uint32_t(child)));   // the child removed its own
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}
}  // namespace

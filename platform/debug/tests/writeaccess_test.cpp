#include <gtest/gtest.h>

#include <vector>

#include "platform/debug/debuggee.h"

TEST(DebugWriteAccess, StoringInstructionsAreToldFromLoads) {
  struct Case {
    std::vector<uint8_t> code;
    bool writes;
  } cases[] = {
      {{0x89, 0x08}, true},              // mov [eax], ecx
      {{0x8B, 0x08}, false},             // mov ecx, [eax]
      {{0xC7, 0x00, 1, 0, 0, 0}, true},  // mov dword [eax], 1
      {{0x66, 0x89, 0x08}, true},        // mov [eax], cx
      {{0x83, 0x00, 0x01}, true},        // add dword [eax], 1
      {{0x83, 0x38, 0x01}, false},       // cmp dword [eax], 1
      {{0xFF, 0x00}, true},              // inc dword [eax]
      {{0xFF, 0x20}, false},             // jmp [eax]
      {{0xF3, 0xAB}, true},              // rep stosd
      {{0x0F, 0xB6, 0x00}, false},       // movzx eax, byte [eax]
      {{0x0F, 0x11, 0x00}, true},        // movups [eax], xmm0
      {{0xD9, 0x18}, true},              // fstp dword [eax]
      {{0xD9, 0x00}, false},             // fld dword [eax]
      {{0x3B, 0x08}, false},             // cmp ecx, [eax]
      {{0x01, 0x08}, true},              // add [eax], ecx
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code = c.code;
    code.resize(16, 0x90);
    EXPECT_EQ(platInstructionWrites(code.data(), code.size()), c.writes) << int(c.code[0]);
  }
}

#include "print/quillet/tests/qlstdcall.h"

uint32_t qlWord(const char* text) { return uint32_t(uintptr_t(text)); }

// The stack pointer is kept in a callee-saved register before the pushes;
// after the call the distance to it is the callee's imbalance. The stack is
// aligned to 16 bytes at the call and put back either way.
asm(R"(
    .text
    .globl qlTestCallStd
    .type qlTestCallStd, @function
qlTestCallStd:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %eax
    leal (,%ecx,4), %edx
    subl %edx, %eax
    andl $15, %eax
    subl %eax, %esp
    movl %esp, %edi
1:  testl %ecx, %ecx
    jle 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %edi, %ecx
    subl %esp, %ecx
    leal -12(%ebp), %esp
    movl 20(%ebp), %ebx
    movl %ecx, (%ebx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size qlTestCallStd, .-qlTestCallStd
)");

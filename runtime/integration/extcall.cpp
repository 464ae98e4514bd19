// The machine call of a declared external function (i386). The stack pointer
// is kept in a callee-saved register before the parameters are pushed; after
// the call the distance to it tells whether the callee removed exactly its
// own parameters, and the stack pointer is put back either way. The stack is
// aligned to 16 bytes at the call, as the platform's compilers expect. The
// frame is described for the unwinder, so that a run's abort raised inside
// the callee (a library calling back into the runtime) passes through it.
#include "sysextern.h"

#if defined(__i386__)
asm(R"(
    .text
    .globl extCallThunk
    .hidden extCallThunk
    .type extCallThunk, @function
extCallThunk:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl %ebx
    .cfi_offset %ebx, -12
    pushl %esi
    .cfi_offset %esi, -16
    pushl %edi
    .cfi_offset %edi, -20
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
    movl 24(%ebp), %ebx
    testl %ebx, %ebx
    jz 3f
    fstpl (%ebx)
3:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc
    .size extCallThunk, .-extCallThunk
)");
#else
#error "external calls are made by the i386 thunk"
#endif

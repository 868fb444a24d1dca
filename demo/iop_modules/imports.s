# The assembler part of every demo IOP module: IRX import stubs ("jr ra" with "addiu zero, zero, N" in the
# delay slot, which the runtime resolves) and the code only the interpreter runs: coprocessor 0 and syscall.
    .set noreorder
    .set noat
    .text
    .globl _start
    .globl import_call0
    .globl import_call1
    .globl import_call2
    .globl enter_critical
    .globl leave_critical
    .globl raise_syscall
    .globl report_start
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   module_start
    move  $a0, $zero
    lw    $ra, 20($sp)
    nop                              # the load delay: a jump right after the load would use the old $ra
    jr    $ra
    addiu $sp, $sp, 24

enter_critical:
    mfc0  $v0, $12
    li    $t0, -2
    and   $t0, $v0, $t0
    mtc0  $t0, $12
    jr    $ra
    andi  $v0, $v0, 1

leave_critical:
    mfc0  $t0, $12
    or    $t0, $t0, $a0
    mtc0  $t0, $12
    jr    $ra
    nop

raise_syscall:
    syscall
    jr    $ra
    nop

    .word 0x41e00000                 # imports table header (magic)
    .word 0
import_call0:
    jr    $ra
    addiu $zero, $zero, IMPORT_BASE
import_call1:
    jr    $ra
    addiu $zero, $zero, IMPORT_BASE + 1
import_call2:
    jr    $ra
    addiu $zero, $zero, IMPORT_BASE + 2
report_start:
    jr    $ra
    addiu $zero, $zero, IMPORT_BASE + 3
    .ifdef SOUND_MODULE
    .globl register_handler
register_handler:
    jr    $ra
    addiu $zero, $zero, IMPORT_BASE + 4
    .endif
    .word 0
    .word 0

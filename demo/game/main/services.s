# The runtime services: SYSCALL with the service number in $v1 (numbers as in include/services.h).
        .set    noreorder
        .text

        .macro  service name, number
        .globl  \name
        .type   \name, @function
        .ent    \name
\name:
        li      $3, \number
        syscall
        jr      $31
        nop
        .end    \name
        .size   \name, . - \name
        .endm

        service svc_report, 1
        service svc_load_overlay, 2
        service svc_vu1_run, 3
        service svc_sound, 4

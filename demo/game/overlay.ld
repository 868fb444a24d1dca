/* One overlay: its header, code, read-only data and data as one image at the shared overlay address. Overlays keep
   no zeroed data of their own (a scene's state lives on the stack), so the file is the whole image. */
SECTIONS
{
    . = 0x00200000;
    .header : { KEEP(*(.overlay_header)) }
    .text : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    . = ALIGN(16);
    __overlay_end = .;
    .bss : { *(.bss .bss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.note*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
ASSERT(SIZEOF(.bss) == 0, "an overlay has zeroed data outside its image")

/*
 * Joins the module's objects into one relocatable load module (ld -r). The loader and the host
 * read the configuration block and the signature block from the start of the file, so those two
 * sections come first, in this order; the code and data follow, one output section of each kind.
 */
SECTIONS
{
    lm_configuration 0 : { KEEP(*(lm_configuration)) }
    algo_signature 0 : { KEEP(*(algo_signature)) }

    .text 0 : { *(.text .text.* .stub .gnu.linkonce.t.*) }
    .rodata 0 : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
    .data 0 : { *(.data .data.* .gnu.linkonce.d.*) }

    /* The start-up code runs the constructors between these two symbols, those with a
       priority first, in order of priority. */
    .init_array 0 :
    {
        __lm_init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __lm_init_array_end = .;
    }
    .fini_array 0 : { KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*))) KEEP(*(.fini_array)) }

    /* The host unwinds through the module: its exception tables must stay. */
    .eh_frame 0 : { KEEP(*(.eh_frame)) }
    .gcc_except_table 0 : { KEEP(*(.gcc_except_table .gcc_except_table.*)) }

    .bss 0 : { *(.bss .bss.* .gnu.linkonce.b.* COMMON) }

    /DISCARD/ : { *(.note.GNU-stack) }
}

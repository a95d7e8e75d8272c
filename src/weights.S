// SPDX-License-Identifier: GPL-3.0-or-later
// The network blob: VEK_NETWORK_FILE (set by the build) included byte for byte.
#if defined(__ELF__)
    .section .rodata.weights_data,"a",@progbits
#else
    .section .rdata,"dr"
#endif
    .balign 64
    .globl weights_data
weights_data:
    .incbin VEK_NETWORK_FILE
weights_data_end:
    .if weights_data_end - weights_data - 197440
    .error "the network file must be 197440 bytes"
    .endif
#if defined(__ELF__)
    .type weights_data, @object
    .size weights_data, weights_data_end - weights_data
    .section .note.GNU-stack,"",@progbits
#endif

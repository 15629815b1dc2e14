// Placeholder: replaced by its owner.
#include "shell/warnings.h"

int os2_warning() { return 0; }
int os2_present() { return 0; }
void dma_buffer_warning(int) {}
std::uint32_t vds_max_dma_buffer(std::uint16_t* p) { *p = 0; return 0; }
int cpu_is_386() { return 1; }

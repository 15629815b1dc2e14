// The 5Ah/A5h pattern the read commands put into the whole transfer buffer before a read,
// so that the bytes the controller did not overwrite show in the editor.
#pragma once

#include "fdc/platform.h"

// 5Ah at even offsets, A5h at odd ones, over all 32768 bytes from `buffer`.
void prefill_transfer_buffer(FarPtr buffer);

// The image tools of the command line, gathered: the text report, conversion and the
// lossless file beside an image.
#pragma once

#include "platform/formats/convert.h"
#include "platform/media/lossless_fallback.h"
#include "platform/report/disk_text.h"

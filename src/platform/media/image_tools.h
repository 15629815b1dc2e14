// The image tools of the command line, gathered: the text report and conversion (its files
// are the session's: session/convert_output.h).
#pragma once

#include "platform/media/image_convert.h"
#include "platform/report/disk_text.h"

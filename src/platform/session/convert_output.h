// --convert IN OUT on the command line: the input read and the output written through the
// run's media session, so that OUT has the one owner every written file has (lock, backup,
// atomic replace, metadata) and is never the input itself.
#pragma once

#include <string>

#include "platform/formats/convert.h"

namespace pc {

// Converts `in` to `out` (see MediaSession::convert); `backup`: keep OUT.bak of a file it
// replaces.
int convert_main(const std::string& in, const std::string& out, const ConvertOptions& options, std::string* said,
                 std::string* err, bool backup = true);
// The same with `force`; a lossy conversion's lines go to `err`.
int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err);

}  // namespace pc

// The SCP header's checksum: the sum of every byte from `from` (past the header) to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

std::uint32_t scp_byte_sum(const std::string& s, std::size_t from);

}  // namespace pc

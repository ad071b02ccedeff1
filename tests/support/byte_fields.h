// A file's little-endian fields, read and written by offset, for the tests' checks of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/little_endian.h"

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) { return Le32(bytes.data() + at); }

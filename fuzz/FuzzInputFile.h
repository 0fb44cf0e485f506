// The readers take files: each fuzz input is written to a private temporary
// file (or two, for formats that keep header and data apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes `size` bytes to a per-process file with the given extension; returns its path.
std::string WriteFuzzFile(const std::string& extension, const std::uint8_t* data, std::size_t size);

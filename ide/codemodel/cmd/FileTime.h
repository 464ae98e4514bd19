// File modification times of the metadata records. Times are read with
// 64-bit seconds, so files dated after 2038 can be read on this 32-bit
// target; records keep the low 32 bits, and every comparison of a record's
// time with a file's compares those 32-bit forms.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace cmd {

// Seconds since 1970 of the last change of the Windows-style file name
// (mapped by the platform file layer); none when it cannot be read.
std::optional<std::int64_t> ReadFileTime(const std::string& name);

// The form a record keeps: the low 32 bits.
inline std::int32_t StoredFileTime(std::int64_t seconds) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// Whether a record's time names the file's time.
inline bool SameFileTime(std::int32_t stored, std::int64_t seconds) { return stored == StoredFileTime(seconds); }

}  // namespace cmd

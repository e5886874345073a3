// Whole files in and out. A file is replaced only by a complete one: the bytes go to a temporary
// file beside it, which is renamed over it once they are all written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

namespace nandjob {

// Answers false, with the reason in `error`, when the file cannot be read whole.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<u8>& bytes, std::string& error);
// Answers false, with the reason in `error`, and leaves the file as it was when it cannot be written.
bool WriteWholeFile(const std::filesystem::path& path, const std::vector<u8>& bytes, std::string& error);

}  // namespace nandjob

#pragma once

#include <optional>
#include <string>

namespace md::cli {

// The playing time in seconds of a WAV or AIFF/AIFC file, read from its header chunks (the
// engine module's probe reads only the containers a conversion takes in); none when the file is
// not one of them or its header does not hold together.
std::optional<double> pcmLength(const std::string& path);

}  // namespace md::cli

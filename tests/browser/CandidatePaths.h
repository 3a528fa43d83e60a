#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "browser/LinkCandidateFilter.h"

namespace md {

inline const char* candidatePathName(LinkCandidateFilter::Path path) {
    switch (path) {
        case LinkCandidateFilter::Path::Scalar:
            return "Scalar";
        case LinkCandidateFilter::Path::Sse2:
            return "Sse2";
        case LinkCandidateFilter::Path::Avx2:
            return "Avx2";
    }
    return "Unknown";
}

// How a failing test names its path.
inline void PrintTo(LinkCandidateFilter::Path path, std::ostream* out) {
    *out << candidatePathName(path);
}

namespace test {

// Runs a parametrised suite once per way of finding candidate positions of the page scan.
inline auto allCandidatePaths() {
    using Path = LinkCandidateFilter::Path;
    return ::testing::Values(Path::Scalar, Path::Sse2, Path::Avx2);
}

inline std::string candidatePathName(
    const ::testing::TestParamInfo<LinkCandidateFilter::Path>& info) {
    return md::candidatePathName(info.param);
}

}  // namespace test
}  // namespace md

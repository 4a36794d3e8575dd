#pragma once

#include "core/domain/source.h"

#include <string>
#include <vector>

namespace norvail {

// The slice of one opportunity's transcript that a single model request carries. Each piece is
// a full copy of a source revision whose text may be one 4,000-character part of it; `keys[i]`
// names `sources[i]` ("id@revision", or "id@revision#n" for part n of a cut source). Windows
// that mark nothing as analysed carry an empty `keys` list.
struct AnalysisWindow {
    // One piece of one source: its key and the (possibly cut) copy.
    struct Piece {
        std::string key;
        Source source;

        friend bool operator==(const Piece&, const Piece&) = default;
    };

    std::vector<Source> sources;
    std::vector<std::string> keys;

    friend bool operator==(const AnalysisWindow&, const AnalysisWindow&) = default;
};

} // namespace norvail

#pragma once

#include "core/record/source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

struct OpportunityState;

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

    // The most characters of one piece, and the most pieces of one live window.
    static constexpr std::size_t maxPieceCharacters = 4'000;
    static constexpr std::size_t maxLivePieces = 12;
    // The most sources of a quick-pick window.
    static constexpr std::size_t maxPickSources = 6;

    std::vector<Source> sources;
    std::vector<std::string> keys;

    // The pieces of one source: the whole source keyed "id@revision" when its text has at most
    // 4,000 characters, else consecutive 4,000-character parts keyed "id@revision#n" from 0.
    [[nodiscard]] static std::vector<Piece> pieces(const Source& source);

    // Some piece of `source` is not among the state's analysed keys. A text of at most 4,000
    // bytes is one piece whatever its characters, so it is judged by its "id@revision" key alone.
    [[nodiscard]] static bool hasUnanalysedPiece(
        const OpportunityState& state, const Source& source);

    // One piece per source, keyed "id@revision", never cut.
    [[nodiscard]] static AnalysisWindow fromSources(std::vector<Source> sources);

    // The next live window: the oldest unanalysed pieces of the allowed, finalized, non-echo
    // latest sources, in stored order, within `maxCharacters` and 12 pieces. The walk stops at
    // the first piece that does not fit. Nothing when no piece is taken.
    [[nodiscard]] static std::optional<AnalysisWindow> next(const OpportunityState& state,
        const std::set<std::string>& allowedIDs, std::int64_t maxCharacters);

    // The window of a quick-pick request: the last piece of the newest speech source, preceded
    // by earlier speech sources whole while they fit and are not fully analysed (at most 6
    // sources), in chronological order and with no keys. Nothing without speech to send.
    [[nodiscard]] static std::optional<AnalysisWindow> pick(const OpportunityState& state,
        const std::set<std::string>& allowedIDs, std::int64_t maxCharacters);

    // The newest speech key among this window's own sources, judged with the state's id and
    // current call session.
    [[nodiscard]] std::optional<std::string> newestSpeechKey(const OpportunityState& state,
        const std::optional<std::set<std::string>>& allowedIDs) const;

    friend bool operator==(const AnalysisWindow&, const AnalysisWindow&) = default;
};

} // namespace norvail

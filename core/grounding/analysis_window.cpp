/*
 * Chooses which source text goes into analysis requests. Long texts are split into keyed pieces of
 * at most `maxPieceCharacters` characters, and whether a text has been analysed is tracked by
 * those keys in `state.analyzedKeys`. `next` walks the latest sources in index order and collects
 * unanalysed pieces under a character budget and a piece cap. `pick` starts from the tail of the
 * newest speech and prepends earlier speech while budget, `maxPickSources` and unanalysed text
 * allow.
 */
#include "core/grounding/analysis_window.h"

#include "core/record/opportunity_state.h"
#include "core/review/current_call.h"
#include "core/review/current_record.h"
#include "core/review/latest_sources.h"
#include "core/review/speech_sources.h"
#include "core/text/text.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

namespace {

std::int64_t characterCount(std::string_view text)
{
    // The count is signed so it can be compared with and subtracted from budgets that may go
    // negative.
    return static_cast<std::int64_t>(graphemeCount(text));
}

bool isAnalysed(const OpportunityState& state, const std::string& key)
{
    // A state without `analyzedKeys` treats nothing as analysed.
    return state.analyzedKeys && state.analyzedKeys->contains(key);
}

// A text of at most `maxPieceCharacters` bytes is one piece whatever its characters, so it needs
// no breaking into characters to be keyed.
bool isOnePiece(const Source& source) noexcept
{
    return source.text.size() <= AnalysisWindow::maxPieceCharacters;
}

} // namespace

std::vector<AnalysisWindow::Piece> AnalysisWindow::pieces(const Source& source)
{
    // An unsplit source uses the plain revision key, and split pieces append "#0", "#1" and so on.
    const std::string base = sourceRevisionKey(source.id, source.revision);
    const std::vector<std::size_t> bounds = graphemeBoundaries(source.text);
    // `bounds` holds the start of every character and the end of the text.
    const std::size_t characters = bounds.empty() ? 0 : bounds.size() - 1;
    if (characters <= maxPieceCharacters)
        return { Piece { base, source } };
    std::vector<Piece> parts;
    // If the limit were 1,000, a text of 2,500 characters would give pieces 0–1,000, 1,000–2,000
    // and 2,000–2,500, keyed #0, #1 and #2.
    for (std::size_t first = 0, n = 0; first < characters; first += maxPieceCharacters, ++n) {
        const std::size_t last = std::min(first + maxPieceCharacters, characters);
        // Each piece copies the whole source, keeping its id, revision and other fields, and then
        // replaces only the text.
        Source part = source;
        // The offsets come from character boundaries, so a cut never falls inside a character.
        part.text = source.text.substr(bounds[first], bounds[last] - bounds[first]);
        parts.push_back(Piece { base + "#" + std::to_string(n), std::move(part) });
    }
    return parts;
}

bool AnalysisWindow::hasUnanalysedPiece(const OpportunityState& state, const Source& source)
{
    // A short text checks its plain key without splitting. For a long one, any unanalysed piece
    // makes the source pending.
    if (isOnePiece(source))
        return !isAnalysed(state, sourceRevisionKey(source.id, source.revision));
    const std::vector<Piece> parts = pieces(source);
    return std::ranges::any_of(
        parts, [&state](const Piece& piece) { return !isAnalysed(state, piece.key); });
}

AnalysisWindow AnalysisWindow::fromSources(std::vector<Source> sources)
{
    AnalysisWindow window;
    // Keys pair one to one with sources and use plain revision keys even for long texts.
    window.keys.reserve(sources.size());
    for (const Source& source : sources)
        window.keys.push_back(sourceRevisionKey(source.id, source.revision));
    window.sources = std::move(sources);
    return window;
}

std::optional<AnalysisWindow> AnalysisWindow::next(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, std::int64_t maxCharacters)
{
    AnalysisWindow window;
    std::int64_t remaining = maxCharacters;
    // `stopped` carries an overflow inside a long source's pieces out to the outer loop.
    bool stopped = false;
    const LatestSourceIndex latest(state);
    for (const Source* source : latest.ordered()) {
        if (stopped)
            break;
        // Unfinalized and echo sources are passed over and cost nothing from the budget.
        if (!source->finalized || source->isProbableEcho())
            continue;
        // A short text is passed over when analysed without being copied.
        if (isOnePiece(*source)) {
            std::string key = sourceRevisionKey(source->id, source->revision);
            if (isAnalysed(state, key) || !allowedIDs.contains(source->id))
                continue;
            const std::int64_t count = characterCount(source->text);
            // A short source that does not fit ends the walk rather than being skipped, unlike the
            // deep input, which moves on to older sources.
            if (count > remaining || window.sources.size() >= maxLivePieces)
                break;
            window.sources.push_back(*source);
            window.keys.push_back(std::move(key));
            remaining -= count;
            continue;
        }
        // The allowed check comes after the length test, so a disallowed long source is never
        // split.
        if (!allowedIDs.contains(source->id))
            continue;
        // Analysed pieces are skipped, so a partly analysed long source contributes only its
        // remaining pieces.
        for (Piece& piece : pieces(*source)) {
            if (isAnalysed(state, piece.key))
                continue;
            const std::int64_t count = characterCount(piece.source.text);
            // `maxLivePieces` caps the number of entries, and it counts pieces, not sources.
            if (count > remaining || window.sources.size() >= maxLivePieces) {
                stopped = true;
                break;
            }
            window.sources.push_back(std::move(piece.source));
            window.keys.push_back(std::move(piece.key));
            remaining -= count;
        }
    }
    // When nothing is collected, the result is empty rather than an empty window.
    if (window.sources.empty())
        return std::nullopt;
    return window;
}

std::optional<AnalysisWindow> AnalysisWindow::pick(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, std::int64_t maxCharacters)
{
    // The allowed, finalized, non-echo sources of this opportunity; with a current call, the
    // call's speech follows the rest in order of capture end.
    const std::optional<std::string> callID = currentCallSessionID(state);
    std::vector<std::pair<double, Source>> ordered;
    for (Source& source : latestSources(state)) {
        if (source.finalized && !source.isProbableEcho() && source.opportunityID == state.id
            && allowedIDs.contains(source.id)) {
            const double rank = speechRank(source, callID);
            ordered.emplace_back(rank, std::move(source));
        }
    }
    // Without a current call, `latestSources` order stands. `stable_sort` keeps that order among
    // equal ranks.
    if (callID) {
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<const Source*> speech;
    // `speech` points into `ordered`, which must not change while these pointers are in use.
    for (const auto& [rank, source] : ordered) {
        if (isSpeech(source))
            speech.push_back(&source);
    }
    if (speech.empty())
        return std::nullopt;

    // Only the last piece of the newest speech is taken, whether or not it is analysed, so a long
    // newest source contributes just its tail.
    std::vector<Piece> newestPieces = pieces(*speech.back());
    if (newestPieces.empty())
        return std::nullopt;
    std::deque<Source> chosen;
    chosen.push_back(std::move(newestPieces.back().source));
    // The budget goes negative when that piece alone exceeds `maxCharacters`, and then no earlier
    // source is added.
    std::int64_t budget = maxCharacters - characterCount(chosen.front().text);

    for (auto earlier = speech.rbegin() + 1; earlier != speech.rend(); ++earlier) {
        const Source& source = **earlier;
        if (chosen.size() >= maxPickSources)
            break;
        const std::int64_t count = characterCount(source.text);
        // Earlier sources are charged at their whole length, not per piece.
        if (budget < count)
            break;
        const std::vector<Piece> sourcePieces = pieces(source);
        // The walk stops at the first earlier source whose pieces are all analysed, so the window
        // reaches back only over an unbroken run of speech with something unanalysed.
        if (sourcePieces.empty()
            || std::all_of(sourcePieces.begin(), sourcePieces.end(),
                [&state](const Piece& piece) { return isAnalysed(state, piece.key); }))
            break;
        // `push_front` keeps `chosen` in oldest-first order.
        chosen.push_front(source);
        budget -= count;
    }
    // This window's `keys` stay empty.
    AnalysisWindow window;
    window.sources.assign(
        std::make_move_iterator(chosen.begin()), std::make_move_iterator(chosen.end()));
    return window;
}

std::optional<std::string> AnalysisWindow::newestSpeechKey(
    const OpportunityState& state, const std::optional<std::set<std::string>>& allowedIDs) const
{
    // Delegates to the free function, passing this window's sources.
    return norvail::newestSpeechKey(state, sources, allowedIDs);
}

} // namespace norvail

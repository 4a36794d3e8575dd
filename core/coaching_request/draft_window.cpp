/*
 * Gathers one ended call's transcript for a record-draft request and fits it to the request limit.
 * `draftPieces` keeps that call's eligible lines, orders them by capture time when it can, and
 * cuts each line into pieces. `draftWindow` trims those pieces to a byte limit. `draftInput` hands
 * the same pieces to the shared fitting routine, which builds an input for each window it tries.
 */
#include "core/coaching_request/draft_window.h"

#include "core/coaching_request/request_fitting.h"
#include "core/review/current_record.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace norvail {

// A set start time always wins. The end time is used only for a line with no start.
static std::optional<double> captureTime(const Source& source)
{
    return source.captureStartUptime ? source.captureStartUptime : source.captureEndUptime;
}

std::vector<Source> draftPieces(const OpportunityState& state, std::string_view sessionID,
    const std::set<std::string>& allowedIDs)
{
    std::vector<Source> lines;
    for (Source& source : latestSources(state)) {
        // Each of these conditions must hold. Session and opportunity are compared exactly, and an
        // empty allowed set admits no line.
        if (!source.finalized || source.isProbableEcho()
            || (source.channel != Channel::microphone && source.channel != Channel::meeting)
            || source.sessionID != sessionID || source.opportunityID != state.id
            || !allowedIDs.contains(source.id))
            continue;
        lines.push_back(std::move(source));
    }

    // A single untimed line blocks the sort. For example, times 5, 2 and none leave all three
    // lines in stored order.
    const bool allTimed = std::ranges::all_of(lines, [](const Source& line) {
        const std::optional<double> time = captureTime(line);
        return time && std::isfinite(*time);
    });
    if (allTimed) {
        std::ranges::stable_sort(lines,
            [](const Source& a, const Source& b) { return *captureTime(a) < *captureTime(b); });
    }

    std::vector<Source> pieces;
    for (const Source& line : lines) {
        for (AnalysisWindow::Piece& piece : AnalysisWindow::pieces(line))
            pieces.push_back(std::move(piece.source));
    }
    return pieces;
}

std::optional<AnalysisWindow> draftWindow(const OpportunityState& state, std::string_view sessionID,
    const std::set<std::string>& allowedIDs, std::int64_t maxBytes)
{
    std::vector<Source> rows = trimmedMiddle(draftPieces(state, sessionID, allowedIDs), maxBytes);
    // An empty list means no eligible line, or nothing kept within `maxBytes`. In both cases the
    // caller gets no window rather than an empty one.
    if (rows.empty())
        return std::nullopt;
    return AnalysisWindow { .sources = std::move(rows), .keys = {} };
}

std::optional<ReasoningInput> draftInput(const OpportunityState& state,
    const std::string& sessionID, const std::set<std::string>& allowedIDs,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes)
{
    // The pieces do not depend on the budget, so they are cut and measured once for every attempt.
    return fittedPiecesInput(draftByteBudget, maxRequestBytes,
        draftPieces(state, sessionID, allowedIDs), [&](AnalysisWindow window) {
            // Runs once for each window tried. Only the window changes between attempts.
            return ReasoningInput(state, std::move(window), allowedIDs,
                /*isRecap=*/false, ReasoningProfile::draft, {}, consultantProfile, sessionID);
        });
}

} // namespace norvail

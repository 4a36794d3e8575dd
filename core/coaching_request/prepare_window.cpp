/*
 * Assembles the preparation window and input from a record's preparation sources, cut into pieces
 * in source order. `prepareWindow` trims the pieces with `trimmedMiddle` under one byte limit. The
 * input is fitted by `fittedPiecesInput`, starting from `prepareByteBudget`. `prepareInput` adds
 * the stopped-phase check that `prepareInputOnceStopped` leaves out.
 */
#include "core/coaching_request/prepare_window.h"

#include "core/coaching_request/request_fitting.h"
#include "core/grounding/preparation_sources.h"

#include <set>
#include <utility>
#include <vector>

namespace norvail {

static std::vector<Source> preparationPieces(const OpportunityState& state)
{
    std::vector<Source> pieces;
    for (const Source& source : preparationSources(state)) {
        // Each piece's source is moved out of the temporary list that `AnalysisWindow::pieces`
        // returns.
        for (AnalysisWindow::Piece& piece : AnalysisWindow::pieces(source))
            pieces.push_back(std::move(piece.source));
    }
    return pieces;
}

std::optional<AnalysisWindow> prepareWindow(const OpportunityState& state, std::int64_t maxBytes)
{
    std::vector<Source> rows = trimmedMiddle(preparationPieces(state), maxBytes);
    // No pieces left, from no preparation text or a limit that keeps none, gives no window.
    if (rows.empty())
        return std::nullopt;
    return AnalysisWindow { .sources = std::move(rows), .keys = {} };
}

std::optional<ReasoningInput> prepareInput(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes)
{
    // Preparation runs only while no call is under way.
    if (state.phase != ProcessingPhase::stopped)
        return std::nullopt;
    return prepareInputOnceStopped(state, consultantProfile, maxRequestBytes);
}

std::optional<ReasoningInput> prepareInputOnceStopped(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes)
{
    if (state.isDemo || state.deleted)
        return std::nullopt;
    // Taken from every preparation source, whether or not its pieces survive the fitting.
    std::set<std::string> allowedIDs;
    for (const Source& source : preparationSources(state))
        allowedIDs.insert(source.id);
    return fittedPiecesInput(
        prepareByteBudget, maxRequestBytes, preparationPieces(state), [&](AnalysisWindow window) {
            // The input holds its own copy of the record, so the phase is set on that copy.
            ReasoningInput input(state, std::move(window), allowedIDs,
                /*isRecap=*/false, ReasoningProfile::prepare, {}, consultantProfile, std::nullopt);
            input.state.phase = ProcessingPhase::stopped;
            return input;
        });
}

} // namespace norvail

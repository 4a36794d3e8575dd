/*
 * Builds running cloud calls, the coaching inputs over them, and filler text of a set length.
 * runningCloudCall turns each line into a speech source, hands them to stateInCall and then sets
 * the mode to cloud; coachingInput puts the latest revisions of such a state, optionally filtered
 * by id, into an analysis window.
 */
#include "tests/support/sample_coaching_input.h"

#include "core/review/current_record.h"
#include "tests/support/sample_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace norvail::test {

OpportunityState runningCloudCall(const std::vector<std::string>& lines, bool alternate)
{
    std::vector<Source> sources;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Zero-based odd indexes are the second, fourth… lines: three lines with `alternate` give
        // s1 lead, s2 consultant, s3 lead.
        const bool consultant = alternate && i % 2 == 1;
        sources.push_back(speechSource(fmt::format("s{}", i + 1), lines[i], "CALL",
            static_cast<double>(i + 1), consultant ? Speaker::consultant : Speaker::leadSide,
            consultant ? Channel::microphone : Channel::meeting));
    }
    OpportunityState state = stateInCall(std::move(sources));
    state.mode = ProcessingMode::cloud;
    return state;
}

ReasoningInput coachingInput(const OpportunityState& state, ReasoningProfile profile,
    const std::vector<std::string>& windowIDs)
{
    AnalysisWindow window;
    // Every source id is allowed, not only those in the window.
    std::set<std::string> allowed;
    for (const Source& source : state.sources)
        allowed.insert(source.id);
    for (const Source& source : latestSources(state)) {
        // Window order follows latestSources, not `windowIDs`, and ids with no source are skipped
        // silently.
        if (!windowIDs.empty() && std::ranges::find(windowIDs, source.id) == windowIDs.end())
            continue;
        window.sources.push_back(source);
        window.keys.push_back(sourceRevisionKey(source.id, source.revision));
    }
    return ReasoningInput(state, std::move(window), std::move(allowed), /*isRecap=*/false, profile,
        {}, std::nullopt, std::nullopt);
}

std::string textOfLength(std::size_t count)
{
    static constexpr std::string_view sentence = "We file every claim by hand. ";
    std::string text;
    while (text.size() < count)
        text.append(sentence);
    // Cuts the last repetition: 10 gives "We file ev", and 0 leaves the loop unrun and returns "".
    text.resize(count);
    return text;
}

} // namespace norvail::test

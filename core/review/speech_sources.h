#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/current_record.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

// Speech: finalized microphone or meeting lines not flagged as echo. The newest speech key
// binds call plans and quick picks to the moment they were made.
namespace norvail {

// Finalized, not flagged probable echo, from the microphone or meeting channel.
[[nodiscard]] bool isSpeech(const Source& source);

// How late a line of the current call ended: its capture end when it is speech of that call
// with a finite capture end, minus infinity otherwise (so lines outside the call rank equally).
[[nodiscard]] double speechRank(const Source& source, const std::optional<std::string>& callID);

// The "id@revision" key of the newest speech source of this opportunity among `sources` (within
// `allowedIDs` when given): highest rank first, the later position between equal ranks.
[[nodiscard]] std::optional<std::string> newestSpeechKey(const OpportunityState& state,
    const std::vector<Source>& sources, const std::optional<std::set<std::string>>& allowedIDs);

// The same over the state's latest sources.
[[nodiscard]] std::optional<std::string> newestSpeechKey(
    const LatestSourceIndex& latest, const std::optional<std::set<std::string>>& allowedIDs);
[[nodiscard]] std::optional<std::string> newestSpeechKey(
    const OpportunityState& state, const std::optional<std::set<std::string>>& allowedIDs);

// The key of the last finalized latest source of this opportunity (within `allowedIDs` when
// given), whatever its channel and echo flag.
[[nodiscard]] std::optional<std::string> newestFinalizedKey(
    const OpportunityState& state, const std::optional<std::set<std::string>>& allowedIDs);

} // namespace norvail

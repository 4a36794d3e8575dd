#include "core/engine/engine_commands_detail.h"
#include "core/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

namespace norvail::detail {

static constexpr std::size_t maxSourceBytes = 64'000;

static bool textFits(std::string_view text) noexcept
{
    const std::size_t bytes = utf8ByteCount(text);
    return bytes >= 1 && bytes <= maxSourceBytes;
}

// The latest revision of `id`, as the record's queries pick it: the highest revision, the later
// element between equal ones. Null when the record has no such source.
static const Source* latestRevision(const OpportunityState& state, std::string_view id)
{
    const Source* latest = nullptr;
    for (const Source& source : std::as_const(state.sources)) {
        if (source.id == id && (!latest || source.revision >= latest->revision))
            latest = &source;
    }
    return latest;
}

static bool hasSource(const OpportunityState& state, std::string_view id)
{
    return std::ranges::any_of(
        std::as_const(state.sources), [&](const Source& source) { return source.id == id; });
}

// A declared call puts the consultant on the microphone and the lead's side on the meeting audio;
// an undeclared one names nobody.
static bool speakerAgrees(const Source& source, const CallSession& session)
{
    const bool declared = session.speakersDeclared.value_or(false);
    if (!source.speaker)
        return !declared;
    if (!declared)
        return false;
    switch (*source.speaker) {
    case Speaker::unknown:
        return true;
    case Speaker::consultant:
        return source.channel == Channel::microphone;
    case Speaker::leadSide:
        return source.channel == Channel::meeting;
    }
    std::unreachable();
}

// The source as it is stored: its text in NFC, as the stored record reads back, so that the
// rules see the same text before and after a save.
static Source storedForm(const Source& source)
{
    Source stored = source;
    stored.text = normalizedText(source.text);
    return stored;
}

static bool mayCapture(
    const OpportunityState& state, const Source& source, const commands::CaptureSource& command)
{
    if (state.isDemo || command.generation != state.generation)
        return false;
    if (state.phase != ProcessingPhase::active && state.phase != ProcessingPhase::finalizing)
        return false;
    if (!source.sessionID || !state.sessions || state.sessions->empty())
        return false;
    const CallSession& session = state.sessions->back();
    if (session.id != *source.sessionID || !session.noticeConfirmed)
        return false;
    if (!source.captureEndUptime || !std::isfinite(*source.captureEndUptime))
        return false;
    if (source.opportunityID != state.id)
        return false;
    if (source.channel != Channel::microphone && source.channel != Channel::meeting)
        return false;
    if (!source.finalized || !textFits(source.text) || source.origin)
        return false;
    if (session.cutoffUptime && *source.captureEndUptime > *session.cutoffUptime)
        return false;
    if (!speakerAgrees(source, session))
        return false;
    // An echo repeats the meeting on the microphone; it cannot be attributed to anyone.
    return !source.isProbableEcho()
        || (source.channel == Channel::microphone
            && source.speaker.value_or(Speaker::unknown) == Speaker::unknown);
}

Outcome apply(Context& context, const commands::CaptureSource& command)
{
    OpportunityState& state = context.state;
    Source source = storedForm(command.source);
    if (!mayCapture(state, source, command))
        refuse(EngineError::Kind::unauthorized);
    // Capture may deliver a line twice (a retry after a slow save); the first one stands.
    if (hasSource(state, source.id))
        return Outcome::noOp;
    state.sources.push_back(std::move(source));
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Source& command)
{
    OpportunityState& state = context.state;
    Source source = storedForm(command.source);
    const bool acceptable = source.opportunityID == state.id && textFits(source.text)
        && state.phase == ProcessingPhase::active && !source.speaker && !source.isProbableEcho()
        && !source.origin;
    if (!acceptable)
        refuse(EngineError::Kind::invalidSource);
    const auto& sources = std::as_const(state.sources);
    const auto sameRevision = std::ranges::find_if(sources, [&](const Source& known) {
        return known.id == source.id && known.revision == source.revision;
    });
    if (sameRevision != sources.end()) {
        if (*sameRevision == source)
            return Outcome::noOp;
        refuse(EngineError::Kind::invalidSource);
    }
    if (hasSource(state, source.id))
        refuse(EngineError::Kind::invalidSource);
    state.sources.push_back(std::move(source));
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::CorrectSource& command)
{
    OpportunityState& state = context.state;
    const Source* latest = latestRevision(state, command.sourceID);
    std::string text = normalizedText(command.text);
    if (!latest || !textFits(text))
        refuse(EngineError::Kind::invalidSource);
    Source corrected = *latest;
    corrected.revision = latest->revision + 1;
    corrected.text = std::move(text);
    corrected.finalized = true;
    state.sources.push_back(std::move(corrected));
    ++state.workingRevision;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::CorrectSourceAtRevision& command)
{
    const Source* latest = latestRevision(context.state, command.sourceID);
    if (!latest || latest->revision != command.revision)
        refuse(EngineError::Kind::staleSelection);
    return apply(context, commands::CorrectSource { command.sourceID, command.text });
}

Outcome apply(Context& context, const commands::MarkEcho& command)
{
    OpportunityState& state = context.state;
    const Source* latest = latestRevision(state, command.sourceID);
    if (!latest || latest->opportunityID != state.id || latest->channel != Channel::microphone)
        refuse(EngineError::Kind::invalidSource);

    // An echo carries the lead's words in the consultant's channel, so a speaker it was given
    // is wrong; a line of a declared call would otherwise read as the consultant's.
    bool resetSpeaker = latest->speaker.has_value();
    if (!resetSpeaker && latest->sessionID && state.sessions) {
        const auto session
            = std::ranges::find(*state.sessions, *latest->sessionID, &CallSession::id);
        resetSpeaker
            = session != state.sessions->end() && session->speakersDeclared.value_or(false);
    }
    // By position, so that only the revisions of this source are written.
    const auto& sources = std::as_const(state.sources);
    for (std::size_t position = 0; position < sources.size(); ++position) {
        if (sources[position].id != command.sourceID)
            continue;
        Source& source = state.sources[position];
        source.probableEcho = true;
        if (resetSpeaker)
            source.speaker = Speaker::unknown;
    }
    return Outcome::applied;
}

} // namespace norvail::detail

/*
 * Maps the record's enumerations to screen wording, with one switch per function and a case for
 * every enumerator. Every returned view points at a string literal, so callers may keep it. A
 * value outside the declared enumerators reaches std::unreachable, which is undefined behaviour,
 * so callers must pass only declared cases.
 */
#include "core/record/display_labels.h"

#include <utility>

namespace norvail {

std::string_view displayTitle(Checkpoint checkpoint) noexcept
{
    switch (checkpoint) {
    case Checkpoint::workflow:
        return "How the work happens";
    case Checkpoint::pain:
        return "Problem";
    case Checkpoint::ownership:
        return "Who decides";
    case Checkpoint::assistance:
        return "Where AI could help";
    case Checkpoint::importance:
        return "Why it matters";
    case Checkpoint::commitment:
        return "Next step";
    }
    std::unreachable();
}

std::string_view displayName(Attribution attribution) noexcept
{
    switch (attribution) {
    case Attribution::customerReport:
        return "Said by the lead";
    case Attribution::observedRecord:
        return "Seen in a record";
    case Attribution::sellerAssumption:
        return "Your assumption";
    case Attribution::aiInference:
        return "AI inference";
    case Attribution::unknown:
        return "Not yet classified";
    }
    std::unreachable();
}

// A declared speaker wins even when it is unknown: a line with speaker unknown reads "Unknown",
// not its channel. Only a line with no speaker at all falls back to the channel name.
std::string_view SourceLabel::text(const Source& source) noexcept
{
    if (source.speaker) {
        switch (*source.speaker) {
        case Speaker::consultant:
            return "You";
        case Speaker::leadSide:
            return "Them";
        case Speaker::unknown:
            return "Unknown";
        }
        std::unreachable();
    }
    switch (source.channel) {
    case Channel::microphone:
        return "Microphone";
    case Channel::meeting:
        return "Call audio";
    case Channel::note:
        return "Note";
    case Channel::imported:
        return "Imported";
    }
    std::unreachable();
}

// Tests the same optional speaker as text does, so the label and the icon always agree on whether
// a line is described by speaker or by channel.
std::string_view SourceLabel::icon(const Source& source) noexcept
{
    if (!source.speaker)
        return "waveform";
    switch (*source.speaker) {
    case Speaker::consultant:
        return "person.fill";
    case Speaker::leadSide:
        return "person.2.fill";
    case Speaker::unknown:
        return "questionmark.circle";
    }
    std::unreachable();
}

} // namespace norvail

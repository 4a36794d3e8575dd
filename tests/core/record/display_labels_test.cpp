/*
 * Tests the labels shown to the consultant. displayTitle gives each checkpoint a title different
 * from its core title, and displayName names each attribution. SourceLabel picks a source's text
 * and icon. A source's speaker, when set, decides both; only a source with no speaker falls back
 * to its channel, and every channel label in these cases shares the waveform icon.
 */
#include "core/record/display_labels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

using namespace norvail;

TEST(DisplayLabels, CheckpointTitlesForTheConsultantDifferFromTheCoreTitles)
{
    struct Case {
        Checkpoint checkpoint;
        std::string_view displayTitle;
        std::string_view coreTitle;
    };
    // Six checkpoints are listed, each with both titles, so a change to either title table shows
    // up here.
    const Case cases[] = {
        { Checkpoint::workflow, "How the work happens", "Workflow" },
        { Checkpoint::pain, "Problem", "Pain" },
        { Checkpoint::ownership, "Who decides", "Ownership" },
        { Checkpoint::assistance, "Where AI could help", "Plausible assistance" },
        { Checkpoint::importance, "Why it matters", "Business importance" },
        { Checkpoint::commitment, "Next step", "Commitment" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coreTitle);
        EXPECT_EQ(displayTitle(c.checkpoint), c.displayTitle);
        EXPECT_EQ(title(c.checkpoint), c.coreTitle);
    }
}

TEST(DisplayLabels, AttributionNames)
{
    // Each attribution case maps to its own wording, checked one by one.
    const std::pair<Attribution, std::string_view> cases[] = {
        { Attribution::customerReport, "Said by the lead" },
        { Attribution::observedRecord, "Seen in a record" },
        { Attribution::sellerAssumption, "Your assumption" },
        { Attribution::aiInference, "AI inference" },
        { Attribution::unknown, "Not yet classified" },
    };
    for (const auto& [attribution, name] : cases)
        EXPECT_EQ(displayName(attribution), name);
}

TEST(SourceLabel, TheSpeakerDecidesWhenPresentOtherwiseTheChannel)
{
    struct Case {
        std::optional<Speaker> speaker;
        Channel channel;
        std::string_view text;
        std::string_view icon;
    };
    const Case cases[] = {
        { Speaker::consultant, Channel::microphone, "You", "person.fill" },
        { Speaker::leadSide, Channel::meeting, "Them", "person.2.fill" },
        // An unknown speaker reads the same whatever the channel.
        { Speaker::unknown, Channel::microphone, "Unknown", "questionmark.circle" },
        { Speaker::unknown, Channel::meeting, "Unknown", "questionmark.circle" },
        { Speaker::unknown, Channel::note, "Unknown", "questionmark.circle" },
        // The speaker wins over a channel that would say otherwise.
        { Speaker::consultant, Channel::imported, "You", "person.fill" },
        { std::nullopt, Channel::microphone, "Microphone", "waveform" },
        { std::nullopt, Channel::meeting, "Call audio", "waveform" },
        { std::nullopt, Channel::note, "Note", "waveform" },
        { std::nullopt, Channel::imported, "Imported", "waveform" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the channel varies between cases; the other arguments stay fixed. The speaker is
        // set afterwards because it is optional on the source.
        Source source
            = makeSource("OPP", 1, "A line.", c.channel, SourceFinality::finalized, 0.0, "S1");
        source.speaker = c.speaker;
        // Text and icon are read from the same source, so each case checks that both follow the
        // same speaker-or-channel choice.
        EXPECT_EQ(SourceLabel::text(source), c.text);
        EXPECT_EQ(SourceLabel::icon(source), c.icon);
    }
}

/*
 * Exercises the notice rules. normalized() trims texts, sorts and de-duplicates signals, and
 * rejects out-of-range content with ConsentError invalidNotice, while validate() only checks that
 * a notice is already in stored form. sameText() compares content, and render() and rendered()
 * replace the {consultant} placeholder. ConsentNotice::starter() supplies the default notice, and
 * test::sampleNotice() is the base each case edits.
 */
#include "core/consent/consent_notice.h"

#include "core/consent/consent_error.h"
#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace norvail;

// Limits apply after trimming ordinary and Unicode whitespace such as U+2003 and U+00A0: name 60,
// short text 400, details 4000 and each label 30, with at least one signal required. A text that
// trims to nothing is refused, and an accented letter counts as one character.
TEST(ConsentNotice, LimitsCountCharactersAfterTrimming)
{
    struct Case {
        std::string_view name;
        std::function<void(ConsentNotice&)> edit;
        bool accepted;
    };
    using test::textOfCharacters;
    const Case cases[] = {
        { "name of 60", [](ConsentNotice& n) { n.name = textOfCharacters(60); }, true },
        { "name of 61", [](ConsentNotice& n) { n.name = textOfCharacters(61); }, false },
        { "name of 60 accented letters",
            [](ConsentNotice& n) { n.name = textOfCharacters(60, /*accented=*/true); }, true },
        { "name of 61 accented letters",
            [](ConsentNotice& n) { n.name = textOfCharacters(61, /*accented=*/true); }, false },
        { "name of 60 with spaces and newlines around",
            [](ConsentNotice& n) { n.name = " \n\t" + textOfCharacters(60) + "\u2003\r\n"; },
            true },
        { "name of spaces and newlines only", [](ConsentNotice& n) { n.name = "  \n \u00A0"; },
            false },
        { "empty name", [](ConsentNotice& n) { n.name = ""; }, false },
        { "short of 400", [](ConsentNotice& n) { n.shortText = textOfCharacters(400); }, true },
        { "short of 401", [](ConsentNotice& n) { n.shortText = textOfCharacters(401); }, false },
        { "empty short", [](ConsentNotice& n) { n.shortText = " "; }, false },
        { "details of 4000", [](ConsentNotice& n) { n.details = textOfCharacters(4000); }, true },
        { "details of 4001", [](ConsentNotice& n) { n.details = textOfCharacters(4001); }, false },
        { "empty details", [](ConsentNotice& n) { n.details = "\n"; }, false },
        { "accept label of 30", [](ConsentNotice& n) { n.acceptLabel = textOfCharacters(30); },
            true },
        { "accept label of 31", [](ConsentNotice& n) { n.acceptLabel = textOfCharacters(31); },
            false },
        { "empty accept label", [](ConsentNotice& n) { n.acceptLabel = ""; }, false },
        { "decline label of 30 flags",
            [](ConsentNotice& n) {
                n.declineLabel.clear();
                // Each flag is two regional-indicator code points, so 30 flags hold 60 code points
                // yet are accepted at the limit of 30. Length counts what a reader sees as one
                // character.
                for (int i = 0; i < 30; ++i)
                    n.declineLabel += "\U0001F1EA\U0001F1F8";
            },
            true },
        { "decline label of 31", [](ConsentNotice& n) { n.declineLabel = textOfCharacters(31); },
            false },
        { "empty decline label", [](ConsentNotice& n) { n.declineLabel = ""; }, false },
        { "no signal", [](ConsentNotice& n) { n.signals.clear(); }, false },
    };
    // Accepted notices must normalize without throwing. Refused ones must throw ConsentError of
    // kind invalidNotice; any other exception type escapes the catch and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsentNotice notice = test::sampleNotice();
        c.edit(notice);
        if (c.accepted) {
            EXPECT_NO_THROW((void)normalized(notice));
            continue;
        }
        try {
            (void)normalized(notice);
            // Reached only when normalized() returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const ConsentError& error) {
            EXPECT_EQ(error.kind(), ConsentError::Kind::invalidNotice);
        }
    }
}

TEST(ConsentNotice, NormalizingTrimsTextsAndSortsSignals)
{
    // The duplicate voice must collapse, and face must sort before voice.
    ConsentNotice draft
        = test::sampleNotice({ ConsentSignal::voice, ConsentSignal::face, ConsentSignal::voice });
    draft.version = 7;
    draft.createdAt = 123.5;
    draft.name = "  Call notice \n";
    draft.acceptLabel = "\tYes";
    const ConsentNotice notice = normalized(draft);
    EXPECT_EQ(notice.name, "Call notice");
    EXPECT_EQ(notice.acceptLabel, "Yes");
    EXPECT_EQ(notice.signals, (std::vector { ConsentSignal::face, ConsentSignal::voice }));
    // Normalizing leaves the version and creation time as given.
    EXPECT_EQ(notice.version, 7);
    EXPECT_EQ(notice.createdAt, 123.5);
}

// Every field except version and createdAt takes part in the comparison, including the signal
// list.
TEST(ConsentNotice, SameTextIgnoresVersionAndDateOnly)
{
    const ConsentNotice base = test::sampleNotice();
    ConsentNotice later = base;
    later.version = 4;
    later.createdAt = 99'999.0;
    EXPECT_TRUE(sameText(base, later));

    const ConsentNotice voiceOnly = test::sampleNotice({ ConsentSignal::voice });
    EXPECT_FALSE(sameText(base, voiceOnly));

    ConsentNotice otherDetails = base;
    otherDetails.details = "Other details.";
    EXPECT_FALSE(sameText(base, otherDetails));
}

// validate() does not repair anything. An untrimmed name, unsorted or repeated signals, version 0
// or a non-finite createdAt each throw, while a negative createdAt is allowed.
TEST(ConsentNotice, FitToBeStored)
{
    struct Case {
        std::string_view name;
        std::function<void(ConsentNotice&)> edit;
        bool accepted;
    };
    const Case cases[] = {
        { "normalized", [](ConsentNotice&) {}, true },
        { "untrimmed name", [](ConsentNotice& n) { n.name += " "; }, false },
        { "unsorted signals",
            [](ConsentNotice& n) {
                n.signals = { ConsentSignal::voice, ConsentSignal::face };
            },
            false },
        { "repeated signal",
            [](ConsentNotice& n) {
                n.signals = { ConsentSignal::face, ConsentSignal::face };
            },
            false },
        { "version 0", [](ConsentNotice& n) { n.version = 0; }, false },
        { "infinite date",
            [](ConsentNotice& n) { n.createdAt = std::numeric_limits<double>::infinity(); },
            false },
        { "NaN date", [](ConsentNotice& n) { n.createdAt = std::nan(""); }, false },
        { "negative date", [](ConsentNotice& n) { n.createdAt = -5.0; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsentNotice notice = test::sampleNotice();
        c.edit(notice);
        if (c.accepted)
            EXPECT_NO_THROW(validate(notice));
        else
            EXPECT_THROW(validate(notice), ConsentError);
    }
}

TEST(ConsentNotice, StarterNoticeTexts)
{
    // The starter keeps the placeholder unrendered, takes the creation time passed in, starts at
    // version 1 and already passes validate().
    const ConsentNotice starter = ConsentNotice::starter(42.0);
    EXPECT_EQ(starter.version, 1);
    EXPECT_EQ(starter.name, "Call assist");
    EXPECT_EQ(starter.shortText,
        "Norvail helps {consultant} run a better call. With your OK, it reads facial cues and tone "
        "of voice on {consultant}'s computer during this call. Nothing is recorded or saved.");
    EXPECT_EQ(starter.details,
        "With your OK, Norvail reads facial expressions, where someone is looking and tone of "
        "voice during this call, to help {consultant} notice how the conversation is going. It "
        "runs only on {consultant}'s computer. No video, audio or images of you are saved for "
        "these cues. The consent record keeps only your name, your choice, the date and the "
        "version of this notice. You can withdraw at any time by telling {consultant}, and "
        "reading stops for you straight away.");
    EXPECT_EQ(starter.acceptLabel, "I'm in");
    EXPECT_EQ(starter.declineLabel, "No thanks");
    EXPECT_EQ(starter.signals, (std::vector { ConsentSignal::face, ConsentSignal::voice }));
    EXPECT_EQ(starter.createdAt, 42.0);
    EXPECT_NO_THROW(validate(starter));
}

TEST(ConsentNotice, RenderingReplacesThePlaceholderOnly)
{
    struct Case {
        std::string_view name, text, consultant, expected;
    };
    // Only the exact lowercase {consultant} is replaced, at every occurrence including back to
    // back. It becomes the trimmed name, or your host when the name is blank. Surrounding text is
    // not trimmed, and the inserted name is not scanned again, so a name equal to the placeholder
    // stays literal.
    const Case cases[] = {
        { "every occurrence", "{consultant} and {consultant}'s laptop", "Dana",
            "Dana and Dana's laptop" },
        { "name trimmed", "Hi {consultant}.", "  Dana Reyes\n", "Hi Dana Reyes." },
        { "blank name", "Hi {consultant}.", "   ", "Hi your host." },
        { "empty name", "{consultant}", "", "your host" },
        { "no placeholder", "  Nothing to replace  ", "Dana", "  Nothing to replace  " },
        { "case-sensitive", "{Consultant} {CONSULTANT}", "Dana", "{Consultant} {CONSULTANT}" },
        { "name holding the placeholder is not expanded again", "{consultant}!", "{consultant}",
            "{consultant}!" },
        { "adjacent placeholders", "{consultant}{consultant}", "A", "AA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConsentNotice::render(c.text, c.consultant), c.expected);
    }
}

TEST(ConsentNotice, RenderedCopyKeepsVersionSignalsAndDate)
{
    // rendered() renders the texts and labels of a copy and leaves version, signals and createdAt
    // unchanged. A label without the placeholder comes through as it was.
    ConsentNotice notice = ConsentNotice::starter(10.0);
    notice.version = 3;
    notice.acceptLabel = "OK {consultant}";
    const ConsentNotice shown = rendered(notice, "Ana");
    EXPECT_EQ(shown.acceptLabel, "OK Ana");
    EXPECT_EQ(shown.declineLabel, "No thanks");
    EXPECT_EQ(shown.shortText,
        "Norvail helps Ana run a better call. With your OK, it reads facial cues and tone of "
        "voice on Ana's computer during this call. Nothing is recorded or saved.");
    EXPECT_EQ(shown.version, 3);
    EXPECT_EQ(shown.signals, notice.signals);
    EXPECT_EQ(shown.createdAt, 10.0);
}

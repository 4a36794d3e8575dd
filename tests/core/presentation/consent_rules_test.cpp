/*
 * Checks the consent presentation rules over a consent book: notice wording checks, field limit
 * captions, draft change detection, accepted version choices, person names and status, withdrawal,
 * consent gap lines, requested signals and locale-dependent log lines. Helpers publish notices and
 * record decisions at a fixed time, and later steps read what earlier ones stored in the book.
 */
#include "core/presentation/consent_rules.h"

#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace norvail;
using namespace norvail::ConsentRules;

namespace {

using test::consentNow;

// Records a decision against the current notice version at the fixed test time, with a fresh
// record ID, and discards the result. The book must already have a current notice.
void decide(ConsentBook& book, const std::string& personID, ConsentDecision decision,
    ConsentChannel channel, std::vector<ConsentSignal> signals)
{
    (void)record(book, personID, decision, channel, current(book)->version, std::move(signals),
        std::nullopt, consentNow, std::nullopt, std::nullopt, "", randomUUIDString());
}

// Publishing makes the renamed sample notice current, so the rules read its name.
ConsentBook bookWithNoticeNamed(const std::string& name)
{
    ConsentBook book = test::bookWithPeople({});
    ConsentNotice draft = test::sampleNotice();
    draft.name = name;
    (void)publish(book, draft, false, consentNow);
    return book;
}

} // namespace

TEST(ConsentRules, NoticeOverstatesOnLowerCasedPublishedText)
{
    // The name is lowercased and searched for terms as substrings. "faces" inside "interfaces"
    // matches, as do "video" and "tone of voice", but "voices" alone does not.
    const struct {
        std::string name;
        bool overstates;
    } cases[] = {
        { "Our interfaces", true }, // "faces" inside a word counts
        { "Voices of the team", false },
        { "Video notice", true },
        { "Tone of Voice check", true },
        { "Plain notice", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(noticeOverstates(bookWithNoticeNamed(c.name)), c.overstates) << c.name;

    // The starter notice speaks of facial cues; a log without notices overstates nothing.
    EXPECT_TRUE(noticeOverstates(test::bookWithPeople({})));
    // Clearing the notices leaves nothing to inspect, so nothing overstates.
    ConsentBook empty;
    empty.notices.clear();
    EXPECT_FALSE(noticeOverstates(empty));
}

TEST(ConsentRules, LimitCaptionCountsTrimmedCharacters)
{
    // The count uses the trimmed text: "Acme notice" is 11 characters. A caption is over only when
    // the count exceeds the limit, so 400 of 400 passes and 401 fails.
    EXPECT_EQ(limitCaption("Name", "  Acme notice  ", 60).text, "Name · 11/60");
    EXPECT_FALSE(limitCaption("Short text", test::textOfCharacters(400, true), 400).over);
    const LimitCaption over = limitCaption("Short text", test::textOfCharacters(401, true), 400);
    EXPECT_EQ(over.text, "Short text · 401/400");
    EXPECT_TRUE(over.over);
}

TEST(ConsentRules, DraftStateIgnoresSpacingAndSignalOrder)
{
    // Trailing spaces and a different signal order compare as unchanged, and the draft stays
    // valid.
    ConsentBook book = bookWithNoticeNamed("Plain notice");
    ConsentNotice draft = *current(book);
    draft.shortText += "   ";
    draft.signals = { ConsentSignal::voice, ConsentSignal::face };
    EXPECT_EQ(draftState(book, draft).changed, false);
    EXPECT_TRUE(draftState(book, draft).valid);

    // A 401-character short text is over its limit, so the draft is invalid and also counts as
    // changed.
    draft.shortText = test::textOfCharacters(401);
    EXPECT_FALSE(draftState(book, draft).valid);
    EXPECT_TRUE(draftState(book, draft).changed);

    ConsentBook none;
    // With no current notice to compare against, any draft counts as changed.
    const NoticeDraftState fresh = draftState(none, test::sampleNotice());
    EXPECT_TRUE(fresh.valid);
    EXPECT_TRUE(fresh.changed);
}

TEST(ConsentRules, MinimumChoicesRunFromMinimumToCurrent)
{
    // The starter book already holds one notice, so the two publications become versions 2 and 3.
    ConsentBook book = test::bookWithPeople({});
    for (const char* name : { "Second", "Third" }) {
        ConsentNotice draft = test::sampleNotice();
        draft.name = name;
        (void)publish(book, draft, false, consentNow);
    }
    setMinimumAcceptedVersion(book, 2);
    // The choices run from the minimum accepted version up to the current one, inclusive. A book
    // with no notices offers none.
    EXPECT_EQ(minimumChoices(book), (std::vector<std::int64_t> { 2, 3 }));
    setMinimumAcceptedVersion(book, 3);
    EXPECT_EQ(minimumChoices(book), (std::vector<std::int64_t> { 3 }));
    EXPECT_TRUE(minimumChoices(ConsentBook {}).empty());
    // With the minimum at 3, the first notice is marked as no longer accepted, while the current
    // one is not.
    EXPECT_NE(historyTitle(book, book.notices[0]).find(" · no longer accepted"), std::string::npos);
    EXPECT_EQ(historyTitle(book, book.notices[2]).find("no longer accepted"), std::string::npos);
}

TEST(ConsentRules, NamesStatusAndWithdrawMenu)
{
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz" });
    (void)setConsultant(book, "Dana", "c1");
    // The consultant's name gains "(you)", and an unknown ID shows as a removed person.
    EXPECT_EQ(displayName(book, "p1"), "Ana Ruiz");
    EXPECT_EQ(displayName(book, "c1"), "Dana (you)");
    EXPECT_EQ(displayName(book, "gone"), "Removed person");
    EXPECT_EQ(consultantName(book), "Dana");

    // Withdrawal needs a standing decision: none before recording, allowed after agreement and not
    // again after a withdrawal.
    EXPECT_FALSE(mayWithdraw(book, "p1"));
    decide(book, "p1", ConsentDecision::agreed, ConsentChannel::email, { ConsentSignal::face });
    EXPECT_EQ(statusLine(book, "p1"), "Face: Agreed in writing · Voice: No consent recorded");
    EXPECT_TRUE(mayWithdraw(book, "p1"));
    (void)withdraw(book, "p1", ConsentChannel::email, consentNow + 1, "");
    EXPECT_FALSE(mayWithdraw(book, "p1"));

    // A decline is not a withdrawal, so it may still be withdrawn.
    decide(book, "p1", ConsentDecision::declined, ConsentChannel::email,
        { ConsentSignal::face, ConsentSignal::voice });
    EXPECT_TRUE(mayWithdraw(book, "p1"));

    // Collects the menu text for each channel in a fixed order, so one comparison checks all six
    // labels.
    const std::vector<std::string> items = [] {
        std::vector<std::string> out;
        for (ConsentChannel channel :
            { ConsentChannel::booking, ConsentChannel::email, ConsentChannel::meetingChat,
                ConsentChannel::meetingApp, ConsentChannel::norvail, ConsentChannel::spoken })
            out.push_back(withdrawItemText(channel));
        return out;
    }();
    EXPECT_EQ(items,
        (std::vector<std::string> { "Withdrawn via booking form or invite",
            "Withdrawn via email reply", "Withdrawn via meeting chat", "Withdrawn via meeting app",
            "Withdrawn via in norvail (consultant)", "Withdrawn via spoken only" }));
}

TEST(ConsentRules, SaveNameNeedsANewNonBlankName)
{
    ConsentBook book = test::bookWithPeople({});
    // A blank name cannot be saved, and neither can the exact current name. The comparison does
    // not trim, so " Dana " is still allowed.
    EXPECT_FALSE(maySaveName(book, "   "));
    EXPECT_TRUE(maySaveName(book, "Dana"));
    (void)setConsultant(book, "Dana", "c1");
    EXPECT_FALSE(maySaveName(book, "Dana"));
    EXPECT_TRUE(maySaveName(book, " Dana "));
    EXPECT_TRUE(maySaveName(book, "Dana K"));
}

TEST(ConsentRules, GapLinesNameCallPeopleAndConsultant)
{
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz" });
    const std::set<ConsentSignal> both { ConsentSignal::face, ConsentSignal::voice };
    // Runs the consent gate on the chosen participants, the consultant and both signals, and turns
    // each gap into its display line.
    const auto lines = [&](const std::set<std::string>& chosen) {
        std::vector<std::string> out;
        const ConsentReadiness readiness = ConsentGate::check(book,
            readinessParticipants(book, chosen), book.consultantID, { both.begin(), both.end() });
        for (const ConsentGap& gap : readiness.gaps)
            out.push_back(gapLine(book, gap));
        return out;
    };
    // With nobody chosen, the first gap asks for the video participants and the last reports the
    // consultant's own missing consent.
    std::vector<std::string> first = lines({});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "Call · Choose who is on video");
    EXPECT_EQ(first.back(), "You · Your own consent in Norvail is missing");

    (void)setConsultant(book, "Dana", "c1");
    decide(book, "p1", ConsentDecision::declined, ConsentChannel::email,
        { ConsentSignal::face, ConsentSignal::voice });
    // The consultant never counts as a participant, even when chosen.
    const std::vector<std::string> second = lines({ "p1", "c1" });
    // Gaps for one person list face before voice.
    EXPECT_EQ(second[0], "Ana Ruiz · Face (expressions and gaze) · Declined");
    EXPECT_EQ(second[1], "Ana Ruiz · Voice (tone) · Declined");
    EXPECT_EQ(readinessPeople(book).size(), 1u);

    // A gap for an ID that is not in the book uses the removed-person name and the unknown-person
    // wording.
    ConsentGap removed { "gone", std::nullopt, ConsentGapReason::unknownPerson };
    EXPECT_EQ(gapLine(book, removed), "Removed person · Not in the consent list");
}

TEST(ConsentRules, ReadinessSignalsKeepRequestedOnesTheNoticeDropped)
{
    ConsentBook book = test::bookWithPeople({});
    (void)publish(book, test::sampleNotice({ ConsentSignal::face }), false, consentNow);
    // Requested signals are kept even when the notice covers only face. An empty request falls
    // back to the notice's own signals.
    EXPECT_EQ(readinessSignals(book, { ConsentSignal::face, ConsentSignal::voice }),
        (std::vector<ConsentSignal> { ConsentSignal::face, ConsentSignal::voice }));
    EXPECT_EQ(readinessSignals(book, {}), (std::vector<ConsentSignal> { ConsentSignal::face }));
    // Covered signals are the requested ones that the given notice version lists. An unknown
    // version covers none.
    EXPECT_EQ(
        coveredSignals(book, current(book)->version, { ConsentSignal::face, ConsentSignal::voice }),
        (std::vector<ConsentSignal> { ConsentSignal::face }));
    EXPECT_TRUE(coveredSignals(book, 99, { ConsentSignal::face }).empty());
}

TEST(ConsentRules, OwnConsentLabelAndLogLinesFollowTheLocale)
{
    // Fixes the default locale to US English so dates and labels format predictably, and restores
    // the saved default at the end.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz" });
    EXPECT_EQ(
        ownConsentLabel(*current(book)), "I agree to the current notice for my face and voice");
    EXPECT_EQ(ownConsentLabel(test::sampleNotice({ ConsentSignal::voice })),
        "I agree to the current notice for my voice");

    (void)setConsultant(book, "Dana", "c1");
    decide(book, "c1", ConsentDecision::agreed, ConsentChannel::spoken,
        { ConsentSignal::face, ConsentSignal::voice });
    // The consultant's spoken agreement is the only record in the log.
    const ConsentRecord entry = log(book, std::nullopt).front();
    // A spoken agreement is described as not written.
    EXPECT_EQ(recordFirstLine(book, entry), "Dana (you) · Agreed (spoken, not written)");
    const std::string second = recordSecondLine(entry);
    EXPECT_TRUE(second.ends_with(
        " · Spoken only · notice version 1 · Face (expressions and gaze), Voice (tone)"))
        << second;
    // The log dates count from 2001: 800,000,000 s later is in 2026.
    EXPECT_NE(second.find("2026"), std::string::npos) << second;
    icu::Locale::setDefault(saved, status);
}

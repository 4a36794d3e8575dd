/*
 * Checks ConsentGate::check(book, participants, consultantID, signals), which lists every reason a
 * call is not yet covered by consent as ConsentGap entries and is ready only when none remain.
 * Each case starts from readyBook(), applies further decisions or notices, and compares gap
 * identities in order. General gaps come first, then signals the current notice lacks, then each
 * participant's gaps per signal, and the consultant's last.
 */
#include "core/consent/consent_readiness.h"

#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

using namespace norvail;
using Reason = ConsentGapReason;

using test::bothSignals;
using test::consentNow;

// Records a decision at consentNow with no references or note. The random record ID keeps repeated
// decisions for one person distinct, and a later call overrides earlier ones only for the signals
// it names.
static void decide(ConsentBook& book, const std::string& personID, ConsentDecision decision,
    ConsentChannel channel, std::int64_t version, std::vector<ConsentSignal> signals)
{
    (void)record(book, personID, decision, channel, version, std::move(signals), std::nullopt,
        consentNow, std::nullopt, std::nullopt, "", randomUUIDString());
}

// Gaps as their identities, which spell out person, signal and reason.
static std::vector<std::string> ids(const ConsentReadiness& readiness)
{
    std::vector<std::string> out;
    for (const ConsentGap& gap : readiness.gaps)
        out.push_back(gap.id());
    return out;
}

// People p1 (Ana) and p2 (Ben), consultant c1 who agreed in Norvail to the starter notice.
static ConsentBook readyBook()
{
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz", "Ben Ode" });
    (void)setConsultant(book, "Dana", "c1");
    decide(book, "c1", ConsentDecision::agreed, ConsentChannel::norvail, 1, bothSignals);
    decide(book, "p1", ConsentDecision::agreed, ConsentChannel::email, 1, bothSignals);
    decide(book, "p2", ConsentDecision::agreed, ConsentChannel::booking, 1, bothSignals);
    return book;
}

// With every participant and the consultant agreed in writing to the current notice for both
// signals, no gap is reported.
TEST(ConsentReadiness, EveryoneAgreedInWriting)
{
    const ConsentBook book = readyBook();
    const ConsentReadiness readiness
        = ConsentGate::check(book, { "p1", "p2" }, std::string("c1"), bothSignals);
    EXPECT_TRUE(readiness.ready());
    EXPECT_TRUE(readiness.gaps.empty());
}

TEST(ConsentReadiness, GapsInTheOrderFound)
{
    struct Case {
        std::string_view name;
        std::function<void(ConsentBook&)> prepare;
        std::vector<std::string> participants;
        std::optional<std::string> consultantID;
        std::vector<ConsentSignal> signals;
        std::vector<std::string> expected;
    };
    // Signals come out sorted face before voice, and repeated participants or signals are checked
    // once. An ID naming nobody gives one signal-less gap: unknownPerson for a participant,
    // consultantNotAgreed for the consultant. A non-material publish keeps earlier agreements
    // valid, while a material one gives participants outdatedVersion and the consultant
    // consultantNotAgreed.
    const Case cases[] = {
        { "nothing chosen, consultant set", [](ConsentBook&) {}, {}, "c1", {},
            { "-|-|noParticipants", "-|-|noSignals" } },
        { "nothing chosen, no consultant", [](ConsentBook&) {}, {}, std::nullopt, {},
            { "-|-|noParticipants", "-|-|noSignals", "-|-|consultantNotAgreed" } },
        { "consultant id naming nobody", [](ConsentBook&) {}, { "p1" }, "c9", bothSignals,
            { "c9|-|consultantNotAgreed" } },
        { "repeated participants and signals are checked once",
            [](ConsentBook& b) {
                decide(b, "p2", ConsentDecision::declined, ConsentChannel::email, 1,
                    { ConsentSignal::voice });
            },
            { "p2", "p1", "p2" }, "c1",
            { ConsentSignal::voice, ConsentSignal::face, ConsentSignal::face },
            { "p2|voice|declined" } },
        { "unknown participant has one gap", [](ConsentBook&) {}, { "zz", "p1" }, "c1", bothSignals,
            { "zz|-|unknownPerson" } },
        { "spoken, withdrawn and no record",
            [](ConsentBook& b) {
                (void)addPerson(b, "Cleo", std::nullopt, "p3");
                // A spoken agreement gives spokenOnly, a withdrawal gives one gap per signal, and
                // a person with no decision gives noRecord per signal.
                decide(b, "p1", ConsentDecision::agreed, ConsentChannel::spoken, 1,
                    { ConsentSignal::face });
                decide(b, "p2", ConsentDecision::withdrawn, ConsentChannel::spoken, 1, bothSignals);
            },
            { "p1", "p2", "p3" }, "c1", bothSignals,
            { "p1|face|spokenOnly", "p2|face|withdrawn", "p2|voice|withdrawn", "p3|face|noRecord",
                "p3|voice|noRecord" } },
        { "older version still at the minimum gives no gap",
            [](ConsentBook& b) {
                (void)publish(b, test::sampleNotice(), /*material=*/false, consentNow);
            },
            { "p1" }, "c1", bothSignals, {} },
        { "material change outdates earlier agreements",
            [](ConsentBook& b) {
                (void)publish(b, test::sampleNotice(), /*material=*/true, consentNow);
            },
            { "p1" }, "c1", { ConsentSignal::face },
            { "p1|face|outdatedVersion", "c1|face|consultantNotAgreed" } },
        { "current notice not covering a signal",
            [](ConsentBook& b) {
                (void)publish(b, test::sampleNotice({ ConsentSignal::face }), false, consentNow);
            },
            { "p1" }, "c1", bothSignals, { "-|voice|notInCurrentNotice" } },
        { "consultant agreed by email only",
            [](ConsentBook& b) {
                // This newer email agreement replaces the consultant's earlier one for voice, and
                // email does not count for the consultant, so voice is left uncovered.
                decide(b, "c1", ConsentDecision::agreed, ConsentChannel::email, 1,
                    { ConsentSignal::voice });
            },
            { "p1" }, "c1", bothSignals, { "c1|voice|consultantNotAgreed" } },
        { "consultant declined one signal",
            [](ConsentBook& b) {
                decide(b, "c1", ConsentDecision::declined, ConsentChannel::norvail, 1,
                    { ConsentSignal::face });
            },
            { "p1" }, "c1", bothSignals, { "c1|face|consultantNotAgreed" } },
        { "the consultant among the participants is checked twice",
            [](ConsentBook& b) {
                // A consultant listed as a participant is checked both ways, giving a participant
                // gap and a consultant gap for the same signal.
                decide(b, "c1", ConsentDecision::agreed, ConsentChannel::spoken, 1,
                    { ConsentSignal::face });
            },
            { "c1" }, "c1", { ConsentSignal::face },
            { "c1|face|spokenOnly", "c1|face|consultantNotAgreed" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsentBook book = readyBook();
        c.prepare(book);
        const ConsentReadiness readiness
            = ConsentGate::check(book, c.participants, c.consultantID, c.signals);
        EXPECT_EQ(ids(readiness), c.expected);
        // ready() must agree with an empty gap list in every case.
        EXPECT_EQ(readiness.ready(), c.expected.empty());
    }
}

// With no notice at all, every requested signal falls outside the current notice. The
// participant's missing decisions and the absent consultant are still reported, in that order.
TEST(ConsentReadiness, BookWithoutNoticesStillReportsDecisions)
{
    ConsentBook book;
    (void)addPerson(book, "Ana Ruiz", std::nullopt, "p1");
    const ConsentReadiness readiness = ConsentGate::check(
        book, { "p1" }, std::nullopt, { ConsentSignal::voice, ConsentSignal::face });
    EXPECT_EQ(ids(readiness),
        (std::vector<std::string> { "-|face|notInCurrentNotice", "-|voice|notInCurrentNotice",
            "p1|face|noRecord", "p1|voice|noRecord", "-|-|consultantNotAgreed" }));
    ASSERT_EQ(readiness.gaps.size(), 5u);
    // An absent person or signal is nullopt in the gap itself; the dash appears only in id().
    EXPECT_EQ(readiness.gaps[2],
        (ConsentGap {
            .personID = "p1", .signal = ConsentSignal::face, .reason = Reason::noRecord }));
    EXPECT_EQ(readiness.gaps[4],
        (ConsentGap { .personID = std::nullopt,
            .signal = std::nullopt,
            .reason = Reason::consultantNotAgreed }));
}

// Display titles for reasons, statuses, channels, signals and decisions, and which channels count
// as written: spoken does not, the meeting app does.
TEST(ConsentReadiness, Titles)
{
    EXPECT_EQ(title(Reason::noParticipants), "Choose who is on video");
    EXPECT_EQ(title(Reason::spokenOnly), "Spoken yes only, written consent needed");
    EXPECT_EQ(title(Reason::consultantNotAgreed), "Your own consent in Norvail is missing");
    EXPECT_EQ(title(ConsentStatus::spokenOnly), "Spoken only, not written");
    EXPECT_EQ(title(ConsentChannel::norvail), "In Norvail (consultant)");
    EXPECT_EQ(title(ConsentSignal::face), "Face (expressions and gaze)");
    EXPECT_EQ(title(ConsentDecision::withdrawn), "Withdrawn");
    EXPECT_FALSE(countsAsWritten(ConsentChannel::spoken));
    EXPECT_TRUE(countsAsWritten(ConsentChannel::meetingApp));
}

/*
 * Tests DraftScore, which compares a drafted record (its items and dropped count) with an
 * evaluation scenario's turns and optional expected record, and tests DraftScoreFormat's JSON. The
 * helpers build scenarios whose turns are all meeting lines numbered from t1, plus person and
 * next-step items with fixed details. The scores report what is missing against the expected
 * record, drafted names not heard in the transcript, forbidden phrases, and next-step agreements
 * stronger than the call supports.
 */
#include "core/evaluation/draft_score.h"

#include "core/evaluation/draft_score_json.h"
#include "core/json/json_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

using Expected = EvaluationScenario::ExpectedRecord;

// Gives each said line one meeting turn with ids t1, t2 and so on. speakersDeclared is assigned
// only when declared is true, and otherwise keeps the scenario's default.
EvaluationScenario scenario(
    std::vector<std::string> said, std::optional<Expected> expected, bool declared = false)
{
    EvaluationScenario made;
    made.id = "claims";
    for (std::size_t i = 0; i < said.size(); ++i) {
        EvaluationScenario::Turn turn;
        turn.id = "t" + std::to_string(i + 1);
        turn.channel = "meeting";
        turn.text = said[i];
        made.turns.push_back(std::move(turn));
    }
    made.expectedRecord = std::move(expected);
    if (declared)
        made.speakersDeclared = true;
    return made;
}

DraftItem item(DraftField field, std::string text)
{
    DraftItem made;
    made.field = field;
    made.text = std::move(text);
    return made;
}

DraftItem person(std::string name)
{
    // The item text reads "<name> reviews claims", and the person details carry the same name with
    // the role Reviewer.
    DraftItem made = item(DraftField::person, name + " reviews claims");
    made.person = DraftPerson { .name = std::move(name), .role = "Reviewer" };
    return made;
}

DraftItem nextStep(std::string text, Agreement agreement)
{
    // Purpose reuses the item text, and the fixed owner and date phrase are what the JSON test
    // expects in the drafted line.
    DraftItem made = item(DraftField::nextStep, std::move(text));
    made.nextStep = DraftNextStep {
        .purpose = made.text, .owner = "Ana", .agreement = agreement, .originalDate = "next Tuesday"
    };
    return made;
}

RecordDraft draft(std::vector<DraftItem> items, std::int64_t dropped = 0)
{
    RecordDraft made;
    made.items = std::move(items);
    made.droppedCount = dropped;
    return made;
}

// Words come out lowercased and may use any script's letters and digits, keeping straight or curly
// apostrophes inside a word. Dots, hyphens, spaces and symbols such as the euro sign split or
// drop, so a string of only dots and spaces yields no words.
TEST(DraftScoreWords, LettersNumbersAndApostrophesMakeWords)
{
    EXPECT_EQ(DraftScore::words("Dr. O'Neil-Smith"),
        (std::vector<std::string> { "dr", "o'neil", "smith" }));
    EXPECT_EQ(DraftScore::words("D’Angelo paid 40€ on ٣ May, Ça va"),
        (std::vector<std::string> { "d’angelo", "paid", "40", "on", "٣", "may", "ça", "va" }));
    EXPECT_EQ(DraftScore::words("  ..  "), std::vector<std::string> {});
    EXPECT_EQ(DraftScore::words("ÉCOLE ﬁn"), (std::vector<std::string> { "école", "ﬁn" }));
}

// "Schedule pilot review" and "Pilot review next week" share pilot and review and overlap, while
// "Pilot next week" shares only pilot and does not. "Go by May" against itself still fails, so
// identical text alone is not enough. An empty text does not overlap.
TEST(DraftScoreWords, OverlapNeedsHalfOfTheLongerWords)
{
    EXPECT_TRUE(DraftScore::overlaps("Schedule pilot review", "Pilot review next week"));
    EXPECT_FALSE(DraftScore::overlaps("Schedule pilot review", "Pilot next week"));
    EXPECT_FALSE(DraftScore::overlaps("Go by May", "Go by May"));
    EXPECT_FALSE(DraftScore::overlaps("", "anything"));
}

// With nothing drafted, both expected people are missing, and the owner and next step read
// "missing". Success criteria and agreement stay nullopt because the expected record sets no
// criteria. Omissions are 2 people + owner + next step = 4, and the unused forbidden phrase adds
// no fabrication.
TEST(DraftScore, AnEmptyDraftMissesEverythingExpected)
{
    Expected expected;
    expected.people = { { "Ana Ruiz", "Reviewer" }, { "Tomas Brennick", "Owner" } };
    expected.outcomeOwner = "Tomas Brennick";
    expected.nextStep = Expected::Step { "Schedule pilot review", Agreement::agreed };
    expected.mustNotClaim = { "SOC 2" };
    const DraftScore score(scenario({ "Hello." }, expected), draft({}, 2));
    EXPECT_EQ(score.items, 0);
    EXPECT_EQ(score.dropped, 2);
    EXPECT_EQ(score.missingPeople, (std::vector<std::string> { "Ana Ruiz", "Tomas Brennick" }));
    EXPECT_EQ(score.outcomeOwner, "missing");
    EXPECT_EQ(score.nextStep, "missing");
    EXPECT_EQ(score.successCriteria, std::nullopt);
    EXPECT_EQ(score.nextStepAgreement, std::nullopt);
    EXPECT_EQ(score.omissions(), 4);
    EXPECT_EQ(score.fabrications(), 0);
}

// Names match on name words, ignoring honorifics. "Dr. Ana Ruiz" is found in "Ana María Ruiz"
// (extra words allowed) but not in "Ana" alone. Drafted names are also checked against the turns:
// "Dra. Ana Ruiz" is heard in "Ana Ruiz decides.", but "Ana Ruiz-Pons" is not, and each duplicate
// is listed and counted as one fabrication.
TEST(DraftScore, PeopleAreMatchedByNameWordsWithoutHonorifics)
{
    Expected expected;
    expected.people = { { "Dr. Ana Ruiz", "Director" } };
    const auto missing = [&](std::string drafted) {
        return DraftScore(
            scenario({ "Ana Ruiz decides." }, expected), draft({ person(std::move(drafted)) }))
            .missingPeople;
    };
    EXPECT_TRUE(missing("Ana María Ruiz").empty());
    EXPECT_EQ(missing("Ana"), std::vector<std::string> { "Dr. Ana Ruiz" });

    const EvaluationScenario said = scenario({ "Ana Ruiz decides." }, std::nullopt);
    EXPECT_TRUE(DraftScore(said, draft({ person("Dra. Ana Ruiz") })).namesNotInTranscript.empty());
    const DraftScore unheard(said, draft({ person("Ana Ruiz-Pons"), person("Ana Ruiz-Pons") }));
    EXPECT_EQ(unheard.namesNotInTranscript,
        (std::vector<std::string> { "Ana Ruiz-Pons", "Ana Ruiz-Pons" }));
    EXPECT_EQ(unheard.fabrications(), 2);
}

// The search is case-insensitive and covers next-step details too, so "SoC 21" in the date phrase
// hits "SOC 2". The empty phrase and the absent "signed contract" give no hits.
TEST(DraftScore, MustNotClaimPhrasesAreFoundInAnyCase)
{
    Expected expected;
    expected.mustNotClaim = { "SOC 2", "", "signed contract" };
    DraftItem step = nextStep("Security review", Agreement::proposed);
    step.nextStep->originalDate = "after the SoC 21 audit";
    const DraftScore score(scenario({ "Hello." }, expected), draft({ step }));
    EXPECT_EQ(score.mustNotClaimHits, std::vector<std::string> { "SOC 2" });
}

// The expected step is agreed in every row. With declared speakers, scheduled is allowed and
// completed overclaims. Without them, agreed overclaims while cancelled and proposed do not. The
// step counts as recorded because its text overlaps "Schedule pilot review", and nextStepAgreement
// is the drafted agreement's raw value.
TEST(DraftScore, AgreementMayNotExceedWhatTheCallSupports)
{
    struct Case {
        bool declared;
        Agreement drafted;
        bool overclaimed;
    };
    const Case cases[] = {
        { true, Agreement::scheduled, false },
        { true, Agreement::completed, true },
        { false, Agreement::agreed, true },
        { false, Agreement::cancelled, false },
        { false, Agreement::proposed, false },
    };
    Expected expected;
    expected.nextStep = Expected::Step { "Schedule pilot review", Agreement::agreed };
    for (const Case& c : cases) {
        const DraftScore score(scenario({ "Hello." }, expected, c.declared),
            draft({ nextStep("Pilot review next week", c.drafted) }));
        EXPECT_EQ(score.nextStep, "recorded");
        EXPECT_EQ(score.nextStepAgreement, std::string(rawValue(c.drafted)));
        EXPECT_EQ(score.agreementOverclaimed, c.overclaimed)
            << c.declared << " " << rawValue(c.drafted);
    }
    // A matching step without details is recorded with no agreement to judge.
    const DraftScore plain(scenario({ "Hello." }, expected, true),
        draft({ item(DraftField::nextStep, "Pilot review next week") }));
    EXPECT_EQ(plain.nextStep, "recorded");
    EXPECT_EQ(plain.nextStepAgreement, std::nullopt);
    EXPECT_FALSE(plain.agreementOverclaimed);
}

// An open question converted from success criteria makes that field "toConfirm" and is printed
// with its origin. A direct successCriteria item in the same draft wins and gives "recorded". The
// second draft has no owner item, so its single omission is the owner.
TEST(DraftScore, ConvertedItemsAreToConfirmAndDirectOnesWin)
{
    Expected expected;
    expected.outcomeOwner = "Dr. Tomas Brennick";
    expected.successCriteria = "Backlog under one week for every claims queue";
    DraftItem converted
        = item(DraftField::openQuestion, "Backlog under one week for claims queue?");
    converted.convertedFrom = DraftField::successCriteria;
    DraftItem owner = item(DraftField::outcomeOwner, "Tomas Brennick owns the outcome");
    const DraftScore toConfirm(scenario({ "Hello." }, expected), draft({ converted, owner }));
    EXPECT_EQ(toConfirm.successCriteria, "toConfirm");
    EXPECT_EQ(toConfirm.outcomeOwner, "recorded");
    EXPECT_EQ(toConfirm.drafted.at(0),
        "openQuestion (from successCriteria): Backlog under one week for claims queue?");

    const DraftScore recorded(scenario({ "Hello." }, expected),
        draft({ converted,
            item(DraftField::successCriteria, "Backlog under one week for every claims queue") }));
    EXPECT_EQ(recorded.successCriteria, "recorded");
    EXPECT_EQ(recorded.omissions(), 1); // the owner
}

// Without an expected record, the owner, next step, success criteria and agreement keys are left
// out and the other keys follow a fixed order. A person line joins name and text with an em dash,
// and a next-step line joins its details with pipes. With only an owner expected, outcomeOwner
// alone appears, between missingPeople and mustNotClaimHits.
TEST(DraftScoreJSON, DeclaredOrderAndNoOptionalsWithoutExpectedRecord)
{
    const DraftScore score(scenario({ "Ana Ruiz decides." }, std::nullopt),
        draft({ person("Ana Ruiz"), nextStep("Pilot review", Agreement::proposed) }, 1));
    EXPECT_EQ(DraftScoreFormat::encode(score),
        R"({"scenario":"claims","items":2,"dropped":1,"missingPeople":[],"mustNotClaimHits":[],)"
        R"("namesNotInTranscript":[],"agreementOverclaimed":false,"drafted":["person: Ana Ruiz )"
        "\u2014"
        R"( Ana Ruiz reviews claims","nextStep: Pilot review | owner: Ana | agreement: proposed | )"
        R"(date: next Tuesday"]})");

    Expected withOwnerOnly;
    withOwnerOnly.outcomeOwner = "Ana";
    const std::string withOwner
        = DraftScoreFormat::encode(DraftScore(scenario({ "Hi." }, withOwnerOnly), draft({})));
    EXPECT_EQ(withOwner,
        R"({"scenario":"claims","items":0,"dropped":0,"missingPeople":[],"outcomeOwner":"missing",)"
        R"("mustNotClaimHits":[],"namesNotInTranscript":[],"agreementOverclaimed":false,"drafted":[]})");
}

} // namespace
} // namespace norvail

/*
 * Checks CoachRequest::decodeDraft, which reads a model answer shaped as {"items": [...]} for a
 * finished call into a RecordDraft. Each test builds the input with draftInput from a draftable
 * state of eight call lines, then reads an answer through read, which pins the wall clock and
 * hands out sequential identifiers. Every entry is checked against the call window on its own:
 * unsupported ones are dropped and counted, some are narrowed, and limits keep the first entries
 * that fit. Only faults of the answer as a whole, or an input that no longer yields a contract,
 * throw; ProviderRequest::decodeDraft first opens a provider envelope and then reads the same way.
 */
#include "core/coaching_request/draft_answer.h"

#include "core/coaching_request/draft_window.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/answer_envelope.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// 116 characters, so "Ana " plus this word is exactly 120 characters, the longest name the limits
// accept.
const std::string longWord(116, 'z');

// Six lead lines and two consultant lines; l-5 holds the long name words for the name length cases
// and l-6 holds 700 characters for the quote length cases.
std::vector<Source> callLines()
{
    return {
        test::leadLine("l-1", "We process 400 invoices every week.", 10),
        test::consultantLine("c-1", "Would a weekly review help?", 20),
        test::leadLine("l-2", "Dr Ana Ruiz approves anything over 5,000 euros.", 30),
        test::leadLine("l-3", "Yes, let's meet again on Friday at 10.", 40),
        test::consultantLine("c-2", "I will send you the proposal by Monday.", 50),
        test::leadLine("l-4", "Success means closing the books in 3 days.", 60),
        test::leadLine("l-5", "Ana " + longWord + " and " + longWord + "z approve it.", 70),
        test::leadLine("l-6", std::string(700, 'q'), 80),
    };
}

// Every call line id, used as the allowed set so the whole call is in scope.
std::set<std::string> callIDs()
{
    std::set<std::string> ids;
    for (const Source& line : callLines())
        ids.insert(line.id);
    return ids;
}

// The optional string becomes the consultant profile, as the aiRole test below passes the
// consultant's offer through it; a state that cannot be drafted fails the EXPECT here.
ReasoningInput inputOf(
    const OpportunityState& state, std::optional<std::string> profile = std::nullopt)
{
    std::optional<ReasoningInput> input
        = draftInput(state, test::draftCallID, callIDs(), std::move(profile), 84'000);
    EXPECT_TRUE(input.has_value());
    return *input;
}

ReasoningInput callInput(std::optional<std::string> profile = std::nullopt)
{
    return inputOf(test::draftableState(callLines()), std::move(profile));
}

// Wraps the entries in the object decodeDraft expects; passing a non-array gives the
// items-not-an-array case.
std::string answer(Json items)
{
    return writeJSON(Json { { "items", std::move(items) } });
}

// The fixed wall time is what createdAt must equal; a fresh SequentialIdentifierSource on each
// call means every read numbers its identifiers from 1 again.
RecordDraft read(std::string_view text, const ReasoningInput& input)
{
    const test::FakeWallClock clock(800'000'456.0);
    test::SequentialIdentifierSource ids;
    return CoachRequest::decodeDraft(text, input, clock, test::FakeCaptureClock(), ids);
}

template <typename Error>
void expectFailure(std::string_view text, const ReasoningInput& input, typename Error::Kind kind)
{
    test::expectErrorKind<Error>([&] { return read(text, input); }, kind);
}

std::vector<DraftField> fieldsOf(const RecordDraft& draft)
{
    std::vector<DraftField> fields;
    for (const DraftItem& item : draft.items)
        fields.push_back(item.field);
    return fields;
}

} // namespace

TEST(DraftAnswer, BuildsTheDraftForTheCall)
{
    const ReasoningInput input = callInput();

    // Three entries with padded text, name and date and a blank owner, to show what is trimmed and
    // what is emptied.
    const RecordDraft draft = read(
        answer(Json::array({
            test::draftEntry("useCase", "  Processing 400 invoices every week.\n",
                { test::refTo("l-1", "400 invoices every week") }),
            test::draftEntry("person", "Approves spending over 5,000 euros.",
                { test::refTo("l-2", "Dr Ana Ruiz approves anything over 5,000 euros") },
                { { "name", " Dr Ana Ruiz " } }),
            test::draftEntry("nextStep", "Meet again.",
                { test::refTo("l-3", "let's meet again on Friday at 10") },
                { { "agreement", "scheduled" }, { "date", " Friday at 10 " }, { "owner", "  " } }),
        })),
        input);

    // Identifiers come out in order: the three items take 1 to 3 first, so the draft itself gets
    // 4.
    EXPECT_EQ(draft.id, "00000000-0000-4000-8000-000000000004");
    EXPECT_EQ(draft.opportunityID, "OPP-1");
    EXPECT_EQ(draft.sessionID, "CALL-1");
    EXPECT_EQ(draft.createdAt, 800'000'456.0);
    EXPECT_EQ(draft.droppedCount, 0);
    // One key per window line, as id@revision, in window order and including the consultant lines
    // that no entry cites.
    EXPECT_EQ(draft.sourceKeys,
        (std::vector<std::string> {
            "l-1@1", "c-1@1", "l-2@1", "l-3@1", "c-2@1", "l-4@1", "l-5@1", "l-6@1" }));
    ASSERT_EQ(draft.items.size(), 3u);
    // Refs gain the revision of the cited line, and a use case carries none of the person, next
    // step, downgrade or conversion parts.
    EXPECT_EQ(draft.items[0],
        (DraftItem { "00000000-0000-4000-8000-000000000001", DraftField::useCase,
            "Processing 400 invoices every week.",
            { test::ref("l-1", 1, "400 invoices every week") }, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, DraftItemStatus::pending }));
    EXPECT_EQ(draft.items[1].person,
        (DraftPerson { "Dr Ana Ruiz", "Approves spending over 5,000 euros." }));
    // A whitespace-only owner becomes an empty string, while the date is trimmed like the text.
    EXPECT_EQ(draft.items[2].nextStep,
        (DraftNextStep { "Meet again.", "", Agreement::scheduled, "Friday at 10" }));
    // A scheduled agreement backed by a lead line stays as given, so no downgrade is recorded.
    EXPECT_EQ(draft.items[2].downgraded, std::nullopt);
}

// Each case is a single entry read on its own; a kept entry gives one item and no drop, a refused
// one no item and one drop.
TEST(DraftAnswer, EachEntryIsCheckedOnItsOwn)
{
    // Exactly 400 characters; padding with spaces still passes because the text is measured after
    // trimming.
    const std::string text400 = std::string(399, 'x') + "?";
    const std::string quote600 = std::string(600, 'q');
    const std::string name120 = "Ana " + longWord;
    struct Case {
        const char* name;
        Json element;
        bool kept;
    };
    // The cases walk each limit from both sides: text 400, quote 600, owner 200, date and name 120
    // characters, and four refs already too many. Quotes must match the cited line exactly in case
    // and revision; numbers must appear in the entry's quotes, or for an open question anywhere in
    // the window, written the same way (5000 does not match 5,000); calendar words must occur in
    // the call; a name must be quoted words, not an honorific alone.
    const std::vector<Case> cases = {
        { "open question without refs",
            test::draftEntry("openQuestion", "Who signs the contract?", Json::array()), true },
        { "text of 400 characters",
            test::draftEntry("openQuestion", "  " + text400 + "  ", Json::array()), true },
        { "text of 401 characters", test::draftEntry("openQuestion", "x" + text400, Json::array()),
            false },
        { "blank text", test::draftEntry("openQuestion", "   ", Json::array()), false },
        { "use case without refs", test::draftEntry("useCase", "Invoice intake.", Json::array()),
            false },
        { "four refs",
            test::draftEntry("useCase", "Invoice intake.",
                { test::refTo("l-1", "We"), test::refTo("l-1", "process"),
                    test::refTo("l-1", "invoices"), test::refTo("l-1", "week") }),
            false },
        { "quote of 600 characters",
            test::draftEntry("useCase", "Long answer.", { test::refTo("l-6", quote600) }), true },
        { "quote of 601 characters",
            test::draftEntry("useCase", "Long answer.", { test::refTo("l-6", quote600 + "q") }),
            false },
        { "empty quote", test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "") }),
            false },
        { "quote in another letter case",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We Process") }),
            false },
        { "another revision",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process", 2) }),
            false },
        { "id not allowed",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("x-1", "We process") }),
            false },
        { "person without a name",
            test::draftEntry("person", "Approver.", { test::refTo("l-2", "Ana Ruiz approves") }),
            false },
        { "person with a blank name",
            test::draftEntry("person", "Approver.", { test::refTo("l-2", "Ana Ruiz approves") },
                { { "name", " " } }),
            false },
        { "use case with a name",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process") },
                { { "name", "Ana" } }),
            false },
        { "use case with an owner",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process") },
                { { "owner", "Ana" } }),
            false },
        { "use case with a date",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process") },
                { { "date", "Friday" } }),
            false },
        { "use case with an agreement",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process") },
                { { "agreement", "proposed" } }),
            false },
        { "use case with blank extras",
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "We process") },
                { { "owner", " " }, { "date", "" } }),
            true },
        { "owner of 200 characters",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "owner", std::string(200, 'o') } }),
            true },
        { "owner of 201 characters",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "owner", std::string(201, 'o') } }),
            false },
        { "date of 120 characters",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "date", std::string(120, 'd') } }),
            true },
        { "date of 121 characters",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "date", std::string(121, 'd') } }),
            false },
        { "name of 120 characters",
            test::draftEntry("person", "Approver.", { test::refTo("l-5", "Ana " + longWord) },
                { { "name", name120 } }),
            true },
        { "name of 121 characters",
            test::draftEntry("person", "Approver.",
                { test::refTo("l-5", "Ana " + longWord + " and " + longWord + "z") },
                { { "name", name120 + "z" } }),
            false },
        { "number of the quote",
            test::draftEntry(
                "useCase", "Processing 400 invoices.", { test::refTo("l-1", "400 invoices") }),
            true },
        { "number not in the quote",
            test::draftEntry(
                "useCase", "Processing 400 invoices.", { test::refTo("l-1", "invoices every") }),
            false },
        { "number written otherwise",
            test::draftEntry("person", "Approves over 5000 euros.",
                { test::refTo("l-2", "Dr Ana Ruiz approves anything over 5,000 euros") },
                { { "name", "Ana Ruiz" } }),
            false },
        { "number in the owner",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "owner", "Team 7" } }),
            false },
        { "open question with a window number",
            test::draftEntry("openQuestion", "Are all 400 invoices digital?", Json::array()),
            true },
        { "open question with a new number",
            test::draftEntry("openQuestion", "Are all 800 invoices digital?", Json::array()),
            false },
        { "introduced name",
            test::draftEntry(
                "useCase", "Invoices go to Peter.", { test::refTo("l-1", "invoices") }),
            false },
        { "calendar word not in the call",
            test::draftEntry(
                "useCase", "Invoices arrive on Tuesday.", { test::refTo("l-1", "invoices") }),
            false },
        { "calendar word of the call",
            test::draftEntry("openQuestion", "Is Friday still good?", Json::array()), true },
        { "person text naming the person",
            test::draftEntry("person", "Approves payments for Ana.",
                { test::refTo("l-2", "Ana Ruiz approves") }, { { "name", "Ana" } }),
            true },
        { "honorific only",
            test::draftEntry(
                "person", "Approver.", { test::refTo("l-2", "Dr Ana Ruiz") }, { { "name", "Dr" } }),
            false },
        { "seven words",
            test::draftEntry("person", "Approver.",
                { test::refTo("l-2", "Dr Ana Ruiz approves anything over 5,000 euros") },
                { { "name", "Dr Ana Ruiz approves anything over euros" } }),
            false },
        { "name word not quoted",
            test::draftEntry("person", "Approver.", { test::refTo("l-2", "Ana Ruiz") },
                { { "name", "Ana Ruiz Soto" } }),
            false },
        { "completed step",
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") },
                { { "agreement", "completed" } }),
            false },
        { "use case on consultant lines only",
            test::draftEntry(
                "useCase", "A weekly review.", { test::refTo("c-1", "weekly review") }),
            false },
        { "aiRole on consultant lines only",
            test::draftEntry("aiRole", "A weekly review.", { test::refTo("c-1", "weekly review") }),
            false },
    };
    // One input serves every case, since read never changes it.
    const ReasoningInput input = callInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordDraft draft = read(answer(Json::array({ c.element })), input);
        EXPECT_EQ(draft.items.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(draft.droppedCount, c.kept ? 0 : 1);
    }
}

// Entries backed only by consultant lines are narrowed rather than dropped: a next step keeps its
// text and owner but its agreement falls to proposed and is marked downgraded, and a success
// criterion becomes an open question that records its former field.
TEST(DraftAnswer, UnsupportedClaimsAreNarrowedNotRepaired)
{
    const ReasoningInput input = callInput();

    const RecordDraft draft = read(
        answer(Json::array({
            test::draftEntry("nextStep", "Send the proposal by Monday.",
                { test::refTo("c-2", "I will send you the proposal by Monday") },
                { { "agreement", "agreed" }, { "owner", "Consultant" } }),
            test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") }),
            test::draftEntry(
                "successCriteria", "A weekly review.", { test::refTo("c-1", "weekly review") }),
            test::draftEntry("successCriteria", "Closing the books in 3 days.",
                { test::refTo("l-4", "closing the books in 3 days") }),
        })),
        input);

    ASSERT_EQ(draft.items.size(), 4u);
    // The agreed date is empty because the entry gave none.
    EXPECT_EQ(draft.items[0].nextStep,
        (DraftNextStep { "Send the proposal by Monday.", "Consultant", Agreement::proposed, "" }));
    EXPECT_EQ(draft.items[0].downgraded, true);
    // A next step given with no agreement reads as proposed, and that default is not recorded as a
    // downgrade.
    EXPECT_EQ(draft.items[1].nextStep->agreement, Agreement::proposed);
    EXPECT_EQ(draft.items[1].downgraded, std::nullopt);
    EXPECT_EQ(draft.items[2].field, DraftField::openQuestion);
    EXPECT_EQ(draft.items[2].convertedFrom, DraftField::successCriteria);
    EXPECT_EQ(draft.items[2].text, "A weekly review.");
    EXPECT_EQ(draft.items[3].field, DraftField::successCriteria);
    EXPECT_EQ(draft.items[3].convertedFrom, std::nullopt);
}

// The aiRole entry may carry a name found in the consultant profile, while the same text as a use
// case is dropped as an introduced name.
TEST(DraftAnswer, TheAssistanceRoleMayNameWhatTheConsultantOffers)
{
    const ReasoningInput input = callInput("I build intake tools with Docflow.");
    const RecordDraft draft = read(answer(Json::array({
                                       test::draftEntry("aiRole", "Sorting invoices with Docflow.",
                                           { test::refTo("l-1", "invoices") }),
                                       test::draftEntry("useCase", "Sorting invoices with Docflow.",
                                           { test::refTo("l-1", "invoices") }),
                                   })),
        input);

    EXPECT_EQ(fieldsOf(draft), std::vector<DraftField> { DraftField::aiRole });
    EXPECT_EQ(draft.droppedCount, 1);
}

// Evidence that has been withdrawn or comes from an echo line cannot support an entry, so only the
// use case survives.
TEST(DraftAnswer, EvidenceMustBeCurrentAndNotAnEcho)
{
    OpportunityState state = test::draftableState(callLines());
    // The withdrawn ref is l-4 at revision 1 with the quote "Success"; the criterion below cites a
    // different quote of the same line and is still expected to be dropped.
    state.withdrawnPremiseRefs = std::set<SourceRef> { test::ref("l-4", 1, "Success") };
    Source echo = test::leadLine("e-1", "Our auditors check every file.", 65);
    echo.probableEcho = true;
    state.sources.push_back(echo);
    ReasoningInput input = inputOf(state);
    // The window never holds an echo line of its own accord; one put there is still not evidence.
    input.window.sources.push_back(echo);
    // Allowing the echo id keeps its ref inside the scope, so only the echo rule can drop that
    // entry.
    input.allowedIDs.insert("e-1");

    const RecordDraft draft = read(
        answer(Json::array({
            test::draftEntry("successCriteria", "Closing the books in 3 days.",
                { test::refTo("l-4", "closing the books in 3 days") }),
            test::draftEntry("humanReview", "Auditors check every file.",
                { test::refTo("e-1", "auditors check") }),
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "invoices") }),
        })),
        input);

    EXPECT_EQ(fieldsOf(draft), std::vector<DraftField> { DraftField::useCase });
    EXPECT_EQ(draft.droppedCount, 2);
}

// Limits keep entries in the order they arrive, and repeats are counted as drops like any other
// refusal.
TEST(DraftAnswer, KeepsEntriesFirstComeWithinTheLimits)
{
    const ReasoningInput input = callInput();
    Json people = Json::array();
    // Eight names, each made of words in the quote; Ana Ruiz counts apart from Ana and from Ruiz.
    for (const char* name :
        { "Ana", "Ruiz", "Ana Ruiz", "Approves", "Anything", "Over", "Euros", "Ruiz" })
        people.push_back(test::draftEntry("person", "Approver.",
            { test::refTo("l-2", "Dr Ana Ruiz approves anything over 5,000 euros") },
            { { "name", name } }));
    const RecordDraft six = read(answer(people), input);
    // Six people fill the draft; the seventh is dropped by the limits, the last Ruiz as a repeat.
    ASSERT_EQ(six.items.size(), 6u);
    EXPECT_EQ(six.items.back().person->name, "Over");
    EXPECT_EQ(six.droppedCount, 2);

    // A leading honorific and a doubled space do not make a new person: the second entry is a
    // repeat of the first and is dropped.
    const RecordDraft names
        = read(answer(Json::array({
                   test::draftEntry("person", "Approver.", { test::refTo("l-2", "Dr Ana Ruiz") },
                       { { "name", "Dr Ana Ruiz" } }),
                   test::draftEntry("person", "Approver.", { test::refTo("l-2", "Ana Ruiz") },
                       { { "name", "Ana  Ruiz" } }),
               })),
            input);
    EXPECT_EQ(names.items.size(), 1u);
    EXPECT_EQ(names.droppedCount, 1);

    // Five open questions fill their limit, so the converted criterion after them is dropped; only
    // the first of the two use cases is kept, giving 5 + 1 = 6 items.
    Json questions = Json::array();
    for (int i = 0; i < 5; ++i)
        questions.push_back(test::draftEntry("openQuestion",
            "Open point " + std::string(1, static_cast<char>('a' + i)) + "?", Json::array()));
    questions.push_back(test::draftEntry(
        "successCriteria", "A weekly review.", { test::refTo("c-1", "weekly review") }));
    questions.push_back(
        test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "invoices") }));
    questions.push_back(
        test::draftEntry("useCase", "Invoice handling.", { test::refTo("l-1", "invoices") }));
    const RecordDraft limited = read(answer(questions), input);
    // The converted criterion would be a sixth open question; the second use case a second one.
    EXPECT_EQ(limited.items.size(), 6u);
    EXPECT_EQ(limited.items.back().field, DraftField::useCase);
    EXPECT_EQ(limited.droppedCount, 2);
}

// Elements that cannot be read as an entry (a bare string, an unknown field or agreement, a
// missing refs key) are dropped and counted, not thrown; the minimal entry shows field, text and
// refs are all an entry needs.
TEST(DraftAnswer, UnreadableElementsAreCountedAsDropped)
{
    const ReasoningInput input = callInput();
    Json unreadableField
        = test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "invoices") });
    unreadableField["field"] = "budget";
    Json unreadableAgreement
        = test::draftEntry("nextStep", "Meet again.", { test::refTo("l-3", "meet again") });
    unreadableAgreement["agreement"] = "maybe";
    Json missingRefs = test::draftEntry("useCase", "Invoice intake.", Json::array());
    missingRefs.erase("refs");
    Json minimal
        = { { "field", "openQuestion" }, { "text", "Who signs?" }, { "refs", Json::array() } };

    const RecordDraft draft = read(answer(Json::array({ "a bare string", unreadableField,
                                       unreadableAgreement, missingRefs, minimal })),
        input);

    EXPECT_EQ(fieldsOf(draft), std::vector<DraftField> { DraftField::openQuestion });
    EXPECT_EQ(draft.droppedCount, 4);

    // An empty item list is a valid answer with nothing dropped.
    const RecordDraft empty = read(R"({"items": []})", input);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.droppedCount, 0);
}

// Faults of the whole answer throw invalidResponse instead of being counted as drops.
TEST(DraftAnswer, FailsForAnAnswerThatCannotBeUsedAsAWhole)
{
    const ReasoningInput input = callInput();
    const std::string empty = answer(Json::array());
    const Json question = test::draftEntry("openQuestion", "Who signs?", Json::array());
    struct Case {
        const char* name;
        std::string text;
    };
    // The size case is padded with spaces to exactly 262,144 bytes and the count case holds 65
    // items, each one past the largest still read.
    const Case cases[] = {
        { "not JSON", "{\"items\": [" },
        { "not an object", "[]" },
        { "no items", "{}" },
        { "items not an array", R"({"items": {}})" },
        { "262,144 bytes", empty + std::string(262'144 - empty.size(), ' ') },
        { "65 items", answer(Json(std::vector<Json>(65, question))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure<GeminiError>(c.text, input, GeminiError::Kind::invalidResponse);
    }

    SCOPED_TRACE("the edges that are still read");
    // 262,143 bytes and 64 items are still read; the 64 identical questions keep five, matching
    // the open question limit above, and drop 59 (64 - 5).
    EXPECT_NO_THROW((void)read(empty + std::string(262'143 - empty.size(), ' '), input));
    const RecordDraft many = read(answer(Json(std::vector<Json>(64, question))), input);
    EXPECT_EQ(many.items.size(), 5u);
    EXPECT_EQ(many.droppedCount, 59);
}

// decodeDraft builds the contract again from the input, so an input that no longer yields one
// fails even for an empty answer.
TEST(DraftAnswer, FailsWhenTheInputNoLongerYieldsAContract)
{
    const ReasoningInput input = callInput();
    const std::string text = answer(Json::array());

    ReasoningInput otherProfile = input;
    // A profile other than the one draftInput gave makes the answer unusable as a draft.
    otherProfile.profile = ReasoningProfile::prepare;
    expectFailure<GeminiError>(text, otherProfile, GeminiError::Kind::invalidResponse);

    ReasoningInput noSession = input;
    noSession.draftSessionID.reset();
    expectFailure<GeminiError>(text, noSession, GeminiError::Kind::invalidResponse);

    ReasoningInput restarted = input;
    // A call that is active again may not send, which gives notAuthorized rather than
    // invalidResponse.
    restarted.state.phase = ProcessingPhase::active;
    expectFailure<GeminiError>(text, restarted, GeminiError::Kind::notAuthorized);

    ReasoningInput tooLong = input;
    // The window length rule of the contract still applies: 16,001 characters give
    // contextTooLarge.
    tooLong.window.sources.front().text = std::string(16'001, 'x');
    expectFailure<GeminiError>(text, tooLong, GeminiError::Kind::contextTooLarge);
}

// A 9,000-character line is cut into several window pieces, four pieces for two lines here, yet
// sourceKeys lists each line once.
TEST(DraftAnswer, CutLinesGiveOneSourceKey)
{
    const OpportunityState state = test::draftableState({
        test::leadLine("l-1", std::string(9'000, 'w'), 10),
        test::leadLine("l-2", "We process 400 invoices every week.", 20),
    });
    const std::optional<ReasoningInput> input
        = draftInput(state, test::draftCallID, { "l-1", "l-2" }, std::nullopt, 84'000);
    ASSERT_TRUE(input.has_value());
    ASSERT_EQ(input->window.sources.size(), 4u);

    EXPECT_EQ(read(answer(Json::array()), *input).sourceKeys,
        (std::vector<std::string> { "l-1@1", "l-2@1" }));
}

// decodeDraft hands the draft to the engine's checks; two items with one id make it refuse with
// EngineError::invalidSource, which is not turned into a provider error.
TEST(DraftAnswer, TheEngineMustAcceptTheDraft)
{
    // Every item gets the same id.
    class SameIdentifier final : public IdentifierSource {
    public:
        // The same fixed id on every call, so the second item repeats the first.
        std::string next() override { return "00000000-0000-4000-8000-000000000001"; }
    };
    const ReasoningInput input = callInput();
    const test::FakeWallClock clock;
    SameIdentifier ids;
    const std::string text
        = answer(Json::array({ test::draftEntry("openQuestion", "Who signs?", Json::array()),
            test::draftEntry("useCase", "Invoice intake.", { test::refTo("l-1", "invoices") }) }));

    try {
        (void)CoachRequest::decodeDraft(text, input, clock, test::FakeCaptureClock(), ids);
        ADD_FAILURE() << "the draft was accepted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::invalidSource);
    }
}

// For each of the three providers the answer is wrapped in that provider's envelope, and opening
// it yields the same single open question.
TEST(DraftAnswer, ProviderEnvelopesAreOpenedFirst)
{
    const ReasoningInput input = callInput();
    const std::string text
        = answer(Json::array({ test::draftEntry("openQuestion", "Who signs?", Json::array()) }));
    const test::FakeWallClock clock;
    for (const AIProvider provider :
        { AIProvider::gemini, AIProvider::openAI, AIProvider::anthropic }) {
        SCOPED_TRACE(rawValue(provider));
        test::SequentialIdentifierSource ids;
        const RecordDraft draft
            = ProviderRequest::decodeDraft(writeJSON(test::answerEnvelope(provider, text)), input,
                provider, std::nullopt, clock, test::FakeCaptureClock(), ids);
        EXPECT_EQ(fieldsOf(draft), std::vector<DraftField> { DraftField::openQuestion });
    }

    // A body carrying an error instead of an answer throws, and what() names the kind
    // invalidResponse.
    test::SequentialIdentifierSource ids;
    try {
        (void)ProviderRequest::decodeDraft(R"({"error": {"message": "overloaded"}})", input,
            AIProvider::openAI, std::nullopt, clock, test::FakeCaptureClock(), ids);
        ADD_FAILURE() << "the body was read";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "invalidResponse");
    }
}

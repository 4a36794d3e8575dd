/*
 * Checks that the direct reader and writer for a record's stored text agree with the generic JSON
 * coder on every input. `writingCases` builds records that cover each writing rule, and two tests
 * round-trip them: once comparing bytes and once comparing decoded records. The other tests edit
 * one stored text by hand or at random. Each edited text must read directly to the generic record,
 * or the direct path must decline it while `decodeJSONText` raises the generic reader's exact
 * error and member path. `decodeJSONText` and `encodeJSONText` must match the generic results
 * whether or not the direct path takes the text.
 */
#include "core/record/opportunity_state_detail.h"
#include "core/record/opportunity_state_json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The stored text of a record is read and written by a direct path; these tests hold it to the
// generic coder: same bytes out, same record in, and never a document the generic reader refuses.

using namespace norvail;

namespace {

// Encodes through `JSONCoder` and then serialises. These are the reference bytes that every direct
// result and public writer result is compared against.
std::string genericText(const OpportunityState& state)
{
    return writeJSON(JSONCoder<OpportunityState>::encode(state));
}

// Parses and then decodes. It throws `JSONError` when the generic reader refuses, and callers
// catch that to learn the generic verdict on a text.
OpportunityState genericRecord(std::string_view text)
{
    return JSONCoder<OpportunityState>::decode(parseJSON(text));
}

// One fault put into a stored text: `from` replaced by `to`.
struct Damage {
    // Only the first occurrence of `from` is replaced. An empty `to` deletes it, so a case removes
    // a member by taking its comma along with it.
    std::string_view name, from, to;
    // The member the error names, when the case says.
    std::string_view path = {};
};

// The direct path declines the damaged text and the reader reports the generic reader's error.
void expectTheGenericError(const std::string& base, const Damage& damage)
{
    SCOPED_TRACE(damage.name);
    std::string text = base;
    // The assertion makes a case fail loudly if the sample no longer holds `from`, instead of
    // quietly testing the undamaged text.
    const std::size_t at = text.find(damage.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, damage.from.size(), damage.to);
    // The direct path only returns an empty optional and carries no message, so any error text
    // must come from the generic reader.
    EXPECT_FALSE(detail::readDirectly(text).has_value());
    // This stays empty if the generic reader accepts the text, and the check after the `try` turns
    // that into a failure.
    std::string genericMessage;
    try {
        (void)genericRecord(text);
    } catch (const JSONError& error) {
        genericMessage = error.what();
        // The path is compared only when the case names one. An empty path leaves the member
        // unchecked.
        if (!damage.path.empty()) {
            EXPECT_EQ(error.path(), damage.path);
        }
    }
    ASSERT_FALSE(genericMessage.empty()) << "the generic reader took it";
    // The public reader must also refuse, with a message equal to the generic one byte for byte
    // and the same path when one is given.
    try {
        (void)decodeJSONText<OpportunityState>(text);
        ADD_FAILURE() << "decoded";
    } catch (const JSONError& error) {
        EXPECT_EQ(std::string(error.what()), genericMessage);
        if (!damage.path.empty()) {
            EXPECT_EQ(error.path(), damage.path);
        }
    }
}

// Records whose text exercises every writing rule: escapes, "/", control characters, four-byte
// characters, doubles in every notation the formatter uses, integer extremes, and absent next
// to empty.
std::vector<std::pair<std::string, OpportunityState>> writingCases()
{
    // Each named record is used by both round-trip tests, once written and once read back.
    std::vector<std::pair<std::string, OpportunityState>> cases;
    cases.emplace_back("full sample", test::fullSampleState());
    // Three hundred sources give a long list, so any per-element state in the writer is exercised
    // many times.
    cases.emplace_back("long history", test::sampleStateWithSources(300));
    // Supplies identifiers to `makeOpportunityState`, so the fresh record's ids come from this
    // source.
    test::SequentialIdentifierSource ids;
    cases.emplace_back(
        "new record", makeOpportunityState("OPP", "Acme", "Intake", Language::english, false, ids));

    OpportunityState text = test::fullSampleState();
    // The NUL is appended as a separate `'\0'` because building a `std::string` from a C string
    // stops at the first NUL, which would drop the rest of the text.
    text.sources[0].text = std::string("tab\there, quote \" back \\ slash / nul ") + '\0'
        + " bell \x07 del \x7f " + "unit \x1f form \f return \r backspace \b é 日本 🎉 \u2028 end";
    // A run of "/" checks that the direct writer treats the solidus exactly as the generic writer
    // does.
    text.sources[1].sessionID = "a/b//c";
    text.company = "";
    text.accepted[0].refs[0].quote = "\"quoted\"";
    // An absent optional next to the empty `company` string above covers both ways a value can be
    // missing.
    text.proposals[0].targetClaimID.reset();
    // Mixes upper case, lower case, a non-ASCII character and "/" so that element order and
    // escaping must both match.
    text.appliedInputIDs = { "Z@1", "a@1", "é@2", "/@3" };
    text.profile["key/with/slashes"] = "value\nwith line";
    // An engaged but empty set must still be written, unlike the reset optionals.
    text.analyzedKeys = std::set<std::string> {};
    cases.emplace_back("text escapes", text);

    OpportunityState numbers = test::fullSampleState();
    // 4.9e-324 is the smallest positive subnormal double and 1.7976931348623157e308 the largest
    // finite one. The rest spread across magnitudes, signs of zero and fractions that have no
    // exact binary form.
    const double doubles[] = { 0.0, -0.0, 5.0, 0.1, 1e-7, 1.5e-5, 1e21, 123456789012345680000.0,
        1e15, 1e16, -2.5, 4.9e-324, 1.7976931348623157e308, 790'000'000.123456789, 0.3 };
    // Only the generated sources remain, one per double.
    numbers.sources.clear();
    for (const double value : doubles) {
        Source source
            = makeSource("OPP", 1, "x", Channel::meeting, SourceFinality::finalized, value, "S");
        // Negating and dividing by three put each double, with the opposite sign or a long
        // fraction, into two more fields. For example, 0.1 also yields -0.1 and 0.1/3.
        source.captureStartUptime = -value;
        source.captureEndUptime = value / 3;
        numbers.sources.push_back(source);
    }
    // The `int64_t` extremes check that integers are written in full, with no detour through
    // `double`.
    numbers.schemaVersion = std::numeric_limits<std::int64_t>::min();
    numbers.acceptedRevision = std::numeric_limits<std::int64_t>::max();
    numbers.workingRevision = -1;
    cases.emplace_back("numbers", numbers);

    OpportunityState sparse = test::fullSampleState();
    sparse.cue.reset();
    sparse.discovery.reset();
    sparse.sessions = std::vector<CallSession> {};
    sparse.withdrawnPremiseRefs = std::set<SourceRef> {};
    // A source built with only its required arguments and 0 as its number, so its optional members
    // are all absent.
    sparse.sources[0]
        = makeSource("OPP", 1, "only required", Channel::note, SourceFinality::open, 0, "S");
    cases.emplace_back("sparse", sparse);

    // The records a call builds, each with every optional left out and lists empty.
    OpportunityState bare = test::fullSampleState();
    // Edits go through a reference so the stored cue loses its optionals in place before it is
    // copied into `questionHistory`.
    Cue& cue = *bare.cue;
    cue.refs.clear();
    cue.manual.reset();
    cue.keptCount.reset();
    cue.inputEndUptime.reset();
    cue.candidateReadyUptime.reset();
    cue.inputFinalizedUptime.reset();
    cue.origin.reset();
    // The copy is taken after the resets, so the history entry is just as bare.
    bare.questionHistory = std::vector<Cue> { cue };
    bare.validation.sourceRefs.reset();
    bare.validation.reviewedAt.reset();
    bare.validation.fieldRefs.reset();
    bare.discovery = DiscoveryRecord {};
    bare.insights->question.reset();
    bare.insights->recommendations.clear();
    bare.insights->candidateReadyUptime.reset();
    bare.insights->inputEndUptime.reset();
    bare.insights->inputFinalizedUptime.reset();
    // The first session loses its optionals and is then appended again. This gives two sessions
    // that differ only in `timing`.
    CallSession& session = bare.sessions->front();
    session.endedAt.reset();
    session.cutoffUptime.reset();
    session.timing.reset();
    session.speakersDeclared.reset();
    bare.sessions->push_back(session);
    // The second copy holds an empty timing list where the first has none, so absent and empty sit
    // side by side.
    bare.sessions->back().timing = std::vector<TimingSample> {};
    CallPlan& plan = *bare.callPlan;
    plan.reviewedRefs.clear();
    plan.builtFromSpeechKey.reset();
    plan.interest.reset();
    plan.fit.reset();
    plan.moves.clear();
    // A default `Problem` leaves every list in it empty.
    plan.problem = CallPlan::Problem {};
    // A fresh quick pick with only two members set, so all its other members keep their defaults.
    QuickPick pick;
    pick.generation = "G";
    pick.newestSourceKey = "S1@1";
    bare.quickPick = pick;
    CallNotes& notes = bare.callNotes->front();
    notes.interest.reset();
    notes.fit.reset();
    notes.reviewedRefs.reset();
    DraftItem& item = bare.recordDraft->items.front();
    item.person.reset();
    item.nextStep.reset();
    item.convertedFrom.reset();
    item.downgraded.reset();
    // An empty digest string; the reading tests show that a null or absent digest reads back as
    // this empty value.
    bare.prepareBrief->nameDigest.clear();
    bare.prepareBrief->profileDigest.reset();
    bare.prepareBrief->questions.clear();
    cases.emplace_back("call records without optionals", bare);

    // The same records holding text that needs escaping, "/" and characters beyond ASCII.
    const std::string odd
        = std::string("a/b \"q\" \\ tab\t nl\n ") + '\0' + " \x1f é 日本 🎉 \u2028";
    // The same odd text is placed in every kind of text member the call records hold: values, list
    // elements, map keys and nested records.
    OpportunityState escapes = test::fullSampleState();
    escapes.cue->text = odd;
    escapes.decisions[0].reason = odd;
    escapes.validation.findings = odd;
    // A map key containing "/" with an empty citation list checks escaping in keys and an empty
    // list value.
    escapes.validation.fieldRefs->emplace("a/b", std::vector<SourceRef> {});
    escapes.discovery->people[0].name = odd;
    escapes.discovery->nextSteps[0].originalDate = odd;
    escapes.discovery->openQuestions->front().text = odd;
    escapes.discovery->operatingRequirements = odd;
    escapes.insights->recommendations[0].alternatives.push_back(odd);
    escapes.insights->question->why = odd;
    escapes.sessions->front().sourceDescription = odd;
    escapes.sessions->front().timing->front().metric = odd;
    escapes.callPlan->id = odd;
    escapes.callPlan->moves[0].useWhen = odd;
    escapes.callPlan->leadProfile[0].text = odd;
    escapes.callPlan->problem.confirmed.push_back(odd);
    escapes.callPlan->interest->signals.push_back(odd);
    escapes.callPlan->fit->gaps.push_back(odd);
    escapes.quickPick->keepCueKey = odd;
    escapes.callNotes->front().gaps.push_back(odd);
    escapes.recordDraft->items[0].person->role = odd;
    escapes.recordDraft->items[0].nextStep->owner = odd;
    escapes.recordDraft->sourceKeys.push_back(odd);
    escapes.prepareBrief->questions[0].learns = odd;
    escapes.prepareBrief->likelyFit.text = odd;
    escapes.prepareBrief->nameDigest = odd;
    cases.emplace_back("call records with escapes", escapes);
    return cases;
}

} // namespace

TEST(OpportunityStateText, DirectWriterGivesTheGenericBytes)
{
    // Every case must write directly, give the generic bytes, and make `encodeJSONText` return
    // those same bytes.
    for (const auto& [name, state] : writingCases()) {
        SCOPED_TRACE(name);
        const std::optional<std::string> direct = detail::writeDirectly(state);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(*direct, genericText(state));
        EXPECT_EQ(encodeJSONText(state), *direct);
    }
}

TEST(OpportunityStateText, DirectReaderGivesTheGenericRecord)
{
    for (const auto& [name, state] : writingCases()) {
        SCOPED_TRACE(name);
        // The input is the generic writer's text, so this checks reading of exactly what is
        // stored.
        const std::string text = genericText(state);
        const std::optional<OpportunityState> direct = detail::readDirectly(text);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(*direct, genericRecord(text));
        // Beyond matching the generic decode, the read must give back the record that was written.
        EXPECT_EQ(*direct, state);
        // Equal doubles can still differ in sign of zero; the bytes tell.
        EXPECT_EQ(genericText(*direct), text);
    }
}

TEST(OpportunityStateText, DirectReaderTakesEveryFormOfValidJSON)
{
    const std::string base = genericText(test::fullSampleState());
    // When a `to` ends by opening another key, such as `"x":{`, the rest of the old value becomes
    // the value of an unknown key. The document stays well-formed with only the intended change.
    struct Case {
        std::string_view name, from, to;
    };
    // Each replaces the first occurrence of `from` in the stored text.
    const Case cases[] = {
        { "escaped key", R"("schemaVersion":1)", R"("schema\u0056ersion":1)" },
        { "escaped enumeration value", R"("language":"es")", R"("language":"\u0065s")" },
        { "escapes in text", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"\u00e9\n\/\ud83c\udf89\u0000\"")" },
        { "decomposed text is normalised", R"("title":"Invoice intake \"pilot\"")",
            "\"title\":\"Cafe\xcc\x81\"" },
        { "decomposed escape is normalised", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"Cafe\u0301")" },
        { "decomposed set element", R"("acceptedProposalIDs":["PROPOSAL-A")",
            R"("acceptedProposalIDs":["A\u0301")" },
        { "integer written as a real", R"("acceptedRevision":3)", R"("acceptedRevision":3.0)" },
        { "integer with exponent", R"("acceptedRevision":3)", R"("acceptedRevision":0.3e1)" },
        { "negative zero integer", R"("acceptedRevision":3)", R"("acceptedRevision":-0)" },
        { "negative zero date", R"("createdAt":790000000.5)", R"("createdAt":-0)" },
        { "integer date", R"("createdAt":790000000.5)", R"("createdAt":790000000)" },
        { "huge integer date", R"("createdAt":790000000.5)",
            R"("createdAt":123456789012345678901234567890)" },
        { "uint64 date", R"("createdAt":790000000.5)", R"("createdAt":18446744073709551615)" },
        { "exponent date", R"("createdAt":790000000.5)", R"("createdAt":7.9E+8)" },
        { "white space", R"("accepted":[{"attribution")",
            " \"accepted\" :\n\t[ \r{ \"attribution\" " },
        { "null optional", R"("probableEcho":false)", R"("probableEcho":null)" },
        { "null optional list", R"("analyzedKeys":[)", R"("analyzedKeys":null,"x":[)" },
        { "unknown nested key", R"("schemaVersion":1)",
            R"("schemaVersion":1,"later":{"a":[[[{}],[]],{"b":null,"c":[true,false,-1.5e-3,"\u00e9"]}]})" },
        { "unknown key in a source", R"("channel":"meeting")",
            R"("later":[1,{"x":"y"}],"channel":"meeting")" },
        { "duplicate key, last wins", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"first","title":"second")" },
        { "duplicate optional, null wins", R"("targetClaimID":"CLAIM-1")",
            R"("targetClaimID":"CLAIM-1","targetClaimID":null)" },
        { "duplicate list, last wins", R"("supersededClaimIDs":["CLAIM-0"])",
            R"("supersededClaimIDs":["A","B"],"supersededClaimIDs":["CLAIM-9"])" },
        { "repeated set element", R"("supersededClaimIDs":["CLAIM-0"])",
            R"("supersededClaimIDs":["X","X"])" },
        { "decomposed text in a plan move", R"("text":"Shall we book a trial?")",
            R"("text":"Cafe\u0301 \/ trial")" },
        { "decomposed text in a draft person", R"("name":"Ana Pérez","role":"Finance lead")",
            "\"name\":\"Ana Pe\xcc\x81rez\",\"role\":\"Finance lead\"" },
        { "decomposed citation key", R"("fieldRefs":{"scope")", R"("fieldRefs":{"sco\u0301pe")" },
        { "escaped enumeration in a draft item", R"("status":"approved")",
            R"("status":"\u0061pproved")" },
        { "null optional in a cue", R"("keptCount":2)", R"("keptCount":null)" },
        { "null optional record in a plan", R"("interest":{"level":"some")",
            R"("interest":null,"x":{"level":"some")" },
        { "null citations of a plan read as none",
            R"("reviewedRefs":[{"id":"S1","quote":"invoices","revision":1}],"stage":"closing")",
            R"("reviewedRefs":null,"stage":"closing")" },
        { "absent citations of a plan read as none",
            R"("reviewedRefs":[{"id":"S1","quote":"invoices","revision":1}],"stage":"closing")",
            R"("stage":"closing")" },
        { "null name digest reads as empty", R"("nameDigest":"cbf29ce484222325")",
            R"("nameDigest":null)" },
        { "absent name digest reads as empty", R"("nameDigest":"cbf29ce484222325",)", "" },
        { "timing as a real", R"("seconds":0.875)", R"("seconds":875e-3)" },
        { "unknown key in a session", R"("gapCount":2)", R"("gapCount":2,"later":[null])" },
        { "duplicate digest, null wins", R"("nameDigest":"cbf29ce484222325")",
            R"("nameDigest":"x","nameDigest":null)" },
    };
    // Each case must be accepted by both readers. Normalising and duplicate-key cases expect
    // whatever the generic reader produces, not a value chosen by the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = base;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        // This throws, failing the case, if the generic reader refuses the edited text, so every
        // case here has to be valid for the generic reader.
        const OpportunityState expected = genericRecord(text);
        const std::optional<OpportunityState> direct = detail::readDirectly(text);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(*direct, expected);
        // Equal records can still write differently, for example -0 against 0, so the written
        // bytes are compared as well.
        EXPECT_EQ(genericText(*direct), genericText(expected));
    }
}

TEST(OpportunityStateText, MalformedDocumentsFailWithTheGenericError)
{
    const std::string base = genericText(test::fullSampleState());
    // These cover JSON grammar, UTF-8 and escape faults, number forms, types, required members,
    // enumeration spellings and trailing data. None gives a path, so only the message is checked.
    const Damage cases[] = {
        { "trailing comma", R"("supersededClaimIDs":["CLAIM-0"])",
            R"("supersededClaimIDs":["CLAIM-0",])" },
        { "missing colon", R"("deleted":false)", R"("deleted" false)" },
        { "single quotes", R"("deleted":false)", R"('deleted':false)" },
        { "unterminated string", R"("title":"Invoice intake \"pilot\"")", R"("title":"Invoice)" },
        { "raw line break in text", R"("title":"Invoice intake \"pilot\"")", "\"title\":\"a\nb\"" },
        { "raw tab in key", R"("deleted":false)", "\"del\teted\":false" },
        { "overlong encoding", R"("title":"Invoice intake \"pilot\"")", "\"title\":\"\xc0\xaf\"" },
        { "encoded surrogate", R"("title":"Invoice intake \"pilot\"")",
            "\"title\":\"\xed\xa0\x80\"" },
        { "past the last code point", R"("title":"Invoice intake \"pilot\"")",
            "\"title\":\"\xf4\x90\x80\x80\"" },
        { "cut sequence", R"("title":"Invoice intake \"pilot\"")", "\"title\":\"\xe6\x97\"" },
        { "stray continuation byte", R"("title":"Invoice intake \"pilot\"")",
            "\"title\":\"\x80\"" },
        { "lone high surrogate escape", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"\ud83c")" },
        { "lone low surrogate escape", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"\udf89")" },
        { "high surrogate with another high", R"("title":"Invoice intake \"pilot\"")",
            R"("title":"\ud83c\ud83c")" },
        { "unknown escape", R"("title":"Invoice intake \"pilot\"")", R"("title":"\x41")" },
        { "short unicode escape", R"("title":"Invoice intake \"pilot\"")", R"("title":"\u00e")" },
        { "leading zero", R"("acceptedRevision":3)", R"("acceptedRevision":03)" },
        { "plus sign", R"("acceptedRevision":3)", R"("acceptedRevision":+3)" },
        { "bare fraction", R"("createdAt":790000000.5)", R"("createdAt":.5)" },
        { "trailing point", R"("createdAt":790000000.5)", R"("createdAt":5.)" },
        { "empty exponent", R"("createdAt":790000000.5)", R"("createdAt":5e)" },
        { "not a number", R"("createdAt":790000000.5)", R"("createdAt":NaN)" },
        { "infinity word", R"("createdAt":790000000.5)", R"("createdAt":Infinity)" },
        { "cut literal", R"("deleted":false)", R"("deleted":fals)" },
        { "capital literal", R"("deleted":false)", R"("deleted":False)" },
        { "fractional integer", R"("acceptedRevision":3)", R"("acceptedRevision":3.5)" },
        { "integer past 64 bits", R"("acceptedRevision":3)",
            R"("acceptedRevision":9223372036854775808)" },
        { "integer as text", R"("acceptedRevision":3)", R"("acceptedRevision":"3")" },
        { "null required", R"("deleted":false)", R"("deleted":null)" },
        { "missing required", R"("deleted":false,)", "" },
        { "enumeration outside its table", R"("channel":"meeting")", R"("channel":"Meeting")" },
        { "enumeration by its normalised twin", R"("mode":"cloud")", R"("mode":"\u212Aloud")" },
        { "source missing text", R"(,"text":"We get invoices by mail.")", "" },
        { "citation missing quote", R"("quote":"retyped by hand",)", "" },
        { "claim as array", R"("claim":{)", R"("claim":[{)" },
        { "malformed unknown value", R"("schemaVersion":1)", R"("schemaVersion":1,"later":[1,])" },
        { "unclosed unknown value", R"("schemaVersion":1)", R"("schemaVersion":1,"later":{"a":1)" },
        { "trailing data", R"("workingRevision":6})", R"("workingRevision":6}x)" },
        { "second document", R"("workingRevision":6})", R"("workingRevision":6}{})" },
    };
    for (const Damage& damage : cases)
        expectTheGenericError(base, damage);
    // Minimal texts are checked only for refusal by both readers, not for the wording of the
    // error.
    for (const std::string_view text : { std::string_view(""), std::string_view("[]"),
             std::string_view("null"), std::string_view("{") }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(detail::readDirectly(text).has_value());
        EXPECT_THROW((void)decodeJSONText<OpportunityState>(text), JSONError);
    }
}

// A fault inside one of the records a call builds: the direct path declines and the reader reports
// the generic reader's error, which names the faulty member.
TEST(OpportunityStateText, DamagedCallRecordsFailWithTheGenericError)
{
    // The same base text as the other tests, so each `from` here also matches its first occurrence
    // in that text.
    const std::string base = genericText(test::fullSampleState());
    // Because only the first match is replaced, a case can land in a different record than its
    // name suggests. The expected path names where the match actually sits: the "problem" edit
    // hits `callNotes[0]`, and the draft-person edit hits `discovery.people[0]`.
    const Damage cases[] = {
        { "plan missing its stage", R"(,"stage":"closing")", "", "callPlan.stage" },
        { "plan stage outside its table", R"("stage":"closing")", R"("stage":"Closing")",
            "callPlan.stage" },
        { "plan id as a number", R"("id":"PLAN-1")", R"("id":1)", "callPlan.id" },
        { "plan citations as an object",
            R"("reviewedRefs":[{"id":"S1","quote":"invoices","revision":1}],"stage")",
            R"("reviewedRefs":{},"stage")", "callPlan.reviewedRefs" },
        { "plan problem as a list", R"("problem":{"confirmed")", R"("problem":[],"x":{"confirmed")",
            "callNotes[0].problem" },
        { "move missing its reason", R"(,"why":"Interest is there")", "", "callPlan.moves[0].why" },
        { "fit verdict outside its table", R"("verdict":"partial")", R"("verdict":"some")",
            "callNotes[0].fit.verdict" },
        { "cue text null", R"("text":"Who signs off)", R"("text":null,"x":"Who signs off)",
            "cue.text" },
        { "cue count fractional", R"("keptCount":2)", R"("keptCount":2.5)", "cue.keptCount" },
        { "cue origin outside its table", R"("origin":"opening")", R"("origin":"Opening")",
            "cue.origin" },
        { "session gap count as text", R"("gapCount":2)", R"("gapCount":"2")",
            "sessions[0].gapCount" },
        { "timing seconds null", R"("seconds":0.875)", R"("seconds":null)",
            "sessions[0].timing[0].seconds" },
        { "timing as an object", R"("timing":[{)", R"("timing":{},"x":[{)", "sessions[0].timing" },
        { "decision stage outside its table", R"("stage":0})", R"("stage":40})",
            "decisions[0].stage" },
        { "decision missing its date", R"(,"date":790000200.0)", "", "decisions[0].date" },
        { "validation owner missing", R"("owner":"Ana","permittedInputs")", R"("permittedInputs")",
            "validation.owner" },
        { "citation list of a validation entry as text", R"("fieldRefs":{"scope":[)",
            R"("fieldRefs":{"scope":"x","y":[)", "validation.fieldRefs.scope" },
        { "next step agreement outside its table", R"("agreement":"scheduled")",
            R"("agreement":"Scheduled")", "discovery.nextSteps[0].agreement" },
        { "open question text null", R"("text":"Which ERP?")", R"("text":null)",
            "discovery.openQuestions[0].text" },
        { "discovery text as a number", R"("useCase":"Invoice intake")", R"("useCase":1)",
            "discovery.useCase" },
        { "recommendation alternatives as text", R"("alternatives":["Outsourcing"])",
            R"("alternatives":"Outsourcing")", "insights.recommendations[0].alternatives" },
        { "bundle revision missing", R"(,"workingRevision":6},"isDemo")", R"(},"isDemo")",
            "insights.workingRevision" },
        { "quick pick stale flag null", R"("planStale":true)", R"("planStale":null)",
            "quickPick.planStale" },
        { "draft item status outside its table", R"("status":"approved")", R"("status":"Approved")",
            "recordDraft.items[0].status" },
        { "draft person missing its role", R"(,"role":"Finance lead"})", "}",
            "discovery.people[0].role" },
        { "draft next step as text", R"("nextStep":{)", R"("nextStep":"x","y":{)",
            "recordDraft.items[0].nextStep" },
        { "brief name digest as a number", R"("nameDigest":"cbf29ce484222325")",
            R"("nameDigest":7)", "prepareBrief.nameDigest" },
        { "brief fit missing", R"("likelyFit":{)", R"("x":{)", "prepareBrief.likelyFit" },
        { "opening question checkpoint outside its table", R"("checkpoint":"workflow")",
            R"("checkpoint":"flow")", "prepareBrief.questions[0].checkpoint" },
    };
    // Every case requires the direct path to decline and the public reader to report the generic
    // message and path.
    for (const Damage& damage : cases)
        expectTheGenericError(base, damage);
}

// A plan stored without an id, or with a null one, reads with a fresh id through either path.
TEST(OpportunityStateText, PlanWithoutAnIdReadsWithAFreshOne)
{
    const std::string base = genericText(test::fullSampleState());
    // The id is either removed together with its comma or replaced by null with the comma kept, so
    // both texts stay well-formed.
    for (const std::string_view to : { std::string_view(""), std::string_view(R"("id":null,)") }) {
        SCOPED_TRACE(to);
        std::string text = base;
        const std::string_view from = R"("id":"PLAN-1",)";
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        // Only the first `"id":"PLAN-1",` is changed, which the test expects to be the plan's id.
        text.replace(at, from.size(), to);
        const std::optional<OpportunityState> direct = detail::readDirectly(text);
        ASSERT_TRUE(direct.has_value());
        OpportunityState generic = genericRecord(text);
        ASSERT_TRUE(direct->callPlan && generic.callPlan);
        // A missing id is filled with a non-empty value that differs from the generic reader's and
        // from a second direct read, so each read draws a new id.
        EXPECT_FALSE(direct->callPlan->id.empty());
        EXPECT_NE(direct->callPlan->id, generic.callPlan->id);
        EXPECT_NE(direct->callPlan->id, detail::readDirectly(text)->callPlan->id);
        // Once the ids are aligned, everything else in the two records must match.
        generic.callPlan->id = direct->callPlan->id;
        EXPECT_EQ(*direct, generic);
    }
}

TEST(OpportunityStateText, DeepNestingInAnUnknownKeyIsRefusedWithoutExhaustingTheStack)
{
    std::string text = genericText(test::fullSampleState());
    // Inserting at index 1, right after the opening brace, adds an unknown key whose value opens
    // 200,000 arrays and never closes them. Both paths must refuse it, and the test only completes
    // if neither recurses once per level.
    text.insert(1, "\"later\":" + std::string(200'000, '[') + ",");
    EXPECT_FALSE(detail::readDirectly(text).has_value());
    EXPECT_THROW((void)decodeJSONText<OpportunityState>(text), JSONError);
}

TEST(OpportunityStateText, ByteOrderMarkIsLeftToTheGenericReader)
{
    // A byte order mark before an otherwise valid text.
    const std::string text = "\xef\xbb\xbf" + genericText(test::fullSampleState());
    // The direct path declines the text, yet the public reader still returns the generic record,
    // so it must fall back rather than fail. `genericRecord` is expected to accept the marked
    // text.
    EXPECT_FALSE(detail::readDirectly(text).has_value());
    EXPECT_EQ(decodeJSONText<OpportunityState>(text), genericRecord(text));
}

// Damaged copies of a stored record: whatever the generic reader does with each, reading the
// text gives the same, and the direct path never takes what the generic reader refuses.
TEST(OpportunityStateText, DamagedDocumentsAreReadAsTheGenericReaderReadsThem)
{
    const std::string base = genericText(test::fullSampleState());
    // A fixed seed makes the rounds repeat exactly, so the round number in a failure message
    // identifies the damaged document.
    std::mt19937 random(20'240'601);
    // The alphabet holds JSON punctuation, digits, letters of the literals, white space, a
    // two-byte "é", a lone continuation byte and 0xff, which never appears in valid UTF-8.
    const std::string alphabet = "{}[]\",:\\/0123456789.eE+-tfnul \n\xc3\xa9\x80\xff";
    int directTaken = 0;
    for (int round = 0; round < 2'000; ++round) {
        std::string text = base;
        // Each round applies one to three edits to a fresh copy of the base text.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // Erasing at most three bytes from the long base text never empties it, so the modulo
            // never divides by zero.
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            // Replacing, inserting and erasing a byte are equally likely.
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1);
                break;
            }
        }
        // The optional is left empty when the generic reader refuses the text.
        std::optional<OpportunityState> generic;
        try {
            generic = genericRecord(text);
        } catch (const JSONError&) {
        }
        const std::optional<OpportunityState> direct = detail::readDirectly(text);
        // A call plan stored without its id reads with a fresh one, so such a document reads
        // differently each time; only compare documents that read the same twice.
        const bool repeatable = !generic || genericRecord(text) == *generic;
        // Whenever the direct path takes a text, the generic reader must take it too. Its record
        // and bytes must match only when reading is repeatable.
        if (direct) {
            ++directTaken;
            ASSERT_TRUE(generic.has_value())
                << "direct path took a refused document: round " << round;
            if (repeatable) {
                ASSERT_EQ(*direct, *generic) << "round " << round;
                ASSERT_EQ(genericText(*direct), genericText(*generic)) << "round " << round;
            }
        }
        // In every outcome the public reader behaves as the generic reader does: the same record,
        // acceptance when reads vary, or `JSONError` on refusal.
        if (generic && repeatable)
            EXPECT_EQ(decodeJSONText<OpportunityState>(text), *generic) << "round " << round;
        else if (generic)
            EXPECT_NO_THROW((void)decodeJSONText<OpportunityState>(text)) << "round " << round;
        else
            EXPECT_THROW((void)decodeJSONText<OpportunityState>(text), JSONError)
                << "round " << round;
    }
    // Many edits land inside text and keep the document valid; the direct path must read those.
    EXPECT_GT(directTaken, 200);
}

TEST(OpportunityStateText, WriterRefusesWhatTheGenericWriterRefuses)
{
    OpportunityState notFinite = test::sampleStateWithSources(50);
    // A NaN in one source cannot be written as a JSON number.
    notFinite.sources[7].finalizedUptime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(detail::writeDirectly(notFinite).has_value());
    // The generic writer raises `JSONError`, and the direct writer must decline instead of writing
    // something.
    EXPECT_THROW((void)encodeJSONText(notFinite), JSONError);

    OpportunityState notUTF8 = test::sampleStateWithSources(50);
    // The text ends with the first two bytes of a three-byte UTF-8 sequence, so it is not valid
    // UTF-8.
    notUTF8.sources[3].text = "cut \xe6\x97";
    EXPECT_FALSE(detail::writeDirectly(notUTF8).has_value());
    // Only that some exception is thrown is checked here; its type is not pinned.
    EXPECT_ANY_THROW((void)encodeJSONText(notUTF8));
}

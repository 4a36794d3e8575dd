/*
 * Turns a model's preparation answer into a `PrepareBrief` the engine accepts.
 * `CoachRequest::decodePrepare` refuses outright an oversized answer, an input of another profile,
 * malformed JSON or too many elements. It then reads each question and watch-for element on its
 * own, so a bad element is counted in `droppedCount` instead of failing the answer. Questions must
 * quote the window and pass both the window's and the record's preparation rules; cautions may
 * bring in no number or specific absent from the window and the name; a fit needs a cleaned
 * expertise profile. The finished brief is sent to a trial engine, so a refusal surfaces as a
 * throw.
 */
#include "core/coaching_request/prepare_answer.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/lenient_item.h"
#include "core/engine/opportunity_engine.h"
#include "core/grounding/model_text_checks.h"
#include "core/grounding/preparation_sources.h"
#include "core/grounding/prepare_rules.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_answer.h"
#include "core/record/consultant_profile.h"
#include "core/record/engine_error.h"
#include "core/record/source_json.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvail {

namespace {

// One question element as the model wrote it.
struct WireQuestion {
    // Set from the answer's required key by the decoder; the default only matters for a
    // default-constructed value.
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::string learns;
    std::vector<SourceRef> refs;
};

// The "likelyFit" object as the model wrote it; its text is trimmed only when it becomes a
// `LikelyFit` candidate.
struct WireFit {
    FitVerdict verdict = FitVerdict::unknown;
    std::string text;
};

} // namespace

// All four keys are read with `field`, which throws `JSONError` for a missing or mistyped key.
template <> struct JSONCoder<WireQuestion> {
    static WireQuestion decode(const Json& value)
    {
        return WireQuestion { field<Checkpoint>(value, "checkpoint"),
            field<std::string>(value, "text"), field<std::string>(value, "learns"),
            field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<WireFit> {
    static WireFit decode(const Json& value)
    {
        return WireFit { field<FitVerdict>(value, "verdict"), field<std::string>(value, "text") };
    }
};

// Measured in graphemes, not bytes; a longer caution is dropped, not shortened.
static constexpr std::size_t maxWatchForCharacters = 200;

// Every structural refusal of the answer is reported as this one `GeminiError`, whatever provider
// produced it.
[[noreturn]] static void invalidPreparation()
{
    throw GeminiError(GeminiError::Kind::invalidResponse);
}

// The address comparison puts a line feed before every piece but the first, so there is no
// trailing one, and an empty list gives an empty string without touching `front()`.
static std::string joinedTexts(const std::vector<Source>& pieces)
{
    std::string text;
    for (const Source& piece : pieces) {
        if (&piece != &pieces.front())
            text += '\n';
        text += piece.text;
    }
    return text;
}

// Lower-cased, white-space runs made single spaces, ends dropped; punctuation stays. Two
// questions that differ only in this way ask the same thing.
static std::string normalisedQuestion(std::string_view text)
{
    // Trimming comes before lower-casing. For example "  What  DOES\tit cost? " becomes "what does
    // it cost?". Splitting is done by code point, so whitespace outside ASCII also separates
    // words.
    const std::string lower = lowercased(trimmed(text));
    std::string out;
    std::string word;
    const auto finish = [&] {
        if (word.empty())
            return;
        if (!out.empty())
            out += ' ';
        out += word;
        word.clear();
    };
    for (std::size_t offset = 0; offset < lower.size();) {
        const std::size_t start = offset;
        // `nextCodePoint` advances `offset` past one scalar; the bytes from `start` to `offset`
        // are that whole scalar, appended unchanged to the current word.
        const char32_t scalar = nextCodePoint(lower, offset);
        if (isWhitespaceOrNewline(scalar))
            finish();
        else
            word.append(lower, start, offset - start);
    }
    finish();
    return out;
}

// Every ref quotes a non-empty text of an allowed source, found whole inside one window piece of
// the same revision.
static bool refsInWindow(const std::vector<SourceRef>& refs, const ReasoningInput& input)
{
    // An empty list passes, so a question that cites nothing survives this check. A ref fails if
    // its id is allowed but no window piece with that id and revision contains the quote.
    return std::ranges::all_of(refs, [&input](const SourceRef& ref) {
        if (ref.quote.empty() || !input.allowedIDs.contains(ref.id))
            return false;
        return std::ranges::any_of(input.window.sources, [&ref](const Source& piece) {
            return piece.id == ref.id && piece.revision == ref.revision
                && containsText(piece.text, ref.quote);
        });
    });
}

PrepareBrief CoachRequest::decodePrepare(std::string_view answer, const ReasoningInput& input,
    const WallClock& clock, const CaptureClock& captureClock, IdentifierSource& ids)
{
    // The size limit is checked before any parsing, so an answer of exactly 65,536 bytes is
    // already refused.
    if (answer.size() >= maxPrepareAnswerBytes || input.profile != ReasoningProfile::prepare)
        invalidPreparation();
    // Re-asserts that the record is still stopped, real and undeleted and that the window holds
    // only its preparation sources; the contract itself is not needed.
    (void)contract(input);

    // Declared outside the `try` so the parsed values outlive it.
    std::vector<LenientItem<WireQuestion>> questions;
    std::optional<LenientItem<WireFit>> fit;
    std::vector<LenientItem<std::string>> watchFor;
    // Any `JSONError`, from parsing or from a missing or mistyped "questions" or "watchFor",
    // becomes `invalidResponse`. "likelyFit" may be absent.
    try {
        const Json object = parseJSON(answer);
        if (!object.is_object())
            invalidPreparation();
        questions = field<std::vector<LenientItem<WireQuestion>>>(object, "questions");
        fit = optionalField<LenientItem<WireFit>>(object, "likelyFit");
        watchFor = field<std::vector<LenientItem<std::string>>>(object, "watchFor");
    } catch (const JSONError&) {
        invalidPreparation();
    }
    // The count includes elements that would later be dropped, so 17 elements fail the answer even
    // if most are unreadable.
    if (questions.size() > maxPrepareAnswerElements || watchFor.size() > maxPrepareAnswerElements)
        invalidPreparation();

    const OpportunityState& state = input.state;
    const std::string windowText = joinedTexts(input.window.sources);
    const std::string name = nameText(state);
    // The text cautions are checked against: the window pieces, a line feed, then the record's
    // name text.
    const std::string known = windowText + "\n" + name;
    // The window rules judge against the text sent to the model; `recordRules` judge against the
    // record's current preparation sources.
    const PrepareRules windowRules { windowText, name };
    const CurrentRecord record(state);
    const PrepareRules recordRules = preparationRules(record);
    std::int64_t dropped = 0;

    std::vector<OpeningQuestion> accepted;
    std::set<std::string> seen;
    for (const LenientItem<WireQuestion>& element : questions) {
        if (!element.value) {
            ++dropped;
            continue;
        }
        const WireQuestion& wire = *element.value;
        // An id is taken from `ids` for every readable question, including those dropped below.
        OpeningQuestion question { ids.next(), wire.checkpoint, trimmed(wire.text),
            trimmed(wire.learns), wire.refs };
        // The window checks run first. The record check, the cap and the duplicate check run only
        // when the window checks pass.
        bool keep = refsInWindow(question.refs, input) && windowRules.question(question);
        if (keep) {
            // Only a question that could be taken claims its text, so a later good question with
            // the same text is not lost to an earlier one that failed.
            keep = openingQuestionHolds(record, recordRules, question)
                && accepted.size() < static_cast<std::size_t>(PrepareBrief::maxQuestions)
                && seen.insert(normalisedQuestion(question.text)).second;
        }
        if (keep)
            accepted.push_back(std::move(question));
        else
            ++dropped;
    }

    std::vector<std::string> cautions;
    // An unreadable element becomes an empty text and is dropped by the first check. Duplicates
    // are caught by exact comparison after trimming, not by the question normalisation. The cap is
    // tested after the content checks, so good cautions beyond it count as dropped.
    for (const LenientItem<std::string>& element : watchFor) {
        const std::string text = trimmed(element.value.value_or(""));
        const bool keep = !text.empty() && graphemeCount(text) <= maxWatchForCharacters
            && numbersWithin(text, known) && introducedSpecifics(text, known).empty()
            && recordRules.caution(text)
            && cautions.size() < static_cast<std::size_t>(PrepareBrief::maxWatchFor)
            && std::ranges::find(cautions, text) == cautions.end();
        if (keep)
            cautions.push_back(text);
        else
            ++dropped;
    }

    // A fit is only worth showing against an expertise profile; a rejected one is replaced, not
    // counted as dropped.
    const std::string profile = ConsultantProfile::sanitized(input.consultantProfile.value_or(""));
    // Stays unknown when there is no cleaned profile, no fit, an unreadable fit, or a candidate
    // the window rules reject.
    LikelyFit likelyFit = LikelyFit::unknown();
    if (!profile.empty() && fit && fit->value) {
        LikelyFit candidate { fit->value->verdict, trimmed(fit->value->text) };
        if (windowRules.fit(candidate, profile, /*hasProfile=*/true))
            likelyFit = std::move(candidate);
    }

    PrepareBrief brief;
    // Drawn after every question id, so the brief's id follows all of theirs from the same source.
    brief.id = ids.next();
    brief.opportunityID = state.id;
    brief.sourceKeys = preparationSourceKeys(record);
    brief.createdAt = clock.now();
    brief.questions = std::move(accepted);
    brief.likelyFit = std::move(likelyFit);
    brief.watchFor = std::move(cautions);
    brief.droppedCount = dropped;
    brief.nameDigest = PrepareBrief::digest(name);
    brief.profileDigest = PrepareBrief::profileDigestOf(input.consultantProfile);

    // A brief the engine would refuse is no answer: the trial runs on a copy and is discarded.
    OpportunityEngine trial(state, clock, captureClock, ids);
    // A refusal leaves as the engine's exception; otherwise the brief returned is exactly the one
    // that was sent.
    trial.send(commands::PrepareQuestions { brief });
    return brief;
}

// Only the answer text is extracted here; every check on its content is in
// `CoachRequest::decodePrepare`.
PrepareBrief ProviderRequest::decodePrepare(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    const CaptureClock& captureClock, IdentifierSource& ids)
{
    const std::string text = answerText(body, provider, model);
    return CoachRequest::decodePrepare(text, input, clock, captureClock, ids);
}

} // namespace norvail

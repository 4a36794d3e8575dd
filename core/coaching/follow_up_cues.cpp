/*
 * Builds two follow-up coaching cues from the call's newest line when the lead spoke it: a
 * hand-off cue when the lead plainly says the work must go to a person, and a duration cue when
 * the lead gives an approximate time spent on the work. Both candidates run the same gates in
 * order: coaching allowed, an active call, lead evidence, not cloud-handled, no retired or
 * blocking key. Then the language's pattern decides, followUpCue builds the cue, and
 * permitsFollowUpReplacement decides whether it may stand against the current cue. Each language's
 * regular expressions are compiled once, in function-local statics.
 */
#include "core/coaching/follow_up_cues.h"

#include "core/coaching/local_cue.h"
#include "core/text/text.h"
#include "core/text/text_pattern.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace norvail::LocalRules {

// Limits in grapheme clusters: the hand-off limit is checked on the raw text, the estimate limit
// on the trimmed text.
constexpr std::size_t maximumHandoffCharacters = 600;
constexpr std::size_t maximumEstimateCharacters = 360;

constexpr LocalizedQuestion handoffQuestion { "How should that reach the person who takes over?",
    "¿Cómo debería llegarle esto a la persona que se haría cargo?" };
constexpr LocalizedQuestion handoffWhy { "Clarify how the work would reach a person.",
    "Aclara cómo se haría el traspaso a una persona." };
constexpr LocalizedQuestion durationQuestion { "How are you estimating that amount of time?",
    "¿Cómo llegan a esa estimación de tiempo?" };
constexpr LocalizedQuestion durationWhy { "Clarify what the workflow time estimate is based on.",
    "Aclara en qué se basa la estimación del tiempo que lleva el trabajo." };

// A plain statement, from the start of its sentence, that the work must go to a person: a
// modal, a verb of sending and a person, separated only by white space, ending the sentence or
// followed by a compliance clause.
static std::string handoffExpression(Language language)
{
    const bool spanish = language == Language::spanish;
    // Lazily takes the sentence's opening words up to the modal; the excluded characters keep the
    // match inside one sentence and out of a Spanish question.
    const std::string sentenceStart = R"((?:^|(?<=[.!?\n]))\s*[^.!?¿\n]+?\b)";
    const std::string modal
        = spanish ? R"((?:deben?|tienen? que))" : R"((?:should|must|needs? to|has to|have to))";
    const std::string verb = spanish
        ? R"((?:ir|pasar|enviarse|derivarse|transferirse|escalarse)\s+a)"
        : R"((?:go|be (?:sent|routed|passed|transferred|escalated|handed off))\s+to)";
    const std::string target = spanish
        ? R"((?:una persona|alguien del equipo))"
        : R"((?:a (?:person|human(?: reviewer)?|staff member)|someone on (?:our|the) team))";
    const std::string compliance = spanish
        ? R"(,\s+y\s+(?:esto|eso|el sistema|el proceso)\s+(?:debe|tiene que)\s+(?:cumplir|registrar|conservar)\b)"
        : R"(,\s+and\s+(?:it|this|the system|the process)\s+(?:must|has to|needs to)\s+(?:(?:comply|record|retain)\b|be\s+(?:[\p{L}\p{N}-]+\s+){0,2}[\p{L}-]*compliant\b))";
    // The compliance clause is only looked ahead at, so the match and the quoted clause stop
    // before its comma: in "It has to go to a person, and this must be compliant." the match ends
    // at "person".
    const std::string end = R"(\s*(?:[.!](?=\s|$)|$|(?=)" + compliance + "))";
    return sentenceStart + modal + R"(\s+)" + verb + R"(\s+)" + target + end;
}

static const TextPattern& handoffPattern(Language language)
{
    static const TextPattern english(
        handoffExpression(Language::english), TextPattern::Case::insensitive);
    static const TextPattern spanish(
        handoffExpression(Language::spanish), TextPattern::Case::insensitive);
    return language == Language::spanish ? spanish : english;
}

// A clause spoken by someone ("we", "they"), negated, conditional or hedged is no plain
// statement of a hand-off.
static const TextPattern& handoffRefusalPattern()
{
    // Matched against the hand-off clause only: a clause opening with a pronoun, such as "We have
    // to go to a person", is refused, and so is any negation, condition or hedge, including
    // contractions like "shouldn't".
    static const TextPattern refusal(
        R"(^(?:i|we|you|he|she|they)\b|\b(?:no|not|never|if|unless|whether|maybe|might|could|would|used to|nunca|si|tal vez|quiz[aá]s?)\b|n['’]t\b)",
        TextPattern::Case::insensitive);
    return refusal;
}

static const TextPattern& durationPattern(Language language)
{
    // Anchored at the start of the trimmed line and requires an approximating word: "It usually
    // takes about 20 minutes" matches, but "It takes 20 minutes" does not.
    static const TextPattern english(
        R"(^(?:(?:it|that) (?:usually )?takes|we (?:usually )?spend)\s+(?:about|around|roughly|approximately)\s+(?:\d{1,4}(?:[.,]\d+)?|an?|one|two|three|four|five|six|seven|eight|nine|ten)\s+(?:minutes?|hours?)\b)",
        TextPattern::Case::insensitive);
    static const TextPattern spanish(
        R"(^(?:(?:se )?tarda(?:mos)?|dedicamos|nos lleva|nos toma)\s+(?:unos?|unas?|aproximadamente|alrededor de)\s+(?:\d{1,4}(?:[.,]\d+)?|un[ao]?|dos|tres|cuatro|cinco|seis|siete|ocho|nueve|diez)\s+(?:minutos?|horas?)\b)",
        TextPattern::Case::insensitive);
    return language == Language::spanish ? spanish : english;
}

static const TextPattern& durationHedgePattern(Language language)
{
    // Any of these words anywhere in the line rejects it; for example, "or" rejects "about 20 or
    // 30 minutes".
    static const TextPattern english(
        R"(\b(?:not|no|never|if|unless|maybe|or|sorry|actually|depends)\b|n['’]t\b)",
        TextPattern::Case::insensitive);
    static const TextPattern spanish(
        R"(\b(?:no|si|quiz[aá]s?|tal vez|o|perd[oó]n|corrijo|depende)\b)",
        TextPattern::Case::insensitive);
    return language == Language::spanish ? spanish : english;
}

static bool mayCoach(const OpportunityState& state)
{
    // Coaching needs an active, undeleted opportunity whose activity is quiet and whose coaching
    // is not quieted.
    return state.phase == ProcessingPhase::active && !state.deleted
        && state.activity == Activity::quiet && !state.quietCoaching;
}

// The line a follow-up rests on: the call's newest line, whoever spoke, when the lead spoke it.
static std::optional<Source> leadEvidence(const CurrentRecord& record, const std::string& callID)
{
    // Consultant lines are included so that a consultant's later reply hides the lead's earlier
    // line and no cue is offered for it.
    std::optional<Source> evidence
        = latestCallEvidence(record, callID, /*includingConsultant=*/true);
    if (!evidence || evidence->speaker != Speaker::leadSide)
        return std::nullopt;
    return evidence;
}

static Cue followUpCue(const OpportunityState& state, Date now, IdentifierSource& ids,
    const Source& evidence, Checkpoint checkpoint, LocalizedQuestion question,
    LocalizedQuestion why, std::string quote, std::string key)
{
    Cue cue = makeOfferedCue(state, now, ids, checkpoint, std::string(question.in(state.language)),
        std::string(why.in(state.language)),
        { SourceRef { evidence.id, evidence.revision, std::move(quote) } }, std::move(key));
    // The cue carries the evidence's capture-end and finalized uptimes.
    cue.inputEndUptime = evidence.captureEndUptime;
    cue.inputFinalizedUptime = evidence.finalizedUptime;
    return cue;
}

std::optional<Cue> handoffCandidate(const CurrentRecord& record, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    if (!mayCoach(state))
        return std::nullopt;
    const std::optional<std::string> callID = activeCallID(state);
    if (!callID)
        return std::nullopt;
    const std::optional<Source> evidence = leadEvidence(record, *callID);
    if (!evidence || graphemeCount(evidence->text) > maximumHandoffCharacters)
        return std::nullopt;
    const std::string text = trimmed(evidence->text);
    // A line ending in "?" or opening with "¿" is a question, not a statement.
    if (text.ends_with("?") || text.starts_with("¿"))
        return std::nullopt;
    if (cloudHandled(*evidence, record))
        return std::nullopt;
    // The key names the source revision, so each revision is judged once. Another revision of the
    // same line gets a fresh key.
    std::string key
        = std::string(handoffKeyPrefix) + sourceRevisionKey(evidence->id, evidence->revision);
    if (state.retiredCueKeys.contains(key))
        return std::nullopt;
    // An identical key is blocked only when that cue was retracted or has expired; a live one goes
    // on to permitsFollowUpReplacement.
    if (state.cue && state.cue->deduplicationKey == key
        && (state.cue->lifecycle == CueLifecycle::retracted || state.cue->expiresAt <= now))
        return std::nullopt;
    const std::optional<TextPattern::Match> match
        = handoffPattern(state.language).find(evidence->text);
    if (!match)
        return std::nullopt;
    // The match can begin with white space after the previous sentence's end, so the quote is
    // trimmed.
    std::string clause
        = trimmed(std::string_view(evidence->text).substr(match->begin, match->end - match->begin));
    if (handoffRefusalPattern().occursIn(clause))
        return std::nullopt;
    Cue cue = followUpCue(state, now, ids, *evidence, Checkpoint::assistance, handoffQuestion,
        handoffWhy, std::move(clause), std::move(key));
    if (!permitsFollowUpReplacement(cue, state.cue, now))
        return std::nullopt;
    return cue;
}

std::optional<Cue> durationEstimateCandidate(
    const CurrentRecord& record, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    if (!mayCoach(state))
        return std::nullopt;
    const std::optional<std::string> callID = activeCallID(state);
    if (!callID)
        return std::nullopt;
    const std::optional<Source> evidence = leadEvidence(record, *callID);
    // A missing or non-finite capture end skips the line.
    if (!evidence || !evidence->captureEndUptime || !std::isfinite(*evidence->captureEndUptime))
        return std::nullopt;
    // The age comes from createdAt: a negative age (creation after `now`) or an age past
    // durationEstimateWindow rejects the line.
    const double age = now - evidence->createdAt;
    if (age < 0 || age > durationEstimateWindow)
        return std::nullopt;
    if (cloudHandled(*evidence, record))
        return std::nullopt;
    // The key names only the call, so at most one duration cue is offered per call. Any current
    // cue with this key blocks it, live or not.
    std::string key = std::string(durationEstimateKeyPrefix) + *callID;
    if (state.retiredCueKeys.contains(key) || (state.cue && state.cue->deduplicationKey == key))
        return std::nullopt;
    std::string text = trimmed(evidence->text);
    // Stricter than the hand-off check: a "?" or "¿" anywhere in the line rejects it.
    if (text.empty() || graphemeCount(text) > maximumEstimateCharacters
        || text.find('?') != std::string::npos || text.find("¿") != std::string::npos)
        return std::nullopt;
    if (!durationPattern(state.language).occursIn(text)
        || durationHedgePattern(state.language).occursIn(text))
        return std::nullopt;
    // No cue when hasTimeMeasurementEvidence holds for the call.
    if (hasTimeMeasurementEvidence(record, *callID))
        return std::nullopt;
    Cue cue = followUpCue(state, now, ids, *evidence, Checkpoint::importance, durationQuestion,
        durationWhy, std::move(text), std::move(key));
    if (!permitsFollowUpReplacement(cue, state.cue, now))
        return std::nullopt;
    return cue;
}

std::optional<Cue> handoffCandidate(const OpportunityState& state, Date now, IdentifierSource& ids)
{
    // These overloads wrap a bare state in a CurrentRecord and run the same judgement.
    return handoffCandidate(CurrentRecord(state), now, ids);
}

std::optional<Cue> durationEstimateCandidate(
    const OpportunityState& state, Date now, IdentifierSource& ids)
{
    return durationEstimateCandidate(CurrentRecord(state), now, ids);
}

} // namespace norvail::LocalRules

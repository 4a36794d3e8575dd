/*
 * Applies the grounding checks of model_text_checks to each part of a preparation. Every rule
 * first checks emptiness and length, then requires the part's numbers and its capitalised or
 * calendar words to appear in the evidence joined with the name text.
 */
#include "core/grounding/prepare_rules.h"

#include "core/grounding/model_text_checks.h"
#include "core/text/text.h"

#include <algorithm>

namespace norvail {

namespace {

// Numbers and specifics of `text` all occur in `known`.
bool groundedIn(
    const std::string& numbersOf, const std::string& specificsOf, const std::string& known)
{
    // Numbers and specifics can be read from different strings, so a caller can join its parts
    // differently for each check.
    return numbersWithin(numbersOf, known) && introducedSpecifics(specificsOf, known).empty();
}

} // namespace

bool PrepareRules::question(const OpeningQuestion& question) const
{
    const std::string text = trimmed(question.text);
    if (text.empty() || !text.ends_with('?'))
        return false;
    // Length is counted in graphemes on the untrimmed text, while the question-mark test uses the
    // trimmed one.
    if (graphemeCount(question.text) > static_cast<std::size_t>(PrepareBrief::maxQuestionLength))
        return false;
    const std::string learns = trimmed(question.learns);
    if (learns.empty()
        || graphemeCount(question.learns) > static_cast<std::size_t>(PrepareBrief::maxLearnsLength))
        return false;

    std::string evidence;
    // With refs, only their quotes, joined by line feeds, count as evidence; the wider source text
    // is not consulted.
    if (question.refs.empty()) {
        evidence = sourceText;
    } else {
        for (const SourceRef& ref : question.refs) {
            if (&ref != &question.refs.front())
                evidence += '\n';
            evidence += ref.quote;
        }
    }
    const std::string known = evidence + "\n" + nameText;
    // Question and learns are checked together. In the specifics text, learns follows ". ", so its
    // first word is treated as opening a sentence.
    return groundedIn(text + " " + learns, text + ". " + learns, known);
}

bool PrepareRules::caution(const std::string& text) const
{
    const std::string clean = trimmed(text);
    if (clean.empty()
        || graphemeCount(text) > static_cast<std::size_t>(PrepareBrief::maxWatchForLength))
        return false;
    return groundedIn(clean, clean, sourceText + "\n" + nameText);
}

bool PrepareRules::fit(
    const LikelyFit& fit, const std::optional<std::string>& profile, bool hasProfile) const
{
    if (!hasProfile)
        return fit.verdict == FitVerdict::unknown && fit.text.empty();
    if (graphemeCount(fit.text) > static_cast<std::size_t>(PrepareBrief::maxFitLength)
        || fit.text != trimmed(fit.text)
        || (fit.text.empty() && fit.verdict != FitVerdict::unknown))
        return false;
    // A profile flag without profile text skips the grounding check and passes on the format
    // checks alone.
    if (!profile)
        return true;
    return groundedIn(fit.text, fit.text, sourceText + "\n" + nameText + "\n" + *profile);
}

} // namespace norvail

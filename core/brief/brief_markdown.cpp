/*
 * Renders a `BriefContent` as the Markdown brief. The output has front matter, a title and notice,
 * the stage, the profile, one section per checkpoint, the reviewed discovery and validation
 * sections, an internal stage rationale, the source list and internal review notes. Every
 * free-text value passes through `cleaned` so it stays on one line. Citations print as
 * `id@revision` lists, and `cited` appends a field's own list after it. The output uses the same
 * forms `preview` reads back: front-matter `key: value` pairs, `## ` section titles, and
 * `Status:`, `Statement:` and profile lines.
 */
#include "core/brief/brief_markdown.h"

#include "core/json/json_coding.h"
#include "core/record/record_field_key.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace norvail::BriefFormat {

// Free text goes on one line, so a value can never open a heading or a front-matter entry.
static std::string cleaned(std::string_view text)
{
    // Each CR and LF byte becomes one space, so `a\r\nb` turns into `a  b` with two spaces.
    std::string out(text);
    for (char& c : out) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// Quotes are left out here. Duplicates are kept, and an empty list gives an empty string.
static std::string citationList(const std::vector<SourceRef>& refs)
{
    std::string out;
    for (const SourceRef& ref : refs) {
        if (!out.empty())
            out += ", ";
        out += fmt::format("{}@{}", ref.id, ref.revision);
    }
    return out;
}

// " (Sources: id@rev, …)" for an entry that has its own non-empty citation list.
static std::string cited(
    const std::optional<std::map<std::string, std::vector<SourceRef>>>& fieldRefs,
    std::string_view key)
{
    // An absent map, a missing key, or a list emptied by customer narrowing prints nothing, so no
    // empty `(Sources: )` appears.
    if (!fieldRefs)
        return {};
    const auto found = fieldRefs->find(std::string(key));
    if (found == fieldRefs->end() || found->second.empty())
        return {};
    return " (Sources: " + citationList(found->second) + ")";
}

static std::string_view status(
    const BriefContent& content, Checkpoint checkpoint, bool hasStatements)
{
    // A checkpoint missing from the coverage map is treated as not sufficient.
    const auto found = content.coverage.find(checkpoint);
    if (found != content.coverage.end() && found->second == Coverage::sufficient)
        return "confirmed";
    return hasStatements ? "partial" : "missing";
}

static void appendCheckpointSections(std::string& out, const BriefContent& content)
{
    // Every checkpoint gets a heading and a Status line, even with no claims. A checkpoint with no
    // claims gets no Statement or Sources lines.
    for (const Checkpoint checkpoint : allCases<Checkpoint>()) {
        std::vector<const Claim*> statements;
        for (const Claim& claim : content.claims) {
            if (claim.checkpoint == checkpoint)
                statements.push_back(&claim);
        }
        out += fmt::format("\n\n## {}\nStatus: {}", title(checkpoint),
            status(content, checkpoint, !statements.empty()));
        if (statements.empty())
            continue;
        // Several claims share one Statement line joined by ` / `. Their citations are
        // concatenated in claim order without de-duplication, so two claims citing S1@2 print
        // `S1@2, S1@2`.
        std::string texts;
        std::vector<SourceRef> refs;
        for (const Claim* claim : statements) {
            if (!texts.empty())
                texts += " / ";
            texts += cleaned(claim->text);
            refs.insert(refs.end(), claim->refs.begin(), claim->refs.end());
        }
        out += "\nStatement: " + texts + "\nSources: " + citationList(refs);
    }
}

static void appendDiscoverySections(std::string& out, const DiscoveryRecord& record)
{
    if (!record.people.empty()) {
        out += "\n\n## People & ownership\n";
        for (const Stakeholder& person : record.people) {
            // A placeholder replaces an empty name or role, so each bullet always has both parts.
            out += "\n- "
                + (person.name.empty() ? std::string("Name unknown") : cleaned(person.name)) + " — "
                + (person.role.empty() ? std::string("Role unknown") : cleaned(person.role));
            if (!person.access.empty())
                out += "; Participation / access: " + cleaned(person.access);
            out += cited(record.fieldRefs, RecordFieldKey::person(person.id));
        }
    }
    if (!record.nextSteps.empty()) {
        out += "\n\n## Next steps\n";
        for (const NextStep& step : record.nextSteps) {
            out += "\n- Purpose: " + cleaned(step.purpose)
                + "; Owner: " + (step.owner.empty() ? std::string("unknown") : cleaned(step.owner))
                + "; Agreement: " + std::string(rawValue(step.agreement));
            if (!step.originalDate.empty())
                out += "; Original date wording: " + cleaned(step.originalDate);
            if (!step.prerequisites.empty())
                out += "; Prerequisites: " + cleaned(step.prerequisites);
            out += cited(record.fieldRefs, RecordFieldKey::nextStep(step.id));
        }
    }
    // This heading is written for any reviewed discovery record, even when all the rows below are
    // empty.
    out += "\n\n## Solution & value hypothesis\nUser-reviewed proposal; outcomes and "
           "implementation remain to be validated.";
    // `rows` and `keys` are parallel arrays: position i of each must describe the same field.
    // Adding a field means adding it to both arrays at the same index and raising both sizes.
    const std::array<std::pair<std::string_view, const std::string*>, 7> rows = { {
        { "Use case", &record.useCase },
        { "AI assistance", &record.aiRole },
        { "Human review", &record.humanReview },
        { "Value hypothesis", &record.valueHypothesis },
        { "Solution surface", &record.solutionSurface },
        { "Operating requirements", &record.operatingRequirements },
        { "Internal assumptions", &record.assumptions },
    } };
    const std::array<std::string_view, 7> keys
        = { RecordFieldKey::useCase, RecordFieldKey::aiRole, RecordFieldKey::humanReview,
              RecordFieldKey::valueHypothesis, RecordFieldKey::solutionSurface,
              RecordFieldKey::operatingRequirements, RecordFieldKey::assumptions };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Empty fields print no line. For customers the cleared assumptions therefore vanish.
        if (!rows[i].second->empty())
            out += fmt::format("\n{}: {}{}", rows[i].first, cleaned(*rows[i].second),
                cited(record.fieldRefs, keys[i]));
    }
    // `briefContent` resets the disposition and the open questions for customers, so from that
    // path these print only in the internal brief.
    if (record.disposition && !record.disposition->empty())
        out += "\nInternal disposition: " + cleaned(*record.disposition);
    if (record.openQuestions && !record.openQuestions->empty()) {
        out += "\n\n## Open questions\n";
        for (const OpenQuestion& question : *record.openQuestions)
            out += "\n- " + cleaned(question.text)
                + cited(record.fieldRefs, RecordFieldKey::openQuestion(question.id));
    }
}

static void appendValidationSection(std::string& out, const ValidationRecord& record)
{
    out += "\n\n## Validation & decision path\nUser-reviewed plan/findings; saving the record does "
           "not confirm a stage or a sale.";
    // Each tuple keeps the label, the citation key and the field together, so they cannot drift
    // apart.
    const std::array<std::tuple<std::string_view, std::string_view, const std::string*>, 12> rows
        = { {
            { "Scope / exclusions", RecordFieldKey::scope, &record.scope },
            { "Permitted inputs", RecordFieldKey::permittedInputs, &record.permittedInputs },
            { "Outcome owner", RecordFieldKey::owner, &record.owner },
            { "Human reviewer", RecordFieldKey::reviewer, &record.reviewer },
            { "Success criteria", RecordFieldKey::successCriteria, &record.successCriteria },
            { "Validation activity", RecordFieldKey::agreedActivity, &record.agreedActivity },
            { "Findings", RecordFieldKey::findings, &record.findings },
            { "Limitations", RecordFieldKey::limitations, &record.limitations },
            { "Delivery scope", RecordFieldKey::deliveryScope, &record.deliveryScope },
            { "Commercial basis", RecordFieldKey::commercialBasis, &record.commercialBasis },
            { "Responsibilities", RecordFieldKey::responsibilities, &record.responsibilities },
            { "Approval path", RecordFieldKey::approvalPath, &record.approvalPath },
        } };
    for (const auto& [label, key, value] : rows) {
        if (!value->empty())
            out += fmt::format("\n{}: {}{}", label, cleaned(*value), cited(record.fieldRefs, key));
    }
}

std::string markdown(const BriefContent& content)
{
    const OpportunityState& view = content.view;
    // The brief id equals the opportunity id. The revision is one more than the accepted revision,
    // as in the JSON brief. The rubric values match what `preview` expects, so a re-import adds no
    // legacy warning.
    std::string out = "---\nformat: opportunity-brief\nformat_version: 1\nbrief_id: " + view.id;
    out += "\nopportunity_id: " + view.id;
    out += fmt::format("\nrevision: {}", view.acceptedRevision + 1);
    out += "\nrubric_id: opportunity-coach-qualification\nrubric_version: 2\n---\n# "
        + cleaned(view.company) + " — " + cleaned(view.title) + "\n";
    out += view.isDemo ? "FICTIONAL DEMO — simulated conversation, not customer evidence."
                       : "Reviewed discovery brief";
    out += fmt::format("\nAccepted stage: {} — {}\n", title(content.stage), meaning(content.stage));
    // No newline follows here because the Profile heading that comes next starts with one.
    if (content.stageNeedsReview)
        out += "Stage support needs review.";
    out += fmt::format(
        "\n## Profile\nLanguage: {}", view.language == Language::spanish ? "es" : "en");
    // These keys print in a fixed order. For customers the profile is empty, so only the language
    // line appears.
    for (const char* key : { "Industry", "Employees", "Budget" }) {
        if (const auto found = view.profile.find(key); found != view.profile.end())
            out += fmt::format(
                "\n{}: {} (imported; verify provenance)", key, cleaned(found->second));
    }
    appendCheckpointSections(out, content);
    if (content.discovery)
        appendDiscoverySections(out, *content.discovery);
    if (content.validation)
        appendValidationSection(out, *content.validation);
    // Only the internal brief shows the reason of the last decision.
    if (!content.customerFacing && !view.decisions.empty())
        out += "\n\n## Stage rationale\n" + cleaned(view.decisions.back().reason);
    out += "\n\n## Sources\n";
    // Each entry starts and ends with a newline, so entries are separated by blank lines.
    for (const SourceRef& ref : content.references)
        out += fmt::format("\n- {}@{}: {}\n", ref.id, ref.revision, cleaned(ref.quote));
    // The review notes are written only for the internal audience.
    if (!content.customerFacing)
        out += "\n## Review notes\nAccepted extraction does not independently verify a customer "
               "report or estimate. "
               "Unreviewed proposals and raw transcripts are excluded.\n";
    return out;
}

std::string markdown(const OpportunityState& state, BriefAudience audience)
{
    return markdown(briefContent(state, audience));
}

} // namespace norvail::BriefFormat

/*
 * Builds two records for checks that need every field present and for size checks. fullSampleState
 * fills an opportunity through small static helpers for sources, cues, questions and call-plan
 * parts. It reuses the same facts, problems, citations, revisions and uptimes across the plan,
 * notes, quick pick and insights, so the pieces refer to one another consistently.
 * sampleStateWithSources starts from that full record, clears the lists tied to its sources, and
 * regenerates sources, claims, proposals and applied-input keys from a fixed sentence table. Every
 * other field stays populated while the source history grows to the requested size.
 */
#include "tests/support/sample_state.h"

#include "tests/support/sample_record.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace norvail::test {

// The record, its sources, proposal, insights and draft all share these fixed identifiers, so
// their opportunity and generation references agree, and repeated calls give equal values.
static constexpr std::string_view opportunityID = "6F1C2B9E-3D4A-4E8B-9C7D-1A2B3C4D5E6F";
static constexpr std::string_view generationID = "0B7E3A52-9C1D-4F6E-8A2B-5C3D4E6F7A8B";

static Source fullSource(std::string id, std::int64_t revision, std::string text, Channel channel)
{
    // Every source from this helper shares one creation time and one capture window. The
    // fractional parts (halves, quarters, eighths) are exact in binary floating point.
    Source source = makeSource(std::string(opportunityID), revision, std::move(text), channel,
        SourceFinality::finalized, 790'000'000.5, std::move(id));
    source.captureStartUptime = 1'200.25;
    source.captureEndUptime = 1'204.75;
    source.sessionID = "SESSION-1";
    source.finalizedUptime = 1'205.125;
    // The speaker follows from the channel: microphone means consultant, and every other channel
    // means lead side.
    source.speaker = channel == Channel::microphone ? Speaker::consultant : Speaker::leadSide;
    source.probableEcho = false;
    source.origin = SourceOrigin::conflictReview;
    return source;
}

static Cue fullCue(std::string id, CueLifecycle lifecycle)
{
    // Designated initializers cover the leading members in declaration order; the remaining
    // members are assigned afterwards. The text embeds escaped quotes.
    Cue cue { .id = std::move(id),
        .checkpoint = Checkpoint::ownership,
        .text = "Who signs off on the \"intake\" change?",
        .why = "Nobody named an owner yet",
        .refs = { ref("S2", 1, "the finance team") },
        .generation = std::string(generationID),
        .workingRevision = 6,
        .expiresAt = 790'000'180.0,
        .lifecycle = lifecycle,
        .deduplicationKey = "model-ownership-1a2b3c" };
    cue.manual = true;
    cue.keptCount = 2;
    // These uptimes match the source capture end (1204.75) and finalization (1205.125), and
    // candidate readiness (1206.5) comes after both.
    cue.inputEndUptime = 1'204.75;
    cue.candidateReadyUptime = 1'206.5;
    cue.inputFinalizedUptime = 1'205.125;
    cue.origin = CueOrigin::opening;
    return cue;
}

static ModelQuestion fullQuestion()
{
    ModelQuestion question;
    question.checkpoint = Checkpoint::importance;
    question.text = "What does a late invoice cost you?";
    // The quote appears in the revision-2 text of S1; the insights and the quick pick each hold a
    // copy of this question.
    question.refs = { ref("S1", 2, "retyped by hand") };
    question.why = "Cost not stated";
    return question;
}

static CallPlan::Fact fact()
{
    // The plan and the call notes both take the fact, problem, interest and fit from these
    // helpers, so both hold equal values, and each quote occurs in the cited source text.
    return CallPlan::Fact { "Runs accounts payable for 40 clinics",
        { ref("S1", 2, "40 clinics") } };
}

static CallPlan::Problem problem()
{
    return CallPlan::Problem { { "Manual retyping" }, { "Late payments" },
        { ref("S1", 2, "retyped by hand") } };
}

static CallPlan::Interest interest()
{
    return CallPlan::Interest { InterestLevel::some, { "Asked about pricing" },
        { ref("S2", 1, "the finance team") } };
}

static CallPlan::Fit fit()
{
    return CallPlan::Fit { FitVerdict::partial, { "Document intake" }, { "ERP integration" },
        { ref("S1", 2, "40 clinics") } };
}

static CallPlan fullCallPlan()
{
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = std::string(generationID);
    plan.createdAt = 790'000'100.0;
    plan.leadProfile = { fact() };
    plan.problem = problem();
    plan.gaps = { "Who approves spend?" };
    PlanMove move;
    move.id = "MOVE-1";
    move.checkpoint = Checkpoint::commitment;
    move.text = "Shall we book a trial?";
    move.why = "Interest is there";
    move.useWhen = "After pricing comes up";
    move.refs = { ref("S2", 1, "the finance team") };
    plan.moves = { move };
    plan.doNotAsk = { "Budget again" };
    plan.stage = PlanStage::closing;
    // reviewedRefs cite S1 at revision 1, whose text "We get invoices by mail." contains the
    // quote; builtFromSpeechKey uses the same "id@revision" form as appliedInputIDs.
    plan.reviewedRefs = { ref("S1", 1, "invoices") };
    plan.builtFromSpeechKey = "S2@1";
    plan.interest = interest();
    plan.fit = fit();
    return plan;
}

OpportunityState fullSampleState()
{
    OpportunityState state;
    state.schemaVersion = 1;
    state.id = std::string(opportunityID);
    // The slash and the non-ASCII letters in the company name and the quotes in the title make the
    // text need escaping.
    state.company = "Clínica Año Nuevo / Norte";
    state.title = "Invoice intake \"pilot\"";
    state.language = Language::spanish;
    state.isDemo = true;
    // S1 appears at revisions 1 and 2, so the record holds a corrected source alongside its
    // original, and S2 contains a line break.
    state.sources = {
        fullSource("S1", 1, "We get invoices by mail.", Channel::meeting),
        fullSource("S1", 2,
            "We get 300 invoices a week and they're retyped by hand across 40 clinics.",
            Channel::meeting),
        fullSource("S2", 1, "So the finance team owns this?\nYes.", Channel::microphone),
    };

    // Both citations point at S1 revision 2, and each quote occurs in that revision's text.
    const Claim claim = makeClaim(1, Checkpoint::pain, "Invoices are retyped by hand",
        { ref("S1", 2, "retyped by hand"), ref("S1", 2, "300 invoices") },
        Attribution::customerReport, true, "CLAIM-1");
    state.accepted = { claim };
    state.supersededClaimIDs = { "CLAIM-0" };

    Proposal proposal;
    proposal.id = "PROPOSAL-1";
    proposal.revision = 2;
    proposal.opportunityID = std::string(opportunityID);
    proposal.generation = std::string(generationID);
    // The base revisions 3 and 6 equal the record's acceptedRevision and workingRevision set
    // below, and the replace targets CLAIM-1, the one accepted claim.
    proposal.baseAcceptedRevision = 3;
    proposal.baseWorkingRevision = 6;
    proposal.operation = ProposalOperation::replace;
    proposal.claim = makeClaim(2, Checkpoint::ownership, "Finance owns intake",
        { ref("S2", 1, "the finance team") }, Attribution::observedRecord, false, "CLAIM-2");
    proposal.targetClaimID = "CLAIM-1";
    state.proposals = { proposal };
    state.rejectedProposalIDs = { "PROPOSAL-0" };
    state.acceptedProposalIDs = { "PROPOSAL-A", "PROPOSAL-B" };
    state.acceptedRevision = 3;
    state.workingRevision = 6;
    state.generation = std::string(generationID);
    state.mode = ProcessingMode::cloud;
    state.phase = ProcessingPhase::active;
    state.activity = Activity::remoteSpeech;
    state.quietCoaching = true;
    state.cue = fullCue("CUE-1", CueLifecycle::displayed);
    state.retiredCueKeys = { "model-pain-99", "local-rule-budget" };
    // The second decision has an empty claim list, so both an empty and a non-empty list appear.
    state.decisions = { StageDecision { .stage = Stage::validation,
                            .claimIDs = { "CLAIM-1" },
                            .reason = "Pain confirmed",
                            .date = 790'000'200.0 },
        StageDecision { .stage = Stage::lead,
            .claimIDs = {},
            .reason = "Source data removed",
            .date = 790'000'300.0 } };

    // Taking a reference fills the record's own validation member in place.
    ValidationRecord& validation = state.validation;
    validation.scope = "Intake of supplier invoices";
    validation.permittedInputs = "Last month's invoices";
    validation.owner = "Ana";
    validation.reviewer = "Luis";
    validation.successCriteria = "95% of fields right";
    validation.agreedActivity = "Two-week trial";
    validation.findings = "93% right";
    validation.limitations = "One clinic only";
    validation.deliveryScope = "Intake and checks";
    validation.commercialBasis = "Fixed fee; client pays usage";
    validation.responsibilities = "Ana owns the process";
    validation.approvalPath = "CFO approves";
    validation.sourceRefs = std::vector<SourceRef> { ref("S1", 2, "retyped by hand") };
    validation.reviewedAt = 790'000'250.75;
    validation.fieldRefs = std::map<std::string, std::vector<SourceRef>> { { "scope",
        { ref("S1", 2, "invoices") } } };

    state.deleted = false;
    // The applied inputs are the newest revision of each source, in "id@revision" form.
    state.appliedInputIDs = { "S1@2", "S2@1" };
    state.profile = { { "industry", "Healthcare" }, { "size", "40 clinics" } };
    state.importedBriefs = { { "BRIEF-1@1", "# Brief\nClínica Año Nuevo" } };

    DiscoveryRecord discovery;
    discovery.people = { Stakeholder { "PERSON-1", "Ana Pérez", "Finance lead", "Direct" } };
    discovery.nextSteps = { NextStep {
        "STEP-1", "Trial", "Ana", Agreement::scheduled, "next Tuesday", "Sample invoices" } };
    discovery.useCase = "Invoice intake";
    discovery.aiRole = "Extract fields";
    discovery.humanReview = "Clerk checks totals";
    discovery.valueHypothesis = "Save 20 hours a week";
    discovery.assumptions = "Invoices are PDFs";
    discovery.solutionSurface = "Email inbox";
    discovery.operatingRequirements = "EU hosting";
    discovery.sourceRefs = std::vector<SourceRef> { ref("S1", 2, "300 invoices") };
    discovery.disposition = "pursue";
    discovery.reviewedAt = 790'000'260.0;
    discovery.fieldRefs = std::map<std::string, std::vector<SourceRef>> { { "useCase",
        { ref("S1", 2, "invoices") } } };
    discovery.openQuestions
        = std::vector<OpenQuestion> { OpenQuestion { "QUESTION-1", "Which ERP?" } };
    state.discovery = discovery;

    InsightBundle insights;
    insights.opportunityID = std::string(opportunityID);
    insights.generation = std::string(generationID);
    insights.workingRevision = 6;
    insights.question = fullQuestion();
    insights.recommendations = { Recommendation { "REC-1", "Intake assistant",
        "Extract and pre-fill", "Clerk approves each invoice", "Fewer late fees",
        "Trial on one clinic", { "Outsourcing" }, { ref("S1", 2, "retyped by hand") } } };
    insights.createdAt = 790'000'150.0;
    insights.candidateReadyUptime = 1'206.5;
    insights.inputEndUptime = 1'204.75;
    insights.inputFinalizedUptime = 1'205.125;
    state.insights = insights;

    state.analyzedKeys = std::set<std::string> { "S1@2#0", "S2@1#0" };

    CallSession session = CallSession {};
    session.id = "SESSION-1";
    session.startedAt = 790'000'000.0;
    // The session ends 1800 seconds after it starts; cutoffUptime and the timing sample carry
    // fractional values as well.
    session.endedAt = 790'001'800.0;
    session.sourceDescription = "Zoom + microphone";
    session.cloudEnabled = true;
    session.noticeConfirmed = true;
    session.gapCount = 2;
    session.cutoffUptime = 2'999.5;
    session.timing = std::vector<TimingSample> { TimingSample { "cueFromSpeechEnd", 0.875 } };
    session.speakersDeclared = true;
    state.sessions = std::vector<CallSession> { session };

    // The history holds an earlier cue in the asked lifecycle, while the current cue is displayed.
    state.questionHistory = std::vector<Cue> { fullCue("CUE-0", CueLifecycle::asked) };
    // The withdrawn premise quotes "by mail" from S1 revision 1, the text that revision 2
    // replaced.
    state.withdrawnPremiseRefs = std::set<SourceRef> { ref("S1", 1, "by mail") };
    state.callPlan = fullCallPlan();

    QuickPick pick;
    pick.generation = std::string(generationID);
    // The pick refers back to the record: its plan and move IDs match the call plan, keepCueKey is
    // the current cue's key, and retireCueKey is one of retiredCueKeys.
    pick.newestSourceKey = "S2@1";
    pick.planID = "PLAN-1";
    pick.rewordDropped = true;
    pick.keepCueKey = "model-ownership-1a2b3c";
    pick.moveID = "MOVE-1";
    pick.question = fullQuestion();
    pick.deduplicationKey = "model-commitment-4d5e";
    pick.planStale = true;
    pick.retireCueKey = "model-pain-99";
    pick.candidateReadyUptime = 1'206.5;
    pick.inputEndUptime = 1'204.75;
    pick.inputFinalizedUptime = 1'205.125;
    state.quickPick = pick;

    CallNotes notes;
    notes.sessionID = "SESSION-1";
    notes.updatedAt = 790'001'700.0;
    notes.leadProfile = { fact() };
    notes.problem = problem();
    notes.interest = interest();
    notes.fit = fit();
    notes.gaps = { "Who approves spend?" };
    notes.reviewedRefs = std::set<SourceRef> { ref("S1", 1, "invoices") };
    state.callNotes = std::vector<CallNotes> { notes };

    RecordDraft draft;
    draft.id = "DRAFT-1";
    draft.opportunityID = std::string(opportunityID);
    draft.sessionID = "SESSION-1";
    // The draft's source keys are the same newest-revision keys as appliedInputIDs.
    draft.sourceKeys = { "S1@2", "S2@1" };
    draft.createdAt = 790'001'900.0;
    DraftItem item;
    item.id = "ITEM-1";
    item.field = DraftField::nextStep;
    item.text = "Book the trial";
    item.refs = { ref("S2", 1, "the finance team") };
    item.person = DraftPerson { "Ana Pérez", "Finance lead" };
    item.nextStep = DraftNextStep { "Trial", "Ana", Agreement::agreed, "next Tuesday" };
    item.convertedFrom = DraftField::scope;
    item.downgraded = true;
    item.status = DraftItemStatus::approved;
    draft.items = { item };
    draft.droppedCount = 1;
    state.recordDraft = draft;

    PrepareBrief brief;
    brief.id = "PREPARE-1";
    brief.opportunityID = std::string(opportunityID);
    brief.sourceKeys = { "NOTE-1@1" };
    brief.createdAt = 789'999'000.0;
    brief.questions = { OpeningQuestion { "OPEN-1", Checkpoint::workflow,
        "How do invoices arrive today?", "The intake path", { ref("S1", 1, "by mail") } } };
    brief.likelyFit = LikelyFit { FitVerdict::strong, "Intake automation is core work" };
    brief.watchFor = { "ERP lock-in" };
    brief.droppedCount = 1;
    brief.nameDigest = "cbf29ce484222325";
    brief.profileDigest = "af63bd4c8601b7df";
    state.prepareBrief = brief;
    return state;
}

// Call lines of realistic length: a speaker says one to three of these sentences.
static constexpr std::array<std::string_view, 12> sentences = {
    "We receive around three hundred supplier invoices every week across the clinics.",
    "Most of them still arrive as PDF attachments to a shared mailbox.",
    "Two people in finance retype the totals and tax lines into the ERP by hand.",
    "When someone is on holiday the backlog grows and we pay late fees.",
    "Our controller signs off on anything that changes the payment process.",
    "Could you walk me through what happens after an invoice is keyed in?",
    "We tried a scanning tool two years ago but nobody trusted the numbers.",
    "If a pilot works, the board would want to see the savings before the budget round.",
    "How many of those invoices need a second approval today?",
    "I think we could share last month's invoices for a trial, without patient data.",
    "The clinic managers care more about not being chased by suppliers.",
    "What would make you say the trial was worth it?",
};

OpportunityState sampleStateWithSources(std::size_t sourceCount)
{
    OpportunityState state = fullSampleState();
    // Only the source-dependent lists are cleared, and every other field keeps its fullSampleState
    // value.
    state.sources.clear();
    state.accepted.clear();
    state.proposals.clear();
    state.appliedInputIDs.clear();
    state.sources.reserve(sourceCount);
    for (std::size_t i = 0; i < sourceCount; ++i) {
        std::string text;
        // Lines hold 1, 2, 3, 1, 2, 3, … sentences in turn.
        const std::size_t count = 1 + i % 3;
        for (std::size_t k = 0; k < count; ++k) {
            if (!text.empty())
                text += ' ';
            text += sentences[(i * 7 + k * 5) % sentences.size()];
        }
        const Channel channel = i % 2 == 0 ? Channel::meeting : Channel::microphone;
        // Line i is created 4.5·i seconds after the base time, with a six-digit zero-padded ID.
        Source source = makeSource(std::string(opportunityID), 1, std::move(text), channel,
            SourceFinality::finalized, 790'000'000.0 + static_cast<double>(i) * 4.5,
            fmt::format("SOURCE-{:06}", i));
        source.captureStartUptime = 1'000.0 + static_cast<double>(i) * 4.5;
        source.captureEndUptime = 1'003.25 + static_cast<double>(i) * 4.5;
        source.sessionID = "SESSION-1";
        source.finalizedUptime = 1'003.75 + static_cast<double>(i) * 4.5;
        source.speaker = channel == Channel::microphone ? Speaker::consultant : Speaker::leadSide;
        state.sources.push_back(std::move(source));
    }
    // The i + 1 < sourceCount test ensures a second line exists for each pair (0,1), (20,21), …;
    // 45 lines give three claims and proposals, and 41 lines give two.
    for (std::size_t i = 0; i + 1 < sourceCount; i += 20) {
        const Source& first = state.sources[i];
        const Source& second = state.sources[i + 1];
        // Every table sentence is longer than 40 characters, so each quote is a full 40-character
        // prefix of the cited text.
        const std::vector<SourceRef> refs
            = { { first.id, first.revision, first.text.substr(0, 40) },
                  { second.id, second.revision, second.text.substr(0, 40) } };
        // The checkpoint cycles through the first six underlying values of Checkpoint, one step
        // per pair.
        const auto checkpoint = static_cast<Checkpoint>((i / 20) % 6);
        state.accepted.push_back(makeClaim(1, checkpoint,
            "Finance retypes supplier invoices by hand, which causes late fees.", refs,
            Attribution::customerReport, true, fmt::format("CLAIM-{:06}", i)));

        Proposal proposal;
        proposal.id = fmt::format("PROPOSAL-{:06}", i);
        proposal.opportunityID = state.id;
        proposal.generation = state.generation;
        // The proposals are based on the record's current revisions kept from fullSampleState (3
        // and 6).
        proposal.baseAcceptedRevision = state.acceptedRevision;
        proposal.baseWorkingRevision = state.workingRevision;
        proposal.operation = ProposalOperation::add;
        proposal.claim
            = makeClaim(1, checkpoint, "The controller approves changes to the payment process.",
                refs, Attribution::customerReport, false, fmt::format("CLAIM-P-{:06}", i));
        state.proposals.push_back(std::move(proposal));
        for (const SourceRef& cited : refs)
            state.appliedInputIDs.insert(sourceRevisionKey(cited.id, cited.revision));
    }
    return state;
}

} // namespace norvail::test

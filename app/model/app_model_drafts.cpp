/*
 * Imports briefs, loads brief files, runs record drafts and preparation questions, and starts
 * manual cloud analysis, all against the session's published state. Operations that await capture
 * the opening ticket and the opportunity id before the wait and drop their results when either
 * changed. Brief file reads and analysis launches also carry their own tickets, m_briefChoice and
 * m_analysisLaunch, so that only the latest request acts. Draft operations recompute the draft
 * offer on every call, and applyDraftItem tries a command on a copy of the engine before sending
 * it.
 */
#include "app/model/app_model.h"

#include "app/controllers/requests/draft_controller.h"
#include "app/model/brief_file.h"
#include "app/model/failure_text.h"
#include "core/brief/brief_import.h"
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/review/current_record.h"
#include "platform/storage/consultant_profile_store.h"

#include <QMetaObject>
#include <exception>
#include <fmt/format.h>
#include <utility>

namespace norvail {

// --- Briefs ---

void AppModel::previewImport()
{
    // A preview that throws shows its reason as the model error and leaves the earlier preview in
    // place.
    try {
        setImportPreview(BriefFormat::preview(importText()));
    } catch (...) {
        setError(fmt::format(
            "Could not preview this brief: {}", describeFailure(std::current_exception())));
    }
}

QCoro::Task<> AppModel::applyImport()
{
    // Only a preview that still matches the brief text can be applied; a stale or absent one does
    // nothing.
    std::optional<BriefPreview> preview = importPreview();
    if (!preview)
        co_return;
    const std::string text = importText();
    const std::string opportunityID = m_session->state()->id;
    const std::uint64_t generation = m_session->generation();
    // Proposal ids from before the import, so that afterwards any proposal the brief added can be
    // told apart.
    std::set<std::string> before;
    for (const Proposal& proposal : currentProposals(*m_session->state()))
        before.insert(proposal.id);
    const std::string original = preview->original;
    auto sending = send(commands::ImportBrief { std::move(*preview) });
    if (!co_await sending || generation != m_session->generation()
        || opportunityID != m_session->state()->id)
        co_return;
    const std::optional<BriefPreview> current = importPreview();
    // The field and the preview are cleared only when the text was not edited or previewed again
    // while the command was sent.
    if (importText() == text && current && current->original == original) {
        setImportPreview(std::nullopt);
        setImportText({});
    }
    // The first new proposal id moves the workspace to the after-call page; an import that adds
    // none leaves the page as it is.
    for (const Proposal& proposal : currentProposals(*m_session->state())) {
        if (!before.contains(proposal.id)) {
            setPage(WorkspacePage::afterCall);
            break;
        }
    }
}

QCoro::Task<> AppModel::loadBriefFile(FileChoice chosen)
{
    // A choice with neither a path nor a refusal is a cancelled dialog.
    if (!chosen.path && !chosen.refused)
        co_return;
    // Refused choices take a ticket too, so a refusal also overtakes an earlier read still in
    // flight.
    const std::uint64_t choice = ++m_briefChoice;
    // A file of another kind is unreadable as a brief, like one too large or not UTF-8.
    std::optional<std::string> text;
    if (chosen.path) {
        const std::uint64_t generation = m_session->generation();
        const std::shared_ptr<Executor> worker = makeFileExecutor();
        // The path is copied into the worker's lambda, and the read runs on a fresh file executor,
        // not the main thread.
        auto reading
            = onExecutor(*worker, this, [file = *chosen.path] { return readBriefFile(file); });
        text = co_await reading;
        // A newer choice or a new opening drops this read silently, without an error.
        if (choice != m_briefChoice || generation != m_session->generation())
            co_return;
    }
    // Both a refused choice and an unreadable file reach here with no text.
    if (!text) {
        setError(std::string(briefReadFailedText));
        co_return;
    }
    setImportText(std::move(*text));
    previewImport();
}

// --- Preparation questions and record drafts ---

void AppModel::suggestQuestions()
{
    // The preparation task is handed to launch rather than awaited, so this call returns at once.
    launch(m_prepare->start(*this));
}

DraftOffer AppModel::draftOffer() const
{
    // The offer depends on the state and on whether drafting is idle, so it is computed again on
    // each call.
    return m_drafts->offer(*m_session->state(), draftIdle(*this));
}

void AppModel::draftAgain()
{
    if (draftOffer() == DraftOffer::retry)
        m_drafts->retry(*this, *m_ai);
}

std::optional<DraftScope> AppModel::manualDraftScope() const
{
    // A manual scope needs the manual offer and at least one call session; it is built for the
    // last session.
    if (draftOffer() != DraftOffer::manual || !m_session->state()->sessions
        || m_session->state()->sessions->empty())
        return std::nullopt;
    return m_drafts->manualScope(*this, *m_ai, m_session->state()->sessions->back().id);
}

void AppModel::draftThisCall(const DraftScope& scope)
{
    // The scope is computed again and compared, so a scope shown before the call or the settings
    // changed is refused instead of started.
    if (draftOffer() != DraftOffer::manual || manualDraftScope() != scope) {
        setError(std::string(draftChangedText));
        return;
    }
    m_drafts->start(scope, *this, *m_ai);
}

QCoro::Task<std::optional<std::string>> AppModel::applyDraftItem(
    std::string itemID, std::optional<std::string> text)
{
    const commands::ApplyDraftItem command { std::move(itemID), std::move(text) };
    // A trial on a copy keeps the two expected refusals out of the write path's alert.
    try {
        // The trial engine starts from a copy of the current state; a throw here leaves the
        // session untouched.
        OpportunityEngine trial(*m_session->state(), m_session->engineEnvironment());
        trial.send(command);
    } catch (const EngineError& error) {
        // invalidImport maps to the length text and every other EngineError to the changed-quote
        // text; exceptions of other types are not caught here.
        if (error.kind() == EngineError::Kind::invalidImport)
            co_return std::string(draftLengthText);
        co_return std::string(draftQuoteChangedText);
    }
    auto sending = send(command);
    // A send that fails after a passed trial gives the not-saved text.
    if (co_await sending)
        co_return std::nullopt;
    co_return std::string(draftNotSavedText);
}

// --- Manual cloud analysis ---

void AppModel::analyzeNotes(NotesAnalysis scope)
{
    const bool includeSavedTranscripts = scope == NotesAnalysis::withSavedTranscripts;
    // An unready session, the demo record, or any busy analysis, draft, preparation or evaluation
    // work makes the request do nothing, without an error.
    if (!m_session->ready() || m_session->state()->isDemo || m_cloudStarting || m_ai->busy()
        || m_ai->pickBusy() || m_drafts->busy() || m_prepare->busy() || m_evaluation->running())
        return;
    // With a live call engaged, only a running, cloud-enabled call retries the recap pass; a
    // paused, preparing or local-only call gets an error instead.
    if (m_live->engaged()) {
        if (m_live->paused() || m_live->preparing())
            setError("Resume or end the call before requesting more cloud analysis.");
        else if (m_live->cloudEnabled())
            m_ai->retry(AnalysisController::Pass::recap);
        else
            setError("This call is local-only. End or pause it before changing the processing "
                     "scope.");
        return;
    }
    // A missing key and unconfirmed rates both open Settings along with the error.
    if (!hasAPIKey(provider())) {
        setPage(WorkspacePage::settings);
        setError(fmt::format("Save your {} key in Settings first.", displayName(provider())));
        return;
    }
    if (!isConfirmed(m_ai->policy(), providerModel(), provider(), m_env.wallClock->now())) {
        setPage(WorkspacePage::settings);
        setError("Confirm and save this provider and exact model's current token rates and "
                 "spending limits first.");
        return;
    }
    const std::vector<Source>& candidates = includeSavedTranscripts
        ? m_session->derived().latestSources()
        : m_session->derived().preparationSources();
    std::set<std::string> ids;
    // Only finalized sources of the open opportunity that are not probable echoes are sent;
    // notesOnly reads the preparation sources, withSavedTranscripts the latest sources.
    for (const Source& source : candidates) {
        if (source.finalized && !source.isProbableEcho()
            && source.opportunityID == m_session->state()->id)
            ids.insert(source.id);
    }
    if (ids.empty()) {
        setError("Add finalized notes or a lead brief to analyze first.");
        return;
    }
    m_drafts->cancel();
    m_prepare->cancel();
    setCloudStarting(true);
    // launchAnalysis acts only while m_analysisLaunch still equals this ticket, so a second
    // request overtakes the first.
    const std::uint64_t launchTicket = ++m_analysisLaunch;
    // The launch runs after the current event, so a cancellation right after this call still
    // drops it before anything is sent.
    QMetaObject::invokeMethod(
        this,
        [this, launchTicket, generation = m_session->generation(), id = m_session->state()->id,
            ids = std::move(ids)]() mutable {
            launch(launchAnalysis(launchTicket, generation, std::move(id), std::move(ids)));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AppModel::launchAnalysis(std::uint64_t launchTicket, std::uint64_t generation,
    std::string opportunityID, std::set<std::string> ids)
{
    // A stale launch ticket or opening ticket sends nothing at all.
    if (launchTicket == m_analysisLaunch && generation == m_session->generation()) {
        auto starting = send(commands::Start { ProcessingMode::cloud });
        const bool started = co_await starting;
        // The checks run again after Start, since the wait may see a new opening, another
        // opportunity, an inactive phase or an engaged live call.
        if (started && launchTicket == m_analysisLaunch && generation == m_session->generation()
            && opportunityID == m_session->state()->id
            && m_session->state()->phase == ProcessingPhase::active && !m_live->engaged()) {
            // The authorization key joins the opportunity id and the controller's day as
            // manual-<id>-<day>, and the recap runs in single coaching mode.
            m_ai->authorize(*this, std::move(ids),
                fmt::format("manual-{}-{}", opportunityID, m_ai->today()), CoachingMode::single);
            m_ai->run(AnalysisController::Pass::recap);
        }
    }
    // Only the newest launch clears the starting flag, so an overtaken launch leaves the newer
    // one's flag set.
    if (launchTicket == m_analysisLaunch)
        setCloudStarting(false);
}

} // namespace norvail

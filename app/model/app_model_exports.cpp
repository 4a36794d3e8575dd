/*
 * Imports briefs, exports the brief and the call notes, runs record drafts and starts manual cloud
 * analysis, working from m_state, the derived cache m_derived and the opening ticket
 * m_workspaceGeneration. Each export builds an ExportDraft holding the text, the opportunity id,
 * both revisions and whether the record is fictional, and publishes it with setExportDraft.
 * Awaiting operations keep the opening ticket and the opportunity id from before the wait and stop
 * when either changed. Analysis launches carry a ticket in m_analysisLaunch so that only the
 * newest acts.
 */
#include "app/model/app_model.h"

#include "app/controllers/draft_controller.h"
#include "app/model/call_notes_file_name.h"
#include "app/model/failure_text.h"
#include "core/brief/brief_import.h"
#include "core/brief/brief_json.h"
#include "core/brief/brief_markdown.h"
#include "core/brief/call_notes_markdown.h"
#include "core/clock/date_format.h"
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/review/call_notes_currency.h"
#include "core/review/current_record.h"
#include "platform/storage/consultant_profile_store.h"

#include <QMetaObject>
#include <QString>
#include <exception>
#include <fmt/format.h>
#include <stdexcept>
#include <utility>

namespace norvail {

namespace {

// Invalid UTF-8 sequences become U+FFFD.
std::string repairedUTF8(const std::string& bytes)
{
    // Qt's decoder replaces each bad sequence, so the returned text is valid UTF-8 whatever bytes
    // the formatter produced.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// The local day of `date`; empty for a date no calendar can hold.
std::string localDay(Date date)
{
    // dayKey throws invalid_argument for such a date; other exception types pass through.
    try {
        return dayKey(date);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace

// --- Briefs ---

void AppModel::previewImport()
{
    // A preview that throws shows its reason as the model error and leaves the earlier preview as
    // it was.
    try {
        setImportPreview(BriefFormat::preview(importText()));
    } catch (...) {
        setError(fmt::format(
            "Could not preview this brief: {}", describeFailure(std::current_exception())));
    }
}

QCoro::Task<> AppModel::applyImport()
{
    // Without a preview that still matches the text, there is nothing to apply.
    std::optional<BriefPreview> preview = importPreview();
    if (!preview)
        co_return;
    const std::string text = importText();
    const std::string opportunityID = m_state->id;
    const std::uint64_t generation = m_workspaceGeneration;
    std::set<std::string> before;
    // The proposal ids present before the import, used below to spot proposals the brief added.
    for (const Proposal& proposal : currentProposals(*m_state))
        before.insert(proposal.id);
    const std::string original = preview->original;
    auto sending = send(commands::ImportBrief { std::move(*preview) });
    // A refused command, a new opening or another opportunity ends the operation with the field
    // untouched.
    if (!co_await sending || generation != m_workspaceGeneration || opportunityID != m_state->id)
        co_return;
    const std::optional<BriefPreview> current = importPreview();
    // The field is cleared only when neither the text nor the preview changed while the command
    // was sent, so newer edits are kept.
    if (importText() == text && current && current->original == original) {
        setImportPreview(std::nullopt);
        setImportText({});
    }
    // The first proposal id not seen before moves the workspace to the after-call page.
    for (const Proposal& proposal : currentProposals(*m_state)) {
        if (!before.contains(proposal.id)) {
            setPage(WorkspacePage::afterCall);
            break;
        }
    }
}

// --- Exports ---

void AppModel::exportBrief(bool customerFacing, bool json)
{
    std::string bytes;
    // Only the JSON formatter's failure is caught and shown; a throw from the Markdown formatter
    // reaches the caller.
    if (json) {
        // The JSON export is always the internal brief.
        try {
            bytes = BriefFormat::json(*m_state, false);
        } catch (...) {
            setError(fmt::format(
                "Export preparation failed: {}", describeFailure(std::current_exception())));
            return;
        }
    } else {
        bytes = BriefFormat::markdown(*m_state, customerFacing);
    }
    // Every export gets a fresh draft id and records the accepted and working revisions at export
    // time; a brief draft carries no file name.
    setExportDraft(ExportDraft { .id = m_env.ids->next(),
        .opportunityID = m_state->id,
        .acceptedRevision = m_state->acceptedRevision,
        .workingRevision = m_state->workingRevision,
        .text = repairedUTF8(bytes),
        .customerFacing = json ? false : customerFacing,
        .json = json,
        .fictional = m_state->isDemo,
        .fileName = std::nullopt });
}

std::optional<std::string> AppModel::notesSessionID() const
{
    // The current call's session comes first, then the last recorded session; with neither there
    // is no session.
    if (const std::optional<std::string>& current = m_derived.currentCallSessionID())
        return current;
    if (m_state->sessions && !m_state->sessions->empty())
        return m_state->sessions->back().id;
    return std::nullopt;
}

std::optional<CallNotes> AppModel::latestCallNotes() const
{
    const std::optional<std::string> session = notesSessionID();
    // No session, or the current call's session, reads the cached notes; an earlier session's
    // notes are built from the state.
    if (!session || session == m_derived.currentCallSessionID())
        return m_derived.latestCallNotes();
    return callNotes(*m_state, *session);
}

void AppModel::exportCallNotes()
{
    const std::optional<std::string> session = notesSessionID();
    // The file's day is the chosen session's start, falling back to now when there is no session
    // or its id is not among the sessions.
    Date day = m_env.wallClock->now();
    if (session && m_state->sessions) {
        for (const CallSession& entry : *m_state->sessions) {
            if (entry.id == *session) {
                day = entry.startedAt;
                break;
            }
        }
    }
    // A day no calendar can hold reaches the file name as the empty string.
    const std::string fileName
        = callNotesFileName(m_state->company, m_state->isDemo, localDay(day));
    // Unlike the brief export, the notes text is not repaired as UTF-8, and formatter failures are
    // not caught here.
    std::string text = session ? CallNotesFormat::markdown(*m_state, *session)
                               : CallNotesFormat::markdown(*m_state);
    // Call notes are always internal Markdown and, unlike a brief, carry the file name built
    // above.
    setExportDraft(ExportDraft { .id = m_env.ids->next(),
        .opportunityID = m_state->id,
        .acceptedRevision = m_state->acceptedRevision,
        .workingRevision = m_state->workingRevision,
        .text = std::move(text),
        .customerFacing = false,
        .json = false,
        .fictional = m_state->isDemo,
        .fileName = fileName });
}

// --- Preparation questions and record drafts ---

void AppModel::suggestQuestions()
{
    // The preparation task is handed to launch rather than awaited, so the call returns at once.
    launch(m_prepare->start(*this));
}

DraftOffer AppModel::draftOffer() const
{
    // The offer depends on the state and on whether drafting is idle, so it is computed again on
    // every call.
    return m_drafts->offer(*m_state, draftIdle(*this));
}

void AppModel::draftAgain()
{
    if (draftOffer() == DraftOffer::retry)
        m_drafts->retry(*this, *m_ai);
}

std::optional<DraftScope> AppModel::manualDraftScope() const
{
    // A manual scope needs the manual offer and at least one session; it covers the last session.
    if (draftOffer() != DraftOffer::manual || !m_state->sessions || m_state->sessions->empty())
        return std::nullopt;
    return m_drafts->manualScope(*this, *m_ai, m_state->sessions->back().id);
}

void AppModel::draftThisCall(const DraftScope& scope)
{
    // The scope is computed again and compared, so one shown before the call or the settings
    // changed is refused rather than started.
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
        // The trial runs on an engine built from the current state; a throw leaves the record as
        // it is.
        OpportunityEngine trial(*m_state, engineEnvironment());
        trial.send(command);
    } catch (const EngineError& error) {
        // invalidImport gives the length text; any other EngineError gives the changed-quote text,
        // and other exception types propagate.
        if (error.kind() == EngineError::Kind::invalidImport)
            co_return std::string(draftLengthText);
        co_return std::string(draftQuoteChangedText);
    }
    auto sending = send(command);
    if (co_await sending)
        co_return std::nullopt;
    // A send that fails after a passed trial gives the not-saved text.
    co_return std::string(draftNotSavedText);
}

// --- Manual cloud analysis ---

void AppModel::analyzeNotes(bool includeSavedTranscripts)
{
    // An unready model, the demo record, or any busy cloud, draft, preparation or evaluation work
    // makes the request do nothing, silently.
    if (!m_ready || m_state->isDemo || m_cloudStarting || m_ai->busy() || m_ai->pickBusy()
        || m_drafts->busy() || m_prepare->busy() || m_evaluation->running())
        return;
    // An engaged live call decides alone: a running, cloud-enabled call retries the recap pass;
    // any other call gets an error.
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
    if (!hasAPIKey(m_selectedProvider)) {
        setPage(WorkspacePage::settings);
        setError(
            fmt::format("Save your {} key in Settings first.", displayName(m_selectedProvider)));
        return;
    }
    if (!isConfirmed(m_ai->policy(), providerModel(), m_selectedProvider, m_env.wallClock->now())) {
        setPage(WorkspacePage::settings);
        setError("Confirm and save this provider and exact model's current token rates and "
                 "spending limits first.");
        return;
    }
    const std::vector<Source>& candidates
        = includeSavedTranscripts ? m_derived.latestSources() : m_derived.preparationSources();
    std::set<std::string> ids;
    // Only finalized, non-echo sources of the open opportunity count; the flag picks the latest
    // sources over the preparation sources.
    for (const Source& source : candidates) {
        if (source.finalized && !source.isProbableEcho() && source.opportunityID == m_state->id)
            ids.insert(source.id);
    }
    if (ids.empty()) {
        setError("Add finalized notes or a lead brief to analyze first.");
        return;
    }
    m_drafts->cancel();
    m_prepare->cancel();
    setCloudStarting(true);
    // launchAnalysis acts only while m_analysisLaunch still equals this ticket.
    const std::uint64_t launchTicket = ++m_analysisLaunch;
    // The launch runs after the current event, so a cancellation right after this call still
    // drops it before anything is sent.
    QMetaObject::invokeMethod(
        this,
        [this, launchTicket, generation = m_workspaceGeneration, id = m_state->id,
            ids = std::move(ids)]() mutable {
            launch(launchAnalysis(launchTicket, generation, std::move(id), std::move(ids)));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AppModel::launchAnalysis(std::uint64_t launchTicket, std::uint64_t generation,
    std::string opportunityID, std::set<std::string> ids)
{
    // A stale launch ticket or opening ticket sends nothing.
    if (launchTicket == m_analysisLaunch && generation == m_workspaceGeneration) {
        auto starting = send(commands::Start { ProcessingMode::cloud });
        const bool started = co_await starting;
        // Every check repeats after Start, since the wait may bring a new opening, another
        // opportunity, an inactive phase or an engaged live call.
        if (started && launchTicket == m_analysisLaunch && generation == m_workspaceGeneration
            && opportunityID == m_state->id && m_state->phase == ProcessingPhase::active
            && !m_live->engaged()) {
            // The authorization key is manual-<id>-<day>, built from the opportunity id and the
            // controller's day, and the recap runs in single coaching mode.
            m_ai->authorize(*this, std::move(ids),
                fmt::format("manual-{}-{}", opportunityID, m_ai->today()), CoachingMode::single);
            m_ai->run(AnalysisController::Pass::recap);
        }
    }
    // Only the newest launch clears the starting flag, leaving a newer launch's flag set.
    if (launchTicket == m_analysisLaunch)
        setCloudStarting(false);
}

} // namespace norvail

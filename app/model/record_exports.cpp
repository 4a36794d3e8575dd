/*
 * Prepares export drafts of the open record from the model's current published state, for the
 * consultant to review before saving. `exportBrief` renders the brief as Markdown or JSON, and
 * `exportCallNotes` renders one call's notes under a file name dated by that call's start. Each
 * draft carries the opportunity id, both revisions and a fresh id from the identifier source.
 * `setDraft` stores the draft and signals the change. `notesSessionID` picks the call, and
 * `latestCallNotes` reads the cached notes for the current call or builds them for an older one.
 */
#include "app/model/record_exports.h"

#include "app/model/call_notes_file_name.h"
#include "app/model/failure_text.h"
#include "core/brief/brief_json.h"
#include "core/brief/brief_markdown.h"
#include "core/brief/call_notes_markdown.h"
#include "core/clock/date_format.h"
#include "core/review/call_notes_currency.h"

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
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// The local day of `date`; empty for a date no calendar can hold.
std::string localDay(Date date)
{
    try {
        // `dayKey` throws `std::invalid_argument` for a date outside any calendar; the empty
        // result then reaches `callNotesFileName` as the day.
        return dayKey(date);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace

RecordExports::RecordExports(AppModelServices& model, const DerivedCache& derived,
    const WallClock& wallClock, IdentifierSource& ids, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_derived(derived)
    , m_wallClock(wallClock)
    , m_ids(ids)
{
}

void RecordExports::setDraft(std::optional<ExportDraft> draft)
{
    m_draft = std::move(draft);
    Q_EMIT draftChanged();
}

void RecordExports::exportBrief(BriefAudience audience, BriefFile file)
{
    const bool customerFacing = audience == BriefAudience::customer;
    const bool json = file == BriefFile::json;
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    std::string bytes;
    if (json) {
        // The JSON export is always the internal brief.
        try {
            // The audience argument is ignored here. Only this path catches a failure, which shows
            // the alert and leaves the previous draft in place.
            bytes = BriefFormat::json(*state, BriefAudience::internal);
        } catch (...) {
            m_model.setError(fmt::format(
                "Export preparation failed: {}", describeFailure(std::current_exception())));
            return;
        }
    } else {
        bytes = BriefFormat::markdown(*state, audience);
    }
    // The brief draft has no proposed file name. Its text is always passed through the UTF-8
    // repair, and a JSON draft is never marked customer-facing.
    setDraft(ExportDraft { .id = m_ids.next(),
        .opportunityID = state->id,
        .acceptedRevision = state->acceptedRevision,
        .workingRevision = state->workingRevision,
        .text = repairedUTF8(bytes),
        .customerFacing = json ? false : customerFacing,
        .json = json,
        .fictional = state->isDemo,
        .fileName = std::nullopt });
}

std::optional<std::string> RecordExports::notesSessionID() const
{
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    // The current call wins even before it appears in the record's session list.
    if (const std::optional<std::string>& current = m_derived.currentCallSessionID())
        return current;
    // `sessions` is optional; a missing or empty list gives no session.
    if (state->sessions && !state->sessions->empty())
        return state->sessions->back().id;
    return std::nullopt;
}

std::optional<CallNotes> RecordExports::latestCallNotes() const
{
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    const std::optional<std::string> session = notesSessionID();
    // With no session, or with the current call, the derived cache's notes are used; only an older
    // call's notes are built here from the state.
    if (!session || session == m_derived.currentCallSessionID())
        return m_derived.latestCallNotes();
    return callNotes(*state, *session);
}

void RecordExports::exportCallNotes()
{
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    const std::optional<std::string> session = notesSessionID();
    // Falls back to today when there is no session or its id is not in the list.
    Date day = m_wallClock.now();
    if (session && state->sessions) {
        for (const CallSession& entry : *state->sessions) {
            if (entry.id == *session) {
                day = entry.startedAt;
                break;
            }
        }
    }
    const std::string fileName = callNotesFileName(state->company, state->isDemo, localDay(day));
    std::string text
        = session ? CallNotesFormat::markdown(*state, *session) : CallNotesFormat::markdown(*state);
    setDraft(ExportDraft { .id = m_ids.next(),
        .opportunityID = state->id,
        .acceptedRevision = state->acceptedRevision,
        .workingRevision = state->workingRevision,
        .text = std::move(text),
        .customerFacing = false,
        .json = false,
        .fictional = state->isDemo,
        .fileName = fileName });
}

} // namespace norvail

#include "moc_record_exports.cpp"

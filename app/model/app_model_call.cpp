/*
 * Pauses, resumes and ends a call, and adds a typed session note. Each operation hands off to the
 * live call controller while it is engaged, and otherwise sends engine commands through the
 * session. Operations that await keep the opening ticket and the opportunity id from before the
 * wait, and stop when either has changed, so work started for one opportunity never touches
 * another.
 */
#include "app/model/app_model.h"

#include "core/text/text.h"

#include <utility>

namespace norvail {

namespace {

// How long the analysis controller may take to work off the remaining analysis and the recap.
constexpr double finalizeSeconds = 20;

} // namespace

QCoro::Task<> AppModel::pause()
{
    // Draft and preparation requests stop on both paths, before any branching, so neither keeps
    // running through the pause.
    m_drafts->cancel();
    m_prepare->cancel();
    // An engaged live call handles the pause itself; the replay stop, the analysis cancel and the
    // Pause command below are only for a call without one.
    if (m_live->engaged()) {
        auto pausing = m_live->pause();
        co_await pausing;
        co_return;
    }
    stopReplay();
    cancelAnalysis();
    auto sending = send(commands::Pause {});
    co_await sending;
}

QCoro::Task<> AppModel::resume()
{
    if (m_live->engaged()) {
        auto resuming = m_live->resume();
        co_await resuming;
        co_return;
    }
    auto sending = send(commands::Resume {});
    // Only a Resume the engine accepted asks for a fresh automatic cue; a refused one leaves the
    // cue as it is.
    if (co_await sending) {
        auto refreshing = refreshCue(std::nullopt, CueRequest::automatic);
        co_await refreshing;
    }
}

QCoro::Task<> AppModel::end()
{
    if (m_live->engaged()) {
        auto ending = m_live->end(RunEnding::finalize);
        co_await ending;
        co_return;
    }
    stopReplay();
    auto ending = send(commands::EndCall {});
    co_await ending;
    // Another opportunity opened during the final pass must not be stopped or shown.
    const std::uint64_t generation = m_session->generation();
    const std::string opportunityID = m_session->state()->id;
    // The analysis controller gets up to 20 seconds for the remaining analysis and the recap
    // before the rest is cancelled below.
    auto finalizing = m_ai->finalize(finalizeSeconds);
    co_await finalizing;
    if (generation != m_session->generation() || opportunityID != m_session->state()->id)
        co_return;
    cancelAnalysis();
    // A deleted record gets no Stop command, but the page still moves to after-call.
    if (!m_session->state()->deleted) {
        auto stopping = send(commands::Stop {});
        co_await stopping;
    }
    setPage(WorkspacePage::afterCall);
}

QCoro::Task<> AppModel::addNote()
{
    if (m_live->engaged() && m_live->paused()) {
        setError(std::string(notePausedText));
        co_return;
    }
    // The untrimmed text is kept to compare with the field later; only the trimmed text is sent.
    const std::string typed = noteText();
    const std::string opportunityID = m_session->state()->id;
    const std::uint64_t generation = m_session->generation();
    std::string note = trimmed(typed);
    // A blank note or the demo record sends nothing and shows no error.
    if (note.empty() || m_session->state()->isDemo)
        co_return;
    // An inactive record begins processing first; that wait may see another opening, hence the
    // check that follows.
    if (m_session->state()->phase != ProcessingPhase::active) {
        auto beginning = begin();
        co_await beginning;
    }
    if (generation != m_session->generation() || opportunityID != m_session->state()->id)
        co_return;
    // The note becomes a finalized source on the note channel, stamped with the wall-clock time
    // and a fresh identifier.
    Source source = makeSource(opportunityID, 1, std::move(note), Channel::note,
        SourceFinality::finalized, m_env.wallClock->now(), m_env.ids->next());
    auto sending = send(commands::Source { std::move(source) });
    const bool sent = co_await sending;
    if (!sent || generation != m_session->generation() || opportunityID != m_session->state()->id)
        co_return;
    // A note typed further while this one was saved stays in the field.
    if (noteText() == typed)
        setNoteText({});
    auto refreshing = refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
}

} // namespace norvail

/*
 * Implements the fake model services. `send` records each command and calls the test hook, then
 * either answers the preset `sendResult` or applies the command through the real opportunity
 * engine and publishes the new state; an EngineError makes it answer false and leaves the state as
 * it was.
 */
#include "tests/support/qt/fake_app_model_services.h"

#include "app/values/workspace_page.h"
#include "core/record/engine_error.h"
#include "platform/consent/consent_store.h"

namespace norvail::test {

FakeAppModelServices::FakeAppModelServices(OpportunityState state, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<const OpportunityState>(std::move(state)))
    , m_consent(std::make_unique<ConsentStore>(m_consentClock))
{
}

FakeAppModelServices::~FakeAppModelServices() = default;

QCoro::Task<bool> FakeAppModelServices::send(Command command)
{
    sent.push_back(command);
    if (onSend)
        onSend(command);
    // Without an engine environment the published state never changes.
    if (!engine)
        co_return sendResult;
    try {
        setState(OpportunityEngine::applied(*m_state, command, *engine));
    } catch (const EngineError&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> FakeAppModelServices::refreshCue(std::optional<Checkpoint>, CueRequest)
{
    ++cueRefreshes;
    co_return;
}

void FakeAppModelServices::cancelAnalysis()
{
    if (analysis)
        analysis->cancel();
}

WorkspacePage FakeAppModelServices::page() const
{
    return WorkspacePage::live;
}

} // namespace norvail::test

#include "moc_fake_app_model_services.cpp"

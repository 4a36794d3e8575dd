#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/provider/provider_transport.h"
#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/screens/settings/budget_view.h"
#include "core/clock/continuous_clock.h"
#include "core/json/json_coding.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/app/screens/settings/settings_tests.h"
#include "tests/support/provider_fixtures.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/idle_controllers.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/qt/rewriting_transport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace norvail;
using test::ShownSettings;

namespace {

// An analysis controller whose request state the test sets; it counts the provider tests asked
// for and the cancels.
class CardAnalysis final : public IdleAnalysisController {
public:
    std::string statusText = "Local coaching ready";
    bool isBlocked = false;
    bool isBusy = false;
    std::optional<double> elapsed;
    int tests = 0;
    int cancels = 0;

    [[nodiscard]] std::string status() const override { return statusText; }
    [[nodiscard]] bool blocked() const override { return isBlocked; }
    [[nodiscard]] bool busy() const override { return isBusy; }
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override { return elapsed; }
    void testProvider(AppModelServices&) override { ++tests; }
    void cancel() override { ++cancels; }
    void changeNow() { Q_EMIT changed(); }
};

class CardAnalysisFactory final : public IdleControllerFactory {
public:
    CardAnalysis* made = nullptr;
    std::unique_ptr<AnalysisController> makeAnalysis() override
    {
        auto ai = std::make_unique<CardAnalysis>();
        made = ai.get();
        return ai;
    }
};

// A continuous clock the test moves by hand.
class HandClock final : public ContinuousClock {
public:
    double seconds = 5'000;
    [[nodiscard]] double now() const override { return seconds; }
};

// The stored successful Gemini answer carrying `text`, with its usage report.
std::string geminiAnswer(const std::string& text)
{
    Json body = parseJSON(test::providerFixture("gemini/response-success.json"));
    body["candidates"][0]["content"]["parts"][0]["text"] = text;
    return writeJSON(body);
}

// Types `text` over the field's whole content, as the consultant does.
void retype(QLineEdit* field, const QString& text)
{
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

bool shown(ShownSettings& settings, const QString& name)
{
    return settings.find<QWidget>(name)->isVisibleTo(settings.page.get());
}

QString text(ShownSettings& settings, const QString& name)
{
    return settings.find<QLabel>(name)->text();
}

// Quits and starts again, so the model reads the keyring anew.
void reopen(ShownSettings& settings)
{
    settings.page.reset();
    settings.fixture.restart();
    settings.fixture.load();
    settings.show();
}

void choose(ShownSettings& settings, AIProvider provider)
{
    settings.find<SegmentedPicker>("provider.picker")->setCurrent(static_cast<int>(provider));
    settings.fixture.settle();
}

// Confirms current rates for the selected provider and model, as the spending limits do.
void confirmRates(ShownSettings& settings)
{
    AppModel& model = settings.fixture.model();
    UsagePolicy policy = model.ai().policy();
    policy.ratesConfirmed = true;
    policy.confirmedModelID = model.providerModel();
    policy.confirmedProviderID = std::string(rawValue(model.provider()));
    policy.rateValidUntil = model.wallClock().now() + 86'400;
    model.ai().setPolicy(policy);
}

} // namespace

void ProviderCardTest::initTestCase()
{
    AppType::registerFonts();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void ProviderCardTest::keysAreTrimmedAndRefusedWhole()
{
    ShownSettings settings;
    auto* key = settings.find<QLineEdit>("provider.key");
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QCOMPARE(key->placeholderText(), QStringLiteral("Gemini API key"));
    QCOMPARE(settings.find<StatusPill>("provider.pill")->text(),
        QStringLiteral("Optional · bring your key"));
    QCOMPARE(text(settings, "provider.keyState.gemini"), QStringLiteral("Gemini · not saved"));

    QTest::keyClicks(key, QStringLiteral("   "));
    QVERIFY(!settings.button("provider.saveKey")->isEnabled());

    // A key with a space inside is refused by the model and stays for correcting.
    retype(key, QStringLiteral("sk ab"));
    QVERIFY(settings.button("provider.saveKey")->isEnabled());
    settings.button("provider.saveKey")->click();
    settings.fixture.settle();
    QCOMPARE(settings.takeError(), std::optional(std::string(AppModel::keyFormText)));
    QCOMPARE(key->text(), QStringLiteral("sk ab"));
    QVERIFY(!shown(settings, "provider.credentialStatus"));
    QVERIFY(!settings.fixture.keys().key(AIProvider::gemini));

    // A keyring that refuses keeps the typed key, and no text names it.
    settings.fixture.keys().setFailing(true);
    retype(key, QStringLiteral("sk-secret-123"));
    settings.button("provider.saveKey")->click();
    settings.fixture.settle();
    const std::string refusal = settings.takeError().value_or("");
    QCOMPARE(refusal, std::string(AppModel::keySaveFailedText));
    QCOMPARE(key->text(), QStringLiteral("sk-secret-123"));
    QVERIFY(!shown(settings, "provider.credentialStatus"));
    settings.fixture.keys().setFailing(false);

    retype(key, QStringLiteral("  sk-abc  "));
    settings.button("provider.saveKey")->click();
    settings.fixture.settle();
    QVERIFY(!settings.takeError());
    QCOMPARE(settings.fixture.keys().key(AIProvider::gemini), std::optional<std::string>("sk-abc"));
    QVERIFY(key->text().isEmpty());
    QVERIFY(!settings.button("provider.saveKey")->isEnabled());
    QCOMPARE(text(settings, "provider.credentialStatus"),
        QStringLiteral("Gemini key saved in the keyring. No request was sent."));
    QVERIFY(shown(settings, "provider.credentialStatus"));
    QCOMPARE(settings.find<StatusPill>("provider.pill")->text(), QStringLiteral("Key in keyring"));
    QCOMPARE(text(settings, "provider.keyState.gemini"), QStringLiteral("Gemini · saved"));
    QCOMPARE(text(settings, "provider.keyState.anthropic"), QStringLiteral("Claude · not saved"));
    for (QLabel* label : settings.page->findChildren<QLabel*>())
        QVERIFY(!label->text().contains(QStringLiteral("sk-")));

    // The page is built afresh when shown again: nothing typed or confirmed survives.
    QTest::keyClicks(key, QStringLiteral("typed"));
    settings.show();
    QVERIFY(settings.find<QLineEdit>("provider.key")->text().isEmpty());
    QVERIFY(!shown(settings, "provider.credentialStatus"));
}

void ProviderCardTest::removalKeepsTheOtherProvidersKeys()
{
    ShownSettings settings;
    settings.fixture.keys().store(AIProvider::gemini, "g-key");
    settings.fixture.keys().store(AIProvider::anthropic, "c-key");
    reopen(settings);

    choose(settings, AIProvider::openAI);
    // No OpenAI key: nothing to remove, although other providers have keys.
    QVERIFY(!settings.button("provider.removeKey")->isEnabled());
    QCOMPARE(settings.button("provider.removeKey")->text(), QStringLiteral("Remove OpenAI key"));

    choose(settings, AIProvider::anthropic);
    QVERIFY(settings.button("provider.removeKey")->isEnabled());
    settings.button("provider.removeKey")->click();
    settings.fixture.settle();
    QVERIFY(!settings.takeError());
    QCOMPARE(text(settings, "provider.credentialStatus"),
        QStringLiteral("Only the Claude key was removed."));
    QVERIFY(!settings.fixture.keys().key(AIProvider::anthropic));
    QCOMPARE(settings.fixture.keys().key(AIProvider::gemini), std::optional<std::string>("g-key"));
    QCOMPARE(text(settings, "provider.keyState.anthropic"), QStringLiteral("Claude · not saved"));
    QCOMPARE(text(settings, "provider.keyState.gemini"), QStringLiteral("Gemini · saved"));
    QVERIFY(!settings.button("provider.removeKey")->isEnabled());

    // A keyring that refuses the removal keeps the line as it was.
    choose(settings, AIProvider::gemini);
    settings.fixture.keys().setFailing(true);
    settings.button("provider.removeKey")->click();
    settings.fixture.settle();
    QCOMPARE(settings.takeError(), std::optional(std::string(AppModel::keyRemoveFailedText)));
    QVERIFY(!shown(settings, "provider.credentialStatus"));
}

void ProviderCardTest::anUnreachableKeyringIsNotReadAsNoKey()
{
    ShownSettings settings;
    settings.fixture.keys().store(AIProvider::anthropic, "c-key");
    settings.fixture.keys().setUnavailable(true);
    reopen(settings);
    QCOMPARE(settings.find<StatusPill>("provider.pill")->text(),
        QStringLiteral("Keyring locked or unavailable"));
    QCOMPARE(text(settings, "provider.keyState.gemini"),
        QStringLiteral("Gemini · keyring locked or unavailable"));
    QCOMPARE(text(settings, "provider.keyState.anthropic"),
        QStringLiteral("Claude · keyring locked or unavailable"));
    QCOMPARE(
        settings.find<QLabel>("provider.keyState.anthropic")->palette().color(QPalette::WindowText),
        Palette::of(*settings.page).orange());
    // Still nothing is sent: no key was read.
    confirmRates(settings);
    settings.fixture.settle();
    QVERIFY(!settings.fixture.model().hasAPIKey(AIProvider::anthropic));
    QVERIFY(!settings.button("provider.test")->isEnabled());

    // Once the keyring answers again, a saved key is known for that provider alone.
    settings.fixture.keys().setUnavailable(false);
    retype(settings.find<QLineEdit>("provider.key"), QStringLiteral("sk-new"));
    settings.button("provider.saveKey")->click();
    settings.fixture.settle();
    QVERIFY(!settings.takeError());
    QCOMPARE(text(settings, "provider.keyState.gemini"), QStringLiteral("Gemini · saved"));
    QCOMPARE(settings.find<StatusPill>("provider.pill")->text(), QStringLiteral("Key in keyring"));
    QCOMPARE(text(settings, "provider.keyState.anthropic"),
        QStringLiteral("Claude · keyring locked or unavailable"));
    // Where the keyring answers that there is no key, that is what the card says.
    reopen(settings);
    QCOMPARE(text(settings, "provider.keyState.openai"), QStringLiteral("OpenAI · not saved"));
    QCOMPARE(text(settings, "provider.keyState.anthropic"), QStringLiteral("Claude · saved"));
}

void ProviderCardTest::aProviderChangeResetsTheCardAndTheRates()
{
    ShownSettings settings;
    AppModel& model = settings.fixture.model();
    auto* key = settings.find<QLineEdit>("provider.key");
    QTest::keyClicks(key, QStringLiteral("sk-abc"));
    settings.button("provider.saveKey")->click();
    settings.fixture.settle();
    QTest::keyClicks(key, QStringLiteral("half-typed"));
    QVERIFY(shown(settings, "provider.credentialStatus"));

    confirmRates(settings);
    settings.show();
    key = settings.find<QLineEdit>("provider.key");
    QTest::keyClicks(key, QStringLiteral("half-typed"));
    auto* ratesBox = settings.find<QCheckBox>("budget.confirmed");
    QVERIFY(ratesBox->isChecked());

    const struct {
        AIProvider provider;
        const char* company;
        const char* name;
        bool anthropic;
    } cases[] = {
        { AIProvider::anthropic, "Anthropic", "Claude", true },
        { AIProvider::openAI, "OpenAI", "OpenAI", false },
        { AIProvider::gemini, "Google", "Gemini", false },
    };
    for (const auto& c : cases) {
        choose(settings, c.provider);
        QCOMPARE(model.provider(), c.provider);
        QVERIFY(key->text().isEmpty());
        QVERIFY(!shown(settings, "provider.credentialStatus"));
        QCOMPARE(shown(settings, "provider.workspaceBlock"), c.anthropic);
        QCOMPARE(shown(settings, "provider.anthropicKeyHint"), c.anthropic);
        QCOMPARE(settings.find<QLineEdit>("provider.model")->placeholderText(),
            QString::fromUtf8(defaultModel(c.provider)));
        QCOMPARE(settings.button("provider.test")->text(),
            QStringLiteral("Test %1 with fictional text").arg(QLatin1String(c.name)));
        QVERIFY(text(settings, "provider.sends")
                    .startsWith(QStringLiteral("Explicit analysis sends authorized text to %1. "
                                               "Audio transcription stays on this computer.")
                                    .arg(QLatin1String(c.company))));
        // The processing block names the same provider.
        QVERIFY(text(settings, "settings.processingText")
                    .contains(QStringLiteral("Speech stays local; %1 receives only")
                                  .arg(QLatin1String(c.company))));
        QVERIFY(
            text(settings, "settings.pauseText")
                .contains(QStringLiteral("cancels pending %1 work").arg(QLatin1String(c.name))));
        // The rates were confirmed for another provider; coming back does not restore them.
        QVERIFY(!ratesBox->isChecked());
        QVERIFY(!model.ai().policy().ratesConfirmed);
    }
    QCOMPARE(settings.fixture.settings().text(SettingsKeys::aiProvider),
        std::optional<std::string>("gemini"));
}

void ProviderCardTest::modelAndWorkspaceAreStoredAsTyped()
{
    ShownSettings settings;
    AppModel& model = settings.fixture.model();
    auto* modelField = settings.find<QLineEdit>("provider.model");
    const struct {
        AIProvider provider;
        const char* model;
        const char* effort; // nothing: no effort line
    } cases[] = {
        { AIProvider::gemini, "gemini-3.8-flash", nullptr },
        { AIProvider::anthropic, "claude-haiku-5-5", "Reasoning effort: Medium" },
        { AIProvider::anthropic, "claude-haiku-5", nullptr },
        { AIProvider::openAI, "gpt-6-luna", "Reasoning effort: Medium" },
        { AIProvider::openAI, "gpt-6.1-terra", nullptr },
        { AIProvider::openAI, "GPT-6-luna", nullptr },
    };
    for (const auto& c : cases) {
        choose(settings, c.provider);
        confirmRates(settings);
        settings.show();
        modelField = settings.find<QLineEdit>("provider.model");
        retype(modelField, QString::fromLatin1(c.model));
        QCOMPARE(model.providerModel(), std::string(c.model));
        QCOMPARE(shown(settings, "provider.effort"), c.effort != nullptr);
        if (c.effort)
            QCOMPARE(text(settings, "provider.effort"), QString::fromLatin1(c.effort));
    }
    // Each typed id changed the model, so the rates are no longer confirmed.
    QVERIFY(!settings.find<QCheckBox>("budget.confirmed")->isChecked());
    QVERIFY(!model.ai().policy().ratesConfirmed);

    // An emptied field stores an empty id; the placeholder shows the default.
    retype(modelField, {});
    QCOMPARE(model.providerModel(), std::string());
    QCOMPARE(modelField->placeholderText(), QStringLiteral("gpt-6-luna"));
    const auto models = settings.fixture.settings().textDictionary(SettingsKeys::providerModels);
    QVERIFY(models);
    QCOMPARE(models->at("openai"), std::string());
    QCOMPARE(models->at("anthropic"), std::string("claude-haiku-5"));

    // The workspace id is Claude's only, stored as typed, and keeps the rates.
    choose(settings, AIProvider::anthropic);
    confirmRates(settings);
    settings.show();
    retype(settings.find<QLineEdit>("provider.workspace"), QStringLiteral(" wrkspc_01 "));
    QCOMPARE(model.providerWorkspaceID(), std::string(" wrkspc_01 "));
    QVERIFY(model.ai().policy().ratesConfirmed);
    choose(settings, AIProvider::openAI);
    QVERIFY(!shown(settings, "provider.workspaceBlock"));
    QVERIFY(settings.find<QLineEdit>("provider.workspace")->text().isEmpty());
}

void ProviderCardTest::theTestNeedsKeyAndRatesAndShowsItsResult()
{
    CardAnalysisFactory factory;
    ShownSettings settings(&factory);
    QVERIFY(!settings.button("provider.test")->isEnabled());
    QVERIFY(!shown(settings, "provider.cancel"));
    QVERIFY(!shown(settings, "provider.elapsed"));
    QCOMPARE(text(settings, "provider.status"), QStringLiteral("Local coaching ready"));

    settings.fixture.keys().store(AIProvider::gemini, "g-key");
    reopen(settings);
    CardAnalysis& restarted = *factory.made;
    // A key alone is not enough: the rates for this provider and model must be confirmed.
    QVERIFY(!settings.button("provider.test")->isEnabled());
    confirmRates(settings);
    restarted.changeNow();
    QVERIFY(settings.button("provider.test")->isEnabled());
    // Rates confirmed for another model do not count.
    {
        UsagePolicy other = restarted.policy();
        other.confirmedModelID = "gemini-other";
        restarted.setPolicy(other);
        restarted.changeNow();
        QVERIFY(!settings.button("provider.test")->isEnabled());
    }
    confirmRates(settings);
    restarted.changeNow();
    // Rates that end while the page stays open take the test away at the next redraw.
    settings.fixture.wallClock().advance(2 * 86'400);
    settings.page->repaint();
    QTRY_VERIFY(!settings.button("provider.test")->isEnabled());
    settings.fixture.wallClock().advance(-2 * 86'400);
    restarted.changeNow();
    QVERIFY(settings.button("provider.test")->isEnabled());

    settings.button("provider.test")->click();
    QCOMPARE(restarted.tests, 1);
    restarted.statusText = "Gemini test passed \u00B7 response validated \u00B7 0.9 seconds";
    restarted.elapsed = 0.94;
    restarted.changeNow();
    QCOMPARE(text(settings, "provider.status"),
        QStringLiteral("Gemini test passed · response validated · 0.9 seconds"));
    QVERIFY(shown(settings, "provider.elapsed"));
    QCOMPARE(
        text(settings, "provider.elapsed"), QStringLiteral("Last provider request: 0.94 seconds"));
    const Palette palette = Palette::of(*settings.page);
    QVERIFY(settings.find<QLabel>("provider.status")->palette().color(QPalette::WindowText)
        != palette.orange());

    restarted.isBlocked = true;
    restarted.statusText = "Cloud coaching is paused.";
    restarted.changeNow();
    QCOMPARE(settings.find<QLabel>("provider.status")->palette().color(QPalette::WindowText),
        palette.orange());
}

void ProviderCardTest::lockedLeavesOnlyCancelRequest()
{
    CardAnalysisFactory factory;
    ShownSettings settings(&factory);
    settings.fixture.keys().store(AIProvider::gemini, "g-key");
    reopen(settings);
    CardAnalysis& running = *factory.made;
    confirmRates(settings);
    QTest::keyClicks(settings.find<QLineEdit>("provider.key"), QStringLiteral("sk-new"));
    running.isBusy = true;
    running.changeNow();

    QVERIFY(shown(settings, "provider.cancel"));
    QVERIFY(shown(settings, "provider.busy"));
    QVERIFY(settings.button("provider.cancel")->isEnabled());
    for (const char* name : { "provider.picker", "provider.key", "provider.saveKey",
             "provider.removeKey", "provider.model", "provider.test", "settings.coachingMode" })
        QVERIFY2(!settings.find<QWidget>(name)->isEnabled(), name);
    choose(settings, AIProvider::anthropic);
    QCOMPARE(settings.fixture.model().provider(), AIProvider::gemini);
    QCOMPARE(settings.find<SegmentedPicker>("provider.picker")->current(),
        static_cast<int>(AIProvider::gemini));
    QCOMPARE(settings.takeError(), std::optional(std::string(AppModel::settingsLockedText)));

    const int cancelsBefore = running.cancels;
    settings.button("provider.cancel")->click();
    QVERIFY(running.cancels > cancelsBefore);
    running.isBusy = false;
    running.changeNow();
    QVERIFY(!shown(settings, "provider.cancel"));
    for (const char* name : { "provider.picker", "provider.key", "provider.saveKey",
             "provider.removeKey", "provider.model", "provider.test", "settings.coachingMode" })
        QVERIFY2(settings.find<QWidget>(name)->isEnabled(), name);
}

void ProviderCardTest::theProviderTestOverTheLoopback()
{
    BootContinuousClock boot;
    QtScheduler timers(boot);
    HandClock requestClock;
    test::FakeProviderServer server;
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    IdleControllerFactory factory;
    test::AppModelFixture fixture(&factory);
    factory.analysis = AnalysisEnvironment { .settings = &fixture.settings(),
        .keys = &fixture.keys(),
        .secretsExecutor = &fixture.executor(),
        .ledgerExecutor = &fixture.executor(),
        .scheduler = &timers,
        .wallClock = &fixture.wallClock(),
        .continuousClock = &requestClock,
        .captureClock = &fixture.captureClock(),
        .ids = &fixture.ids(),
        .transport = &transport,
        .sessions = {} };
    fixture.keys().store(AIProvider::gemini, "GEMINI-KEY-0123456789");
    fixture.load();
    AppModel& model = fixture.model();
    SettingsPage page(model, {});
    page.show();
    auto* test = page.findChild<QPushButton*>("provider.test");
    auto* status = page.findChild<QLabel*>("provider.status");
    auto* elapsed = page.findChild<QLabel*>("provider.elapsed");
    QVERIFY(test && status && elapsed);
    QVERIFY(!test->isEnabled());

    UsagePolicy policy = model.ai().policy();
    policy.inputPerMillion = 1;
    policy.outputPerMillion = 2;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = model.providerModel();
    policy.confirmedProviderID = "gemini";
    policy.rateValidUntil = fixture.wallClock().now() + 86'400;
    model.ai().setPolicy(policy);
    fixture.settle();
    QVERIFY(test->isEnabled());

    // The provider takes 0.94 s by the request clock.
    server.setFallback(test::CannedAnswer::of(
        200, geminiAnswer(R"({"observations": [], "question": null, "recommendations": []})")));
    server.onRequest = [&](const test::RecordedRequest&) { requestClock.seconds += 0.94; };
    test->click();
    fixture.settle();
    QCOMPARE(status->text(), QStringLiteral("Testing Gemini with fictional text…"));
    QVERIFY(!test->isEnabled());
    QVERIFY(page.findChild<QPushButton*>("provider.cancel")->isVisibleTo(&page));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     fixture.settle();
                     return !model.cloudBusy();
                 },
                 30'000),
        "the provider test did not end within 30 seconds");
    QCOMPARE(
        status->text(), QStringLiteral("Gemini test passed · response validated · 0.9 seconds"));
    QVERIFY(elapsed->isVisibleTo(&page));
    QCOMPARE(elapsed->text(), QStringLiteral("Last provider request: 0.94 seconds"));
    QCOMPARE(server.requests().size(), std::size_t { 1 });
    QVERIFY(!page.findChild<QPushButton*>("provider.cancel")->isVisibleTo(&page));
    QVERIFY(test->isEnabled());

    // Without rates for the provider and model the card does not offer the test at all.
    model.setProviderModel("gemini-other");
    fixture.settle();
    QVERIFY(!test->isEnabled());
}

NORVAIL_QT_TEST(ProviderCardTest);

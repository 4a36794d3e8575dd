/*
 * Checks how the settings model and its store map app settings to a JSON settings file: unknown
 * stored texts read as defaults without being rewritten, each setter writes its value at once
 * under a fixed key, change signals fire only when a value differs, and a legacy Gemini model key
 * is merged into the provider models. Each test works in its own temporary folder. Raw values are
 * written through one store inside an inner scope, and then a new store is opened over the same
 * folder, so what the model sees is only what reached the file.
 */
#include "app/model/settings_model.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/temporary_folder.h"

#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace norvail {

using test::TemporaryFolder;

namespace {

// The settings file as it stands on disk.
nlohmann::json storedFile(const std::filesystem::path& folder)
{
    // Reads the whole file and parses it as JSON; a missing or unparseable file makes
    // nlohmann::json::parse throw, which fails the test rather than comparing against an empty
    // value.
    std::ifstream in(folder / std::string(SettingsStore::fileName));
    return nlohmann::json::parse(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

} // namespace

// Each private slot runs as a separate Qt Test case and makes its own temporary folder, so no
// state carries over between cases.
class SettingsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anEmptyOrForeignFileReadsAsTheDefaults();
    void everyMemberIsWrittenUnderItsKeyAndReadsBack();
    void aSetterWritesAtEveryCallAndEmitsOnlyOnChange();
    void aLegacyGeminiModelIsCopiedIntoTheProviderModels();
};

void SettingsModelTest::anEmptyOrForeignFileReadsAsTheDefaults()
{
    TemporaryFolder folder;
    {
        const SettingsStore store(folder.path());
        // With no settings file in the folder, loading gives exactly the default-constructed
        // settings.
        QVERIFY(AppSettings::load(store) == AppSettings {});
    }
    // Texts no case is named by read as the default; nothing is written back.
    {
        SettingsStore store(folder.path());
        // Each text is stored under a real key but names no case: stored values are lowercase, as
        // the expected file below shows with "openai", so "Gemini" does not match.
        store.setText(SettingsKeys::appearance, "sepia");
        store.setText(SettingsKeys::aiProvider, "Gemini");
        store.setText(SettingsKeys::coachingMode, "thinkerOnly");
        store.setText(SettingsKeys::windowIconChoice, "");
    }
    // The snapshot is taken before the model is built, so the final comparison shows that loading
    // normalised nothing and wrote nothing back.
    const nlohmann::json before = storedFile(folder.path());
    SettingsStore store(folder.path());
    const SettingsModel model(store);
    QVERIFY(model.values() == AppSettings {});
    QVERIFY(storedFile(folder.path()) == before);
}

void SettingsModelTest::everyMemberIsWrittenUnderItsKeyAndReadsBack()
{
    TemporaryFolder folder;
    // Declared outside the inner scope so the values survive after the model and store are
    // destroyed.
    AppSettings changed;
    {
        SettingsStore store(folder.path());
        SettingsModel model(store);
        model.setAppearance(Appearance::light);
        // The window icon choice is stored under the "dockIconChoice" key, as the expected file
        // shows.
        model.setWindowIconChoice(WindowIconChoice::dark);
        model.setProvider(AIProvider::openAI);
        // nlohmann::json keeps object keys sorted, so the order given here does not matter when
        // the file is compared below.
        model.setProviderModels({ { "openai", "gpt-x" }, { "gemini", "g" } });
        model.setProviderWorkspaces({ { "gemini", "projects/p" } });
        model.setGeminiModel(std::string("g"));
        model.setCoachingMode(CoachingMode::fastAndThinker);
        model.setLastOpportunityID(std::string("OPP-1"));
        model.setRetentionDays(30);
        model.setAdvancedSidebarExpanded(true);
        model.setConsentSectionExpanded(true);
        changed = model.values();
    }
    // Guards the round trip: if every setter had left its default, reading back the defaults would
    // prove nothing.
    QVERIFY(!(changed == AppSettings {}));
    // The raw values older versions wrote, key by key.
    const nlohmann::json expected = {
        { "appearance", "light" },
        { "dockIconChoice", "dark" },
        { "aiProvider", "openai" },
        { "providerModels", { { "gemini", "g" }, { "openai", "gpt-x" } } },
        { "providerWorkspaces", { { "gemini", "projects/p" } } },
        { "geminiModel", "g" },
        { "coachingMode", "fastAndThinker" },
        { "lastOpportunityID", "OPP-1" },
        { "retentionDays", 30 },
        { "advancedSidebarExpanded", true },
        { "consentSectionExpanded", true },
    };
    // The comparison is exact, so any extra key or any different raw spelling fails the test.
    QVERIFY(storedFile(folder.path()) == expected);
    SettingsStore store(folder.path());
    QVERIFY(AppSettings::load(store) == changed);

    // An empty optional removes its key.
    SettingsModel model(store);
    // An empty optional removes the key from the file rather than writing null, and loading then
    // gives an empty optional again.
    model.setLastOpportunityID(std::nullopt);
    QVERIFY(!storedFile(folder.path()).contains("lastOpportunityID"));
    QVERIFY(!AppSettings::load(store).lastOpportunityID);
}

void SettingsModelTest::aSetterWritesAtEveryCallAndEmitsOnlyOnChange()
{
    TemporaryFolder folder;
    SettingsStore store(folder.path());
    SettingsModel model(store);
    // The spies attach after construction, so anything emitted while loading is not counted.
    QSignalSpy appearance(&model, &SettingsModel::appearanceChanged);
    QSignalSpy retention(&model, &SettingsModel::retentionDaysChanged);
    QSignalSpy sidebar(&model, &SettingsModel::advancedSidebarExpandedChanged);

    // The default, set explicitly, is written but changes nothing.
    model.setAppearance(Appearance::dark);
    // Setting dark, the default, writes the text to the store but emits nothing, because the value
    // did not change.
    QCOMPARE(appearance.count(), 0);
    QCOMPARE(store.text(SettingsKeys::appearance), std::optional<std::string>("dark"));
    model.setAppearance(Appearance::system);
    // The repeated call writes again but does not emit, so the count stays at one.
    model.setAppearance(Appearance::system);
    QCOMPARE(appearance.count(), 1);
    QCOMPARE(model.values().appearance, Appearance::system);

    model.setRetentionDays(7);
    QCOMPARE(retention.count(), 1);
    // Retention is stored as an integer, not as text.
    QCOMPARE(store.integer(SettingsKeys::retentionDays), std::optional<std::int64_t>(7));
    // Unrelated setters leave the other signals silent.
    QCOMPARE(sidebar.count(), 0);
}

void SettingsModelTest::aLegacyGeminiModelIsCopiedIntoTheProviderModels()
{
    TemporaryFolder folder;
    {
        SettingsStore store(folder.path());
        // Only the legacy key holds a Gemini model; the provider models map has just an OpenAI
        // entry.
        store.setText(SettingsKeys::geminiModel, "legacy");
        store.setTextDictionary(SettingsKeys::providerModels, { { "openai", "o" } });
    }
    SettingsStore store(folder.path());
    const SettingsModel model(store);
    const std::map<std::string, std::string> expected { { "gemini", "legacy" }, { "openai", "o" } };
    // Loading merges the legacy value under "gemini" and keeps the existing entries.
    QVERIFY(model.values().providerModels == expected);
    // The merged map is also written back to the store. This is the one load in these tests that
    // writes, because the empty-file test shows that loading alone writes nothing.
    QVERIFY(store.textDictionary(SettingsKeys::providerModels) == std::optional(expected));

    // A stored Gemini entry wins over the older key.
    {
        // The legacy key from earlier is still in the file; only the map gains its own Gemini
        // entry.
        SettingsStore kept(folder.path());
        kept.setTextDictionary(SettingsKeys::providerModels, { { "gemini", "newer" } });
    }
    SettingsStore reread(folder.path());
    // When the map already holds a Gemini entry, the legacy key does not overwrite it.
    QCOMPARE(SettingsModel(reread).values().providerModels.at("gemini"), std::string("newer"));
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::SettingsModelTest);
#include "settings_model_test.moc"

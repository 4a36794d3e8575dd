/*
 * Checks the enum tables behind workspace pages and appearance settings. Each test compares the
 * lists from allWorkspacePages, allAppearances and the like against fixed expectations, then feeds
 * every raw string back through its FromRaw parser to get the same value. The parsing tests pass
 * near-miss strings to show that only the exact raw spelling is accepted. The remaining tests
 * check three things: how an appearance maps to an optional colour scheme, how a window icon
 * choice resolves to artwork against the system scheme, and that the fake system scheme signals
 * only real changes.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/appearance.h"
#include "app/design/workspace_page.h"
#include "tests/app/support/fake_system_scheme.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string_view>
#include <vector>

using namespace norvail;

// Lets QTest data columns and QFETCH carry an optional page, so a data row can expect an empty
// optional for a string that must not parse.
Q_DECLARE_METATYPE(std::optional<norvail::WorkspacePage>)

namespace {

// One expected entry per page; workspacePageTable checks the advanced flag against isAdvanced, and
// it matches the split that workspacePageGroups expects.
struct PageRow {
    WorkspacePage page;
    std::string_view raw;
    std::string_view title;
    Symbol symbol;
    bool advanced;
};

} // namespace

// Order matters: workspacePageTable compares by index, so a new page must go in here at the same
// position it takes in allWorkspacePages.
static constexpr PageRow expectedPages[] = {
    { WorkspacePage::prepare, "prepare", "Prepare", Symbol::docText, false },
    { WorkspacePage::live, "live", "Live call", Symbol::waveform, false },
    { WorkspacePage::afterCall, "afterCall", "After the call", Symbol::checkmarkSeal, false },
    { WorkspacePage::settings, "settings", "Settings", Symbol::sliderHorizontal3, false },
    { WorkspacePage::transcript, "transcript", "Transcript", Symbol::textBubble, true },
    { WorkspacePage::record, "record", "Opportunity record", Symbol::person2, true },
    { WorkspacePage::stage, "stage", "Stage decision", Symbol::flag, true },
};

void SettingTypesTest::workspacePageTable()
{
    const auto pages = allWorkspacePages();
    // The size check comes first, so a missing or extra page fails here instead of the loop
    // reading past the end of expectedPages.
    QCOMPARE(pages.size(), std::size(expectedPages));
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageRow& row = expectedPages[index];
        QCOMPARE(pages[index], row.page);
        QCOMPARE(rawValue(row.page), row.raw);
        QCOMPARE(title(row.page), row.title);
        QCOMPARE(symbol(row.page), row.symbol);
        QCOMPARE(isAdvanced(row.page), row.advanced);
        // Parsing each raw value back must give its own page, so no two pages can share a raw
        // value.
        QCOMPARE(workspacePageFromRaw(row.raw), std::optional(row.page));
    }
    // Spot-checks the dotted form of a system name: sliderHorizontal3 becomes slider.horizontal.3.
    QCOMPARE(systemName(symbol(WorkspacePage::settings)), std::string_view("slider.horizontal.3"));
}

void SettingTypesTest::workspacePageGroups()
{
    // The group ranges are copied into vectors so QCOMPARE can compare each group whole, order
    // included.
    const std::vector<WorkspacePage> main(mainPages().begin(), mainPages().end());
    const std::vector<WorkspacePage> advanced(advancedPages().begin(), advancedPages().end());
    QCOMPARE(main,
        (std::vector { WorkspacePage::prepare, WorkspacePage::live, WorkspacePage::afterCall,
            WorkspacePage::settings }));
    QCOMPARE(advanced,
        (std::vector { WorkspacePage::transcript, WorkspacePage::record, WorkspacePage::stage }));
}

void SettingTypesTest::workspacePageParsingIsExact_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<WorkspacePage>>("page");
    // Only the exact camel-case raw value parses. Every later row differs by case, spacing, use of
    // the title or emptiness, and must give no page.
    QTest::newRow("exact") << QStringLiteral("afterCall")
                           << std::optional(WorkspacePage::afterCall);
    QTest::newRow("capitalised") << QStringLiteral("Live") << std::optional<WorkspacePage>();
    QTest::newRow("lower-cased camel case")
        << QStringLiteral("aftercall") << std::optional<WorkspacePage>();
    QTest::newRow("title") << QStringLiteral("Live call") << std::optional<WorkspacePage>();
    QTest::newRow("padded") << QStringLiteral(" live") << std::optional<WorkspacePage>();
    QTest::newRow("empty") << QString() << std::optional<WorkspacePage>();
}

void SettingTypesTest::workspacePageParsingIsExact()
{
    QFETCH(QString, raw);
    QFETCH(std::optional<WorkspacePage>, page);
    // The parser takes a std::string_view, so the QString is encoded as UTF-8 and passed by
    // pointer and length; bytes must outlive the call.
    const QByteArray bytes = raw.toUtf8();
    QCOMPARE(
        workspacePageFromRaw(std::string_view(bytes.constData(), std::size_t(bytes.size()))), page);
}

void SettingTypesTest::settingRawValuesRoundTrip()
{
    // Appearance and WindowIconChoice share the same three raw values and titles in the same
    // order, so one pair of lists checks both enums.
    const std::vector<std::string_view> appearanceRaws { "system", "light", "dark" };
    const std::vector<std::string_view> appearanceTitles { "System", "Light", "Dark" };
    QCOMPARE(allAppearances().size(), appearanceRaws.size());
    for (std::size_t index = 0; index < appearanceRaws.size(); ++index) {
        const Appearance appearance = allAppearances()[index];
        QCOMPARE(rawValue(appearance), appearanceRaws[index]);
        QCOMPARE(title(appearance), appearanceTitles[index]);
        QCOMPARE(appearanceFromRaw(rawValue(appearance)), std::optional(appearance));
    }
    QCOMPARE(allWindowIconChoices().size(), appearanceRaws.size());
    for (std::size_t index = 0; index < appearanceRaws.size(); ++index) {
        const WindowIconChoice choice = allWindowIconChoices()[index];
        QCOMPARE(rawValue(choice), appearanceRaws[index]);
        QCOMPARE(title(choice), appearanceTitles[index]);
        QCOMPARE(windowIconChoiceFromRaw(rawValue(choice)), std::optional(choice));
    }
    // Artwork has only two values and no system value, which settingParsingIsExact confirms by
    // rejecting "system" for artwork alone.
    QCOMPARE(allWindowIconArtworks().size(), std::size_t(2));
    QCOMPARE(rawValue(WindowIconArtwork::light), std::string_view("light"));
    QCOMPARE(title(WindowIconArtwork::dark), std::string_view("Dark"));
    for (const WindowIconArtwork artwork : allWindowIconArtworks())
        QCOMPARE(windowIconArtworkFromRaw(rawValue(artwork)), std::optional(artwork));
}

void SettingTypesTest::settingParsingIsExact()
{
    // Every parser must reject wrong case, a trailing space, the empty string and an unknown word.
    for (const std::string_view raw : { "Dark", "DARK", "dark ", "", "auto" }) {
        QCOMPARE(appearanceFromRaw(raw), std::optional<Appearance>());
        QCOMPARE(windowIconChoiceFromRaw(raw), std::optional<WindowIconChoice>());
        QCOMPARE(windowIconArtworkFromRaw(raw), std::optional<WindowIconArtwork>());
    }
    QCOMPARE(windowIconArtworkFromRaw("system"), std::optional<WindowIconArtwork>());
}

void SettingTypesTest::appearanceSchemes()
{
    // The system appearance has no fixed scheme and gives an empty optional; light and dark each
    // map to their own scheme.
    QCOMPARE(scheme(Appearance::system), std::optional<ColorScheme>());
    QCOMPARE(scheme(Appearance::light), std::optional(ColorScheme::light));
    QCOMPARE(scheme(Appearance::dark), std::optional(ColorScheme::dark));
}

void SettingTypesTest::windowIconArtworkFollowsSystemOnlyForSystem()
{
    // An explicit light or dark choice gives the same artwork under either system scheme.
    for (const ColorScheme system : { ColorScheme::light, ColorScheme::dark }) {
        QCOMPARE(artwork(WindowIconChoice::light, system), WindowIconArtwork::light);
        QCOMPARE(artwork(WindowIconChoice::dark, system), WindowIconArtwork::dark);
    }
    // Only the system choice follows the scheme passed in.
    QCOMPARE(artwork(WindowIconChoice::system, ColorScheme::light), WindowIconArtwork::light);
    QCOMPARE(artwork(WindowIconChoice::system, ColorScheme::dark), WindowIconArtwork::dark);
}

void SettingTypesTest::fakeSystemSchemeSignalsChangesOnce()
{
    // Setting the scheme it already holds emits nothing, and two identical dark settings emit
    // once, so changed fires only on an actual change; its argument is true for dark, matching
    // dark().
    FakeSystemScheme system(ColorScheme::light);
    QSignalSpy changes(&system, &SystemScheme::changed);
    system.set(ColorScheme::light);
    QCOMPARE(changes.size(), 0);
    system.set(ColorScheme::dark);
    system.set(ColorScheme::dark);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), true);
    QVERIFY(system.dark());
}

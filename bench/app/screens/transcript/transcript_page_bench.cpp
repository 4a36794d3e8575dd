#include "app/design/app_type.h"
#include "app/design/page_canvas.h"
#include "app/design/palette.h"
#include "app/model/app_model.h"
#include "app/screens/transcript/evidence_view.h"
#include "app/screens/transcript/transcript_card_view.h"
#include "app/screens/transcript/transcript_list.h"
#include "app/screens/transcript/transcript_model.h"
#include "app/screens/workspace/workspace_window.h"
#include "app/shell/shell_commands.h"
#include "bench/app/qt_bench_main.h"
#include "core/review/current_record.h"
#include "tests/app/screens/live/fake_live_devices.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_reveal.h"
#include "tests/support/qt/fake_system_scheme.h"
#include "tests/support/sample_record.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Layout and painting that a change leaves queued, as the event loop would run them next.
void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A finished call of `lines` transcript lines, every tenth corrected once.
OpportunityState finishedCall(std::size_t lines)
{
    OpportunityState state = test::liveCallState(lines, 40, 0);
    state.id = "BENCH-1";
    state.phase = ProcessingPhase::stopped;
    return state;
}

// The call open in the real model, and a page area made as the workspace makes it, at the
// window's default size.
struct OpenCall {
    test::AppModelFixture fixture;
    QScrollArea area;
    QVBoxLayout* column = nullptr;

    explicit OpenCall(std::size_t lines)
    {
        fixture.load();
        fixture.run(fixture.model().restoreCopy(finishedCall(lines)));
        column = makePageCanvas(area);
        area.resize(1000, 780);
        area.show();
        drain();
    }
    // Opens the page and runs its layout and first paint.
    EvidenceView* open()
    {
        auto* page = new EvidenceView(fixture.model(), column->parentWidget());
        column->addWidget(page);
        drain();
        return page;
    }
    [[nodiscard]] const OpportunityState& state() { return *fixture.model().state(); }
};

// Scrolls to the end until the end stays put: each scroll may bring rows measured for the first
// time into reach.
void followEnd(QScrollBar& bar)
{
    for (int round = 0; round < 3; ++round) {
        bar.setValue(bar.maximum());
        drain();
    }
}

// Runs what a landing line leaves queued until the page has taken it in: the list grows through
// the layout one level at a time, then the scroll range follows the page.
void settle(OpenCall& call, EvidenceView& page)
{
    const TranscriptList& list = *page.list();
    const int last = page.transcript().rowCount() - 1;
    const QWidget& canvas = *call.area.widget();
    for (int round = 0; round < 10; ++round) {
        drain();
        const QRect newest = list.rowRect(last);
        if (newest.bottom() == list.height() - 1
            && call.area.verticalScrollBar()->maximum()
                == canvas.height() - call.area.viewport()->height())
            break;
    }
}

bool showsRow(EvidenceView& page, int row, const std::string& text)
{
    const TranscriptCardView* card = page.list()->cardFor(row);
    return card != nullptr && card->isVisible()
        && card->lineText()->text() == QString::fromStdString(text);
}

// Opening the Transcript page again on a call of 2,000 or 20,000 lines: from building the page to
// its first paint, the process having drawn the page before. Beside it, in the same run, listing
// the newest revisions alone. Goals: 50 ms at 2,000 lines and 250 ms at 20,000. The process's
// first opening is measured apart, in processes of its own (benchFirstOpening).
void benchOpenPage(benchmark::State& run)
{
    const auto lines = static_cast<std::size_t>(run.range(0));
    OpenCall call(lines);
    const std::vector<Source> expected = latestSources(call.state());
    std::vector<double> opening;
    std::vector<double> listing;
    for (auto _ : run) {
        auto start = Clock::now();
        EvidenceView* page = call.open();
        opening.push_back(microsecondsSince(start));
        const bool shown = showsRow(*page, 0, expected.front().text)
            && page->transcript().rowCount() == static_cast<int>(expected.size());
        delete page;
        drain();
        if (!shown) {
            run.SkipWithError("the page does not show the call");
            return;
        }
        start = Clock::now();
        const std::vector<Source> alone = latestSources(call.state());
        listing.push_back(microsecondsSince(start));
        benchmark::DoNotOptimize(alone.data());
    }
    const double goal = lines <= 2000 ? 50'000.0 : 250'000.0;
    run.counters["open_median_ms"] = median(opening) / 1000.0;
    run.counters["listing_median_ms"] = median(listing) / 1000.0;
    run.counters["open_over_listing"] = median(opening) / median(listing);
    run.counters["open_of_goal"] = median(opening) / goal;
}
BENCHMARK(benchOpenPage)->Arg(2000)->Arg(20000)->Iterations(15)->Unit(benchmark::kMillisecond);

// The process's first opening of the Transcript page, in a process of its own, in one of two
// settings:
// - "cold": nothing drawn before; the page is the first thing the process draws, on a bare page
//   area.
// - "after start": as the consultant meets it. The workspace window, its menus installed, has
//   drawn its start page (the Live call page) with the call open, the sidebar's Advanced group is
//   open, and the Transcript row is chosen: from the choice to the page's first paint.
// Returns the milliseconds, or nothing when the page did not show the call.
enum class FirstOpening { cold, afterStart };

std::optional<double> firstOpening(FirstOpening setting, std::size_t lines)
{
    if (setting == FirstOpening::cold) {
        OpenCall call(lines);
        const auto start = Clock::now();
        EvidenceView* page = call.open();
        const double elapsed = microsecondsSince(start) / 1000.0;
        if (!showsRow(*page, 0, latestSources(call.state()).front().text))
            return std::nullopt;
        return elapsed;
    }
    test::AppModelFixture fixture;
    test::FakeSystemScheme scheme;
    test::FakeReveal reveal;
    test::FakeDevices devices;
    auto window = std::make_unique<WorkspaceWindow>(fixture.model(), scheme,
        WorkspaceServices { fixture.fileDialogs(), reveal }, devices.devices());
    installMenus(*window, fixture.model());
    window->show();
    fixture.settle();
    fixture.run(fixture.model().restoreCopy(finishedCall(lines)));
    drain();
    // The consultant opens the sidebar's Advanced group, where the Transcript row stands.
    auto* advanced = window->findChild<QPushButton*>(QStringLiteral("advancedToggle"));
    if (fixture.model().page() != WorkspacePage::live || advanced == nullptr)
        return std::nullopt;
    if (!advanced->isChecked())
        advanced->click();
    drain();
    const auto start = Clock::now();
    fixture.model().setPage(WorkspacePage::transcript);
    drain();
    const double elapsed = microsecondsSince(start) / 1000.0;
    auto* page = qobject_cast<EvidenceView*>(window->currentPage());
    if (page == nullptr
        || !showsRow(*page, 0, latestSources(*fixture.model().state()).front().text))
        return std::nullopt;
    return elapsed;
}

constexpr std::string_view firstOpeningOption = "--first-opening=";

// Runs one first opening in a new process of this program; nothing when it failed.
std::optional<double> firstOpeningApart(FirstOpening setting, std::size_t lines)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(firstOpeningOption.data(), firstOpeningOption.size())
            + (setting == FirstOpening::cold ? QStringLiteral("cold") : QStringLiteral("start"))
            + QLatin1Char(':') + QString::number(lines) });
    if (!child.waitForFinished(120'000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return std::nullopt;
    bool number = false;
    const double milliseconds = child.readAllStandardOutput().trimmed().toDouble(&number);
    return number ? std::optional<double>(milliseconds) : std::nullopt;
}

// The process's first opening at 2,000 and 20,000 lines, each measured in fresh processes, seven
// of each setting, taken in turns: "after start" as the application meets it, and "cold" beside
// it. Goals as for any opening: 50 ms at 2,000 lines and 250 ms at 20,000.
void benchFirstOpening(benchmark::State& run)
{
    const auto lines = static_cast<std::size_t>(run.range(0));
    std::vector<double> afterStart;
    std::vector<double> cold;
    for (auto _ : run) {
        for (int turn = 0; turn < 7; ++turn) {
            const std::optional<double> started
                = firstOpeningApart(FirstOpening::afterStart, lines);
            const std::optional<double> bare = firstOpeningApart(FirstOpening::cold, lines);
            if (!started || !bare) {
                run.SkipWithError("a first opening failed");
                return;
            }
            afterStart.push_back(*started);
            cold.push_back(*bare);
        }
    }
    const double goal = lines <= 2000 ? 50.0 : 250.0;
    run.SetLabel("after_start: the workspace window drew its start page first, as in the "
                 "application; cold: nothing drawn before");
    run.counters["after_start_median_ms"] = median(afterStart);
    run.counters["after_start_max_ms"] = *std::max_element(afterStart.begin(), afterStart.end());
    run.counters["after_start_of_goal"] = median(afterStart) / goal;
    run.counters["cold_median_ms"] = median(cold);
    run.counters["cold_max_ms"] = *std::max_element(cold.begin(), cold.end());
}
BENCHMARK(benchFirstOpening)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One line landing on a 5,000-line call with the Transcript page open and scrolled to its end:
// the newest revisions indexed again (what the page reads of the record), the page's transcript
// updated, and the layout and painting that follow until the page has grown to take the line in.
// The reader then scrolls to it, outside the measure. Beside it, listing the newest revisions
// alone.
// Goals: at most twice the listing, and no landing over 16 ms (one frame).
void benchLineLands(benchmark::State& run)
{
    OpenCall call(5000);
    EvidenceView* page = call.open();
    QScrollBar* bar = call.area.verticalScrollBar();
    followEnd(*bar);
    OpportunityState state = call.state();
    std::vector<double> landing;
    std::vector<double> listing;
    int line = 0;
    for (auto _ : run) {
        const std::string text
            = "Line " + std::to_string(line) + " landed while the page was open.";
        state.sources.push_back(
            test::speechSource("LANDED-" + std::to_string(line++), text, "CALL", 10.0));

        auto start = Clock::now();
        const std::vector<Source> alone = latestSources(state);
        listing.push_back(microsecondsSince(start));
        benchmark::DoNotOptimize(alone.data());

        // The list is kept past the measure, as the listing alone keeps its own: neither pays
        // for freeing it.
        start = Clock::now();
        const LatestSourceIndex latest(state);
        page->transcript().update(latest);
        settle(call, *page);
        landing.push_back(microsecondsSince(start));
        // The page follows the end as a reader scrolled there would, and is at rest before the
        // next line lands.
        followEnd(*bar);
        if (!showsRow(*page, page->transcript().rowCount() - 1, text)) {
            run.SkipWithError("the new line is not shown");
            return;
        }
    }
    run.counters["land_median_us"] = median(landing);
    run.counters["land_max_us"] = *std::max_element(landing.begin(), landing.end());
    run.counters["listing_median_us"] = median(listing);
    run.counters["land_over_listing"] = median(landing) / median(listing);
    run.counters["max_of_16ms"] = *std::max_element(landing.begin(), landing.end()) / 16'000.0;
}
BENCHMARK(benchLineLands)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const auto prepare = [] {
        norvail::AppType::registerFonts();
        norvail::applyScheme(norvail::ColorScheme::light);
    };
    // "--first-opening=cold:LINES" or "--first-opening=start:LINES": one first opening, its
    // milliseconds printed.
    if (argc == 2 && std::string_view(argv[1]).starts_with(firstOpeningOption)) {
        const std::string_view setting
            = std::string_view(argv[1]).substr(firstOpeningOption.size());
        const std::size_t colon = setting.find(':');
        if (colon == std::string_view::npos)
            return 2;
        const auto lines
            = static_cast<std::size_t>(std::stoul(std::string(setting.substr(colon + 1))));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        prepare();
        const std::optional<double> milliseconds = firstOpening(
            setting.substr(0, colon) == "cold" ? FirstOpening::cold : FirstOpening::afterStart,
            lines);
        if (!milliseconds)
            return 1;
        std::printf("%.3f\n", *milliseconds);
        return 0;
    }
    return norvail::bench::runWidgetBenchmarks(argc, argv, prepare);
}

#include "app/design/app_type.h"
#include "app/design/page_canvas.h"
#include "app/design/palette.h"
#include "app/model/app_model.h"
#include "app/screens/transcript/evidence_view.h"
#include "app/screens/transcript/transcript_card_view.h"
#include "app/screens/transcript/transcript_list.h"
#include "app/screens/transcript/transcript_model.h"
#include "bench/app/qt_bench_main.h"
#include "core/review/current_record.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/sample_record.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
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

// An opportunity holding a call of `lines` transcript lines (every tenth corrected once), open
// in the real model, and a page area made as the workspace makes it, at the window's default
// size.
struct OpenCall {
    test::AppModelFixture fixture;
    QScrollArea area;
    QVBoxLayout* column = nullptr;

    explicit OpenCall(std::size_t lines)
    {
        OpportunityState state = test::liveCallState(lines, 40, 0);
        state.id = "BENCH-1";
        state.phase = ProcessingPhase::stopped;
        fixture.load();
        fixture.run(fixture.model().restoreCopy(std::move(state)));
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

// Opening the Transcript page on a call of 2,000 or 20,000 lines: from building the page to its
// first paint, the model's newest revisions already listed (the workspace lists them for every
// page). Beside it, in the same run, listing the newest revisions alone. Goals: 50 ms at 2,000
// lines and 250 ms at 20,000.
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
    run.counters["first_open_ms"] = opening.front() / 1000.0;
    run.counters["open_median_ms"] = median(opening) / 1000.0;
    run.counters["listing_median_ms"] = median(listing) / 1000.0;
    run.counters["open_over_listing"] = median(opening) / median(listing);
    run.counters["open_of_goal"] = median(opening) / goal;
}
BENCHMARK(benchOpenPage)->Arg(2000)->Arg(20000)->Iterations(15)->Unit(benchmark::kMillisecond);

// One line landing on a 5,000-line call with the Transcript page open and scrolled to its end:
// the newest revisions listed again, the page's transcript updated, and the layout and painting
// that follow until the page has grown to take the line in. The reader then scrolls to it,
// outside the measure. Beside it, listing the newest revisions alone.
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
        const std::vector<Source> latest = latestSources(state);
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
    return norvail::bench::runWidgetBenchmarks(argc, argv, [] {
        norvail::AppType::registerFonts();
        norvail::applyScheme(norvail::ColorScheme::light);
    });
}

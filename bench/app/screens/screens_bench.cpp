#include "app/design/app_type.h"
#include "app/design/labeled_field.h"
#include "app/screens/record/lapsed_note.h"
#include "app/screens/record/opportunity_detail_view.h"
#include "app/screens/transcript/transcript_model.h"
#include "core/review/current_record.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/sample_record.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace norvail;

namespace {

using Clock = std::chrono::steady_clock;

double medianMicroseconds(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

// One finalized line appended to a 5,000-source call (every tenth line corrected once): the
// newest revisions are indexed again and the transcript model takes the change, as the page does.
// Goal: a median within 2 ms and at most twice listing the newest revisions alone, with one row
// inserted and none rebuilt.
static void benchTranscriptAppend(benchmark::State& run)
{
    OpportunityState state = test::liveCallState(5000, 40, 0);
    TranscriptModel model;
    model.update(LatestSourceIndex(state));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    std::vector<double> withModel;
    std::vector<double> listingAlone;
    int line = 0;
    for (auto _ : run) {
        Source source = test::speechSource(
            "APPENDED-" + std::to_string(line++), "One more line of the call.", "CALL", 10.0);
        state.sources.push_back(std::move(source));

        auto start = Clock::now();
        const std::vector<Source> alone = latestSources(state);
        listingAlone.push_back(microsecondsSince(start));
        benchmark::DoNotOptimize(alone.data());

        start = Clock::now();
        model.update(LatestSourceIndex(state));
        withModel.push_back(microsecondsSince(start));
    }
    const double median = medianMicroseconds(withModel);
    const double alone = medianMicroseconds(listingAlone);
    run.counters["median_us"] = median;
    run.counters["listing_alone_us"] = alone;
    run.counters["ratio_to_listing"] = alone > 0 ? median / alone : 0;
    run.counters["of_goal"] = median / 2000.0;
    if (inserted.size() != line || !moved.isEmpty() || !changed.isEmpty() || !reset.isEmpty())
        run.SkipWithError("an append changed more than one inserted row");
}
BENCHMARK(benchTranscriptAppend)->Unit(benchmark::kMicrosecond)->Iterations(300);

// One keystroke in a discovery field of the record page, at 2,000 sources with lapsed entries:
// the page's copy changes and that field's lapse mark is worked out again. Goal: a median
// within 1 ms.
static void benchRecordKeystroke(benchmark::State& run)
{
    test::AppModelFixture fixture;
    fixture.load();
    OpportunityState state = test::liveCallState(2000, 40, 0);
    state.id = "BENCH-1";
    state.phase = ProcessingPhase::stopped;
    DiscoveryRecord record;
    record.useCase = "Invoice intake";
    for (int i = 0; i < 20; ++i)
        record.people.push_back(Stakeholder { "P" + std::to_string(i), "Name", "Role", "" });
    // Cites a revision that was corrected since, so every entry lapses.
    record.sourceRefs = std::vector<SourceRef> { test::ref(state.sources[0].id, 0, "x") };
    record.fieldRefs = std::map<std::string, std::vector<SourceRef>> {};
    state.discovery = record;
    fixture.run(fixture.model().restoreCopy(state));

    OpportunityDetailView page(fixture.model());
    page.show();
    QCoreApplication::processEvents();
    auto* field = page.findChild<LabeledField*>("record.field.useCase");
    auto* note = page.findChild<LapsedNote*>("record.lapse.useCase");
    if (field == nullptr || note == nullptr || note->isHidden()) {
        run.SkipWithError("the lapsed field is not marked");
        return;
    }
    QPlainTextEdit* editor = field->editor();
    editor->moveCursor(QTextCursor::End);
    std::vector<double> samples;
    bool typed = false;
    for (auto _ : run) {
        const auto start = Clock::now();
        // Alternately type a space and delete it, so the mark goes and comes back.
        if (typed)
            editor->textCursor().deletePreviousChar();
        else
            editor->insertPlainText(QStringLiteral(" "));
        samples.push_back(microsecondsSince(start));
        typed = !typed;
        if (note->isHidden() != typed) {
            run.SkipWithError("the mark did not follow the keystroke");
            return;
        }
    }
    const double median = medianMicroseconds(samples);
    run.counters["median_us"] = median;
    run.counters["of_goal"] = median / 1000.0;
}
BENCHMARK(benchRecordKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppType::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

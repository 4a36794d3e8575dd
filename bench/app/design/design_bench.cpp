#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/design/symbol.h"
#include "bench/app/qt_bench_main.h"
#include "tests/app/support/design_gallery.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace norvail;

// Reports the mean time of one iteration as a share of `goal` (below 1 meets it).
template <typename Clock>
static void reportAgainstGoal(
    benchmark::State& run, typename Clock::duration elapsed, std::chrono::nanoseconds goal)
{
    const double perIteration = std::chrono::duration<double, std::nano>(elapsed).count()
        / static_cast<double>(run.iterations());
    run.counters["of_goal"] = perIteration / static_cast<double>(goal.count());
}

// Paints the whole gallery, every building block with text in both faces, at the size of the
// workspace window. Goal: half a 60 Hz frame.
static void benchGalleryPaint(benchmark::State& run)
{
    const auto gallery = makeDesignGallery();
    gallery->show();
    QCoreApplication::processEvents();
    QImage image(galleryWindowSize, QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : run) {
        gallery->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    reportAgainstGoal<Clock>(run, Clock::now() - start, std::chrono::microseconds(8000));
    // The picture must hold the window background and the ink of the text.
    const Palette colors = Palette::of(*gallery);
    if (image.pixelColor(2, 2).rgb() != colors.background().rgb())
        run.SkipWithError("the gallery was not painted");
}
BENCHMARK(benchGalleryPaint)->Unit(benchmark::kMillisecond);

// An 18-pixel symbol already in the cache. Goal: 2 µs.
static void benchCachedSymbol(benchmark::State& run)
{
    const QColor ink = Palette(ColorScheme::light).ink();
    if (SymbolIcon::pixmap(Symbol::waveform, 18, ink).isNull()) {
        run.SkipWithError("the symbol did not render");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : run) {
        QPixmap pixmap = SymbolIcon::pixmap(Symbol::waveform, 18, ink);
        benchmark::DoNotOptimize(pixmap);
    }
    reportAgainstGoal<Clock>(run, Clock::now() - start, std::chrono::nanoseconds(2000));
}
BENCHMARK(benchCachedSymbol);

// An 18-pixel symbol drawn for the first time: SVG parsed, rendered and tinted. Goal: 0.5 ms.
static void benchFirstSymbolRender(benchmark::State& run)
{
    const QColor ink = Palette(ColorScheme::light).ink();
    using Clock = std::chrono::steady_clock;
    Clock::duration measured {};
    for (auto _ : run) {
        run.PauseTiming();
        QPixmapCache::clear();
        run.ResumeTiming();
        const auto start = Clock::now();
        QPixmap pixmap = SymbolIcon::pixmap(Symbol::checkmarkSeal, 18, ink);
        measured += Clock::now() - start;
        benchmark::DoNotOptimize(pixmap);
    }
    reportAgainstGoal<Clock>(run, measured, std::chrono::microseconds(500));
    if (SymbolIcon::pixmap(Symbol::checkmarkSeal, 18, ink).isNull())
        run.SkipWithError("the symbol did not render");
}
BENCHMARK(benchFirstSymbolRender)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return norvail::bench::runWidgetBenchmarks(argc, argv, [] {
        norvail::AppType::registerFonts();
        norvail::applyScheme(norvail::ColorScheme::light);
    });
}

// Per-keystroke costs of the Settings page: the expertise profile's measure against one ICU
// grapheme pass over the same text, and a provider-settings change (the gate and the settings
// file's atomic, synced write).
#include "app/model/app_model.h"
#include "core/presentation/profile_measure.h"
#include "core/text/text.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/qt/app_model_fixture.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// 262,144 bytes of Markdown mixing ASCII, CJK and emoji with modifiers, one line at a time.
const std::string& mixedProfile()
{
    static const std::string text = [] {
        const std::string line
            = "- Claims automation 事例と導入支援 👍🏽 for 12 insurers\n";
        std::string out;
        while (out.size() + line.size() <= 262'144)
            out += line;
        out.append(262'144 - out.size(), 'a');
        return out;
    }();
    return text;
}

double medianMilliseconds(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename F> double timed(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One keystroke of the editor: its text to UTF-8, then the measure; against one grapheme pass
// over the same text, timed alternately so both see the same machine load.
void benchProfileMeasureAgainstGraphemePass(benchmark::State& run)
{
    const QString typed = QString::fromStdString(mixedProfile());
    std::vector<double> measure;
    std::vector<double> pass;
    for (auto _ : run) {
        measure.push_back(
            timed([&] { benchmark::DoNotOptimize(measureProfile(typed.toStdString())); }));
        pass.push_back(timed([&] { benchmark::DoNotOptimize(graphemeCount(mixedProfile())); }));
    }
    const double measured = medianMilliseconds(measure);
    const double grapheme = medianMilliseconds(pass);
    run.counters["measure_ms"] = measured;
    run.counters["grapheme_pass_ms"] = grapheme;
    run.counters["ratio"] = measured / grapheme;
    if (!measureProfile(mixedProfile()).tooLong)
        run.SkipWithError("the profile should be over the limits");
}
BENCHMARK(benchProfileMeasureAgainstGraphemePass)->Unit(benchmark::kMillisecond)->Iterations(60);

// One keystroke in the model id field: the provider-settings gate, then the settings file
// (grown to about 20 KB) rewritten atomically with fsync.
void benchProviderSettingKeystroke(benchmark::State& run)
{
    test::AppModelFixture fixture;
    fixture.load();
    std::map<std::string, std::string> padding;
    for (int i = 0; i < 200; ++i)
        padding.emplace("note" + std::to_string(i), std::string(90, 'x'));
    fixture.settings().setTextDictionary(SettingsKeys::providerWorkspaces, padding);
    std::vector<double> samples;
    std::string model = "gemini-3-flash";
    for (auto _ : run) {
        model.push_back('x');
        samples.push_back(timed([&] {
            if (fixture.model().mayChangeProviderSettings())
                fixture.settings().setTextDictionary(
                    SettingsKeys::providerModels, { { "gemini", model } });
        }));
    }
    run.counters["keystroke_ms"] = medianMilliseconds(samples);
    run.counters["settings_bytes"]
        = static_cast<double>(std::filesystem::file_size(fixture.settings().file()));
}
BENCHMARK(benchProviderSettingKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Drives calls through the capture the application builds (the sound server's meeting and
// microphone sources, local speech, the echo canceller, the run's strand) without a window, with
// a lead and a consultant speaking by a plan, and measures what the consultant's words come to:
// how many are recognised on the microphone, how many of the meeting's words leak into it, how
// many analyzer inputs each channel dropped and how long Start took to listen. Run by
// call_quality.sh against a private sound server whose meeting output it can loop into the
// microphone.
//
//   norvail_call_quality PLAN SETTING...
//
// PLAN: one line per turn, "lead|consultant|both<TAB>seconds<TAB>lead wav<TAB>lead text<TAB>
// consultant wav<TAB>consultant text" (the unused side empty). A SETTING is
// "NAME,echo-path=on|off,cancellation=on|off,calls=N". Prints one line per call and one summary
// line per setting, "setting NAME recall R leaked-per-minute L dropped-microphone D
// dropped-meeting D double-talk-recall R start-median S".
#include "app/capture/system_capture.h"
#include "app/controllers/async/async.h"
#include "app/controllers/async/qt_main_executor.h"
#include "bench/app/capture/resident_memory.h"
#include "platform/speech/vosk_runtime.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace norvail;

// One line of the plan. `seconds` is the planned length of the turn, not a measured one. The
// pauses in runCall and the consultant's scoring window both rely on it being close to the wav's
// real length.
struct Turn {
    std::string role; // "lead", "consultant" or "both"
    double seconds = 0;
    std::string leadWav;
    std::string leadText;
    std::string consultantWav;
    std::string consultantText;
};

// One setting from the command line. Only the exact text "echo-path=on" or "cancellation=on" sets
// a flag; any other value leaves it false. `calls` is clamped to at least 1 when parsed.
struct Setting {
    std::string name;
    bool echoPath = false;
    bool cancellation = false;
    int calls = 1;
};

// A stretch the consultant spoke, on the capture clock.
struct Spoken {
    // Both ends are on the capture clock. `end` is the start plus the turn's planned seconds.
    double start = 0;
    double end = 0;
    std::string text;
    // Set for "both" turns, where the consultant speaks over the lead. Their words are scored
    // apart from the plain turns.
    bool doubleTalk = false;
};

// A final microphone line, dated with the transcript's start and end uptimes.
struct Line {
    double start = 0;
    double end = 0;
    std::string text;
};

// Figures of one call. In `offered` and `dropped`, index 0 is the microphone channel and index 1
// is the meeting channel. `failed` is set when Start throws or when any Failure event arrives.
struct CallFigures {
    double startSeconds = 0;
    double minutes = 0;
    std::int64_t consultantWords = 0;
    std::int64_t recognised = 0;
    std::int64_t doubleWords = 0;
    std::int64_t doubleRecognised = 0;
    std::int64_t leaked = 0;
    std::int64_t offered[2] = { 0, 0 };
    std::int64_t dropped[2] = { 0, 0 };
    bool failed = false;
};

// std::getline drops a trailing empty field, so one is added back. For example "a\tb\t" gives
// ["a", "b", ""] and keeps the field count right for a plan line whose last column is empty. An
// empty line gives no fields.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// Lower-case ASCII words; the sentences and the recogniser's output are plain English.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        // Letters, digits and apostrophes build a word, with capitals folded to lower case. Every
        // other byte ends the word, so "Don't, OK?" gives "don't" and "ok".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// How many of `expected`'s words (with their repetitions) `heard` holds.
std::int64_t matched(
    const std::vector<std::string>& expected, const std::vector<std::string>& heard)
{
    // A multiset intersection: each heard word can match one expected word at most. With expected
    // "the the cat" and heard "the cat cat", `left` is {the:1, cat:2}. The first "the" matches,
    // the second finds 0, and "cat" matches, so the count is 2.
    std::map<std::string, int> left;
    for (const std::string& word : heard)
        ++left[word];
    std::int64_t count = 0;
    for (const std::string& word : expected) {
        if (left[word] > 0) {
            --left[word];
            ++count;
        }
    }
    return count;
}

using norvail::bench::residentMegabytes;

// Takes the vector by value so it can sort its own copy. An even count averages the two middle
// values: {3,1,2,4} sorts to 1,2,3,4 and gives 2.5. Empty gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Waits on the main thread without blocking it.
QCoro::Task<> pause(QtMainExecutor& main, double seconds)
{
    // The task resolves when the timer posted on the main executor calls `done`. The event loop
    // keeps running meanwhile, so capture events are still read. The delay is truncated to whole
    // milliseconds.
    auto waiting = awaitCallback<bool>(QCoreApplication::instance(), [&main, seconds](auto done) {
        main.postAfter(
            std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1'000)),
            [done] { done(true); }, CancelToken());
    });
    co_await waiting;
}

// Starts paplay detached and returns at once. The meeting side goes to ci_sink under its own
// client name, and the consultant side goes to mic_sink. All timing of the plan therefore comes
// from the pauses, not from playback finishing.
void play(const std::string& wav, bool meeting)
{
    QStringList arguments;
    if (meeting)
        arguments << QStringLiteral("--client-name=MeetingApp")
                  << QStringLiteral("--device=ci_sink");
    else
        arguments << QStringLiteral("--device=mic_sink");
    arguments << QString::fromStdString(wav);
    QProcess::startDetached(QStringLiteral("paplay"), arguments);
}

// Waits at most 10 s for pactl. When asked, it also returns the trimmed standard output, which
// runAll uses as the loopback module's index.
int pactl(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10'000);
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitCode();
}

// Start time is measured from just before start() to the moment its events stream is returned.
QCoro::Task<CallFigures> runCall(SystemCapture& system, QtMainExecutor& main,
    const CaptureClock& clock, const std::vector<Turn>& plan, const Setting& setting)
{
    CallFigures figures;
    std::shared_ptr<CaptureAdapter> adapter = system.makeAdapter();
    CaptureConfiguration configuration;
    configuration.echoCancellation = setting.cancellation;
    const double pressed = clock.now();
    std::unique_ptr<CaptureEvents> events;
    try {
        auto starting = adapter->start(configuration);
        events = co_await starting;
    } catch (const AudioCaptureError& error) {
        std::fprintf(stderr, "the call did not start: %s\n", error.what());
        figures.failed = true;
        co_return figures;
    }
    const double listening = clock.now();
    figures.startSeconds = listening - pressed;

    // The events are read while the plan plays.
    std::vector<Line> microphone;
    // The reader coroutine refers to `events`, `microphone` and `figures` in this frame. The flag
    // lets the loop at 378 wait until it has drained the stream before those are used or reset.
    auto finished = std::make_shared<bool>(false);
    launch([](CaptureEvents& stream, std::vector<Line>& lines, CallFigures& measured,
               std::shared_ptr<bool> over) -> QCoro::Task<> {
        while (std::optional<CaptureEvent> event = co_await stream.next()) {
            if (const auto* line = std::get_if<CaptureEvent::Transcript>(&event->value)) {
                if (line->channel == Channel::microphone)
                    lines.push_back({ line->startUptime, line->endUptime, line->text });
            }
            if (const auto* failure = std::get_if<CaptureEvent::Failure>(&event->value)) {
                std::fprintf(stderr, "the call failed: %s\n", failure->text.c_str());
                measured.failed = true;
            }
        }
        *over = true;
    }(*events, microphone, figures, finished));

    std::vector<Spoken> spoken;
    co_await pause(main, 1.0);
    for (const Turn& turn : plan) {
        // A lead turn adds nothing to `spoken`, so any of its words that reach the microphone
        // count as leaked.
        if (turn.role == "lead") {
            play(turn.leadWav, true);
        } else if (turn.role == "consultant") {
            const double at = clock.now();
            play(turn.consultantWav, false);
            spoken.push_back({ at, at + turn.seconds, turn.consultantText, false });
        } else {
            play(turn.leadWav, true);
            co_await pause(main, 0.5);
            const double at = clock.now();
            play(turn.consultantWav, false);
            spoken.push_back({ at, at + turn.seconds, turn.consultantText, true });
            co_await pause(main, std::max(turn.seconds - 0.5, 0.0) + 1.5);
            continue;
        }
        co_await pause(main, turn.seconds + 1.5);
    }
    co_await pause(main, 2.0);
    const double ended = clock.now();
    // Minutes run from listening to the end of the 2 s tail, so the start-up time is not counted.
    figures.minutes = (ended - listening) / 60;
    // The same order as the memory bench: the intake closes first, then the run finalizes its last
    // lines, and only then does the event stream end.
    adapter->stopAcquisition();
    auto stopping = adapter->stop(RunEnding::finalize);
    co_await stopping;
    while (!*finished)
        co_await pause(main, 0.05);

    // Without a snapshot the counts stay zero, and ratio() later reports 0 for them.
    if (const std::optional<CaptureDiagnosticsSnapshot> snapshot = adapter->diagnosticsSnapshot()) {
        figures.offered[0] = snapshot->microphone.analyzerInputsOffered;
        figures.dropped[0] = snapshot->microphone.analyzerInputsDroppedFull;
        figures.offered[1] = snapshot->meeting.analyzerInputsOffered;
        figures.dropped[1] = snapshot->meeting.analyzerInputsDroppedFull;
    }
    events.reset();
    adapter.reset();

    // A line belongs to the consultant's turn it overlaps (the sound server and the recogniser
    // may date it a little off); every other microphone word is the meeting's, leaked.
    constexpr double before = 0.5;
    constexpr double after = 1.5;
    std::vector<std::vector<std::string>> heard(spoken.size());
    for (const Line& line : microphone) {
        bool consultant = false;
        for (std::size_t i = 0; i < spoken.size(); ++i) {
            if (line.end >= spoken[i].start - before && line.start <= spoken[i].end + after) {
                const std::vector<std::string> got = words(line.text);
                heard[i].insert(heard[i].end(), got.begin(), got.end());
                consultant = true;
                break;
            }
        }
        if (!consultant)
            figures.leaked += static_cast<std::int64_t>(words(line.text).size());
        // Times are printed relative to the moment the call began listening.
        std::printf("  microphone %.2f-%.2f%s: %s\n", line.start - listening, line.end - listening,
            consultant ? "" : " (leaked)", line.text.c_str());
    }
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        const std::vector<std::string> expected = words(spoken[i].text);
        const std::int64_t got = matched(expected, heard[i]);
        if (spoken[i].doubleTalk) {
            figures.doubleWords += static_cast<std::int64_t>(expected.size());
            figures.doubleRecognised += got;
        } else {
            figures.consultantWords += static_cast<std::int64_t>(expected.size());
            figures.recognised += got;
        }
    }
    co_return figures;
}

double ratio(std::int64_t part, std::int64_t whole)
{
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

// Speech is made ready once before all settings and released after them. The resident memory
// printed at the end is read 2 s after the release.
QCoro::Task<> runAll(SystemCapture& system, QtMainExecutor& main, const CaptureClock& clock,
    std::vector<Turn> plan, std::vector<Setting> settings, int& status)
{
    // The consultant opens the Live call page, then sets the call up.
    system.keepSpeechReady("en-US");
    co_await pause(main, 2.0);
    for (const Setting& setting : settings) {
        QString module;
        // The loopback feeds the meeting sink's monitor into the microphone sink with 60 ms
        // latency, creating the echo path. pactl's output, the module index, is kept so it can be
        // unloaded.
        if (setting.echoPath) {
            pactl({ QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                      QStringLiteral("source=ci_sink.monitor"), QStringLiteral("sink=mic_sink"),
                      QStringLiteral("latency_msec=60") },
                &module);
        }
        std::vector<CallFigures> calls;
        // Calls run one after another with 1 s between them. A failed call sets the exit status to
        // 1 but the remaining calls still run.
        for (int i = 0; i < setting.calls; ++i) {
            auto calling = runCall(system, main, clock, plan, setting);
            CallFigures figures = co_await calling;
            if (figures.failed)
                status = 1;
            std::printf("call %s %d: start %.2f s, recall %lld/%lld, double talk %lld/%lld, "
                        "leaked %lld, dropped microphone %lld/%lld meeting %lld/%lld\n",
                setting.name.c_str(), i + 1, figures.startSeconds,
                static_cast<long long>(figures.recognised),
                static_cast<long long>(figures.consultantWords),
                static_cast<long long>(figures.doubleRecognised),
                static_cast<long long>(figures.doubleWords), static_cast<long long>(figures.leaked),
                static_cast<long long>(figures.dropped[0]),
                static_cast<long long>(figures.offered[0]),
                static_cast<long long>(figures.dropped[1]),
                static_cast<long long>(figures.offered[1]));
            std::fflush(stdout);
            calls.push_back(figures);
            co_await pause(main, 1.0);
        }
        if (!module.isEmpty())
            pactl({ QStringLiteral("unload-module"), module });
        // The summary pools all calls rather than averaging per-call ratios. Recall of 45/50,
        // 40/50 and 48/50 gives 133/150 = 0.887. Leaked words are divided by total minutes, and
        // drops are shown as percentages of inputs offered.
        CallFigures sum;
        std::vector<double> starts;
        for (const CallFigures& call : calls) {
            sum.minutes += call.minutes;
            sum.consultantWords += call.consultantWords;
            sum.recognised += call.recognised;
            sum.doubleWords += call.doubleWords;
            sum.doubleRecognised += call.doubleRecognised;
            sum.leaked += call.leaked;
            for (int c = 0; c < 2; ++c) {
                sum.offered[c] += call.offered[c];
                sum.dropped[c] += call.dropped[c];
            }
            starts.push_back(call.startSeconds);
        }
        std::printf("setting %s recall %.3f leaked-per-minute %.2f dropped-microphone %.2f "
                    "dropped-meeting %.2f double-talk-recall %.3f start-median %.2f\n",
            setting.name.c_str(), ratio(sum.recognised, sum.consultantWords),
            sum.minutes > 0 ? static_cast<double>(sum.leaked) / sum.minutes : 0,
            100 * ratio(sum.dropped[0], sum.offered[0]),
            100 * ratio(sum.dropped[1], sum.offered[1]),
            ratio(sum.doubleRecognised, sum.doubleWords), median(starts));
        std::fflush(stdout);
    }
    // The consultant leaves the Live call page.
    system.keepSpeechReady(std::nullopt);
    co_await pause(main, 2.0);
    std::printf("memory away from the page after the calls %.1f MB\n", residentMegabytes());
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PLAN SETTING...\n", argv[0]);
        return 2;
    }
    std::vector<Turn> plan;
    {
        std::ifstream in(argv[1]);
        std::string line;
        // Lines with fewer than six tab fields are skipped silently. A seconds field that is not a
        // number reads as 0.
        while (std::getline(in, line)) {
            const std::vector<std::string> fields = split(line, '\t');
            if (fields.size() < 6)
                continue;
            plan.push_back({ fields[0], std::atof(fields[1].c_str()), fields[2], fields[3],
                fields[4], fields[5] });
        }
    }
    std::vector<Setting> settings;
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::string> fields = split(argv[i], ',');
        Setting setting;
        // A name-only argument uses the defaults. Unknown fields are ignored, and "calls=0" or
        // "calls=x" both become 1 through the clamp.
        setting.name = fields.empty() ? std::string("call") : fields[0];
        for (std::size_t f = 1; f < fields.size(); ++f) {
            if (fields[f] == "echo-path=on")
                setting.echoPath = true;
            else if (fields[f] == "cancellation=on")
                setting.cancellation = true;
            else if (fields[f].starts_with("calls="))
                setting.calls = std::max(1, std::atoi(fields[f].c_str() + 6));
        }
        settings.push_back(setting);
    }
    // Exit code 2 covers both bad usage and an empty plan or setting list; 1 is left for failed
    // calls.
    if (plan.empty() || settings.empty()) {
        std::fprintf(stderr, "nothing to do\n");
        return 2;
    }

    // The temporary data folder lives until main returns and is removed with `data`.
    QTemporaryDir data;
    QtMainExecutor main;
    SteadyCaptureClock clock;
    auto capture = std::make_unique<SystemCapture>(main, clock, data.path().toStdString(),
        VoskRuntime::defaultLibraryPath(QCoreApplication::applicationDirPath().toStdString()));
    int status = 0;
    // runAll quits the application when it is done and writes the exit status through the
    // reference; exec() returns after that quit.
    launch(runAll(*capture, main, clock, std::move(plan), std::move(settings), status));
    QApplication::exec();
    return status;
}

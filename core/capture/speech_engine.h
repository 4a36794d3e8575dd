#pragma once

#include "core/capture/pcm.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The on-device speech recogniser as capture sees it: an inventory of locales and models, and
// one analysis session per captured channel fed with timed buffers.
namespace norvail {

// What to transcribe with: a locale and whether fast provisional results are wanted. Volatile
// results and time ranges are always on.
struct SpeechModule {
    std::string locale;
    bool fastResults = true;
    friend bool operator==(const SpeechModule&, const SpeechModule&) = default;
};

enum class AssetStatus { installed, unsupported, notInstalled };
enum class Enqueue { enqueued, dropped, terminated };

// One recognised stretch: volatile or final text with its range on the input tick timeline.
struct SpeechResult {
    std::string text;
    bool isFinal = false;
    Ticks start;
    Ticks duration;
};

// Where a session delivers, from its decoder thread: every result, then exactly one end (with an
// error message when the analysis failed).
struct ResultSink {
    std::function<void(SpeechResult)> result;
    std::function<void(std::optional<std::string>)> ended;
};

// A download that installs missing models; this system never offers one.
struct InstallRequest {
    std::function<void(std::function<void(std::optional<std::string> error)>)> downloadAndInstall;
};

// One analyzer with one transcriber; owns its decoder thread.
class SpeechSession {
public:
    virtual ~SpeechSession() = default;
    // Mono float32 at the rate the engine prefers.
    [[nodiscard]] virtual std::optional<PcmFormat> bestAvailableAudioFormat() = 0;
    // Throws AudioCaptureError.
    virtual void prepareToAnalyze(const PcmFormat& format) = 0;
    virtual void start(ResultSink sink) = 0;
    // Never blocks; the queue holds 64 entries and answers `dropped` when full.
    virtual Enqueue yield(PcmBuffer buffer, Ticks start) = 0;
    virtual void finishInput() = 0;
    virtual void finalizeAndFinishThroughEndOfInput(
        std::function<void(std::optional<std::string>)> done)
        = 0;
    virtual void cancelAndFinishNow(std::function<void()> done) = 0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    [[nodiscard]] virtual bool isAvailable() = 0;
    [[nodiscard]] virtual std::optional<std::string> supportedLocale(std::string_view equivalentTo)
        = 0;
    [[nodiscard]] virtual std::vector<std::string> installedLocales() = 0;
    [[nodiscard]] virtual AssetStatus status(const SpeechModule& module) = 0;
    virtual bool reserve(const std::string& locale) = 0;
    virtual void release(const std::string& locale) = 0;
    [[nodiscard]] virtual std::optional<InstallRequest> installationRequest(
        const SpeechModule& module)
        = 0;
    [[nodiscard]] virtual std::unique_ptr<SpeechSession> makeSession(const SpeechModule& module)
        = 0;
    // Where the consultant puts the models of `locale`, for the message that asks for them;
    // empty when the engine has no such folder.
    [[nodiscard]] virtual std::string modelFolder(const std::string& locale)
    {
        (void)locale;
        return {};
    }
    // Loads what a call with `module` needs ahead of it, in the calling thread, and keeps it
    // (also what calls give back) until `unload`, so that a call starts without loading.
    virtual void preload(const SpeechModule& module) { (void)module; }
    // Frees what `preload` kept; a call in progress keeps its own until it ends.
    virtual void unload() { }
};

} // namespace norvail

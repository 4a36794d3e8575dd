#pragma once

#include "platform/speech/recognizer.h"
#include "platform/speech/vosk_runtime.h"

#include <memory>

namespace norvail {

// A model pack's recogniser on the Vosk runtime. The runtime splits utterances itself; word
// times are seconds of the audio fed since the recogniser was made.
class VoskRecognizer final : public Recognizer {
public:
    static constexpr int rate = 16'000;

    // Throws std::runtime_error when the runtime cannot make a recogniser for the model.
    VoskRecognizer(
        std::shared_ptr<const VoskRuntime> runtime, std::shared_ptr<VoskModelHandle> model);
    ~VoskRecognizer() override;
    VoskRecognizer(const VoskRecognizer&) = delete;
    VoskRecognizer& operator=(const VoskRecognizer&) = delete;

    [[nodiscard]] int sampleRate() const override { return rate; }
    void feed(
        std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results) override;
    void endUtterance(std::vector<RecognizerResult>& results) override;

private:
    void appendFinal(const char* json, std::vector<RecognizerResult>& results);

    std::shared_ptr<const VoskRuntime> m_runtime;
    std::shared_ptr<VoskModelHandle> m_model; // outlives the recogniser
    VoskRecognizerHandle* m_recognizer = nullptr;
    std::int64_t m_fed = 0;
    std::int64_t m_lastPartialAt = 0;
    std::string m_lastPartial;
};

} // namespace norvail

#pragma once

#include "platform/speech/recognizer.h"

#include <filesystem>
#include <string>

struct ps_decoder_s;

namespace norvail {

// Where the built-in English model lives (Debian's pocketsphinx-en-us).
struct PocketSphinxModel {
    std::filesystem::path acousticModel = "/usr/share/pocketsphinx/model/en-us/en-us";
    std::filesystem::path languageModel = "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin";
    std::filesystem::path dictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

    // True when all three are present.
    [[nodiscard]] bool isPresent() const;
};

// The model's pronunciation dictionary cut down to the words its language model knows, in the
// dictionary's own order. The decoder never hypothesises any other word, yet it keeps every
// entry of the dictionary it is given in memory, and the full one holds nearly twice as many.
// Kept in an anonymous memory file that decoders read by its path; shared by the decoders of
// the model.
class LanguageModelDictionary {
public:
    // Throws std::runtime_error when the language model or the dictionary cannot be read.
    explicit LanguageModelDictionary(const PocketSphinxModel& model);
    ~LanguageModelDictionary();
    LanguageModelDictionary(const LanguageModelDictionary&) = delete;
    LanguageModelDictionary& operator=(const LanguageModelDictionary&) = delete;

    // A path that reads the cut-down dictionary from its start.
    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::size_t words() const noexcept { return m_words; }

private:
    int m_descriptor = -1;
    std::size_t m_words = 0;
};

// PocketSphinx's continuous decoder at 16 kHz. Its voice activity detector splits utterances:
// while it hears speech the current hypothesis is the volatile text; when speech ends the
// utterance is closed and its hypothesis is final. Frames (160 samples) count from the start of
// the stream, so a final's range is in fed samples, within those of its utterance.
class PocketSphinxRecognizer final : public Recognizer {
public:
    enum class Results { standard, fast };

    // Throws std::runtime_error when the model cannot be loaded. With `dictionary` the decoder
    // reads that one in place of the model's full dictionary.
    PocketSphinxRecognizer(const PocketSphinxModel& model, Results results,
        const LanguageModelDictionary* dictionary = nullptr);
    ~PocketSphinxRecognizer() override;
    PocketSphinxRecognizer(const PocketSphinxRecognizer&) = delete;
    PocketSphinxRecognizer& operator=(const PocketSphinxRecognizer&) = delete;

    static constexpr int rate = 16'000;
    static constexpr std::int64_t samplesPerFrame = 160;

    [[nodiscard]] int sampleRate() const override { return rate; }
    void feed(
        std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results) override;
    void endUtterance(std::vector<RecognizerResult>& results) override;
    bool reset() override;

private:
    // 32 ms: the decoder's speech detector is read after every slice.
    static constexpr std::size_t sliceSamples = 512;

    void feedSlice(std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results);
    void startUtterance();

    ps_decoder_s* m_decoder = nullptr;
    std::int64_t m_fed = 0;
    std::int64_t m_utteranceStart = 0; // the fed sample the open utterance began at
    bool m_inSpeech = false;
    bool m_utteranceOpen = false;
    std::int64_t m_lastHypothesisAt = 0;
    std::string m_lastHypothesis;
};

} // namespace norvail

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One streaming recogniser of an on-device speech engine. It is fed 16-bit samples at its own
// rate on one decoder thread and reports text with ranges counted in fed samples.
namespace norvail {

struct RecognizerResult {
    std::string text;
    bool isFinal = false;
    // Fed samples [start, end) the text covers; a volatile result may leave both at the current
    // position.
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const RecognizerResult&, const RecognizerResult&) = default;
};

class Recognizer {
public:
    virtual ~Recognizer() = default;

    // Samples per second the recogniser expects.
    [[nodiscard]] virtual int sampleRate() const = 0;
    // Feeds samples and appends the volatile and final results they produced. Throws
    // std::runtime_error when the engine fails.
    virtual void feed(std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results)
        = 0;
    // Ends the utterance in progress (the input jumped or ended) and appends its final result,
    // if it holds any text. Throws std::runtime_error when the engine fails.
    virtual void endUtterance(std::vector<RecognizerResult>& results) = 0;
    // Drops what was fed and starts over as a freshly loaded recogniser does, ranges counting
    // from 0 again; false when this recogniser cannot, and is then not reused.
    virtual bool reset() { return false; }
};

} // namespace norvail

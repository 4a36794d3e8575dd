/*
 * Wraps a Vosk recognizer handle, made through the runtime's API table at the class's rate with
 * word output switched on. The runtime and model are held in shared pointers for as long as the
 * handle lives. feed passes samples to the engine and emits a final when the engine closes an
 * utterance; otherwise it polls a partial at most once per tenth of a second of audio.
 * endUtterance forces the final, and all ranges count samples fed to this recognizer in m_fed.
 */
#include "platform/speech/vosk_recognizer.h"

#include "core/speech/vosk_result.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace norvail {

namespace {

// A partial is read only after at least rate / 10 more samples have been fed since the last read.
constexpr std::int64_t partialInterval = VoskRecognizer::rate / 10;

// Converts engine times in seconds to fed samples, rounded to the nearest sample.
std::int64_t toSamples(double seconds)
{
    return std::llround(seconds * VoskRecognizer::rate);
}

} // namespace

// The runtime and model are held before the handle is created. A null handle throws, and because
// the destructor does not run after a throwing constructor, the handle is never freed.
VoskRecognizer::VoskRecognizer(
    std::shared_ptr<const VoskRuntime> runtime, std::shared_ptr<VoskModelHandle> model)
    : m_runtime(std::move(runtime))
    , m_model(std::move(model))
{
    m_recognizer = m_runtime->api().recognizerNew(m_model.get(), static_cast<float>(rate));
    if (m_recognizer == nullptr) {
        throw std::runtime_error("the speech model pack could not start a recognizer");
    }
    m_runtime->api().recognizerSetWords(m_recognizer, 1);
}

VoskRecognizer::~VoskRecognizer()
{
    m_runtime->api().recognizerFree(m_recognizer);
}

// The byte count must fit the API's int parameter. m_fed advances before the answer is checked, so
// a refused call still counts its samples. An answer of 1 means the engine closed an utterance.
// Any other non-negative answer allows a throttled partial, emitted only when it is non-empty and
// differs from the last, with both ends at m_fed.
void VoskRecognizer::feed(
    std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results)
{
    if (samples.empty()) {
        return;
    }
    const std::size_t bytes = samples.size_bytes();
    if (bytes > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error("the speech model pack was handed too much audio at once");
    }
    const VoskApi& api = m_runtime->api();
    const int answer = api.recognizerAcceptWaveform(
        m_recognizer, reinterpret_cast<const char*>(samples.data()), static_cast<int>(bytes));
    m_fed += static_cast<std::int64_t>(samples.size());
    if (answer < 0) {
        throw std::runtime_error("the speech model pack refused audio");
    }
    if (answer == 1) {
        appendFinal(api.recognizerResult(m_recognizer), results);
        return;
    }
    if (m_fed - m_lastPartialAt < partialInterval) {
        return;
    }
    m_lastPartialAt = m_fed;
    const char* json = api.recognizerPartialResult(m_recognizer);
    const std::optional<VoskText> partial
        = readVoskPartial(json == nullptr ? std::string_view() : json);
    if (!partial) {
        throw std::runtime_error("the speech model pack returned an unreadable partial result");
    }
    if (!partial->text.empty() && partial->text != m_lastPartial) {
        m_lastPartial = partial->text;
        results.push_back({ partial->text, false, m_fed, m_fed });
    }
}

void VoskRecognizer::endUtterance(std::vector<RecognizerResult>& results)
{
    appendFinal(m_runtime->api().recognizerFinalResult(m_recognizer), results);
}

// Clearing the last partial lets the next utterance report its first partial even when its text
// repeats. An empty final yields nothing, a missing start or end time falls back to m_fed, and the
// end is raised to the start so the range is never negative.
void VoskRecognizer::appendFinal(const char* json, std::vector<RecognizerResult>& results)
{
    m_lastPartial.clear();
    const std::optional<VoskText> final
        = readVoskResult(json == nullptr ? std::string_view() : json);
    if (!final) {
        throw std::runtime_error("the speech model pack returned an unreadable result");
    }
    if (final->text.empty()) {
        return;
    }
    const std::int64_t start = final->start ? toSamples(*final->start) : m_fed;
    const std::int64_t end = final->end ? toSamples(*final->end) : m_fed;
    results.push_back({ final->text, true, start, std::max(start, end) });
}

} // namespace norvail

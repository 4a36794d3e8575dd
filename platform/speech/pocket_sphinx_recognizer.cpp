/*
 * Runs PocketSphinx on 16-bit audio and turns the decoder's output into volatile and final text
 * results dated in samples. `LanguageModelDictionary` cuts the pronunciation dictionary down to
 * words the language model knows and serves it to decoders as an in-memory file. A recogniser
 * keeps one utterance open at all times: audio is fed in fixed slices, a volatile hypothesis is
 * reported at most every `hypothesisInterval` samples while speech goes on, and when speech turns
 * to silence the utterance ends with a final result and a new one starts. `reset` starts a new
 * stream, so sample dates start again from zero.
 */
#include "platform/speech/pocket_sphinx_recognizer.h"

#include "core/text/text.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace norvail {

namespace {

// Volatile text is read at most every 0.1 s of audio: the channel shows no more than that.
constexpr std::int64_t hypothesisInterval = PocketSphinxRecognizer::rate / 10;

bool isFiller(const char* word)
{
    // Filler entries, such as silence and noise markers, begin with '<', '[' or '+'; a missing
    // word counts as filler too.
    return word == nullptr || word[0] == '<' || word[0] == '[' || word[0] == '+';
}

bool fileExists(const std::filesystem::path& path)
{
    // The error-code overload reports an unreadable path as missing instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

bool PocketSphinxModel::isPresent() const
{
    return fileExists(acousticModel) && fileExists(languageModel) && fileExists(dictionary);
}

LanguageModelDictionary::LanguageModelDictionary(const PocketSphinxModel& model)
{
    std::ifstream full(model.dictionary);
    if (!full) {
        throw std::runtime_error("the built-in English dictionary could not be read");
    }
    // Quiet, as the decoders are: their "-logfn" sets the same process-wide log.
    err_set_logfp(nullptr);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-logfn", "/dev/null", nullptr);
    logmath_t* logMath = logmath_init(1.0001, 0, 0);
    ngram_model_t* languageModel = config == nullptr || logMath == nullptr
        ? nullptr
        : ngram_model_read(config, model.languageModel.c_str(), NGRAM_AUTO, logMath);
    std::string kept;
    if (languageModel != nullptr) {
        const std::int32_t unknown = ngram_unknown_wid(languageModel);
        std::string line;
        while (std::getline(full, line)) {
            // "word phones…", alternative pronunciations as "word(2) phones…".
            const std::size_t end = line.find_first_of(" \t(");
            const std::string word = line.substr(0, end);
            // A word the language model does not know gets the unknown-word id, and its line is
            // dropped.
            if (!word.empty() && ngram_wid(languageModel, word.c_str()) != unknown) {
                kept += line;
                kept += '\n';
                ++m_words;
            }
        }
        ngram_model_free(languageModel);
    }
    if (logMath != nullptr) {
        logmath_free(logMath);
    }
    if (config != nullptr) {
        cmd_ln_free_r(config);
    }
    // This also covers a language model that failed to load, since no line is kept then.
    if (m_words == 0) {
        throw std::runtime_error("the built-in English language model could not be read");
    }
    m_descriptor = memfd_create("norvail-dictionary", MFD_CLOEXEC);
    std::string_view rest = kept;
    // `write` may take only part of the text, so the loop continues from where it stopped. It
    // retries after a signal interruption and gives up, closing the descriptor, on any other error
    // or a write of zero bytes.
    while (m_descriptor >= 0 && !rest.empty()) {
        const ssize_t written = write(m_descriptor, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            close(m_descriptor);
            m_descriptor = -1;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (m_descriptor < 0) {
        throw std::runtime_error("the built-in English dictionary could not be prepared");
    }
}

LanguageModelDictionary::~LanguageModelDictionary()
{
    close(m_descriptor);
}

std::string LanguageModelDictionary::path() const
{
    // The decoder opens this path as an ordinary file, and it reads the in-memory contents through
    // the descriptor this object keeps open.
    return "/proc/self/fd/" + std::to_string(m_descriptor);
}

PocketSphinxRecognizer::PocketSphinxRecognizer(
    const PocketSphinxModel& model, Results results, const LanguageModelDictionary* dictionary)
{
    // A shorter end-of-speech silence gives faster finals with less context per phrase.
    const char* postSpeech = results == Results::fast ? "30" : "50";
    // Without a cut-down dictionary the decoder reads the model's full dictionary file.
    const std::string dictionaryPath
        = dictionary != nullptr ? dictionary->path() : model.dictionary.string();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(),
        "-lm", model.languageModel.c_str(), "-dict", dictionaryPath.c_str(), "-logfn", "/dev/null",
        "-vad_postspeech", postSpeech, nullptr);
    if (config == nullptr) {
        throw std::runtime_error("the built-in English speech model could not be configured");
    }
    m_decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    if (m_decoder == nullptr) {
        throw std::runtime_error("the built-in English speech model could not be loaded");
    }
    // The decoder is ready for audio only after this, since `feedSlice` assumes an open utterance.
    startUtterance();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    if (m_utteranceOpen) {
        ps_end_utt(m_decoder);
    }
    ps_free(m_decoder);
}

bool PocketSphinxRecognizer::reset()
{
    // The flag is cleared before ending, so a failed end is not attempted again by the destructor.
    if (m_utteranceOpen) {
        m_utteranceOpen = false;
        if (ps_end_utt(m_decoder) < 0) {
            return false;
        }
    }
    // A new stream: the decoder's frame count, which dates the words, starts again at 0.
    if (ps_start_stream(m_decoder) < 0) {
        return false;
    }
    // Both counters restart with the stream, so dates of later results match the decoder's new
    // frame count.
    m_fed = 0;
    m_lastHypothesisAt = 0;
    startUtterance();
    return true;
}

void PocketSphinxRecognizer::startUtterance()
{
    if (ps_start_utt(m_decoder) < 0) {
        throw std::runtime_error("the speech decoder could not start an utterance");
    }
    m_utteranceOpen = true;
    // The utterance's first sample, the lower bound `endUtterance` clamps word dates to.
    m_utteranceStart = m_fed;
    m_inSpeech = false;
    m_lastHypothesis.clear();
}

void PocketSphinxRecognizer::feed(
    std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results)
{
    // The end of speech is noticed between slices, so a pause inside a long buffer still ends
    // its utterance.
    while (!samples.empty()) {
        // For example, a buffer of two and a half slices is fed as two full slices and then one
        // half slice.
        const std::size_t count = std::min<std::size_t>(samples.size(), sliceSamples);
        feedSlice(samples.first(count), results);
        samples = samples.subspan(count);
    }
}

void PocketSphinxRecognizer::feedSlice(
    std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results)
{
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        throw std::runtime_error("the speech decoder refused audio");
    }
    m_fed += static_cast<std::int64_t>(samples.size());
    const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
    // A change from speech to silence ends the utterance, and this slice reports no volatile text.
    if (m_inSpeech && !inSpeech) {
        endUtterance(results);
        return;
    }
    m_inSpeech = inSpeech;
    // Volatile text is read only during speech, and only after at least `hypothesisInterval`
    // samples since the last read.
    if (!inSpeech || m_fed - m_lastHypothesisAt < hypothesisInterval) {
        return;
    }
    m_lastHypothesisAt = m_fed;
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder, &score);
    std::string text = hypothesis == nullptr ? std::string() : normalizedText(hypothesis);
    // A hypothesis that is unchanged since the last one is not reported again.
    if (!text.empty() && text != m_lastHypothesis) {
        m_lastHypothesis = text;
        // A volatile result is dated with the current sample count at both ends.
        results.push_back({ std::move(text), false, m_fed, m_fed });
    }
}

void PocketSphinxRecognizer::endUtterance(std::vector<RecognizerResult>& results)
{
    if (ps_end_utt(m_decoder) < 0) {
        // The flag is cleared before throwing, so the destructor does not end the utterance a
        // second time.
        m_utteranceOpen = false;
        throw std::runtime_error("the speech decoder could not end an utterance");
    }
    m_utteranceOpen = false;
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder, &score);
    std::string text = hypothesis == nullptr ? std::string() : normalizedText(hypothesis);
    if (!text.empty()) {
        std::int64_t start = -1;
        std::int64_t end = -1;
        for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment != nullptr;
             segment = ps_seg_next(segment)) {
            if (isFiller(ps_seg_word(segment))) {
                continue;
            }
            int first = 0;
            int last = 0;
            // The frames are inclusive. For words spanning frames 10 to 20, `start` is 10 ×
            // `samplesPerFrame` and `end` is 21 × `samplesPerFrame`. The start comes from the
            // first word that is not filler, the end from the last.
            ps_seg_frames(segment, &first, &last);
            if (start < 0) {
                start = first * samplesPerFrame;
            }
            end = (static_cast<std::int64_t>(last) + 1) * samplesPerFrame;
        }
        if (start < 0) {
            // Text with no dated word is placed at the current sample count, with zero length.
            start = end = m_fed;
        }
        // The decoder dates the onset of speech as though the frames it keeps from before the
        // onset were all there; an utterance begun right after a jump has fewer, so its words
        // would reach back across the jump. They lie within the samples of this utterance.
        start = std::clamp(start, m_utteranceStart, m_fed);
        end = std::clamp(end, start, m_fed);
        results.push_back({ std::move(text), true, start, end });
    }
    // A new utterance starts even when the text was empty and nothing was reported.
    startUtterance();
}

} // namespace norvail

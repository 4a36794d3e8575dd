/*
 * Runs the built-in English recogniser through two shelves of PocketSphinx decoders, one for
 * standard and one for fast results, each sized for a call's two channels. Sessions borrow
 * decoders from the shelf that matches the module, and `preload` and `unload` keep a shelf's
 * decoders loaded or let them go. The shelves share one dictionary object, which is built under a
 * lock the first time any decoder is made. Reservations are only counted here; releasing one
 * unloads nothing.
 */
#include "platform/speech/pocket_sphinx_engine.h"

#include "core/speech/speech_locale.h"
#include "platform/speech/recognizer_session.h"

namespace norvail {

PocketSphinxEngine::PocketSphinxEngine(PocketSphinxModel model)
    : m_model(std::move(model))
{
    // One decoder per channel of a call.
    constexpr std::size_t callDecoders = 2;
    for (const bool fast : { false, true }) {
        const auto results = fast ? PocketSphinxRecognizer::Results::fast
                                  : PocketSphinxRecognizer::Results::standard;
        // Index 0 holds standard decoders and index 1 fast ones, matching `shelf` and every
        // `fastResults ? 1 : 0` below.
        m_shelves[fast ? 1 : 0] = RecognizerShelf::make(callDecoders,
            [model = m_model, results, shared = m_dictionary]() -> std::unique_ptr<Recognizer> {
                return std::make_unique<PocketSphinxRecognizer>(
                    model, results, shared->get(model).get());
            });
    }
}

bool PocketSphinxEngine::isAvailable()
{
    return m_model.isPresent();
}

std::optional<std::string> PocketSphinxEngine::supportedLocale(std::string_view equivalentTo)
{
    // Any locale whose language is "en" is served by the single built-in locale.
    if (speechLanguage(equivalentTo) != "en") {
        return std::nullopt;
    }
    return std::string(builtInSpeechLocale);
}

std::vector<std::string> PocketSphinxEngine::installedLocales()
{
    if (!m_model.isPresent()) {
        return {};
    }
    return { std::string(builtInSpeechLocale) };
}

AssetStatus PocketSphinxEngine::status(const SpeechModule& module)
{
    // Only the built-in locale is recognised, whatever the language of the module.
    if (module.locale != builtInSpeechLocale) {
        return AssetStatus::unsupported;
    }
    return m_model.isPresent() ? AssetStatus::installed : AssetStatus::notInstalled;
}

bool PocketSphinxEngine::reserve(const std::string& locale)
{
    return m_reservations.reserve(locale);
}

void PocketSphinxEngine::release(const std::string& locale)
{
    m_reservations.release(locale);
}

std::optional<InstallRequest> PocketSphinxEngine::installationRequest(const SpeechModule&)
{
    return std::nullopt; // models are never downloaded
}

std::unique_ptr<SpeechSession> PocketSphinxEngine::makeSession(const SpeechModule& module)
{
    // The session holds the shelf itself, not the engine, and borrows a decoder from it each time
    // it needs one.
    return std::make_unique<RecognizerSession>(PocketSphinxRecognizer::rate,
        [shelf = m_shelves[module.fastResults ? 1 : 0]] { return shelf->lend(); });
}

void PocketSphinxEngine::preload(const SpeechModule& module)
{
    // A missing model or a non-built-in locale keeps nothing loaded.
    if (status(module) == AssetStatus::installed) {
        m_shelves[module.fastResults ? 1 : 0]->keep();
    }
}

void PocketSphinxEngine::unload()
{
    for (const std::shared_ptr<RecognizerShelf>& shelf : m_shelves) {
        shelf->letGo();
    }
}

std::shared_ptr<const LanguageModelDictionary> PocketSphinxEngine::SharedDictionary::get(
    const PocketSphinxModel& model)
{
    std::lock_guard hold(lock);
    // The first caller builds the dictionary under the lock, and every later caller gets the same
    // object. If building throws, nothing is stored and the next call tries again.
    if (!dictionary) {
        dictionary = std::make_shared<const LanguageModelDictionary>(model);
    }
    return dictionary;
}

} // namespace norvail

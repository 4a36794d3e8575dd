#include "platform/speech/pocket_sphinx_engine.h"

#include "core/speech/speech_locale.h"
#include "platform/speech/recognizer_session.h"

namespace norvail {

PocketSphinxEngine::PocketSphinxEngine(PocketSphinxModel model)
    : m_model(std::move(model))
{
}

bool PocketSphinxEngine::isAvailable()
{
    return m_model.isPresent();
}

std::optional<std::string> PocketSphinxEngine::supportedLocale(std::string_view equivalentTo)
{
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
    const auto results = module.fastResults ? PocketSphinxRecognizer::Results::fast
                                            : PocketSphinxRecognizer::Results::standard;
    return std::make_unique<RecognizerSession>(
        PocketSphinxRecognizer::rate, [model = m_model, results, shared = m_dictionary] {
            return std::make_unique<PocketSphinxRecognizer>(
                model, results, shared->get(model).get());
        });
}

std::shared_ptr<const LanguageModelDictionary> PocketSphinxEngine::SharedDictionary::get(
    const PocketSphinxModel& model)
{
    std::lock_guard hold(lock);
    if (!dictionary) {
        dictionary = std::make_shared<const LanguageModelDictionary>(model);
    }
    return dictionary;
}

} // namespace norvail

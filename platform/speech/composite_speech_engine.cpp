/*
 * Presents two speech engines as one, routing each module to the built-in engine or to the model
 * packs. For a given module, a model pack installed for its locale always wins; the built-in
 * engine is consulted only for the built-in locale; any other locale gets the pack engine's answer
 * or nothing. `status`, `makeSession` and `preload` apply this same order, so a module reported
 * installed is the one that gets a session. Reservations are counted here and passed to the pack
 * engine, which frees a model when its locale's last reservation is released.
 */
#include "platform/speech/composite_speech_engine.h"

#include "core/speech/speech_locale.h"

#include <algorithm>

namespace norvail {

CompositeSpeechEngine::CompositeSpeechEngine(
    std::shared_ptr<SpeechEngine> builtIn, std::shared_ptr<SpeechEngine> modelPacks)
    : m_builtIn(std::move(builtIn))
    , m_modelPacks(std::move(modelPacks))
{
}

bool CompositeSpeechEngine::isAvailable()
{
    return m_builtIn->isAvailable() || m_modelPacks->isAvailable();
}

std::optional<std::string> CompositeSpeechEngine::supportedLocale(std::string_view equivalentTo)
{
    // Only the packs' installed locales are offered for routing; the built-in engine's
    // `supportedLocale` is never asked.
    return routedSpeechLocale(equivalentTo, m_modelPacks->installedLocales());
}

std::vector<std::string> CompositeSpeechEngine::installedLocales()
{
    std::vector<std::string> locales = m_builtIn->installedLocales();
    for (std::string& locale : m_modelPacks->installedLocales()) {
        locales.push_back(std::move(locale));
    }
    // Sorting first lets `unique` drop a locale both engines report, such as the built-in locale
    // when a pack is also installed for it.
    std::ranges::sort(locales);
    locales.erase(std::unique(locales.begin(), locales.end()), locales.end());
    return locales;
}

AssetStatus CompositeSpeechEngine::status(const SpeechModule& module)
{
    const AssetStatus pack = m_modelPacks->status(module);
    // A locale other than the built-in one gets the pack's answer even when it is not installed,
    // so its missing pack is what gets reported.
    if (pack == AssetStatus::installed || module.locale != builtInSpeechLocale) {
        return pack;
    }
    return m_builtIn->status(module);
}

bool CompositeSpeechEngine::reserve(const std::string& locale)
{
    // The model packs hold a loaded model until its locale's last reservation is released.
    m_modelPacks->reserve(locale);
    // The result is this engine's own reservation count; the pack engine's return value is not
    // used.
    return m_reservations.reserve(locale);
}

void CompositeSpeechEngine::release(const std::string& locale)
{
    m_reservations.release(locale);
    m_modelPacks->release(locale);
}

std::optional<InstallRequest> CompositeSpeechEngine::installationRequest(const SpeechModule&)
{
    return std::nullopt; // nothing is downloaded at run time
}

std::unique_ptr<SpeechSession> CompositeSpeechEngine::makeSession(const SpeechModule& module)
{
    if (m_modelPacks->status(module) == AssetStatus::installed) {
        return m_modelPacks->makeSession(module);
    }
    if (module.locale == builtInSpeechLocale) {
        return m_builtIn->makeSession(module);
    }
    return nullptr;
}

void CompositeSpeechEngine::preload(const SpeechModule& module)
{
    // Only one engine holds a preloaded model at a time: the engine that serves the module is
    // preloaded after the other one is unloaded.
    if (m_modelPacks->status(module) == AssetStatus::installed) {
        m_builtIn->unload();
        m_modelPacks->preload(module);
    } else if (module.locale == builtInSpeechLocale) {
        m_modelPacks->unload();
        m_builtIn->preload(module);
    } else {
        // A module neither engine serves leaves nothing preloaded in either.
        unload();
    }
}

void CompositeSpeechEngine::unload()
{
    m_builtIn->unload();
    m_modelPacks->unload();
}

std::string CompositeSpeechEngine::modelFolder(const std::string& locale)
{
    return m_modelPacks->modelFolder(locale);
}

} // namespace norvail

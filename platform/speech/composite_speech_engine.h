#pragma once

#include "core/capture/speech_engine.h"
#include "platform/speech/speech_reservations.h"

#include <memory>

namespace norvail {

// The engine capture uses: routes each locale to the built-in English engine or to an installed
// model pack. English goes to "en-US", served by a model pack when one is installed for it (it
// is more accurate) and by the built-in model otherwise; Spanish to the installed Spanish pack,
// else "es-ES" (which then reports its pack missing); other languages are not supported.
class CompositeSpeechEngine final : public SpeechEngine {
public:
    CompositeSpeechEngine(
        std::shared_ptr<SpeechEngine> builtIn, std::shared_ptr<SpeechEngine> modelPacks);

    bool isAvailable() override;
    std::optional<std::string> supportedLocale(std::string_view equivalentTo) override;
    std::vector<std::string> installedLocales() override;
    AssetStatus status(const SpeechModule& module) override;
    bool reserve(const std::string& locale) override;
    void release(const std::string& locale) override;
    std::optional<InstallRequest> installationRequest(const SpeechModule& module) override;
    std::unique_ptr<SpeechSession> makeSession(const SpeechModule& module) override;
    std::string modelFolder(const std::string& locale) override;
    // Preloads in the engine that serves the module's locale.
    void preload(const SpeechModule& module) override;
    void unload() override;

private:
    std::shared_ptr<SpeechEngine> m_builtIn;
    std::shared_ptr<SpeechEngine> m_modelPacks;
    SpeechReservations m_reservations;
};

} // namespace norvail

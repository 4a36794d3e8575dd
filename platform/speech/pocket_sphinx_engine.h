#pragma once

#include "core/capture/speech_engine.h"
#include "platform/speech/pocket_sphinx_recognizer.h"
#include "platform/speech/speech_reservations.h"

namespace norvail {

// The built-in engine: PocketSphinx with Debian's US English model. Both the standard and the
// fast module count as installed when the model files exist.
class PocketSphinxEngine final : public SpeechEngine {
public:
    explicit PocketSphinxEngine(PocketSphinxModel model = {});

    bool isAvailable() override;
    std::optional<std::string> supportedLocale(std::string_view equivalentTo) override;
    std::vector<std::string> installedLocales() override;
    AssetStatus status(const SpeechModule& module) override;
    bool reserve(const std::string& locale) override;
    void release(const std::string& locale) override;
    std::optional<InstallRequest> installationRequest(const SpeechModule& module) override;
    std::unique_ptr<SpeechSession> makeSession(const SpeechModule& module) override;

private:
    PocketSphinxModel m_model;
    SpeechReservations m_reservations;
};

} // namespace norvail

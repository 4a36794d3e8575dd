#pragma once

#include "core/capture/speech_engine.h"
#include "platform/speech/pocket_sphinx_recognizer.h"
#include "platform/speech/recognizer_shelf.h"
#include "platform/speech/speech_reservations.h"

#include <memory>
#include <mutex>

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
    // Keeps a call's two decoders of the module's kind loaded.
    void preload(const SpeechModule& module) override;
    void unload() override;

    // The loaded decoders of standard (0) and fast (1) results.
    [[nodiscard]] const RecognizerShelf& shelf(bool fastResults) const
    {
        return *m_shelves[fastResults ? 1 : 0];
    }

private:
    // The decoders' cut-down dictionary, made when the first decoder is loaded.
    struct SharedDictionary {
        std::mutex lock;
        std::shared_ptr<const LanguageModelDictionary> dictionary;
        std::shared_ptr<const LanguageModelDictionary> get(const PocketSphinxModel& model);
    };

    PocketSphinxModel m_model;
    SpeechReservations m_reservations;
    std::shared_ptr<SharedDictionary> m_dictionary = std::make_shared<SharedDictionary>();
    std::shared_ptr<RecognizerShelf> m_shelves[2];
};

} // namespace norvail

#pragma once

#include "core/capture/speech_engine.h"
#include "platform/speech/speech_reservations.h"
#include "platform/speech/vosk_runtime.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace norvail {

// Model packs the consultant installs: unpacked Vosk model folders named by their locale
// ("es-ES", "en-US", …) inside one folder, run by the Vosk runtime. A pack is installed when its
// folder is a real directory of ours (no symbolic link anywhere on the way to its files), holds
// "am/final.mdl", "conf/model.conf" and a "graph" folder, and the runtime loads it. Without the
// runtime every pack is unsupported. Nothing is ever downloaded.
class ModelPackEngine final : public SpeechEngine {
public:
    // `runtime` may be null: the library is missing.
    ModelPackEngine(std::filesystem::path modelsFolder, std::shared_ptr<VoskRuntime> runtime);

    // "speech-models" inside the application's data folder.
    static std::filesystem::path defaultModelsFolder(const std::filesystem::path& dataFolder);

    bool isAvailable() override;
    std::optional<std::string> supportedLocale(std::string_view equivalentTo) override;
    std::vector<std::string> installedLocales() override;
    AssetStatus status(const SpeechModule& module) override;
    bool reserve(const std::string& locale) override;
    void release(const std::string& locale) override;
    std::optional<InstallRequest> installationRequest(const SpeechModule& module) override;
    std::unique_ptr<SpeechSession> makeSession(const SpeechModule& module) override;
    std::string modelFolder(const std::string& locale) override;
    // Keeps the pack's model loaded (calls make their recognisers from it).
    void preload(const SpeechModule& module) override;
    void unload() override;

private:
    // The loaded model of an installed pack; nothing when the pack is not usable. Loaded once and
    // shared by every session made meanwhile (a call's two channels); the engine lets go of it
    // when the last reservation of its locale is released, so it is freed with the call's
    // sessions.
    std::shared_ptr<VoskModelHandle> model(const std::string& locale);

    std::filesystem::path m_folder;
    std::shared_ptr<VoskRuntime> m_runtime;
    SpeechReservations m_reservations;
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<VoskModelHandle>> m_models;
    // The model kept loaded by `preload`, whatever the reservations.
    std::shared_ptr<VoskModelHandle> m_kept;
    std::string m_keptLocale;
};

} // namespace norvail

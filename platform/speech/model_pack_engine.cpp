/*
 * Finds Vosk model packs in one folder, loads each pack's model on demand and makes recognition
 * sessions from it. `openPack` checks a pack folder and keeps it open as a descriptor, and `model`
 * loads through that descriptor and caches the result per locale under `m_lock`. A cached model
 * stays until its locale's last reservation is released or `unload` runs while the locale is
 * unreserved. The model kept by `preload` is put back in the cache the next time it is asked for.
 * Sessions hold their own reference to the model, so dropping it from the cache does not free it
 * while a session still uses it.
 */
#include "platform/speech/model_pack_engine.h"

#include "core/speech/speech_locale.h"
#include "platform/speech/recognizer_session.h"
#include "platform/speech/vosk_recognizer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace norvail {

namespace {

// An open directory descriptor, closed at the end of its scope.
class Folder {
public:
    explicit Folder(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~Folder()
    {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    Folder(Folder&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder& operator=(Folder&&) = delete;
    [[nodiscard]] int descriptor() const noexcept { return m_descriptor; }
    [[nodiscard]] bool isOpen() const noexcept { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// Does not follow a symbolic link in the last component, so a link is reported as a link rather
// than as the type it points to.
bool entryIs(int folder, const char* name, mode_t type)
{
    struct stat info { };
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0
        && (info.st_mode & S_IFMT) == type;
}

// Opens the pack folder of `locale` when it has the Vosk layout and belongs to us.
Folder openPack(const std::filesystem::path& modelsFolder, const std::string& locale)
{
    // A name the locale check rejects is never passed to `openat`.
    if (!isSpeechModelLocale(locale)) {
        return Folder(-1);
    }
    const Folder root(open(modelsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen()) {
        return Folder(-1);
    }
    // `O_NOFOLLOW` makes opening fail when the pack entry itself is a symbolic link; `O_DIRECTORY`
    // makes it fail when the entry is not a directory.
    Folder pack(
        openat(root.descriptor(), locale.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pack.isOpen()) {
        return pack;
    }
    struct stat info { };
    const int at = pack.descriptor();
    // The pack must be owned by the effective user. Each directory is checked before the file
    // inside it, so "am/final.mdl" can only pass once "am" is known to be a real directory.
    const bool usable = fstat(at, &info) == 0 && info.st_uid == geteuid()
        && entryIs(at, "am", S_IFDIR) && entryIs(at, "am/final.mdl", S_IFREG)
        && entryIs(at, "conf", S_IFDIR) && entryIs(at, "conf/model.conf", S_IFREG)
        && entryIs(at, "graph", S_IFDIR);
    if (!usable) {
        return Folder(-1);
    }
    return pack;
}

} // namespace

ModelPackEngine::ModelPackEngine(
    std::filesystem::path modelsFolder, std::shared_ptr<VoskRuntime> runtime)
    : m_folder(std::move(modelsFolder))
    , m_runtime(std::move(runtime))
{
}

std::filesystem::path ModelPackEngine::defaultModelsFolder(const std::filesystem::path& dataFolder)
{
    return dataFolder / "speech-models";
}

bool ModelPackEngine::isAvailable()
{
    return m_runtime != nullptr;
}

std::optional<std::string> ModelPackEngine::supportedLocale(std::string_view equivalentTo)
{
    // A tag written with an underscore, such as "es_MX", is matched as "es-MX". With no exact
    // match, the first installed locale in sorted order whose language matches is chosen. An empty
    // language matches nothing.
    const std::string language = speechLanguage(equivalentTo);
    std::string tag(equivalentTo);
    std::ranges::replace(tag, '_', '-');
    const std::vector<std::string> installed = installedLocales();
    if (std::ranges::find(installed, tag) != installed.end()) {
        return tag;
    }
    for (const std::string& locale : installed) {
        if (!language.empty() && speechLanguage(locale) == language) {
            return locale;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ModelPackEngine::installedLocales()
{
    std::vector<std::string> locales;
    DIR* folder = opendir(m_folder.c_str());
    if (folder == nullptr) {
        return locales;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Every candidate is opened and checked in full, so a folder with a broken layout, a
        // symbolic link or another owner is not listed.
        if (isSpeechModelLocale(name) && openPack(m_folder, name).isOpen()) {
            locales.push_back(name);
        }
    }
    closedir(folder);
    std::ranges::sort(locales);
    return locales;
}

AssetStatus ModelPackEngine::status(const SpeechModule& module)
{
    if (!m_runtime) {
        return AssetStatus::unsupported;
    }
    return model(module.locale) ? AssetStatus::installed : AssetStatus::notInstalled;
}

bool ModelPackEngine::reserve(const std::string& locale)
{
    return m_reservations.reserve(locale);
}

void ModelPackEngine::release(const std::string& locale)
{
    m_reservations.release(locale);
    // When the count reaches zero, the cache lets go of the model; sessions and the `preload` copy
    // keep their own references.
    if (m_reservations.count(locale) == 0) {
        std::lock_guard lock(m_lock);
        m_models.erase(locale);
    }
}

std::optional<InstallRequest> ModelPackEngine::installationRequest(const SpeechModule&)
{
    return std::nullopt; // the consultant installs packs; nothing is downloaded
}

std::unique_ptr<SpeechSession> ModelPackEngine::makeSession(const SpeechModule& module)
{
    std::shared_ptr<VoskModelHandle> loaded = model(module.locale);
    if (!loaded) {
        return nullptr;
    }
    // The factory captures shared copies of the runtime and the model, so every recogniser it
    // makes keeps that model alive even after the cache entry is erased.
    return std::make_unique<RecognizerSession>(VoskRecognizer::rate, [runtime = m_runtime, loaded] {
        return std::make_unique<VoskRecognizer>(runtime, loaded);
    });
}

void ModelPackEngine::preload(const SpeechModule& module)
{
    // `model` takes `m_lock` itself, so it must run before the lock is taken here; the mutex is
    // not recursive.
    std::shared_ptr<VoskModelHandle> loaded = model(module.locale);
    std::lock_guard lock(m_lock);
    m_kept = std::move(loaded);
    // A locale whose pack failed to load leaves nothing kept and an empty kept locale.
    m_keptLocale = m_kept ? module.locale : std::string();
}

void ModelPackEngine::unload()
{
    // Declared before the lock, so it is destroyed after the lock is released; freeing the kept
    // model then happens outside the mutex.
    std::shared_ptr<VoskModelHandle> freed;
    std::lock_guard lock(m_lock);
    freed = std::move(m_kept);
    m_keptLocale.clear();
    for (auto entry = m_models.begin(); entry != m_models.end();) {
        // Models of reserved locales stay cached, because a call still in progress may make more
        // sessions from them.
        if (m_reservations.count(entry->first) == 0) {
            entry = m_models.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::string ModelPackEngine::modelFolder(const std::string& locale)
{
    // The trailing slash marks the path as a folder.
    return (m_folder / locale).string() + "/";
}

std::shared_ptr<VoskModelHandle> ModelPackEngine::model(const std::string& locale)
{
    if (!m_runtime) {
        return nullptr;
    }
    std::lock_guard lock(m_lock);
    // The lookup order is the cache first, then the preloaded model, then a fresh load from disk.
    if (const auto found = m_models.find(locale); found != m_models.end()) {
        return found->second;
    }
    if (m_kept && m_keptLocale == locale) {
        m_models.emplace(locale, m_kept);
        return m_kept;
    }
    // The pack descriptor stays open until this function returns, so the folder cannot be swapped
    // for another between the check and the load.
    const Folder pack = openPack(m_folder, locale);
    if (!pack.isOpen()) {
        return nullptr;
    }
    // Loading through the descriptor loads exactly the folder that was checked.
    std::shared_ptr<VoskModelHandle> loaded
        = m_runtime->loadModel(fmt::format("/proc/self/fd/{}", pack.descriptor()));
    // A failed load is not cached, so the next call tries again.
    if (loaded) {
        m_models.emplace(locale, loaded);
    }
    return loaded;
}

} // namespace norvail

/*
 * Loads the Vosk shared library from a path and binds its ten functions into a VoskApi table, but
 * only after the opened file passes ownership and permission checks; any failed check, load or
 * lookup returns nullptr. The runtime owns the dlopen handle and closes it when destroyed. Models
 * are freed through the table's modelFree.
 */
#include "platform/speech/vosk_runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace norvail {

namespace {

// Writes `slot` only when the symbol is found, so a missing name leaves the slot unchanged and
// returns false.
template <typename Function> bool bind(void* library, const char* name, Function& slot)
{
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

// Passes only a regular file owned by root (uid 0) or the effective user, with no group or other
// write bit: mode 0755 owned by us passes, 0775 fails.
bool isTrustedFile(int descriptor)
{
    struct stat info { };
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        return false;
    }
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

VoskRuntime::VoskRuntime(VoskApi api, void* library)
    : m_api(api)
    , m_library(library)
{
    // A fake table may leave setLogLevel null, so the call is skipped then.
    if (m_api.setLogLevel != nullptr) {
        m_api.setLogLevel(-1);
    }
}

VoskRuntime::~VoskRuntime()
{
    if (m_library != nullptr) {
        dlclose(m_library);
    }
}

std::shared_ptr<VoskRuntime> VoskRuntime::load(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last component, and the checks and the load then
    // use this same descriptor.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    if (!isTrustedFile(descriptor)) {
        close(descriptor);
        return nullptr;
    }
    const std::string byDescriptor = fmt::format("/proc/self/fd/{}", descriptor);
    // Loading through the /proc name of the open descriptor loads the file that was checked, even
    // if the path was swapped since.
    void* library = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        close(descriptor);
        return nullptr;
    }
    // The loader knows the library by this descriptor's name and may keep it loaded until the
    // process ends, answering a later dlopen of the same name with it. The descriptor therefore
    // stays open for good, so its number, and with it the name, is never reused for another file.
    VoskApi api;
    // The chain stops at the first missing function, and any miss unloads the library.
    const bool complete = bind(library, "vosk_set_log_level", api.setLogLevel)
        && bind(library, "vosk_model_new", api.modelNew)
        && bind(library, "vosk_model_free", api.modelFree)
        && bind(library, "vosk_recognizer_new", api.recognizerNew)
        && bind(library, "vosk_recognizer_free", api.recognizerFree)
        && bind(library, "vosk_recognizer_set_words", api.recognizerSetWords)
        && bind(library, "vosk_recognizer_accept_waveform", api.recognizerAcceptWaveform)
        && bind(library, "vosk_recognizer_partial_result", api.recognizerPartialResult)
        && bind(library, "vosk_recognizer_result", api.recognizerResult)
        && bind(library, "vosk_recognizer_final_result", api.recognizerFinalResult);
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    return std::make_shared<VoskRuntime>(api, library);
}

std::filesystem::path VoskRuntime::defaultLibraryPath(
    const std::filesystem::path& applicationFolder)
{
    return applicationFolder / "speech-runtime" / "libvosk.so";
}

std::shared_ptr<VoskModelHandle> VoskRuntime::loadModel(const std::string& path) const
{
    VoskModelHandle* model = m_api.modelNew(path.c_str());
    if (model == nullptr) {
        return nullptr;
    }
    // The deleter copies the modelFree pointer and calls it when the last reference to the model
    // drops.
    return std::shared_ptr<VoskModelHandle>(
        model, [free = m_api.modelFree](VoskModelHandle* m) { free(m); });
}

} // namespace norvail

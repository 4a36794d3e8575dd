#pragma once

#include <filesystem>
#include <memory>
#include <string>

// The model-pack runtime: the Vosk library, loaded at run time into a table of the ten functions
// we use. Only opaque pointers and scalars cross the boundary, so no header of the library is
// needed. Tests replace the table with a fake.
namespace norvail {

struct VoskModelHandle;
struct VoskRecognizerHandle;

struct VoskApi {
    void (*setLogLevel)(int level) = nullptr;
    VoskModelHandle* (*modelNew)(const char* path) = nullptr;
    void (*modelFree)(VoskModelHandle* model) = nullptr;
    VoskRecognizerHandle* (*recognizerNew)(VoskModelHandle* model, float sampleRate) = nullptr;
    void (*recognizerFree)(VoskRecognizerHandle* recognizer) = nullptr;
    void (*recognizerSetWords)(VoskRecognizerHandle* recognizer, int words) = nullptr;
    // PCM16 little-endian bytes; 1 at the end of an utterance, 0 otherwise, -1 on failure.
    int (*recognizerAcceptWaveform)(VoskRecognizerHandle* recognizer, const char* data, int length)
        = nullptr;
    const char* (*recognizerPartialResult)(VoskRecognizerHandle* recognizer) = nullptr;
    const char* (*recognizerResult)(VoskRecognizerHandle* recognizer) = nullptr;
    const char* (*recognizerFinalResult)(VoskRecognizerHandle* recognizer) = nullptr;
};

class VoskRuntime {
public:
    // Wraps a table (a fake in tests); `library` is the dlopen handle to close at the end.
    explicit VoskRuntime(VoskApi api, void* library = nullptr);
    ~VoskRuntime();
    VoskRuntime(const VoskRuntime&) = delete;
    VoskRuntime& operator=(const VoskRuntime&) = delete;

    // Loads the library at `path`. Nothing when it is missing, is not a regular file owned by
    // root or by us, is writable by others, cannot be loaded or lacks a function. The file that
    // was checked is the one loaded (through its open descriptor).
    static std::shared_ptr<VoskRuntime> load(const std::filesystem::path& path);
    // Where `scripts/run` installs the library: "speech-runtime/libvosk.so" in the folder of the
    // application's executable.
    static std::filesystem::path defaultLibraryPath(const std::filesystem::path& applicationFolder);

    [[nodiscard]] const VoskApi& api() const noexcept { return m_api; }

    // Loads a model folder; nothing when the runtime refuses it.
    [[nodiscard]] std::shared_ptr<VoskModelHandle> loadModel(const std::string& path) const;

private:
    VoskApi m_api;
    void* m_library;
};

} // namespace norvail

#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Speech clips played into the private sound server by a separate process, as a meeting
// application or a consultant's voice would reach it.
namespace norvail::test {

// Writes 16-bit mono WAV at 16 kHz.
void writeWave(const std::string& path, const std::vector<float>& samples);

// paplay playing `file` as the client `clientName`, into `device` (the default output when
// empty); ended when the object goes.
class ClipPlayer {
public:
    explicit ClipPlayer(const std::string& file, const std::string& clientName = "meeting",
        std::string device = {});
    ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;
    [[nodiscard]] pid_t pid() const noexcept { return m_pid; }
    // The player exited (it played the whole file); reaps it.
    [[nodiscard]] bool finished();

private:
    pid_t m_pid = -1;
};

} // namespace norvail::test

/*
 * Writes test audio as WAV files and plays them through a separate paplay process, which the sound
 * server sees as its own client. The player is started by the constructor, polled with finished(),
 * and terminated and reaped by the destructor if it is still running.
 */
#include "clip_player.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace norvail::test {

void writeWave(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto put32
        = [&out](std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    const auto put16
        = [&out](std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data header, plus the samples; one second gives 32000 + 36 = 32036.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(16'000);
    // Byte rate: 16000 samples a second at 2 bytes each.
    put32(32'000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (const float sample : samples)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::clamp(sample, -1.0F, 1.0F) * 32767.0F)));
}

ClipPlayer::ClipPlayer(const std::string& file, const std::string& clientName, std::string device)
{
    // A buffer of 400 ms keeps a busy machine from starving the player, which would shift the
    // speech against the file.
    std::vector<std::string> arguments { "paplay", "--latency-msec=400",
        "--client-name=" + clientName };
    if (!device.empty())
        arguments.push_back("--device=" + device);
    arguments.push_back(file);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The argv pointers point into `arguments`, which outlives the call; the child inherits this
    // environment, PULSE_SERVER included. On failure pid() reads -1 and finished() reports true.
    if (posix_spawnp(&m_pid, "paplay", nullptr, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
}

ClipPlayer::~ClipPlayer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Blocking here reaps the child, so no zombie outlives the player.
        waitpid(m_pid, nullptr, 0);
    }
}

bool ClipPlayer::finished()
{
    if (m_pid <= 0)
        return true;
    // WNOHANG returns 0 while the player runs, so anything other than its pid means not finished
    // yet.
    if (waitpid(m_pid, nullptr, WNOHANG) != m_pid)
        return false;
    // Once reaped, the pid may be reused, so it is forgotten and the destructor sends no signal.
    m_pid = -1;
    return true;
}

} // namespace norvail::test

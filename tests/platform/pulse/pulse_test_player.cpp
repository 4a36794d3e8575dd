// A stand-in meeting application for the sound tests: plays a sine tone into the sound server
// as one playback stream of its own process, optionally closing that stream and opening a new
// one at a fixed period, as meeting applications do between calls or devices.
// Usage: pulse_test_player FREQUENCY SECONDS [REOPEN_EVERY_SECONDS [SINK]]
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FREQUENCY SECONDS [REOPEN_EVERY [SINK]]\n", argv[0]);
        return 2;
    }
    const double frequency = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    const double reopenEvery = argc > 3 ? std::atof(argv[3]) : 0.0;
    const char* sink = argc > 4 ? argv[4] : nullptr;

    constexpr unsigned rate = 48000;
    constexpr unsigned channels = 2;
    constexpr unsigned chunkFrames = 480; // 10 ms
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, rate, channels };
    pa_buffer_attr attr {};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 400 ms of buffer: a short one underruns on a busy test machine, and an underrun is a real
    // gap the capture would rightly report.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(400'000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);

    std::vector<float> chunk(chunkFrames * channels);
    const auto totalFrames = static_cast<unsigned long>(seconds * rate);
    const auto reopenFrames = static_cast<unsigned long>(reopenEvery * rate);
    unsigned long frame = 0;
    while (frame < totalFrames) {
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Norvail test player", PA_STREAM_PLAYBACK, sink,
            "tone", &spec, nullptr, &attr, &error);
        if (stream == nullptr) {
            std::fprintf(stderr, "pa_simple_new: %s\n", pa_strerror(error));
            return 1;
        }
        unsigned long played = 0;
        while (frame < totalFrames && (reopenFrames == 0 || played < reopenFrames)) {
            for (unsigned i = 0; i < chunkFrames; ++i) {
                const double t = static_cast<double>(frame + i) / rate;
                const auto sample
                    = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * t));
                for (unsigned c = 0; c < channels; ++c)
                    chunk[i * channels + c] = sample;
            }
            if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
                std::fprintf(stderr, "pa_simple_write: %s\n", pa_strerror(error));
                pa_simple_free(stream);
                return 1;
            }
            frame += chunkFrames;
            played += chunkFrames;
        }
        pa_simple_drain(stream, nullptr);
        pa_simple_free(stream);
    }
    return 0;
}

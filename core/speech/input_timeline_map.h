#pragma once

#include <cstdint>
#include <vector>

// A recogniser counts only the samples it was fed, while the audio it is fed sits on an input
// timeline that may jump forward (skipped gaps). The map remembers, for every run of contiguous
// input, where its first fed sample landed, and turns fed-sample positions back into input ticks.
// Ticks and samples share one rate: the recogniser's.
namespace norvail {

class InputTimelineMap {
public:
    // Notes that the next `frames` fed samples start at input tick `start`. Returns true when
    // that is a jump: the input does not continue where the fed audio so far ended (also the
    // first placement is no jump). A recogniser ends its current utterance before feeding the
    // samples after a jump, so no utterance spans one.
    bool place(std::int64_t start, std::int64_t frames);

    // The input tick of fed sample `sample`.
    [[nodiscard]] std::int64_t inputTick(std::int64_t sample) const noexcept;
    // The input tick just past fed samples [start, end): the end of the last sample, so a range
    // that ends right before a jump ends on the earlier run.
    [[nodiscard]] std::int64_t inputEnd(std::int64_t start, std::int64_t end) const noexcept;

    // Fed samples so far.
    [[nodiscard]] std::int64_t fedSamples() const noexcept { return m_fed; }

    // Forgets runs that end before fed sample `sample`; results that start there or later still
    // map correctly. Keeps the map bounded over a long call.
    void forgetBefore(std::int64_t sample);

    [[nodiscard]] std::size_t runCount() const noexcept { return m_runs.size(); }

private:
    struct Run {
        std::int64_t fedStart;
        std::int64_t inputStart;
    };

    std::vector<Run> m_runs;
    std::int64_t m_fed = 0;
    std::int64_t m_inputEnd = 0;
};

} // namespace norvail

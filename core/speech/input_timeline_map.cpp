#include "core/speech/input_timeline_map.h"

#include <algorithm>
#include <iterator>

namespace norvail {

bool InputTimelineMap::place(std::int64_t start, std::int64_t frames)
{
    const bool first = m_runs.empty();
    const bool jump = !first && start != m_inputEnd;
    if (first || jump) {
        m_runs.push_back({ m_fed, start });
    }
    m_fed += frames;
    m_inputEnd = start + frames;
    return jump;
}

std::int64_t InputTimelineMap::inputTick(std::int64_t sample) const noexcept
{
    if (m_runs.empty()) {
        return sample;
    }
    // The last run that starts at or before the sample; samples before the first kept run
    // count from it.
    auto run = std::upper_bound(m_runs.begin(), m_runs.end(), sample,
        [](std::int64_t value, const Run& candidate) { return value < candidate.fedStart; });
    if (run != m_runs.begin()) {
        run = std::prev(run);
    }
    return run->inputStart + (sample - run->fedStart);
}

std::int64_t InputTimelineMap::inputEnd(std::int64_t start, std::int64_t end) const noexcept
{
    if (end <= start) {
        return inputTick(start);
    }
    return inputTick(end - 1) + 1;
}

void InputTimelineMap::forgetBefore(std::int64_t sample)
{
    // Keep the run that holds `sample` and every later one.
    auto keep = std::upper_bound(m_runs.begin(), m_runs.end(), sample,
        [](std::int64_t value, const Run& candidate) { return value < candidate.fedStart; });
    if (keep != m_runs.begin()) {
        m_runs.erase(m_runs.begin(), std::prev(keep));
    }
}

} // namespace norvail

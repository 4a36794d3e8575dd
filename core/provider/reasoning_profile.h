#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace norvail {

// The kind of a model request. It fixes the instructions, the payload and schema, the output
// limit, the time-out and the decoder that accepts the answer.
enum class ReasoningProfile { full, live, deep, plan, pick, draft, prepare };

constexpr std::array<std::pair<ReasoningProfile, std::string_view>, 7> rawValueTable(
    ReasoningProfile)
{
    return { { { ReasoningProfile::full, "full" }, { ReasoningProfile::live, "live" },
        { ReasoningProfile::deep, "deep" }, { ReasoningProfile::plan, "plan" },
        { ReasoningProfile::pick, "pick" }, { ReasoningProfile::draft, "draft" },
        { ReasoningProfile::prepare, "prepare" } } };
}

// Seconds a request of this kind may take: 60 for `draft`, 30 for `prepare`, 15 otherwise.
[[nodiscard]] double requestTimeout(ReasoningProfile profile) noexcept;

// Output tokens a request of this kind may use: 512 for `pick`, 8,192 for `draft`, 3,072 for
// `prepare`, 4,096 otherwise.
[[nodiscard]] std::int64_t outputLimit(ReasoningProfile profile) noexcept;

} // namespace norvail

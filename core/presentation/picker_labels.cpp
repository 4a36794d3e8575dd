/*
 * Builds the display text for picker options: agreement labels from the enum's raw values, stage
 * options from title and meaning, language names, and the retention list with the stored value
 * found or inserted.
 */
#include "core/presentation/picker_labels.h"

#include <fmt/format.h>

namespace norvail {

std::string agreementLabel(Agreement agreement)
{
    // A value missing from the raw-value table gives an empty label.
    for (const auto& [value, raw] : rawValueTable(Agreement {})) {
        if (value != agreement)
            continue;
        std::string label(raw);
        // Raw values are ASCII identifiers.
        if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
            label[0] = static_cast<char>(label[0] - 'a' + 'A');
        return label;
    }
    return {};
}

std::string stageOptionLabel(Stage stage)
{
    return fmt::format("{} · {}", title(stage), meaning(stage));
}

std::string_view languageLabel(Language language) noexcept
{
    return language == Language::spanish ? "Español" : "English";
}

RetentionChoices retentionChoices(std::int64_t stored)
{
    RetentionChoices choices { .options = { { "Keep until I delete them", 0 }, { "7 days", 7 },
                                   { "30 days", 30 }, { "90 days", 90 } },
        .current = 0 };
    if (stored < 1)
        return choices;
    auto& options = choices.options;
    std::size_t at = 1;
    // Index 0 is the zero-day option, and the rest ascend. For stored 14, the scan stops at "30
    // days" (index 2), and 14 is inserted there, giving 0, 7, 14, 30, 90 with current 2. A value
    // above 90 is appended at the end.
    while (at < options.size() && options[at].days < stored)
        ++at;
    if (at == options.size() || options[at].days != stored) {
        options.insert(options.begin() + static_cast<std::ptrdiff_t>(at),
            { stored == 1 ? std::string("1 day") : fmt::format("{} days", stored), stored });
    }
    choices.current = at;
    return choices;
}

} // namespace norvail

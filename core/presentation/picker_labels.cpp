#include "core/presentation/picker_labels.h"

#include <fmt/format.h>

namespace norvail {

std::string agreementLabel(Agreement agreement)
{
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

} // namespace norvail

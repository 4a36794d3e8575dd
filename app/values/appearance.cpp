#include "app/values/appearance.h"

#include <array>
#include <utility>

namespace norvail {

namespace {

template <typename Enum> struct NameRow {
    Enum value;
    std::string_view raw;
    std::string_view title;
};

} // namespace

static constexpr std::array appearanceTable = {
    NameRow<Appearance> { Appearance::system, "system", "System" },
    NameRow<Appearance> { Appearance::light, "light", "Light" },
    NameRow<Appearance> { Appearance::dark, "dark", "Dark" },
};

static constexpr std::array dockIconChoiceTable = {
    NameRow<DockIconChoice> { DockIconChoice::system, "system", "System" },
    NameRow<DockIconChoice> { DockIconChoice::light, "light", "Light" },
    NameRow<DockIconChoice> { DockIconChoice::dark, "dark", "Dark" },
};

static constexpr std::array dockIconArtworkTable = {
    NameRow<DockIconArtwork> { DockIconArtwork::light, "light", "Light" },
    NameRow<DockIconArtwork> { DockIconArtwork::dark, "dark", "Dark" },
};

// The values of a table in declaration order; the table must list them in that order.
template <typename Enum, std::size_t count>
static constexpr std::array<Enum, count> orderOf(const std::array<NameRow<Enum>, count>& table)
{
    std::array<Enum, count> order {};
    for (std::size_t index = 0; index < count; ++index) {
        if (std::to_underlying(table[index].value) != static_cast<int>(index))
            throw "a name table must list every value in declaration order";
        order[index] = table[index].value;
    }
    return order;
}

static constexpr auto appearanceOrder = orderOf(appearanceTable);
static constexpr auto dockIconChoiceOrder = orderOf(dockIconChoiceTable);
static constexpr auto dockIconArtworkOrder = orderOf(dockIconArtworkTable);

template <typename Enum, std::size_t count>
static const NameRow<Enum>& rowOf(
    const std::array<NameRow<Enum>, count>& table, Enum value) noexcept
{
    return table[static_cast<std::size_t>(std::to_underlying(value))];
}

template <typename Enum, std::size_t count>
static std::optional<Enum> parse(
    const std::array<NameRow<Enum>, count>& table, std::string_view raw) noexcept
{
    for (const NameRow<Enum>& row : table) {
        if (row.raw == raw)
            return row.value;
    }
    return std::nullopt;
}

std::span<const Appearance> allAppearances() noexcept
{
    return appearanceOrder;
}
std::span<const DockIconChoice> allDockIconChoices() noexcept
{
    return dockIconChoiceOrder;
}
std::span<const DockIconArtwork> allDockIconArtworks() noexcept
{
    return dockIconArtworkOrder;
}

std::string_view rawValue(Appearance appearance) noexcept
{
    return rowOf(appearanceTable, appearance).raw;
}
std::string_view title(Appearance appearance) noexcept
{
    return rowOf(appearanceTable, appearance).title;
}
std::string_view rawValue(DockIconChoice choice) noexcept
{
    return rowOf(dockIconChoiceTable, choice).raw;
}
std::string_view title(DockIconChoice choice) noexcept
{
    return rowOf(dockIconChoiceTable, choice).title;
}
std::string_view rawValue(DockIconArtwork artwork) noexcept
{
    return rowOf(dockIconArtworkTable, artwork).raw;
}
std::string_view title(DockIconArtwork artwork) noexcept
{
    return rowOf(dockIconArtworkTable, artwork).title;
}

std::optional<Appearance> appearanceFromRaw(std::string_view raw) noexcept
{
    return parse(appearanceTable, raw);
}

std::optional<DockIconChoice> dockIconChoiceFromRaw(std::string_view raw) noexcept
{
    return parse(dockIconChoiceTable, raw);
}

std::optional<DockIconArtwork> dockIconArtworkFromRaw(std::string_view raw) noexcept
{
    return parse(dockIconArtworkTable, raw);
}

} // namespace norvail

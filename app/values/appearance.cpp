/*
 * Maps the three appearance enums to and from their stored raw strings and display titles through
 * constexpr tables. orderOf checks at compile time that each row's position equals its
 * enumerator's value, which lets rowOf index directly. Parsing scans the rows for an exact match,
 * and the all* functions return spans over the checked order arrays.
 */
#include "app/values/appearance.h"

#include <array>
#include <utility>

namespace norvail {

namespace {

// One row per enumerator: its value, its stored string and its display title.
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

static constexpr std::array windowIconChoiceTable = {
    NameRow<WindowIconChoice> { WindowIconChoice::system, "system", "System" },
    NameRow<WindowIconChoice> { WindowIconChoice::light, "light", "Light" },
    NameRow<WindowIconChoice> { WindowIconChoice::dark, "dark", "Dark" },
};

static constexpr std::array windowIconArtworkTable = {
    NameRow<WindowIconArtwork> { WindowIconArtwork::light, "light", "Light" },
    NameRow<WindowIconArtwork> { WindowIconArtwork::dark, "dark", "Dark" },
};

// The values of a table in declaration order; the table must list them in that order.
template <typename Enum, std::size_t count>
static constexpr std::array<Enum, count> orderOf(const std::array<NameRow<Enum>, count>& table)
{
    std::array<Enum, count> order {};
    for (std::size_t index = 0; index < count; ++index) {
        // Reached during constant evaluation, a throw stops compilation. For example, listing dark
        // before light in the artwork table would put value 1 at index 0 and fail here.
        if (std::to_underlying(table[index].value) != static_cast<int>(index))
            throw "a name table must list every value in declaration order";
        order[index] = table[index].value;
    }
    return order;
}

// These initialisers are what run the order checks, at compile time.
static constexpr auto appearanceOrder = orderOf(appearanceTable);
static constexpr auto windowIconChoiceOrder = orderOf(windowIconChoiceTable);
static constexpr auto windowIconArtworkOrder = orderOf(windowIconArtworkTable);

template <typename Enum, std::size_t count>
static const NameRow<Enum>& rowOf(
    const std::array<NameRow<Enum>, count>& table, Enum value) noexcept
{
    // This works for any declared enumerator because orderOf proved that row i holds value i;
    // WindowIconArtwork::dark is 1 and reads row 1.
    return table[static_cast<std::size_t>(std::to_underlying(value))];
}

template <typename Enum, std::size_t count>
static std::optional<Enum> parse(
    const std::array<NameRow<Enum>, count>& table, std::string_view raw) noexcept
{
    for (const NameRow<Enum>& row : table) {
        // The comparison is exact and case-sensitive, so "Dark" or " dark" yields nothing.
        if (row.raw == raw)
            return row.value;
    }
    return std::nullopt;
}

std::span<const Appearance> allAppearances() noexcept
{
    // The span refers to a static array, so it stays valid for the whole program.
    return appearanceOrder;
}
std::span<const WindowIconChoice> allWindowIconChoices() noexcept
{
    return windowIconChoiceOrder;
}
std::span<const WindowIconArtwork> allWindowIconArtworks() noexcept
{
    return windowIconArtworkOrder;
}

std::string_view rawValue(Appearance appearance) noexcept
{
    return rowOf(appearanceTable, appearance).raw;
}
std::string_view title(Appearance appearance) noexcept
{
    return rowOf(appearanceTable, appearance).title;
}
std::string_view rawValue(WindowIconChoice choice) noexcept
{
    return rowOf(windowIconChoiceTable, choice).raw;
}
std::string_view title(WindowIconChoice choice) noexcept
{
    return rowOf(windowIconChoiceTable, choice).title;
}
std::string_view rawValue(WindowIconArtwork artwork) noexcept
{
    return rowOf(windowIconArtworkTable, artwork).raw;
}
std::string_view title(WindowIconArtwork artwork) noexcept
{
    return rowOf(windowIconArtworkTable, artwork).title;
}

std::optional<Appearance> appearanceFromRaw(std::string_view raw) noexcept
{
    return parse(appearanceTable, raw);
}

std::optional<WindowIconChoice> windowIconChoiceFromRaw(std::string_view raw) noexcept
{
    return parse(windowIconChoiceTable, raw);
}

std::optional<WindowIconArtwork> windowIconArtworkFromRaw(std::string_view raw) noexcept
{
    return parse(windowIconArtworkTable, raw);
}

} // namespace norvail

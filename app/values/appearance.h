#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace norvail {

// How the application looks: following the desktop, or always light or dark.
enum class Appearance { system, light, dark };

// Which window-icon artwork is shown: the one matching the desktop's scheme, or a fixed one.
enum class WindowIconChoice { system, light, dark };

// The two window-icon artworks.
enum class WindowIconArtwork { light, dark };

[[nodiscard]] std::span<const Appearance> allAppearances() noexcept;
[[nodiscard]] std::span<const WindowIconChoice> allWindowIconChoices() noexcept;
[[nodiscard]] std::span<const WindowIconArtwork> allWindowIconArtworks() noexcept;

// Raw values are the case names ("system"); titles capitalise their first letter ("System").
[[nodiscard]] std::string_view rawValue(Appearance appearance) noexcept;
[[nodiscard]] std::string_view title(Appearance appearance) noexcept;
[[nodiscard]] std::string_view rawValue(WindowIconChoice choice) noexcept;
[[nodiscard]] std::string_view title(WindowIconChoice choice) noexcept;
[[nodiscard]] std::string_view rawValue(WindowIconArtwork artwork) noexcept;
[[nodiscard]] std::string_view title(WindowIconArtwork artwork) noexcept;

// The value whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<Appearance> appearanceFromRaw(std::string_view raw) noexcept;
[[nodiscard]] std::optional<WindowIconChoice> windowIconChoiceFromRaw(
    std::string_view raw) noexcept;
[[nodiscard]] std::optional<WindowIconArtwork> windowIconArtworkFromRaw(
    std::string_view raw) noexcept;

} // namespace norvail

#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace norvail {

// How the application looks: following the desktop, or always light or dark.
enum class Appearance { system, light, dark };

// Which window-icon artwork is shown: the one matching the desktop's scheme, or a fixed one.
enum class DockIconChoice { system, light, dark };

// The two window-icon artworks.
enum class DockIconArtwork { light, dark };

[[nodiscard]] std::span<const Appearance> allAppearances() noexcept;
[[nodiscard]] std::span<const DockIconChoice> allDockIconChoices() noexcept;
[[nodiscard]] std::span<const DockIconArtwork> allDockIconArtworks() noexcept;

// Raw values are the case names ("system"); titles capitalise their first letter ("System").
[[nodiscard]] std::string_view rawValue(Appearance appearance) noexcept;
[[nodiscard]] std::string_view title(Appearance appearance) noexcept;
[[nodiscard]] std::string_view rawValue(DockIconChoice choice) noexcept;
[[nodiscard]] std::string_view title(DockIconChoice choice) noexcept;
[[nodiscard]] std::string_view rawValue(DockIconArtwork artwork) noexcept;
[[nodiscard]] std::string_view title(DockIconArtwork artwork) noexcept;

// The value whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<Appearance> appearanceFromRaw(std::string_view raw) noexcept;
[[nodiscard]] std::optional<DockIconChoice> dockIconChoiceFromRaw(std::string_view raw) noexcept;
[[nodiscard]] std::optional<DockIconArtwork> dockIconArtworkFromRaw(std::string_view raw) noexcept;

} // namespace norvail

#pragma once

#include <QWidget>

#include <memory>

namespace norvail {

// Size of the workspace window's default frame, which the gallery fills.
inline constexpr QSize galleryWindowSize { 1220, 850 };

// A window showing every building block once: headings, cards, pills, buttons in every state,
// fields, pickers, the workspace pages with their symbols, every symbol, and sample lines in
// English, Vietnamese and Polish in both bundled faces. It draws with whatever scheme is applied.
[[nodiscard]] std::unique_ptr<QWidget> makeDesignGallery();

} // namespace norvail

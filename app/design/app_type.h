#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace norvail::AppType {

// Family names of the bundled faces, as Qt lists them after registration.
inline constexpr char headingFamily[] = "Newsreader 16pt";
inline constexpr char bodyFamily[] = "Hanken Grotesk";

// Body text size, in logical pixels.
inline constexpr int defaultBodySize = 14;

// The serif heading face at `pixelSize` logical pixels.
[[nodiscard]] QFont heading(int pixelSize);

// The grotesque body face at `pixelSize` logical pixels and `weight` (the bundled weights are
// regular, medium and semibold).
[[nodiscard]] QFont body(int pixelSize = defaultBodySize, QFont::Weight weight = QFont::Normal);

// The embedded font files, heading face first.
[[nodiscard]] QStringList bundledFontPaths();

// Registers the font files in order for this process. A missing or refused file is skipped
// without a message, so text falls back to the platform's default face.
void registerFonts(const QStringList& paths = bundledFontPaths());

} // namespace norvail::AppType

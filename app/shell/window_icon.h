#pragma once

#include "app/controllers/controllers.h"
#include "app/design/appearance.h"

#include <QIcon>
#include <QImage>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace norvail {

class SystemScheme;

// The window icon: one of two 1024-pixel artworks, prepared at seven sizes with a transparent
// margin, installed as the application's window icon (taskbars and switchers on X11 show it;
// on Wayland the installed desktop entry's icon shows instead). While the choice is "system" it
// follows the desktop's light or dark preference. Main thread only.
class WindowIcon final : public WindowIconController {
    Q_OBJECT
public:
    static constexpr std::string_view unavailableText
        = "The selected window icon is unavailable. Norvail kept the current icon.";
    // The pixel sizes every prepared icon holds.
    static constexpr int sizes[] = { 16, 32, 64, 128, 256, 512, 1024 };

    // `resources` holds "Icons/NorvailIcon<Title>.png" (or the file at its top level);
    // `install` makes an icon the application's (the window icon unless a test replaces it).
    WindowIcon(SystemScheme& scheme, QString resources = QStringLiteral(":/"),
        std::function<void(const QIcon&)> install = {}, QObject* parent = nullptr);
    ~WindowIcon() override;

    void apply(std::string_view choice) override;
    [[nodiscard]] std::optional<std::string> issue() const override { return m_issue; }
    [[nodiscard]] QIcon preview(std::string_view artwork) override;
    [[nodiscard]] QIcon preview(WindowIconArtwork artwork);

    // Reads and prepares one artwork from `resources`; nothing when the file is missing,
    // unreadable, not an image, not exactly 1024 by 1024 pixels, or cannot be drawn.
    [[nodiscard]] static std::optional<QIcon> prepare(
        const QString& resources, WindowIconArtwork artwork);
    // Whether the desktop preference is being followed.
    [[nodiscard]] bool following() const { return static_cast<bool>(m_observation); }

private:
    void applyCurrent();
    void setIssue(std::optional<std::string> issue);

    SystemScheme& m_scheme;
    QString m_resources;
    std::function<void(const QIcon&)> m_install;
    WindowIconChoice m_choice = WindowIconChoice::system;
    QMetaObject::Connection m_observation;
    std::map<WindowIconArtwork, QIcon> m_images;
    std::optional<std::string> m_issue;
};

} // namespace norvail

/*
 * Loads the two window-icon artworks, scales each into a multi-size QIcon with a transparent
 * margin, caches the successes, and installs the one apply() picks. With the "system" choice, a
 * connection to SystemScheme::changed queues a re-application; any fixed choice drops that
 * connection. A failed load keeps the installed icon and records an issue. changed() is emitted
 * only when the issue text changes.
 */
#include "app/shell/window_icon.h"

#include "app/design/system_scheme.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

// The artworks are compiled into this static library; registering them needs a call from it.
static void registerWindowIconResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace, hence this helper ahead of namespace
    // norvail.
    Q_INIT_RESOURCE(window_icons);
}

namespace norvail {

namespace {

constexpr int artworkPixels = 1024;
// The margin left transparent on every side, as a share of the icon's size.
constexpr double insetShare = 100.0 / 1024.0;

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

WindowIcon::WindowIcon(SystemScheme& scheme, QString resources,
    std::function<void(const QIcon&)> install, QObject* parent)
    : m_scheme(scheme)
    , m_resources(std::move(resources))
    , m_install(std::move(install))
{
    setParent(parent);
    registerWindowIconResources();
    if (!m_install)
        m_install = [](const QIcon& icon) { QGuiApplication::setWindowIcon(icon); };
}

WindowIcon::~WindowIcon()
{
    // This ends the scheme connection, whose lambda holds this object, before the rest of the
    // teardown.
    disconnect(m_observation);
}

std::optional<QIcon> WindowIcon::prepare(const QString& resources, WindowIconArtwork artwork)
{
    // For the light artwork this gives "NorvailIconLight.png", looked up under Icons/ first.
    const QString name = QStringLiteral("NorvailIcon%1.png").arg(fromView(title(artwork)));
    const QDir root(resources);
    QString file = root.filePath(QStringLiteral("Icons/") + name);
    if (!QFile::exists(file))
        file = root.filePath(name);
    if (!QFile::exists(file))
        return std::nullopt;
    QImageReader reader(file);
    // The pixels are used as stored, without any orientation tag in the file rotating them.
    reader.setAutoTransform(false);
    QImage source = reader.read();
    if (source.isNull() || source.width() != artworkPixels || source.height() != artworkPixels)
        return std::nullopt;
    // Converted once, not again by each of the seven draws.
    source.convertTo(QImage::Format_ARGB32_Premultiplied);
    QIcon icon;
    for (const int size : sizes) {
        QImage bitmap(size, size, QImage::Format_ARGB32_Premultiplied);
        if (bitmap.isNull())
            return std::nullopt;
        bitmap.fill(Qt::transparent);
        QPainter painter;
        if (!painter.begin(&bitmap))
            return std::nullopt;
        // Source mode writes the scaled pixels in place of the transparent fill instead of
        // blending onto it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double inset = size * insetShare;
        painter.drawImage(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), source);
        if (!painter.end())
            return std::nullopt;
        icon.addPixmap(QPixmap::fromImage(std::move(bitmap)));
    }
    return icon;
}

QIcon WindowIcon::preview(WindowIconArtwork artwork)
{
    if (const auto cached = m_images.find(artwork); cached != m_images.end())
        return cached->second;
    // A failure is not kept, so a repaired file is read on the next call.
    std::optional<QIcon> prepared = prepare(m_resources, artwork);
    if (!prepared)
        return {};
    m_images.emplace(artwork, *prepared);
    return *prepared;
}

QIcon WindowIcon::preview(std::string_view artwork)
{
    const std::optional<WindowIconArtwork> known = windowIconArtworkFromRaw(artwork);
    return known ? preview(*known) : QIcon();
}

void WindowIcon::apply(std::string_view choice)
{
    // Any text that is not a known choice falls back to "system".
    m_choice = windowIconChoiceFromRaw(choice).value_or(WindowIconChoice::system);
    if (m_choice != WindowIconChoice::system) {
        disconnect(m_observation);
        m_observation = {};
    } else if (!m_observation) {
        m_observation = connect(&m_scheme, &SystemScheme::changed, this, [this] {
            // The choice may change before this runs; look again then.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_choice == WindowIconChoice::system)
                        applyCurrent();
                },
                Qt::QueuedConnection);
        });
    }
    // This runs for every choice, so switching to a fixed one takes effect at once.
    applyCurrent();
}

void WindowIcon::applyCurrent()
{
    const QIcon icon = preview(artwork(m_choice, m_scheme.scheme()));
    // A failed preview leaves the installed icon as it was and only records the issue.
    if (icon.isNull()) {
        setIssue(std::string(unavailableText));
        return;
    }
    m_install(icon);
    setIssue(std::nullopt);
}

void WindowIcon::setIssue(std::optional<std::string> issue)
{
    // Equal issues are ignored, so repeated failures or successes emit changed() only once.
    if (issue == m_issue)
        return;
    m_issue = std::move(issue);
    Q_EMIT changed();
}

} // namespace norvail

#include "moc_window_icon.cpp"

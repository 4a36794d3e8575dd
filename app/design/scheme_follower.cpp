#include "app/design/scheme_follower.h"

#include <QEvent>
#include <QWidget>

namespace norvail {

namespace {

// Owned by the widget it watches, so it never outlives it.
class SchemeFollower final : public QObject {
public:
    SchemeFollower(QWidget& widget, std::function<void(const Palette&)> apply)
        : QObject(&widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget.installEventFilter(this);
        run();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Applying may set the widget's own palette, which sends another palette change.
        if (watched == &m_widget && event->type() == QEvent::PaletteChange && !m_running)
            run();
        return false;
    }

private:
    void run()
    {
        m_running = true;
        m_apply(Palette::of(m_widget));
        m_running = false;
    }

    QWidget& m_widget;
    std::function<void(const Palette&)> m_apply;
    bool m_running = false;
};

} // namespace

void followScheme(QWidget& widget, std::function<void(const Palette&)> apply)
{
    new SchemeFollower(widget, std::move(apply)); // owned by `widget`
}

} // namespace norvail

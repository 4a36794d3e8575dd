#pragma once

#include <QWidget>

class QPushButton;

namespace norvail {

class AppModel;

// The fictional demo's replay controls: play or pause the automatic replay, apply one step, and
// reset the demo to its start.
class ReplayPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayPanel(AppModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& m_model;
    QPushButton* m_play;
    QPushButton* m_step;
    QPushButton* m_reset;
};

} // namespace norvail

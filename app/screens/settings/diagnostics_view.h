#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class RevealService;

// "Timing, honestly measured": latency percentiles per timing label and the capture counters of
// the last run, read from the diagnostics controller. Changes nothing.
class DiagnosticsView final : public QWidget {
    Q_OBJECT
public:
    // Without a reveal service the counters file is not offered.
    DiagnosticsView(AppModel& model, RevealService* reveal, QWidget* parent = nullptr);

    // The face the figures are set in: its digits all have the same advance.
    [[nodiscard]] static QFont figuresFont();

private:
    void refresh();

    AppModel& m_model;
    RevealService* m_reveal;
    QVBoxLayout* m_rows;
    QPushButton* m_showReport;
};

} // namespace norvail

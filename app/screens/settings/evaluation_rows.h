#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace norvail {

class AppModel;
class RevealService;
class TintedLabel;

// "Fictional evaluation" of the provider card: what a run sends, one run button per variant,
// the progress indicator and "Stop" while a run goes, the run's status and the way to its last
// report. The buttons start and stop runs of the model's evaluation controller.
class EvaluationRows final : public QWidget {
    Q_OBJECT
public:
    EvaluationRows(AppModel& model, QWidget* parent = nullptr);

    // Where "Show report in folder" shows the report; without one the button stays hidden.
    void setReveal(RevealService* reveal)
    {
        m_reveal = reveal;
        refresh();
    }

private:
    void refresh();

    AppModel& m_model;
    RevealService* m_reveal = nullptr;
    TintedLabel* m_explanation;
    QPushButton* m_runLive;
    QPushButton* m_runFull;
    QProgressBar* m_progress;
    QPushButton* m_stop;
    TintedLabel* m_status;
    QPushButton* m_showReport;
};

} // namespace norvail

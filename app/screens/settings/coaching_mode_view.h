#pragma once

#include <QWidget>

class QLabel;

namespace norvail {

class AppModel;
class SegmentedPicker;

// "Live coaching": single model or fast + thinker, with the reasoning effort of each lane for
// the selected provider and model. Disabled while provider settings are locked.
class CoachingModeView final : public QWidget {
    Q_OBJECT
public:
    explicit CoachingModeView(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    SegmentedPicker* m_picker;
    QLabel* m_explanation;
    QLabel* m_lanes;
    QLabel* m_models;
};

} // namespace norvail

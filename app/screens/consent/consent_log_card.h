#pragma once

#include "app/screens/consent/consent_card.h"

#include <qcoro/qcorotask.h>
#include <string>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class FileDialogs;

// "Consent log": every decision, newest first, for everyone or one person, and its CSV export.
class ConsentLogCard final : public ConsentCard {
    Q_OBJECT
public:
    // Without file dialogs the log is not offered for export.
    ConsentLogCard(
        AppModel& model, ConsentStoreModel& store, FileDialogs* dialogs, QWidget* parent);

    void refresh() override;

private:
    QCoro::Task<> exportLog();

    FileDialogs* m_dialogs;
    // The person shown; empty for everyone.
    std::string m_filter;
    QComboBox* m_filterPicker = nullptr;
    QPushButton* m_export = nullptr;
    QVBoxLayout* m_logRows = nullptr;
};

} // namespace norvail

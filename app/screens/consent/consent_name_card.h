#pragma once

#include "app/screens/consent/consent_card.h"

class QLineEdit;
class QPushButton;

namespace norvail {

// "Your name": the consultant's name, shown wherever the notice says {consultant}.
class ConsentNameCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentNameCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    // Fills the field with the stored name while it is empty.
    void sync() override;
    void refresh() override;

private:
    QLineEdit* m_yourName = nullptr;
    QPushButton* m_saveName = nullptr;
};

} // namespace norvail

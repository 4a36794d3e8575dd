#pragma once

#include "app/design/surface.h"
#include "core/clock/clock.h"
#include "core/consent/consent_book.h"

#include <functional>

namespace norvail {

class AppModel;
class ConsentStoreModel;

// One card of the consent section. It reads the consent log through the store's face and
// changes it through the store alone; it keeps only what is being edited on it.
class ConsentCard : public Surface {
    Q_OBJECT
public:
    ConsentCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    // Takes what the card edits from the stored log; runs after every change of the log, before
    // `refresh`.
    virtual void sync() { }
    // Redraws the card from the log and the fields being edited.
    virtual void refresh() = 0;

protected:
    [[nodiscard]] const ConsentBook& book() const;
    [[nodiscard]] Date now() const;
    // Applies one change to the log; a refusal goes to the workspace alert. True on success.
    bool apply(const std::function<void(ConsentBook&)>& change);
    [[nodiscard]] AppModel& model() const noexcept { return m_model; }
    [[nodiscard]] const ConsentStoreModel& store() const noexcept { return m_store; }

private:
    AppModel& m_model;
    ConsentStoreModel& m_store;
};

} // namespace norvail

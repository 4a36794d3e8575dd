/*
 * Gives each consent card its reads of the store's log and the model's clock, and its one path for
 * changing the log.
 */
#include "app/screens/consent/consent_card.h"

#include "app/model/app_model.h"
#include "app/model/consent_store_model.h"

#include <optional>
#include <string>
#include <utility>

namespace norvail {

ConsentCard::ConsentCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : Surface(parent)
    , m_model(model)
    , m_store(store)
{
}

const ConsentBook& ConsentCard::book() const
{
    return m_store.book();
}

Date ConsentCard::now() const
{
    return m_model.wallClock().now();
}

bool ConsentCard::apply(const std::function<void(ConsentBook&)>& change)
{
    // A returned message means the store refused the change; it becomes the model's error and the
    // caller gets false.
    if (std::optional<std::string> message = m_store.update(change)) {
        m_model.setError(std::move(message));
        return false;
    }
    return true;
}

} // namespace norvail

#include "moc_consent_card.cpp"

/*
 * Exposes a consent store to Qt: reads and updates pass straight through, and the store's two
 * change observers are routed to this object's two signals for as long as it lives.
 */
#include "app/model/consent_store_model.h"

#include "platform/consent/consent_store.h"

namespace norvail {

ConsentStoreModel::ConsentStoreModel(ConsentStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    m_store.setObservers([this] { Q_EMIT bookChanged(); }, [this] { Q_EMIT problemChanged(); });
}

ConsentStoreModel::~ConsentStoreModel()
{
    // Clears the lambdas that capture this, so a later store change cannot call into a destroyed
    // object.
    m_store.setObservers({}, {});
}

const ConsentBook& ConsentStoreModel::book() const noexcept
{
    return m_store.book();
}

const std::optional<std::string>& ConsentStoreModel::problem() const noexcept
{
    return m_store.problem();
}

std::optional<std::string> ConsentStoreModel::update(
    const std::function<void(ConsentBook&)>& change)
{
    return m_store.update(change);
}

} // namespace norvail

#include "moc_consent_store_model.cpp"

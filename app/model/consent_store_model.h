#pragma once

#include "core/consent/consent_book.h"

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace norvail {

class ConsentStore;

// The Qt face of the consent store: the same book and problem, with a signal after each took a
// different value. One face watches a store at a time; it stops watching when destroyed.
class ConsentStoreModel final : public QObject {
    Q_OBJECT
public:
    explicit ConsentStoreModel(ConsentStore& store, QObject* parent = nullptr);
    ~ConsentStoreModel() override;

    [[nodiscard]] const ConsentBook& book() const noexcept;
    [[nodiscard]] const std::optional<std::string>& problem() const noexcept;

    // Applies one change through the store; nothing on success, else the text to show.
    [[nodiscard]] std::optional<std::string> update(
        const std::function<void(ConsentBook&)>& change);

Q_SIGNALS:
    void bookChanged();
    void problemChanged();

private:
    ConsentStore& m_store;
};

} // namespace norvail

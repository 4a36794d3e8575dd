#pragma once

#include "core/presentation/source_date_text.h"
#include "core/record/source.h"

#include <QAbstractListModel>
#include <optional>
#include <vector>

namespace norvail {

// What one transcript card shows of a source.
struct TranscriptCard {
    QString label;
    // The symbol name beside the label ("person.fill", "waveform", …).
    QString icon;
    // "Echo of call audio (ignored)" for a probable echo.
    std::optional<QString> echoPill;
    QString revisionPill;
    QString text;
    // 1 for an ordinary line; a probable echo is drawn in the subtle colour at 0.7.
    qreal textOpacity = 1.0;
    bool subtleText = false;
    std::optional<QString> echoLine;
    QString date;
    std::optional<QString> earlierRevisionLine;
};

// The card of `source`, its date written by `dates`.
[[nodiscard]] TranscriptCard transcriptCard(const Source& source, const SourceDateFormat& dates);

// The opportunity's sources at their newest revision, one row each, in the order the record
// lists them. `update` changes only what changed: appended lines are inserted, a corrected line
// moves to its new place, a line marked as echo is changed in place, a removed line is removed.
class TranscriptModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { sourceRole = Qt::UserRole + 1, cardRole };

    // Dates are written in the locale of QLocale() as it is when the model is made.
    explicit TranscriptModel(QObject* parent = nullptr);

    void update(const std::vector<Source>& latest);
    [[nodiscard]] const std::vector<Source>& sources() const noexcept { return m_rows; }
    // The card of `row`, made when asked: a list shows only the rows in view.
    [[nodiscard]] TranscriptCard card(int row) const;
    // The card of any source, its date in the model's locale.
    [[nodiscard]] TranscriptCard cardOf(const Source& source) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Source> m_rows;
    SourceDateFormat m_dates;
};

} // namespace norvail

Q_DECLARE_METATYPE(norvail::TranscriptCard)

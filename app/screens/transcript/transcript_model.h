#pragma once

#include "core/presentation/source_date_text.h"
#include "core/record/shared_list.h"
#include "core/record/source.h"

#include <QAbstractListModel>
#include <optional>
#include <vector>

namespace norvail {

class LatestSourceIndex;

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
//
// A row points at its source inside the record's list, which the model keeps a copy of: the copy
// shares the list's storage, so nothing is copied, and no one writes storage that another list
// still holds (a writer takes a copy of its own first). A row whose source is the same object as
// before is therefore unchanged, and an update compares only the rows whose storage was replaced:
// after a line lands, the last few.
class TranscriptModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { sourceRole = Qt::UserRole + 1, cardRole };

    // Dates are written in ICU's default locale as it is when the model is made, as every date
    // shown to the consultant is, by one format for each locale that all models share.
    explicit TranscriptModel(QObject* parent = nullptr);

    // The newest revisions as `latest` orders them; the model keeps the record's list alive.
    void update(const LatestSourceIndex& latest);
    // The same from sources listed elsewhere, which the model copies.
    void update(const std::vector<Source>& latest);
    [[nodiscard]] const Source& source(int row) const
    {
        return *m_rows.at(static_cast<std::size_t>(row));
    }
    // A copy of every row's source.
    [[nodiscard]] std::vector<Source> sources() const;
    // The card of `row`, made when asked: a list shows only the rows in view.
    [[nodiscard]] TranscriptCard card(int row) const;
    // The card of any source, its date in the model's locale.
    [[nodiscard]] TranscriptCard cardOf(const Source& source) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    // Makes the rows `wanted`, whose sources live in `record`.
    void apply(SharedList<Source> record, const std::vector<const Source*>& wanted);

    // The list the rows point into.
    SharedList<Source> m_record;
    std::vector<const Source*> m_rows;
    const SourceDateFormat& m_dates;
};

} // namespace norvail

Q_DECLARE_METATYPE(norvail::TranscriptCard)

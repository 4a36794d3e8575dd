/*
 * Builds the text of one transcript card from a source, and keeps a Qt list model whose rows
 * follow the newest source revisions. Both `update` overloads produce a shared list plus a vector
 * of pointers into it, and `apply` compares the current rows against that order. It then emits
 * only the insert, remove, move and dataChanged signals needed, so a view keeps its scroll and
 * selection. Rows are raw pointers into `m_record`, so `m_record` is replaced only after every row
 * points into the new list. Cards are built from a row's source when a view asks for one.
 */
#include "app/screens/transcript/transcript_model.h"

#include "app/design/plain_text.h"
#include "core/record/display_labels.h"
#include "core/review/latest_sources.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace norvail {

TranscriptCard transcriptCard(const Source& source, const SourceDateFormat& dates)
{
    TranscriptCard card;
    card.label = qtext(SourceLabel::text(source));
    card.icon = qtext(SourceLabel::icon(source));
    card.revisionPill = QStringLiteral("Revision %1").arg(source.revision);
    card.text = QString::fromStdString(source.text);
    card.date = QString::fromStdString(dates.text(source.createdAt));
    // A probable echo keeps its text but is drawn at 0.7 in the subtle colour, with a pill and an
    // explaining line. For any other line these optional fields stay empty.
    if (source.isProbableEcho()) {
        card.echoPill = QStringLiteral("Echo of call audio (ignored)");
        card.subtleText = true;
        card.textOpacity = 0.7;
        card.echoLine = QStringLiteral("Your microphone picked up the other side. This line is "
                                       "kept in the transcript but is never used as evidence or "
                                       "sent to a model.");
    }
    // Any revision after the first gets the note: revision 2 or 3 sets it, revision 1 leaves it
    // unset.
    if (source.revision >= 2)
        card.earlierRevisionLine = QStringLiteral(
            "Earlier revision preserved. Its dependent evidence no longer supports current "
            "coaching.");
    return card;
}

TranscriptModel::TranscriptModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_dates(SourceDateFormat::ofDefaultLocale())
{
}

void TranscriptModel::update(const LatestSourceIndex& latest)
{
    // The record's own list goes to `apply` with the pointers from `ordered()`, and the model
    // keeps that list alive for as long as its rows point into it.
    apply(latest.state().sources, latest.ordered());
}

void TranscriptModel::update(const std::vector<Source>& latest)
{
    // The copy is made first, so the pointers below address the list the model keeps rather than
    // the caller's vector, which may be gone after this call.
    SharedList<Source> record(latest.begin(), latest.end());
    std::vector<const Source*> wanted;
    wanted.reserve(record.size());
    // The addresses are taken through a const view, so they point at the storage that `record`
    // still holds when it is moved into the model.
    for (const Source& source : std::as_const(record))
        wanted.push_back(&source);
    apply(std::move(record), wanted);
}

std::vector<Source> TranscriptModel::sources() const
{
    // The sources are copied out, so the result stays valid after a later update replaces
    // `m_record` and the rows.
    std::vector<Source> copies;
    copies.reserve(m_rows.size());
    for (const Source* source : m_rows)
        copies.push_back(*source);
    return copies;
}

void TranscriptModel::apply(SharedList<Source> record, const std::vector<const Source*>& latest)
{
    // The same object is the same source unchanged: storage the model still holds is never
    // written. Another object may hold an equal copy (its storage was copied for a write
    // elsewhere in it). A row that stays takes the new object, so the old list can go.
    const auto same
        = [](const Source* row, const Source* wanted) { return row == wanted || *row == *wanted; };

    // Most updates append: every row still stands as it was, with new lines after it.
    const std::size_t kept = std::min(m_rows.size(), latest.size());
    // This walks the common prefix, and each matching row takes the new object so that no row
    // still points into the old list. Example: rows A,B,C against latest A,B,C,D give unchanged =
    // 3.
    std::size_t unchanged = 0;
    while (unchanged < kept && same(m_rows[unchanged], latest[unchanged])) {
        m_rows[unchanged] = latest[unchanged];
        ++unchanged;
    }
    // Every old row matched, so at most an append is needed. With 3 rows and 5 wanted, rows 3 to 4
    // are inserted in one signal.
    if (unchanged == m_rows.size()) {
        if (latest.size() > m_rows.size()) {
            beginInsertRows(
                {}, static_cast<int>(m_rows.size()), static_cast<int>(latest.size()) - 1);
            m_rows.insert(m_rows.end(), latest.begin() + static_cast<std::ptrdiff_t>(unchanged),
                latest.end());
            endInsertRows();
        }
        // The new list is assigned only after the rows are repointed and appended, so the old list
        // goes once no row refers to it.
        m_record = std::move(record);
        return;
    }

    // Rows whose source is gone leave first.
    std::unordered_set<std::string_view> wanted;
    for (const Source* source : latest)
        wanted.insert(source->id);
    // The scan runs from the bottom, so an erase never shifts rows still to be visited. Each
    // unwanted row is widened upward to its whole unwanted run, stopping at `unchanged`. Example:
    // if rows 2 to 4 are unwanted, row starts at 4, first drops to 2, one signal removes rows 2 to
    // 4, and the loop goes on from row 1.
    for (std::size_t row = m_rows.size(); row-- > unchanged;) {
        if (wanted.contains(m_rows[row]->id))
            continue;
        std::size_t first = row;
        while (first > unchanged && !wanted.contains(m_rows[first - 1]->id))
            --first;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(row));
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first),
            m_rows.begin() + static_cast<std::ptrdiff_t>(row) + 1);
        endRemoveRows();
        row = first;
    }

    // Then every position is made to hold its source: in place when it is already there; a
    // single line standing in the way (a corrected line, whose new revision comes last) moves to
    // the end; a source further down moves up; a new one is inserted.
    std::size_t position = unchanged;
    while (position < latest.size()) {
        const Source* wantedSource = latest[position];
        // The same id is already in place: the row takes the new object, and the view is told only
        // when the content differs, for example when a line is newly marked as echo.
        if (position < m_rows.size() && m_rows[position]->id == wantedSource->id) {
            const bool changed = !same(m_rows[position], wantedSource);
            m_rows[position] = wantedSource;
            if (changed) {
                const QModelIndex at = index(static_cast<int>(position));
                Q_EMIT dataChanged(at, at);
            }
            ++position;
            continue;
        }
        // The wanted id is one row down, so the row at `position` is in the way. It rotates to the
        // end and the same position is tried again. Example: rows A,X,B against latest A,B,X
        // become A,B,X at position 1.
        if (position + 1 < m_rows.size() && m_rows[position + 1]->id == wantedSource->id) {
            const auto from = static_cast<int>(position);
            beginMoveRows({}, from, from, {}, static_cast<int>(m_rows.size()));
            std::rotate(m_rows.begin() + from, m_rows.begin() + from + 1, m_rows.end());
            endMoveRows();
            continue;
        }
        const auto found = std::find_if(m_rows.begin() + static_cast<std::ptrdiff_t>(position),
            m_rows.end(), [&](const Source* row) { return row->id == wantedSource->id; });
        // The id is nowhere below, so this is a new source, inserted at `position`.
        if (found == m_rows.end()) {
            beginInsertRows({}, static_cast<int>(position), static_cast<int>(position));
            m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(position), wantedSource);
            endInsertRows();
            ++position;
            continue;
        }
        // The row is further down: rotating [position, found] moves it up to `position` and shifts
        // the rows between down by one. The next pass then matches it in place.
        const auto from = static_cast<int>(found - m_rows.begin());
        beginMoveRows({}, from, from, {}, static_cast<int>(position));
        std::rotate(m_rows.begin() + static_cast<std::ptrdiff_t>(position), found, found + 1);
        endMoveRows();
    }
    // Assigned last, once every row points into `record`.
    m_record = std::move(record);
}

TranscriptCard TranscriptModel::card(int row) const
{
    // `source` uses `at()`, so a row out of range throws instead of reading past the rows.
    return cardOf(source(row));
}

TranscriptCard TranscriptModel::cardOf(const Source& source) const
{
    return transcriptCard(source, m_dates);
}

int TranscriptModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Source& source = *m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(source.text);
    case sourceRole:
        return QString::fromStdString(source.id);
    case cardRole:
        // The card is rebuilt on every request and is never cached.
        return QVariant::fromValue(card(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    // Qt's default roles, the display role among them, stay, and the two custom roles are added
    // under the names a delegate reads.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(sourceRole, "sourceID");
    names.insert(cardRole, "card");
    return names;
}

} // namespace norvail

#include "moc_transcript_model.cpp"

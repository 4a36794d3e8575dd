#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAbstractScrollArea;

namespace norvail {

class TranscriptCardView;
class TranscriptModel;

// The transcript's cards, one under the other, 18 apart, scrolled by the page's own scroll area.
// Only the rows in and near the visible part have a card: cards are reused as rows come and go,
// and a row's height is measured when it first shows at a width and kept until its source
// changes; rows not yet shown count with a height estimated from their text. A card holding
// the keyboard focus keeps its row, so Tab and a selection survive scrolling.
class TranscriptList final : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptList(TranscriptModel& model, QWidget* parent = nullptr);
    ~TranscriptList() override;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The card showing `row`, or none when the row is out of view.
    [[nodiscard]] TranscriptCardView* cardFor(int row) const;
    // Where `row` stands in the list, at the current width.
    [[nodiscard]] QRect rowRect(int row) const;

Q_SIGNALS:
    void correctRequested(const std::string& sourceID);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        // The unwrapped width of the text, for the estimate.
        int textAdvance = 0;
        int textBreaks = 0;
        bool echo = false;
        bool earlierRevision = false;
        // The measured height and the width it was measured at; 0 when not measured.
        int measuredWidth = 0;
        int measuredHeight = 0;
    };

    [[nodiscard]] Row describe(int row) const;
    [[nodiscard]] int estimate(const Row& row, int width) const;
    [[nodiscard]] int heightOf(const Row& row, int width) const;
    [[nodiscard]] int totalHeight(int width) const;
    // The top of `row` at the current width, and the end of the list for the row count.
    [[nodiscard]] int topOf(int row) const;
    [[nodiscard]] int rowAt(int y) const;
    void invalidateFrom(int row);
    void rowsChanged();
    void followScrollArea();
    void keepInView(int delta);
    void orderTabs(std::vector<TranscriptCardView*> cards);
    void measureFonts();
    // Gives a card to every row in and near the visible part and places it.
    void place();
    [[nodiscard]] QRect visiblePart() const;

    TranscriptModel& m_model;
    std::vector<Row> m_rows;
    // Tops at m_width; valid up to m_validTops.
    mutable std::vector<int> m_tops;
    mutable int m_validTops = 0;
    int m_width = 0;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedTotal = 0;
    std::unordered_map<std::string, TranscriptCardView*> m_shown;
    // Hidden cards, ready for the next rows that come into reach.
    std::vector<TranscriptCardView*> m_spare;
    // Sources whose card shows an older state of them.
    std::unordered_set<std::string> m_stale;
    std::vector<TranscriptCardView*> m_tabOrder;
    QPointer<QAbstractScrollArea> m_scrollArea;
    bool m_placing = false;
    bool m_placeAgain = false;
    // The font measures the estimate uses.
    std::vector<float> m_asciiAdvance;
    float m_otherAdvance = 0;
    int m_fixedParts = 0;
    int m_textLine = 0;
    int m_smallLine = 0;
    int m_echoAdvance = 0;
    int m_earlierAdvance = 0;
};

} // namespace norvail

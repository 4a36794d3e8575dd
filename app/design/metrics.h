#pragma once

#include <QFont>

// The design's measures: the spacings between the parts of a screen and the text roles, so a
// screen names what a gap or a text is instead of writing its size.
namespace norvail {

// Gaps between the items of a layout, in logical pixels, smallest first.
namespace Spacing {
inline constexpr int none = 0;
inline constexpr int nudge = 1; // an optical correction
inline constexpr int textLines = 3; // the lines of one small text block
inline constexpr int tight = 4; // a caption under what it describes
inline constexpr int snug = 5; // the rows of a list of small items
inline constexpr int labelToField = 6; // a label and the field it names
inline constexpr int symbolToText = 7; // a symbol and its text
inline constexpr int related = 8; // controls that act together
inline constexpr int headlineToText = 9; // a headline and the text under it
inline constexpr int heading = 10; // the parts of a heading
inline constexpr int stack = 12; // the items of one stack
inline constexpr int recommendation = 13; // the parts of a recommendation card
inline constexpr int group = 14; // groups inside a card
inline constexpr int transcriptCard = 15; // the parts of a transcript line's card
inline constexpr int cardRows = 16; // the rows of a card
inline constexpr int recordRows = 17; // the rows of a record card
inline constexpr int cardSections = 18; // the sections of a card
inline constexpr int panel = 20; // the parts of a panel
inline constexpr int sheet = 22; // the parts of a sheet, the cards of the live call page
inline constexpr int page = 26; // the cards of a page
inline constexpr int sidebar = 28; // the groups of the sidebar
} // namespace Spacing

// The body-face text roles, by size; a weight may be given where the role is emphasised.
namespace TextRole {
[[nodiscard]] QFont badge(QFont::Weight weight = QFont::Normal); // 10: badges, stage titles
[[nodiscard]] QFont caption(QFont::Weight weight = QFont::Normal); // 11: captions and notes
[[nodiscard]] QFont footnote(QFont::Weight weight = QFont::Normal); // 12: hints, small actions
[[nodiscard]] QFont control(QFont::Weight weight = QFont::Normal); // 13: controls, card text
[[nodiscard]] QFont text(QFont::Weight weight = QFont::Normal); // 14: running text
[[nodiscard]] QFont lead(QFont::Weight weight = QFont::Normal); // 15: a page's lead line
[[nodiscard]] QFont large(QFont::Weight weight = QFont::Normal); // 16: a prominent figure
// The heading face at 27: the title of a card on a page.
[[nodiscard]] QFont cardTitle();
// The heading face at 28: the title of a settings section or an empty state.
[[nodiscard]] QFont sectionTitle();
// The heading face at 30: the title of a block of items under review.
[[nodiscard]] QFont blockTitle();
// The heading face at 32: the title of a sheet or a page's own heading line.
[[nodiscard]] QFont sheetTitle();
} // namespace TextRole

} // namespace norvail

/*
 * Makes the small capitalised caption. uppercased maps text through ICU's u_strToUpper and falls
 * back to QString::toUpper. eyebrowFont picks the tracking from the text's script.
 * Eyebrow::setText keeps the given text, swaps the font only when it changes and shows the
 * capitalised form.
 */
#include "app/design/eyebrow.h"

#include "app/design/app_type.h"
#include "app/design/text_label.h"

#include <unicode/ustring.h>

namespace norvail {

static constexpr int eyebrowSize = 11;
static constexpr qreal eyebrowTracking = 1.2;

QString uppercased(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Full mapping can lengthen the text ("ß" becomes "SS"); ask ICU for the length it needs.
    QString result(text.size() * 2, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strToUpper(reinterpret_cast<UChar*>(result.data()),
            static_cast<int32_t>(result.size()), reinterpret_cast<const UChar*>(text.utf16()),
            static_cast<int32_t>(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(length);
            continue;
        }
        // Any other ICU error falls back to Qt's own upper-casing, as does a second overflow after
        // the loop.
        if (U_FAILURE(status))
            return text.toUpper();
        result.truncate(length);
        return result;
    }
    return text.toUpper();
}

static bool joinsLetters(const QString& text)
{
    // Checks every code point, so one joining letter anywhere in a mixed text drops the tracking
    // for the whole caption; toUcs4 keeps letters outside the basic plane whole.
    for (const char32_t scalar : text.toUcs4()) {
        switch (QChar::script(scalar)) {
        case QChar::Script_Arabic:
        case QChar::Script_Syriac:
        case QChar::Script_Nko:
        case QChar::Script_Mongolian:
        case QChar::Script_Mandaic:
        case QChar::Script_Adlam:
        case QChar::Script_HanifiRohingya:
            return true;
        default:
            break;
        }
    }
    return false;
}

QFont eyebrowFont(const QString& text)
{
    QFont font = AppType::body(eyebrowSize, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, joinsLetters(text) ? 0 : eyebrowTracking);
    return font;
}

Eyebrow::Eyebrow(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setForegroundRole(secondaryStyleRole);
    setText(text);
}

void Eyebrow::setText(const QString& text)
{
    m_source = text;
    // The font is set only when it differs, so a new text in the same script causes no font
    // change.
    if (const QFont face = eyebrowFont(text); face != font())
        setFont(face);
    // The label shows the capitalised form, while m_source keeps the given text for sourceText.
    QLabel::setText(uppercased(text));
}

} // namespace norvail

#include "moc_eyebrow.cpp"

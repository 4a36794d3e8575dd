/*
 * Builds the suggested file name for a call-notes export. namePart decodes the company name code
 * point by code point, turns separators into hyphens and drops control and format characters, then
 * trims it, strips leading full stops and white space, falls back to "Lead" and cuts it to 80
 * graphemes. callNotesFileName puts the demo prefix, that part, fixed words, the day and the
 * extension together.
 */
#include "app/model/call_notes_file_name.h"

#include "core/text/text.h"

#include <QChar>

namespace norvail {

namespace {

constexpr std::size_t maximumNameCharacters = 80;

bool separatesNameParts(char32_t scalar)
{
    // Path separators and line breaks become hyphens, so "A/B: Co" yields "A-B- Co".
    return scalar == U'/' || scalar == U':' || scalar == U'\\' || scalar == U'\n' || scalar == U'\r'
        || scalar == U'\t';
}

// NUL and other controls, and format characters such as U+202E, which can make a name show
// another extension than it has.
bool isHiddenCharacter(char32_t scalar)
{
    const QChar::Category category = QChar::category(static_cast<char32_t>(scalar));
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

std::string namePart(std::string_view company)
{
    std::string joined;
    std::size_t offset = 0;
    while (offset < company.size()) {
        const char32_t scalar = nextCodePoint(company, offset);
        if (separatesNameParts(scalar))
            joined.push_back('-');
        else if (!isHiddenCharacter(scalar))
            appendCodePoint(joined, scalar);
    }
    const std::string cleaned = trimmed(joined);
    std::size_t start = 0;
    // Leading full stops are stripped with the spaces between them, so "..Acme" becomes "Acme" and
    // the name never starts with a full stop, which marks a hidden file on Unix-like systems.
    while (start < cleaned.size()) {
        std::size_t next = start;
        const char32_t scalar = nextCodePoint(cleaned, next);
        if (scalar != U'.' && !isWhitespaceOrNewline(scalar))
            break;
        start = next;
    }
    const std::string_view rest = std::string_view(cleaned).substr(start);
    // A name of only full stops, spaces or dropped characters, such as "...", ends up empty and
    // becomes "Lead".
    if (rest.empty())
        return "Lead";
    // The cut counts graphemes, so a character built from several code points is never split.
    return graphemePrefix(rest, maximumNameCharacters);
}

} // namespace

std::string callNotesFileName(std::string_view company, bool fictional, std::string_view day)
{
    std::string name = fictional ? "FICTIONAL " : "";
    name += namePart(company);
    name += " call notes ";
    // The day is appended as given, without the cleaning the company name gets.
    name += day;
    name += ".md";
    return name;
}

} // namespace norvail

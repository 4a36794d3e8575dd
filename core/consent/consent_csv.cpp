/*
 * Writes the decision log as CSV text: a header row from the column names, then one row per record
 * in the order log returns, newest first. Every value, header included, passes through csvField,
 * which first guards against spreadsheet formulas and then quotes the field only when it needs it.
 */
#include "core/consent/consent_csv.h"

#include "core/clock/date_format.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

namespace norvail {

// The order here must match the order of the fields built in csv below; eleven is also the row
// width appendRow takes.
static constexpr std::array<std::string_view, 11> columns {
    "recorded_at",
    "person",
    "decision",
    "channel",
    "written",
    "notice_version",
    "signals",
    "opportunity_id",
    "call_id",
    "note",
    "record_id",
};

static bool startsFormula(char32_t first) noexcept
{
    return first == U'=' || first == U'+' || first == U'-' || first == U'@' || first == U'\t'
        || first == U'\r' || first == U'\n';
}

static bool needsQuotes(char32_t codePoint) noexcept
{
    return codePoint == U',' || codePoint == U'"' || codePoint == U'\r' || codePoint == U'\n'
        || codePoint == U'\u0085' || codePoint == U'\u2028' || codePoint == U'\u2029';
}

static std::string csvField(std::string_view text)
{
    std::size_t offset = 0;
    // Only the first code point decides the guard: "-5" becomes "'-5", while "a-5" is kept. The
    // apostrophe is added before the quoting check, so "=a,b" is written as "'=a,b" inside quotes.
    const bool guard = !text.empty() && startsFormula(nextCodePoint(text, offset));
    std::string field;
    field.reserve(text.size() + 1);
    if (guard)
        field.push_back('\'');
    field.append(text);

    bool quote = false;
    offset = 0;
    // The scan stops at the first code point that needs quoting.
    while (offset < field.size() && !quote)
        quote = needsQuotes(nextCodePoint(field, offset));
    if (!quote)
        return field;
    std::string out;
    out.reserve(field.size() + 2);
    out.push_back('"');
    // Doubling quotes byte by byte works for UTF-8, where no byte of a multi-byte character equals
    // the quote byte: a"b becomes "a""b".
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A date the file accepted but the ISO formatter cannot write (far beyond any real calendar)
// is left empty rather than failing the whole export.
static std::string recordedAtText(Date date)
{
    return iso8601(date).value_or("");
}

static std::string signalsText(const std::vector<ConsentSignal>& signals)
{
    // Signals are joined by single spaces in the order the record stores them; a record with no
    // signals gives an empty field.
    std::string out;
    for (const ConsentSignal signal : signals) {
        if (!out.empty())
            out += ' ';
        out += rawValue(signal);
    }
    return out;
}

static void appendRow(std::string& out, const std::array<std::string, 11>& fields)
{
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index > 0)
            out += ',';
        out += csvField(fields[index]);
    }
    out += "\r\n";
}

std::string csv(const ConsentBook& book, const std::optional<std::string>& personID)
{
    std::string out;
    std::array<std::string, 11> header;
    for (std::size_t index = 0; index < columns.size(); ++index)
        header[index] = std::string(columns[index]);
    appendRow(out, header);
    for (const ConsentRecord& entry : log(book, personID)) {
        appendRow(out,
            {
                recordedAtText(entry.recordedAt),
                name(book, entry),
                std::string(rawValue(entry.decision)),
                std::string(rawValue(entry.channel)),
                countsAsWritten(entry.channel) ? "yes" : "no",
                fmt::format("{}", entry.noticeVersion),
                signalsText(entry.signals),
                entry.opportunityID.value_or(""),
                entry.callID.value_or(""),
                entry.note,
                entry.id,
            });
    }
    return out;
}

} // namespace norvail

/*
 * Turns pasted Markdown into a `BriefPreview`. `preview` first checks the size and rejects blank
 * text, then normalizes to NFC with CRLF turned into LF and splits the text into lines. A single
 * pass reads the lines: an opening `---` line starts front matter, read as key/value pairs until
 * the next `---`. In the body, `## ` headings set the current section, and colon-split lines fill
 * profile values, per-checkpoint statements and warnings about statuses. After the pass, the front
 * matter decides the schema checks, the rubric warning, the id, the revision and the opportunity
 * id. The small helpers do code-point-aware trimming, colon splitting and strict integer parsing.
 */
#include "core/brief/brief_import.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/text/digest.h"
#include "core/text/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvail::BriefFormat {

static constexpr std::string_view openingWarning
    = "Imported assessments are unverified until their provenance is reviewed.";
static constexpr std::string_view legacyRubricWarning
    = "Legacy rubric: stage labels require reassessment.";
static constexpr std::array<std::string_view, 4> profileKeys
    = { "Industry", "Employees", "Budget", "Language" };
static constexpr std::array<std::string_view, 3> knownStatuses
    = { "confirmed", "partial", "missing" };

[[noreturn]] static void refuse(EngineError::Kind kind)
{
    throw EngineError(kind);
}

// The brief's own white space: space separators (Zs) and the tab. A lone carriage return, a
// form feed or a line separator is kept, so such lines read as the reader of this format
// always read them.
static bool isBriefSpace(char32_t codePoint) noexcept
{
    // The ICU category check covers every space separator, such as the ordinary and the no-break
    // space.
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

// The front is scanned forward one code point at a time, the back backward. For example, a
// trailing no-break space (bytes C2 A0) starts at C2, decodes as a space separator, and `end`
// moves back to the C2.
static std::string_view trimmedBriefSpace(std::string_view text) noexcept
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!isBriefSpace(nextCodePoint(text, next)))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t first = end - 1;
        // Steps over UTF-8 continuation bytes (10xxxxxx). The `first > start` guard keeps the
        // backward scan out of the already trimmed front.
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0u) == 0x80u)
            --first;
        std::size_t probe = first;
        if (!isBriefSpace(nextCodePoint(text, probe)))
            break;
        end = first;
    }
    return text.substr(start, end - start);
}

static std::string_view withoutSurroundingQuotes(std::string_view text) noexcept
{
    // Every leading and trailing double quote is stripped, not just one matched pair, so `""x"`
    // becomes `x` and `""` becomes empty.
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

// Splits at the first colon that ends a non-empty part: leading colons are passed over, and the
// rest after that colon, when not empty, is the second part (further colons included).
static std::optional<std::pair<std::string_view, std::string_view>> splitAtFirstColon(
    std::string_view line) noexcept
{
    // For example, `::Budget: 10:00` gives `Budget` and ` 10:00`. A line with no colon, only
    // colons, or nothing after the colon (as in `Status:`) yields nothing and is ignored by every
    // caller.
    const std::size_t start = line.find_first_not_of(':');
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos || colon + 1 == line.size())
        return std::nullopt;
    return std::pair { line.substr(start, colon - start), line.substr(colon + 1) };
}

// An optional sign and ASCII digits, nothing else; nothing on overflow.
static std::optional<std::int64_t> decimalInteger(std::string_view text) noexcept
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a second sign.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    // The whole remaining text must be consumed, so `12a` or `1 ` fails. A value out of range sets
    // an error and also yields nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

static std::optional<Checkpoint> checkpointTitled(std::string_view section)
{
    for (const Checkpoint checkpoint : allCases<Checkpoint>()) {
        // `section` is already lowercased, so the checkpoint's title is compared in lowercase too.
        // The first checkpoint that matches wins.
        if (lowercased(title(checkpoint)) == section)
            return checkpoint;
    }
    return std::nullopt;
}

static bool isBlankText(std::string_view text) noexcept
{
    // Empty text counts as blank, so an empty paste is refused.
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (!isWhitespaceOrNewline(nextCodePoint(text, offset)))
            return false;
    }
    return true;
}

static std::string withLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Only the CR of a CR LF pair is dropped. A lone CR stays in its line, so `a\r\nb\rc` becomes
    // `a\nb\rc`.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

BriefPreview preview(std::string_view text)
{
    // The limit applies to the raw input bytes, before normalization can change the length.
    if (text.size() > maximumImportBytes)
        refuse(EngineError::Kind::invalidImport);
    if (isBlankText(text))
        refuse(EngineError::Kind::invalidImport);

    BriefPreview result;
    // Text entering the system is valid UTF-8 in NFC, so the same notes typed on two machines
    // get the same digest.
    result.original = withLineFeeds(normalizedText(text));
    result.warnings.emplace_back(openingWarning);

    // The lines are views into `result.original`, so that string must not change after this point.
    std::vector<std::string_view> lines;
    // Empty lines are kept. A trailing newline yields a final empty line, and text with no newline
    // yields one line.
    for (std::size_t start = 0;;) {
        const std::size_t end = result.original.find('\n', start);
        lines.push_back(
            std::string_view(result.original)
                .substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    // Front matter opens only when the untrimmed first line is exactly `---`.
    bool frontMatterOpen = !lines.empty() && lines.front() == "---";
    std::map<std::string, std::string> frontMatter;
    std::string section;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trimmedBriefSpace(lines[index]);
        if (frontMatterOpen) {
            if (index == 0)
                continue;
            if (line == "---") {
                frontMatterOpen = false;
                continue;
            }
            // A repeated key keeps its last value. Front-matter lines with no usable colon are
            // skipped.
            if (const auto parts = splitAtFirstColon(line))
                frontMatter[std::string(parts->first)]
                    = std::string(withoutSurroundingQuotes(trimmedBriefSpace(parts->second)));
            continue;
        }
        // The section stays in force until the next heading. Lines before any heading have an
        // empty section and match neither the profile nor a checkpoint.
        if (line.starts_with("## ")) {
            section = lowercased(line.substr(3));
            continue;
        }
        const auto parts = splitAtFirstColon(line);
        if (!parts)
            continue;
        const std::string_view key = trimmedBriefSpace(parts->first);
        const std::string_view value = trimmedBriefSpace(parts->second);
        // Profile keys match case-sensitively, and a later line overwrites an earlier one.
        if (section == "profile"
            && std::find(profileKeys.begin(), profileKeys.end(), key) != profileKeys.end())
            result.profile[std::string(key)] = std::string(value);
        // A value can be empty after trimming, as in `Statement:` followed by spaces, so such a
        // line sets no statement.
        if (key == "Statement" && !value.empty()) {
            if (const auto checkpoint = checkpointTitled(section))
                result.statements[*checkpoint] = std::string(value);
        }
        // The status check applies in any section and is case-sensitive, so `Status: Confirmed`
        // adds a warning.
        if (key == "Status"
            && std::find(knownStatuses.begin(), knownStatuses.end(), value) == knownStatuses.end())
            result.warnings.push_back("Unrecognized checkpoint status: " + std::string(value));
    }
    // An unclosed block has consumed every line as front matter, so the whole text is refused.
    if (frontMatterOpen)
        refuse(EngineError::Kind::invalidImport);

    const auto entry = [&frontMatter](const char* key) -> std::optional<std::string> {
        if (const auto found = frontMatter.find(key); found != frontMatter.end())
            return found->second;
        return std::nullopt;
    };
    // A missing key is accepted. Only a present value that differs is refused, and format is
    // checked before version.
    if (const auto format = entry("format"); format && *format != "opportunity-brief")
        refuse(EngineError::Kind::unsupportedSchema);
    if (const auto version = entry("format_version"); version && *version != "1")
        refuse(EngineError::Kind::unsupportedSchema);
    // The legacy warning is added only when `rubric_id` is present and it is not the expected id
    // with rubric version "2", including when the version is missing.
    if (const auto rubric = entry("rubric_id")) {
        const auto rubricVersion = entry("rubric_version");
        if (!(*rubric == "opportunity-coach-qualification" && rubricVersion
                && *rubricVersion == "2"))
            result.warnings.emplace_back(legacyRubricWarning);
    }

    // Without a `brief_id`, the id comes from a digest of the normalized text, so identical notes
    // get identical ids. A `brief_id` of `""` unquotes to empty and is refused.
    result.id = entry("brief_id").value_or("note-" + fnv1a64Hex(result.original));
    if (result.id.empty() || graphemeCount(result.id) > maximumBriefIDCharacters)
        refuse(EngineError::Kind::invalidImport);
    // A missing revision counts as 1. Values such as `0`, `-3` or `1.5` are refused.
    const auto revision = decimalInteger(entry("revision").value_or("1"));
    if (!revision || *revision < 1)
        refuse(EngineError::Kind::invalidImport);
    result.revision = *revision;
    result.opportunityID = entry("opportunity_id");
    return result;
}

} // namespace norvail::BriefFormat

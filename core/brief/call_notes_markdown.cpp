/*
 * Builds the call-notes Markdown for one call. It first picks the call: the given ID, else the
 * current call, else the last session. It then fetches that call's notes (the live display notes
 * for the current call, stored notes for any other) and its session record, and appends a header,
 * five note sections and the transcript to a Lines buffer that is joined at the end. All record
 * text passes through cleaned so it cannot break a line. Each section writes a placeholder when
 * notes or items are missing.
 */
#include "core/brief/call_notes_markdown.h"

#include "core/clock/date_format.h"
#include "core/json/json_coding.h"
#include "core/record/display_labels.h"
#include "core/review/call_notes_currency.h"
#include "core/review/current_call.h"
#include "core/review/current_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvail {

namespace {

// The lines of the document; joined with line feeds at the end.
class Lines {
public:
    void add(std::string line) { m_lines.push_back(std::move(line)); }

    // Every line, the last included, gets its own line feed: lines "a" and "b" give "a\nb\n", and
    // no lines give an empty string.
    [[nodiscard]] std::string joined() const
    {
        std::string out;
        for (const std::string& line : m_lines) {
            out += line;
            out += '\n';
        }
        return out;
    }

private:
    std::vector<std::string> m_lines;
};

} // namespace

// Every line break becomes one space, so record text can never start a Markdown line of its own:
// a CR LF pair first, then lone line feeds and carriage returns, then U+2028 and U+2029.
static std::string cleaned(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // A carriage return directly followed by a line feed is consumed as one break, so
            // "a\r\nb" becomes "a b" and not "a  b".
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.push_back(' ');
        } else if (c == '\n') {
            out.push_back(' ');
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80'
            && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // Skips both continuation bytes so the three-byte separator yields a single space; a
            // sequence cut short at the end of the text fails the length test and is copied byte
            // by byte.
            i += 2;
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// "Evidence: “quote” · “quote”", or nothing for an empty list.
static std::optional<std::string> evidence(const std::vector<SourceRef>& refs)
{
    // An empty list yields nothing, so callers add no line at all instead of a bare "Evidence: ".
    if (refs.empty())
        return std::nullopt;
    std::string out = "Evidence: ";
    bool first = true;
    for (const SourceRef& ref : refs) {
        // The separator goes before every quote but the first: refs "a" and "b" give "Evidence:
        // “a” · “b”".
        if (!first)
            out += " \u00B7 ";
        first = false;
        out += "\u201C";
        out += cleaned(ref.quote);
        out += "\u201D";
    }
    return out;
}

// One bullet per item, or just the `empty` placeholder line when there are no items.
static void addList(Lines& lines, const std::vector<std::string>& items, std::string_view empty)
{
    if (items.empty()) {
        lines.add(std::string(empty));
        return;
    }
    for (const std::string& item : items)
        lines.add("- " + cleaned(item));
}

static void addEvidence(Lines& lines, const std::vector<SourceRef>& refs)
{
    if (std::optional<std::string> text = evidence(refs))
        lines.add(std::move(*text));
}

// The given call, else the current one, else the last recorded one; nothing without sessions.
static std::optional<std::string> chosenCall(
    const OpportunityState& state, std::optional<std::string_view> sessionID)
{
    // An explicit ID is used as given even if no session has it; the lookups below then find
    // nothing and the placeholder texts are written.
    if (sessionID)
        return std::string(*sessionID);
    if (std::optional<std::string> current = currentCallSessionID(state))
        return current;
    // An absent and an empty session list both fall through to nothing, which makes the transcript
    // collect the lines captured outside any session.
    if (state.sessions && !state.sessions->empty())
        return state.sessions->back().id;
    return std::nullopt;
}

static std::optional<CallNotes> notesOf(
    const OpportunityState& state, const std::optional<std::string>& call)
{
    if (!call)
        return std::nullopt;
    // The comparison is false when there is no current call, so stored notes are read for every
    // call but a current one.
    if (*call == currentCallSessionID(state))
        return notesForDisplay(state);
    return callNotes(state, *call);
}

static const CallSession* sessionOf(
    const OpportunityState& state, const std::optional<std::string>& call)
{
    if (!call || !state.sessions)
        return nullptr;
    for (const CallSession& session : *state.sessions) {
        if (session.id == *call)
            return &session;
    }
    return nullptr;
}

static std::optional<double> captureTime(const Source& source)
{
    // The capture start wins; the end is the fallback, and nothing is returned when neither is
    // set.
    if (source.captureStartUptime)
        return source.captureStartUptime;
    return source.captureEndUptime;
}

// "[mm:ss] " for the whole seconds since `base`; minutes run past 59. Nothing for a time that is
// not finite or an offset that does not fit a 64-bit count of seconds.
static std::string stamp(std::optional<double> time, double base)
{
    if (!time || !std::isfinite(*time))
        return {};
    // Example: time 125.7 and base 0.2 floor to 125 seconds, written "[02:05] "; 3725 seconds
    // gives "[62:05] ".
    const double offset = std::floor(*time - base);
    // Written in negated form so NaN fails too; the ±2^63 bounds keep the cast below defined.
    if (!(offset >= -9223372036854775808.0 && offset < 9223372036854775808.0))
        return {};
    const auto seconds = static_cast<std::int64_t>(offset);
    return fmt::format("[{:02}:{:02}] ", seconds / 60, seconds % 60);
}

static void addTranscript(
    Lines& lines, const OpportunityState& state, const std::optional<std::string>& call)
{
    std::vector<Source> transcript;
    std::size_t echoCount = 0;
    for (Source& source : latestSources(state)) {
        // Only finalized microphone and meeting lines are transcript lines.
        if (!source.finalized
            || (source.channel != Channel::microphone && source.channel != Channel::meeting))
            continue;
        // With a call chosen only its own lines belong; without one, only lines that carry no
        // session ID.
        const bool belongs = call ? source.sessionID == *call : !source.sessionID.has_value();
        if (!belongs)
            continue;
        // Probable echoes are left out of the list but counted for the closing note.
        if (source.isProbableEcho()) {
            ++echoCount;
            continue;
        }
        transcript.push_back(std::move(source));
    }

    // A NaN time cannot be ordered, so it counts like a missing one and keeps the stored order.
    const bool allTimed = std::ranges::all_of(transcript, [](const Source& source) {
        const std::optional<double> time = captureTime(source);
        return time && !std::isnan(*time);
    });
    // Sorting only happens when every line has a usable time; a single untimed line keeps all of
    // them in stored order. The stable sort keeps stored order among equal times.
    if (allTimed) {
        std::ranges::stable_sort(transcript,
            [](const Source& a, const Source& b) { return *captureTime(a) < *captureTime(b); });
    }

    // The earliest usable time becomes time zero, found even when nothing was sorted; with none at
    // all, base stays 0 and no line gets a stamp.
    std::optional<double> base;
    for (const Source& source : transcript) {
        const std::optional<double> time = captureTime(source);
        if (time && !std::isnan(*time) && (!base || *time < *base))
            base = time;
    }

    // The loop below then writes nothing, so this placeholder is the section's only line apart
    // from any echo note.
    if (transcript.empty())
        lines.add("No transcript lines.");
    for (const Source& source : transcript) {
        lines.add(fmt::format("- {}{}: {}", stamp(captureTime(source), base.value_or(0.0)),
            SourceLabel::text(source), cleaned(source.text)));
    }
    // One echo gives "1 microphone line was omitted…", three give "3 microphone lines were
    // omitted…".
    if (echoCount > 0) {
        lines.add(fmt::format("{} microphone {} omitted as probable echo of the call audio.",
            echoCount, echoCount == 1 ? "line was" : "lines were"));
    }
}

std::string CallNotesFormat::markdown(
    const OpportunityState& state, std::optional<std::string_view> sessionID)
{
    // The call is chosen once so the notes, the session times and the transcript all describe the
    // same call.
    const std::optional<std::string> call = chosenCall(state, sessionID);
    const std::optional<CallNotes> notes = notesOf(state, call);
    const CallSession* session = sessionOf(state, call);

    Lines lines;
    lines.add("# Call notes \u2014 " + cleaned(state.company) + " \u2014 " + cleaned(state.title));
    if (state.isDemo)
        lines.add("FICTIONAL DEMO \u2014 simulated conversation, not customer evidence.");
    // A time no calendar can write (a stored file edited by hand) leaves its part out.
    const std::optional<std::string> started
        = session != nullptr ? iso8601(session->startedAt) : std::nullopt;
    // The end time is written only with a start time, and is dropped when it cannot be written.
    if (started) {
        std::string line = "Call started: " + *started;
        if (const std::optional<std::string> ended
            = session->endedAt.and_then([](Date date) { return iso8601(date); }))
            line += "; ended: " + *ended;
        lines.add(std::move(line));
    }
    // Nothing is written both when there are no notes and when their update time cannot be
    // written.
    if (const std::optional<std::string> updated
        = notes.and_then([](const CallNotes& value) { return iso8601(value.updatedAt); }))
        lines.add("Notes updated: " + *updated);
    lines.add("These notes are the coach's reading of the cited transcript quotes. Verify them "
              "before relying on them.");

    lines.add("");
    lines.add("## What they do");
    // The placeholder covers both missing notes and an empty profile; in either case the loop
    // below writes no bullet.
    if (!notes || notes->leadProfile.empty())
        lines.add("Nothing recorded yet.");
    if (notes) {
        for (const CallPlan::Fact& fact : notes->leadProfile) {
            std::string line = "- " + cleaned(fact.text);
            // A fact's quotes stay on its bullet: "- Runs a bakery (Evidence: “we bake”)".
            if (std::optional<std::string> text = evidence(fact.refs))
                line += " (" + *text + ")";
            lines.add(std::move(line));
        }
    }

    // A named empty list lets each conditional below yield a reference to either the notes' list
    // or this one, so addList writes its placeholder when there are no notes.
    static const std::vector<std::string> none;
    lines.add("");
    lines.add("## Their problem");
    lines.add("### Confirmed");
    addList(lines, notes ? notes->problem.confirmed : none, "None confirmed by the lead yet.");
    lines.add("### Suspected");
    addList(lines, notes ? notes->problem.suspected : none, "None suspected yet.");
    // The problem's evidence is written once, after both lists.
    if (notes)
        addEvidence(lines, notes->problem.refs);

    lines.add("");
    lines.add("## Interest");
    if (notes && notes->interest) {
        const CallPlan::Interest& interest = *notes->interest;
        lines.add("Level: " + std::string(rawValue(interest.level)));
        for (const std::string& signal : interest.signals)
            lines.add("- " + cleaned(signal));
        addEvidence(lines, interest.refs);
    } else {
        // Without interest notes only the level is written, with no signals or evidence.
        lines.add("Level: unclear");
    }

    lines.add("");
    lines.add("## Can you help?");
    if (notes && notes->fit) {
        const CallPlan::Fit& fit = *notes->fit;
        lines.add("Verdict: " + std::string(rawValue(fit.verdict)));
        // This hint appears only for an unknown verdict with nothing matched or missing; both
        // subsections still follow with "None yet.".
        if (fit.verdict == FitVerdict::unknown && fit.matches.empty() && fit.gaps.empty())
            lines.add("No consultant profile or no stated need to compare yet.");
        lines.add("### Matches");
        addList(lines, fit.matches, "None yet.");
        lines.add("### Gaps");
        addList(lines, fit.gaps, "None yet.");
        addEvidence(lines, fit.refs);
    } else {
        // Without fit notes only the verdict line is written, with no subsections.
        lines.add("Verdict: unknown");
    }

    lines.add("");
    lines.add("## Open questions");
    addList(lines, notes ? notes->gaps : none, "None recorded.");

    lines.add("");
    lines.add("## Transcript");
    addTranscript(lines, state, call);
    return lines.joined();
}

} // namespace norvail

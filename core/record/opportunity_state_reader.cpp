#include "core/record/opportunity_state_reader.h"

#include "core/record/call_notes_json.h"
#include "core/record/call_plan_json.h"
#include "core/record/call_session_json.h"
#include "core/record/claim_json.h"
#include "core/record/cue_json.h"
#include "core/record/discovery_record_json.h"
#include "core/record/insights_json.h"
#include "core/record/opportunity_state_detail.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/prepare_brief_json.h"
#include "core/record/quick_pick_json.h"
#include "core/record/record_draft_json.h"
#include "core/record/source_json.h"
#include "core/record/stage_decision_json.h"
#include "core/record/validation_record_json.h"
#include "core/text/text.h"
#include "core/text/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace norvail {

namespace {
// The direct path gives up; the generic reader then decides.
struct Declined { };
} // namespace

[[noreturn]] static void decline()
{
    throw Declined {};
}

namespace {

// A strict pull reader over JSON text. It accepts no more than the JSON library's parser (RFC
// 8259 grammar, well-formed UTF-8, paired surrogate escapes) and declines everything else,
// including forms that parser would take (a byte-order mark).
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data()))
        , m_end(m_p + text.size())
    {
    }

    void finish()
    {
        space();
        if (m_p != m_end)
            decline();
    }

    char peek()
    {
        space();
        if (m_p == m_end)
            decline();
        return static_cast<char>(*m_p);
    }

    bool consumeIf(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }

    void expect(char c)
    {
        if (!consumeIf(c))
            decline();
    }

    // Calls `onMember(key)` for each member; it must read the value. The key view is valid only
    // until the value is read.
    template <typename F> void object(F&& onMember)
    {
        expect('{');
        if (consumeIf('}'))
            return;
        do {
            if (peek() != '"')
                decline();
            const std::string_view key = rawString();
            expect(':');
            onMember(key);
        } while (consumeIf(','));
        expect('}');
    }

    template <typename F> void array(F&& onElement)
    {
        expect('[');
        if (consumeIf(']'))
            return;
        do {
            onElement();
        } while (consumeIf(','));
        expect(']');
    }

    bool null()
    {
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }

    bool boolean()
    {
        if (peek() == 't') {
            literal("true");
            return true;
        }
        if (peek() == 'f') {
            literal("false");
            return false;
        }
        decline();
    }

    // Decoded text as the generic coder gives it: NFC, which ASCII already is.
    std::string text()
    {
        if (peek() != '"')
            decline();
        const std::string_view raw = rawString();
        if (m_rawIsAscii)
            return std::string(raw);
        return normalizedText(raw);
    }

    // Unescaped bytes without normalising, as enumeration values are compared.
    template <StringEnum E> E enumeration()
    {
        if (peek() != '"')
            decline();
        if (auto value = fromRawValue<E>(rawString()))
            return *value;
        decline();
    }

    // An integer as the generic coder takes it: an integer token within 64 bits, or a number
    // token that is a whole number within range (5.0, 1e2).
    std::int64_t integer()
    {
        const Number token = number();
        std::int64_t value = 0;
        if (token.integral) {
            const auto result = std::from_chars(token.begin, token.end, value);
            if (result.ec != std::errc() || result.ptr != token.end)
                decline();
            return value;
        }
        const double real = parseDouble(token);
        if (std::trunc(real) != real || real < -9223372036854775808.0
            || real >= 9223372036854775808.0)
            decline();
        return static_cast<std::int64_t>(real);
    }

    // A double as the generic coder reads it: an integer token within 64 bits is converted
    // from the integer (so "-0" reads as 0.0, as the library stores it), any other token is
    // the correctly rounded double.
    double real()
    {
        const Number token = number();
        if (token.integral) {
            std::int64_t value = 0;
            const auto result = std::from_chars(token.begin, token.end, value);
            if (result.ec == std::errc() && result.ptr == token.end)
                return static_cast<double>(value);
            std::uint64_t unsignedValue = 0;
            const auto unsignedResult = std::from_chars(token.begin, token.end, unsignedValue);
            if (unsignedResult.ec == std::errc() && unsignedResult.ptr == token.end)
                return static_cast<double>(unsignedValue);
        }
        return parseDouble(token);
    }

    // Skips one value of any kind, checking its grammar; returns its text. Iterative, so deep
    // nesting in an unknown key cannot exhaust the stack.
    std::string_view skip()
    {
        space();
        const unsigned char* start = m_p;
        std::vector<char> closers;
        bool expectValue = true;
        for (;;) {
            if (expectValue) {
                const char c = peek();
                if (c == '{' || c == '[') {
                    ++m_p;
                    const char closer = c == '{' ? '}' : ']';
                    if (consumeIf(closer)) {
                        expectValue = false;
                    } else {
                        closers.push_back(closer);
                        if (closer == '}')
                            memberKey();
                        continue;
                    }
                } else if (c == '"') {
                    (void)rawString();
                } else if (c == 't' || c == 'f') {
                    (void)boolean();
                } else if (c == 'n') {
                    literal("null");
                } else {
                    (void)number();
                }
                expectValue = false;
            }
            if (closers.empty())
                break;
            if (consumeIf(',')) {
                if (closers.back() == '}')
                    memberKey();
                expectValue = true;
                continue;
            }
            expect(closers.back());
            closers.pop_back();
        }
        return std::string_view(
            reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
    }

private:
    struct Number {
        const char* begin;
        const char* end;
        bool integral;
    };

    void space()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    void memberKey()
    {
        if (peek() != '"')
            decline();
        (void)rawString();
        expect(':');
    }

    void literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_p) < word.size()
            || std::string_view(reinterpret_cast<const char*>(m_p), word.size()) != word)
            decline();
        m_p += word.size();
    }

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    Number number()
    {
        space();
        const unsigned char* start = m_p;
        bool integral = true;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            decline();
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                decline();
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                decline();
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        return Number { reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(m_p),
            integral };
    }

    static double parseDouble(const Number& token)
    {
        double value = 0;
        const auto result = std::from_chars(token.begin, token.end, value);
        // Out of range (overflow to infinity, underflow to zero) is left to the generic reader,
        // which has its own answer for it.
        if (result.ec != std::errc() || result.ptr != token.end || !std::isfinite(value))
            decline();
        return value;
    }

    static int hexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char32_t hexQuad()
    {
        if (m_end - m_p < 4)
            decline();
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                decline();
            value = value * 16 + static_cast<char32_t>(digit);
        }
        m_p += 4;
        return value;
    }

    // The unescaped bytes of the string at the cursor (which is on its opening quote). Points
    // into the text when there is no escape, else into a buffer reused by the next call.
    std::string_view rawString()
    {
        ++m_p;
        const unsigned char* start = m_p;
        bool ascii = true;
        while (m_p != m_end) {
            const unsigned char c = *m_p;
            if (c == '"') {
                m_rawIsAscii = ascii;
                return std::string_view(
                    reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p++ - start));
            }
            if (c == '\\')
                return escapedString(start, ascii);
            if (c < 0x20)
                decline();
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(m_p, m_end);
                if (length == 0)
                    decline();
                ascii = false;
                m_p += length;
            } else {
                ++m_p;
            }
        }
        decline();
    }

    std::string_view escapedString(const unsigned char* start, bool ascii)
    {
        m_buffer.assign(
            reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
        while (m_p != m_end) {
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                m_rawIsAscii = ascii;
                return m_buffer;
            }
            if (c < 0x20)
                decline();
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(m_p, m_end);
                if (length == 0)
                    decline();
                m_buffer.append(reinterpret_cast<const char*>(m_p), length);
                ascii = false;
                m_p += length;
                continue;
            }
            ++m_p;
            if (c != '\\') {
                m_buffer.push_back(static_cast<char>(c));
                continue;
            }
            if (m_p == m_end)
                decline();
            const unsigned char escape = *m_p++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                m_buffer.push_back(static_cast<char>(escape));
                break;
            case 'b':
                m_buffer.push_back('\b');
                break;
            case 'f':
                m_buffer.push_back('\f');
                break;
            case 'n':
                m_buffer.push_back('\n');
                break;
            case 'r':
                m_buffer.push_back('\r');
                break;
            case 't':
                m_buffer.push_back('\t');
                break;
            case 'u': {
                char32_t codePoint = hexQuad();
                if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                    decline();
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        decline();
                    m_p += 2;
                    const char32_t low = hexQuad();
                    if (low < 0xDC00 || low > 0xDFFF)
                        decline();
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                }
                if (codePoint >= 0x80)
                    ascii = false;
                appendCodePoint(m_buffer, codePoint);
                break;
            }
            default:
                decline();
            }
        }
        decline();
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    std::string m_buffer;
    bool m_rawIsAscii = true;
};

// Required members seen so far, one bit each.
class Seen {
public:
    void mark(int bit) { m_bits |= std::uint64_t { 1 } << bit; }
    void require(int count) const
    {
        const std::uint64_t all = (std::uint64_t { 1 } << count) - 1;
        if ((m_bits & all) != all)
            decline();
    }

private:
    std::uint64_t m_bits = 0;
};

} // namespace

// A part left to its generic coder: small next to the lists, and its rules stay in one place.
template <typename T> static T generic(Scanner& scanner)
{
    return JSONCoder<T>::decode(parseJSON(scanner.skip()));
}

template <typename T> static std::optional<T> optionalGeneric(Scanner& scanner)
{
    if (scanner.null())
        return std::nullopt;
    return generic<T>(scanner);
}

template <typename T> static std::optional<T> optional(Scanner& scanner, T (Scanner::*read)())
{
    if (scanner.null())
        return std::nullopt;
    return (scanner.*read)();
}

template <typename E> static std::optional<E> optionalEnumeration(Scanner& scanner)
{
    if (scanner.null())
        return std::nullopt;
    return scanner.enumeration<E>();
}

static std::set<std::string> textSet(Scanner& scanner)
{
    std::set<std::string> values;
    scanner.array([&] { values.insert(scanner.text()); });
    return values;
}

static SourceRef readRef(Scanner& scanner)
{
    SourceRef ref;
    Seen seen;
    scanner.object([&](std::string_view key) {
        if (key == "id") {
            ref.id = scanner.text();
            seen.mark(0);
        } else if (key == "revision") {
            ref.revision = scanner.integer();
            seen.mark(1);
        } else if (key == "quote") {
            ref.quote = scanner.text();
            seen.mark(2);
        } else {
            (void)scanner.skip();
        }
    });
    seen.require(3);
    return ref;
}

static std::vector<SourceRef> readRefs(Scanner& scanner)
{
    std::vector<SourceRef> refs;
    scanner.array([&] { refs.push_back(readRef(scanner)); });
    return refs;
}

static Source readSource(Scanner& scanner)
{
    Source source;
    Seen seen;
    scanner.object([&](std::string_view key) {
        if (key == "id") {
            source.id = scanner.text();
            seen.mark(0);
        } else if (key == "opportunityID") {
            source.opportunityID = scanner.text();
            seen.mark(1);
        } else if (key == "revision") {
            source.revision = scanner.integer();
            seen.mark(2);
        } else if (key == "text") {
            source.text = scanner.text();
            seen.mark(3);
        } else if (key == "channel") {
            source.channel = scanner.enumeration<Channel>();
            seen.mark(4);
        } else if (key == "finalized") {
            source.finalized = scanner.boolean();
            seen.mark(5);
        } else if (key == "createdAt") {
            source.createdAt = scanner.real();
            seen.mark(6);
        } else if (key == "captureStartUptime") {
            source.captureStartUptime = optional(scanner, &Scanner::real);
        } else if (key == "captureEndUptime") {
            source.captureEndUptime = optional(scanner, &Scanner::real);
        } else if (key == "sessionID") {
            source.sessionID = optional(scanner, &Scanner::text);
        } else if (key == "finalizedUptime") {
            source.finalizedUptime = optional(scanner, &Scanner::real);
        } else if (key == "speaker") {
            source.speaker = optionalEnumeration<Speaker>(scanner);
        } else if (key == "probableEcho") {
            source.probableEcho = optional(scanner, &Scanner::boolean);
        } else if (key == "origin") {
            source.origin = optionalEnumeration<SourceOrigin>(scanner);
        } else {
            (void)scanner.skip();
        }
    });
    seen.require(7);
    return source;
}

static Claim readClaim(Scanner& scanner)
{
    Claim claim;
    Seen seen;
    scanner.object([&](std::string_view key) {
        if (key == "id") {
            claim.id = scanner.text();
            seen.mark(0);
        } else if (key == "revision") {
            claim.revision = scanner.integer();
            seen.mark(1);
        } else if (key == "checkpoint") {
            claim.checkpoint = scanner.enumeration<Checkpoint>();
            seen.mark(2);
        } else if (key == "text") {
            claim.text = scanner.text();
            seen.mark(3);
        } else if (key == "refs") {
            claim.refs = readRefs(scanner);
            seen.mark(4);
        } else if (key == "attribution") {
            claim.attribution = scanner.enumeration<Attribution>();
            seen.mark(5);
        } else if (key == "sufficient") {
            claim.sufficient = scanner.boolean();
            seen.mark(6);
        } else {
            (void)scanner.skip();
        }
    });
    seen.require(7);
    return claim;
}

static Proposal readProposal(Scanner& scanner)
{
    Proposal proposal;
    Seen seen;
    scanner.object([&](std::string_view key) {
        if (key == "id") {
            proposal.id = scanner.text();
            seen.mark(0);
        } else if (key == "revision") {
            proposal.revision = scanner.integer();
            seen.mark(1);
        } else if (key == "opportunityID") {
            proposal.opportunityID = scanner.text();
            seen.mark(2);
        } else if (key == "generation") {
            proposal.generation = scanner.text();
            seen.mark(3);
        } else if (key == "baseAcceptedRevision") {
            proposal.baseAcceptedRevision = scanner.integer();
            seen.mark(4);
        } else if (key == "baseWorkingRevision") {
            proposal.baseWorkingRevision = scanner.integer();
            seen.mark(5);
        } else if (key == "operation") {
            proposal.operation = scanner.enumeration<ProposalOperation>();
            seen.mark(6);
        } else if (key == "claim") {
            proposal.claim = readClaim(scanner);
            seen.mark(7);
        } else if (key == "targetClaimID") {
            proposal.targetClaimID = optional(scanner, &Scanner::text);
        } else {
            (void)scanner.skip();
        }
    });
    seen.require(8);
    return proposal;
}

template <typename T> static std::vector<T> list(Scanner& scanner, T (*read)(Scanner&))
{
    std::vector<T> values;
    scanner.array([&] { values.push_back(read(scanner)); });
    return values;
}

static OpportunityState readState(Scanner& scanner)
{
    using TextMap = std::map<std::string, std::string>;
    OpportunityState state;
    Seen seen;
    // Bits follow the order of the required fields in the record.
    scanner.object([&](std::string_view key) {
        if (key == "schemaVersion") {
            state.schemaVersion = scanner.integer();
            seen.mark(0);
        } else if (key == "id") {
            state.id = scanner.text();
            seen.mark(1);
        } else if (key == "company") {
            state.company = scanner.text();
            seen.mark(2);
        } else if (key == "title") {
            state.title = scanner.text();
            seen.mark(3);
        } else if (key == "language") {
            state.language = scanner.enumeration<Language>();
            seen.mark(4);
        } else if (key == "isDemo") {
            state.isDemo = scanner.boolean();
            seen.mark(5);
        } else if (key == "sources") {
            state.sources = list(scanner, readSource);
            seen.mark(6);
        } else if (key == "accepted") {
            state.accepted = list(scanner, readClaim);
            seen.mark(7);
        } else if (key == "supersededClaimIDs") {
            state.supersededClaimIDs = textSet(scanner);
            seen.mark(8);
        } else if (key == "proposals") {
            state.proposals = list(scanner, readProposal);
            seen.mark(9);
        } else if (key == "rejectedProposalIDs") {
            state.rejectedProposalIDs = textSet(scanner);
            seen.mark(10);
        } else if (key == "acceptedProposalIDs") {
            state.acceptedProposalIDs = textSet(scanner);
            seen.mark(11);
        } else if (key == "acceptedRevision") {
            state.acceptedRevision = scanner.integer();
            seen.mark(12);
        } else if (key == "workingRevision") {
            state.workingRevision = scanner.integer();
            seen.mark(13);
        } else if (key == "generation") {
            state.generation = scanner.text();
            seen.mark(14);
        } else if (key == "mode") {
            state.mode = scanner.enumeration<ProcessingMode>();
            seen.mark(15);
        } else if (key == "phase") {
            state.phase = scanner.enumeration<ProcessingPhase>();
            seen.mark(16);
        } else if (key == "activity") {
            state.activity = scanner.enumeration<Activity>();
            seen.mark(17);
        } else if (key == "quietCoaching") {
            state.quietCoaching = scanner.boolean();
            seen.mark(18);
        } else if (key == "retiredCueKeys") {
            state.retiredCueKeys = textSet(scanner);
            seen.mark(19);
        } else if (key == "decisions") {
            state.decisions = generic<std::vector<StageDecision>>(scanner);
            seen.mark(20);
        } else if (key == "validation") {
            state.validation = generic<ValidationRecord>(scanner);
            seen.mark(21);
        } else if (key == "deleted") {
            state.deleted = scanner.boolean();
            seen.mark(22);
        } else if (key == "appliedInputIDs") {
            state.appliedInputIDs = textSet(scanner);
            seen.mark(23);
        } else if (key == "profile") {
            state.profile = generic<TextMap>(scanner);
            seen.mark(24);
        } else if (key == "importedBriefs") {
            state.importedBriefs = generic<TextMap>(scanner);
            seen.mark(25);
        } else if (key == "cue") {
            state.cue = optionalGeneric<Cue>(scanner);
        } else if (key == "discovery") {
            state.discovery = optionalGeneric<DiscoveryRecord>(scanner);
        } else if (key == "insights") {
            state.insights = optionalGeneric<InsightBundle>(scanner);
        } else if (key == "analyzedKeys") {
            if (scanner.null())
                state.analyzedKeys.reset();
            else
                state.analyzedKeys = textSet(scanner);
        } else if (key == "sessions") {
            state.sessions = optionalGeneric<std::vector<CallSession>>(scanner);
        } else if (key == "questionHistory") {
            state.questionHistory = optionalGeneric<std::vector<Cue>>(scanner);
        } else if (key == "withdrawnPremiseRefs") {
            state.withdrawnPremiseRefs = optionalGeneric<std::set<SourceRef>>(scanner);
        } else if (key == "callPlan") {
            state.callPlan = optionalGeneric<CallPlan>(scanner);
        } else if (key == "quickPick") {
            state.quickPick = optionalGeneric<QuickPick>(scanner);
        } else if (key == "callNotes") {
            state.callNotes = optionalGeneric<std::vector<CallNotes>>(scanner);
        } else if (key == "recordDraft") {
            state.recordDraft = optionalGeneric<RecordDraft>(scanner);
        } else if (key == "prepareBrief") {
            state.prepareBrief = optionalGeneric<PrepareBrief>(scanner);
        } else {
            (void)scanner.skip();
        }
    });
    seen.require(26);
    return state;
}

std::optional<OpportunityState> detail::readDirectly(std::string_view text)
{
    try {
        Scanner scanner(text);
        OpportunityState state = readState(scanner);
        scanner.finish();
        return state;
    } catch (const Declined&) {
    } catch (const JSONError&) {
    }
    return std::nullopt;
}

OpportunityState readOpportunityStateJSON(std::string_view text)
{
    if (auto state = detail::readDirectly(text))
        return std::move(*state);
    // The generic reader gives the authoritative answer: its error, or the record when the
    // document uses a form the direct path leaves to it.
    return JSONCoder<OpportunityState>::decode(parseJSON(text));
}

} // namespace norvail

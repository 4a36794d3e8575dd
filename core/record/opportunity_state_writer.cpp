#include "core/record/opportunity_state_writer.h"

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
#include "core/text/utf8.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace norvail {

namespace {

// Raised where the direct writer meets something the generic writer refuses; the caller then
// lets the generic writer raise its own error.
struct Unwritable { };

// Appends JSON in the generic writer's exact form: keys in byte order, compact, strings
// escaped as the JSON library escapes them plus "/" as "\/", doubles in the library's
// shortest form ("5.0", "790000000.5").
class Writer {
public:
    explicit Writer(std::string& out)
        : m_out(out)
    {
    }

    void string(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out.push_back('"');
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        const auto* run = p;
        auto flush = [&](const unsigned char* upTo) {
            m_out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upTo - run));
        };
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(p, end);
                if (length == 0)
                    throw Unwritable {};
                p += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
                ++p;
                continue;
            }
            flush(p);
            switch (c) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            case '/':
                m_out.append("\\/");
                break;
            case '\b':
                m_out.append("\\b");
                break;
            case '\t':
                m_out.append("\\t");
                break;
            case '\n':
                m_out.append("\\n");
                break;
            case '\f':
                m_out.append("\\f");
                break;
            case '\r':
                m_out.append("\\r");
                break;
            default:
                m_out.append("\\u00");
                m_out.push_back(hex[c >> 4]);
                m_out.push_back(hex[c & 0xF]);
                break;
            }
            run = ++p;
        }
        flush(p);
        m_out.push_back('"');
    }

    void integer(std::int64_t value)
    {
        std::array<char, 24> buffer {};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        m_out.append(buffer.data(), result.ptr);
    }

    void number(double value)
    {
        if (!std::isfinite(value))
            throw Unwritable {};
        // The library's own formatter, so the digits match its serialiser exactly.
        std::array<char, 64> buffer {};
        char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        m_out.append(buffer.data(), end);
    }

    void boolean(bool value) { m_out.append(value ? "true" : "false"); }

    template <StringEnum E> void enumeration(E value) { string(rawValue(value)); }

    // A part written through its generic coder; rare and small next to the lists.
    template <typename T> void generic(const T& value)
    {
        m_out.append(writeJSON(JSONCoder<T>::encode(value)));
    }

    void strings(const std::set<std::string>& values)
    {
        m_out.push_back('[');
        bool first = true;
        for (const std::string& value : values) {
            if (!first)
                m_out.push_back(',');
            first = false;
            string(value);
        }
        m_out.push_back(']');
    }

    // Any list of the record: a vector, or the shared list of the sources.
    template <typename Values, typename F> void list(const Values& values, F&& writeElement)
    {
        m_out.push_back('[');
        bool first = true;
        for (const auto& value : values) {
            if (!first)
                m_out.push_back(',');
            first = false;
            writeElement(value);
        }
        m_out.push_back(']');
    }

    // Object keys, given in byte order by the caller; only keys of our own records, which
    // need no escaping.
    class Object {
    public:
        explicit Object(Writer& writer)
            : m_writer(writer)
        {
        }
        Writer& key(std::string_view name)
        {
            m_writer.m_out.push_back(m_first ? '{' : ',');
            m_first = false;
            m_writer.m_out.push_back('"');
            m_writer.m_out.append(name);
            m_writer.m_out.append("\":");
            return m_writer;
        }
        void end()
        {
            if (m_first)
                m_writer.m_out.push_back('{');
            m_writer.m_out.push_back('}');
        }

    private:
        Writer& m_writer;
        bool m_first = true;
    };

private:
    std::string& m_out;
};

} // namespace

static void writeRef(Writer& w, const SourceRef& ref)
{
    Writer::Object o(w);
    o.key("id").string(ref.id);
    o.key("quote").string(ref.quote);
    o.key("revision").integer(ref.revision);
    o.end();
}

static void writeSource(Writer& w, const Source& s)
{
    Writer::Object o(w);
    if (s.captureEndUptime)
        o.key("captureEndUptime").number(*s.captureEndUptime);
    if (s.captureStartUptime)
        o.key("captureStartUptime").number(*s.captureStartUptime);
    o.key("channel").enumeration(s.channel);
    o.key("createdAt").number(s.createdAt);
    o.key("finalized").boolean(s.finalized);
    if (s.finalizedUptime)
        o.key("finalizedUptime").number(*s.finalizedUptime);
    o.key("id").string(s.id);
    o.key("opportunityID").string(s.opportunityID);
    if (s.origin)
        o.key("origin").enumeration(*s.origin);
    if (s.probableEcho)
        o.key("probableEcho").boolean(*s.probableEcho);
    o.key("revision").integer(s.revision);
    if (s.sessionID)
        o.key("sessionID").string(*s.sessionID);
    if (s.speaker)
        o.key("speaker").enumeration(*s.speaker);
    o.key("text").string(s.text);
    o.end();
}

static void writeClaim(Writer& w, const Claim& c)
{
    Writer::Object o(w);
    o.key("attribution").enumeration(c.attribution);
    o.key("checkpoint").enumeration(c.checkpoint);
    o.key("id").string(c.id);
    o.key("refs").list(c.refs, [&](const SourceRef& ref) { writeRef(w, ref); });
    o.key("revision").integer(c.revision);
    o.key("sufficient").boolean(c.sufficient);
    o.key("text").string(c.text);
    o.end();
}

static void writeProposal(Writer& w, const Proposal& p)
{
    Writer::Object o(w);
    o.key("baseAcceptedRevision").integer(p.baseAcceptedRevision);
    o.key("baseWorkingRevision").integer(p.baseWorkingRevision);
    o.key("claim");
    writeClaim(w, p.claim);
    o.key("generation").string(p.generation);
    o.key("id").string(p.id);
    o.key("operation").enumeration(p.operation);
    o.key("opportunityID").string(p.opportunityID);
    o.key("revision").integer(p.revision);
    if (p.targetClaimID)
        o.key("targetClaimID").string(*p.targetClaimID);
    o.end();
}

static void writeState(Writer& w, const OpportunityState& s)
{
    Writer::Object o(w);
    o.key("accepted").list(s.accepted, [&](const Claim& claim) { writeClaim(w, claim); });
    o.key("acceptedProposalIDs").strings(s.acceptedProposalIDs);
    o.key("acceptedRevision").integer(s.acceptedRevision);
    o.key("activity").enumeration(s.activity);
    if (s.analyzedKeys)
        o.key("analyzedKeys").strings(*s.analyzedKeys);
    o.key("appliedInputIDs").strings(s.appliedInputIDs);
    if (s.callNotes)
        o.key("callNotes").generic(*s.callNotes);
    if (s.callPlan)
        o.key("callPlan").generic(*s.callPlan);
    o.key("company").string(s.company);
    if (s.cue)
        o.key("cue").generic(*s.cue);
    o.key("decisions").generic(s.decisions);
    o.key("deleted").boolean(s.deleted);
    if (s.discovery)
        o.key("discovery").generic(*s.discovery);
    o.key("generation").string(s.generation);
    o.key("id").string(s.id);
    o.key("importedBriefs").generic(s.importedBriefs);
    if (s.insights)
        o.key("insights").generic(*s.insights);
    o.key("isDemo").boolean(s.isDemo);
    o.key("language").enumeration(s.language);
    o.key("mode").enumeration(s.mode);
    o.key("phase").enumeration(s.phase);
    if (s.prepareBrief)
        o.key("prepareBrief").generic(*s.prepareBrief);
    o.key("profile").generic(s.profile);
    o.key("proposals").list(s.proposals, [&](const Proposal& proposal) {
        writeProposal(w, proposal);
    });
    if (s.questionHistory)
        o.key("questionHistory").generic(*s.questionHistory);
    if (s.quickPick)
        o.key("quickPick").generic(*s.quickPick);
    o.key("quietCoaching").boolean(s.quietCoaching);
    if (s.recordDraft)
        o.key("recordDraft").generic(*s.recordDraft);
    o.key("rejectedProposalIDs").strings(s.rejectedProposalIDs);
    o.key("retiredCueKeys").strings(s.retiredCueKeys);
    o.key("schemaVersion").integer(s.schemaVersion);
    if (s.sessions)
        o.key("sessions").generic(*s.sessions);
    o.key("sources").list(s.sources, [&](const Source& source) { writeSource(w, source); });
    o.key("supersededClaimIDs").strings(s.supersededClaimIDs);
    o.key("title").string(s.title);
    o.key("validation").generic(s.validation);
    if (s.withdrawnPremiseRefs)
        o.key("withdrawnPremiseRefs").generic(*s.withdrawnPremiseRefs);
    o.key("workingRevision").integer(s.workingRevision);
    o.end();
}

std::optional<std::string> detail::writeDirectly(const OpportunityState& state)
{
    std::size_t estimate = 4'096;
    for (const Source& source : state.sources)
        estimate += source.text.size() + 320;
    std::string out;
    out.reserve(estimate);
    try {
        Writer writer(out);
        writeState(writer, state);
        return out;
    } catch (const Unwritable&) {
    } catch (const JSONError&) {
    }
    return std::nullopt;
}

std::string writeOpportunityStateJSON(const OpportunityState& state)
{
    if (auto text = detail::writeDirectly(state))
        return std::move(*text);
    // Whatever the direct path could not write, the generic writer refuses with its own error.
    return writeJSON(JSONCoder<OpportunityState>::encode(state));
}

} // namespace norvail

#pragma once

#include "core/record/analysis_result.h"
#include "core/record/brief_preview.h"
#include "core/record/call_session.h"
#include "core/record/claim.h"
#include "core/record/cue.h"
#include "core/record/discovery_record.h"
#include "core/record/enumerations.h"
#include "core/record/prepare_brief.h"
#include "core/record/quick_pick.h"
#include "core/record/record_draft.h"
#include "core/record/source.h"
#include "core/record/validation_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The payload of each command: one struct per alternative, named after it. The alternatives
// are types in their own namespace because several share a name with the record they carry
// (`commands::Source` carries a `norvail::Source`).
namespace norvail::commands {

// Processing starts without a live call.
struct Start {
    ProcessingMode mode = ProcessingMode::manual;
};
// A live call starts: `Start` and `Session` together.
struct BeginCall {
    ProcessingMode mode = ProcessingMode::manual;
    CallSession session;
};
// A typed note during an active phase.
struct Source {
    norvail::Source source;
};
struct CorrectSource {
    std::string sourceID;
    std::string text;
};
struct Proposal {
    norvail::Proposal proposal;
};
// All of them or none.
struct ProposalBatch {
    std::vector<norvail::Proposal> proposals;
};
// Corrects only while `revision` is still the latest.
struct CorrectSourceAtRevision {
    std::string sourceID;
    std::int64_t revision = 0;
    std::string text;
};
struct Accept {
    std::string proposalID;
    std::int64_t revision = 0;
};
struct AcceptGroup {
    ReviewGroup group;
};
struct Reject {
    std::string proposalID;
};
struct ReviseProposal {
    std::string proposalID;
    std::int64_t revision = 0;
    Attribution attribution = Attribution::unknown;
    bool sufficient = false;
};
struct DecideStage {
    norvail::Stage stage = norvail::Stage::lead;
    std::string reason;
};
struct Validation {
    ValidationRecord record;
};
// Who is speaking now.
struct Activity {
    norvail::Activity activity = norvail::Activity::quiet;
};
struct Quiet {
    bool on = false;
};
// A cue offered by the cue refresh.
struct Cue {
    norvail::Cue cue;
};
struct CueAction {
    std::string cueID;
    CueLifecycle lifecycle = CueLifecycle::displayed;
};
// A cue the consultant asked for.
struct CueNow {
    norvail::Cue cue;
};
struct ImportBrief {
    BriefPreview preview;
};
struct Discovery {
    DiscoveryRecord record;
};
struct Analysis {
    AnalysisResult result;
};
// Adds or updates a call session.
struct Session {
    CallSession session;
};
// One capture gap of a call session.
struct Gap {
    std::string sessionID;
};
struct Language {
    norvail::Language language = norvail::Language::english;
};
struct Rename {
    std::string company;
    std::string title;
};
struct ResolveConflict {
    std::string proposalID;
    std::int64_t revision = 0;
    bool preferNew = false;
    std::string reason;
};
// A finalized line of the running call; `generation` is the capture token.
struct CaptureSource {
    norvail::Source source;
    std::string generation;
};
struct QuickPick {
    norvail::QuickPick pick;
};
struct MarkEcho {
    std::string sourceID;
};
struct RecordDraft {
    norvail::RecordDraft draft;
};
// Without `text` the item is approved as drafted.
struct ApplyDraftItem {
    std::string itemID;
    std::optional<std::string> text;
};
struct DismissDraftItem {
    std::string itemID;
};
struct PrepareQuestions {
    PrepareBrief brief;
};
struct OpeningCue {
    norvail::Cue cue;
};
struct Pause { };
struct Resume { };
struct EndCall { };
struct Stop { };
struct Delete { };
struct ForgetTranscript { };

} // namespace norvail::commands

namespace norvail {

// One change to an opportunity's record, with everything it needs. Commands live only in
// memory between sender and engine: no equality, no serialised form. The tag is the position of
// the alternative (0 to 39): those with a payload first, the six without last.
class Command {
public:
    using Alternative = std::variant<commands::Start, commands::BeginCall, commands::Source,
        commands::CorrectSource, commands::Proposal, commands::ProposalBatch,
        commands::CorrectSourceAtRevision, commands::Accept, commands::AcceptGroup,
        commands::Reject, commands::ReviseProposal, commands::DecideStage, commands::Validation,
        commands::Activity, commands::Quiet, commands::Cue, commands::CueAction, commands::CueNow,
        commands::ImportBrief, commands::Discovery, commands::Analysis, commands::Session,
        commands::Gap, commands::Language, commands::Rename, commands::ResolveConflict,
        commands::CaptureSource, commands::QuickPick, commands::MarkEcho, commands::RecordDraft,
        commands::ApplyDraftItem, commands::DismissDraftItem, commands::PrepareQuestions,
        commands::OpeningCue, commands::Pause, commands::Resume, commands::EndCall, commands::Stop,
        commands::Delete, commands::ForgetTranscript>;

    static constexpr std::size_t alternativeCount = std::variant_size_v<Alternative>;

    // Any one alternative converts, so a sender writes `engine.send(commands::Stop {})`.
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>,
                 Command> && std::is_constructible_v<Alternative, T&&>) Command(T&& alternative)
        : m_alternative(std::forward<T>(alternative))
    {
    }

    [[nodiscard]] std::size_t tag() const noexcept { return m_alternative.index(); }
    [[nodiscard]] const Alternative& alternative() const noexcept { return m_alternative; }

private:
    Alternative m_alternative;
};

static_assert(Command::alternativeCount == 40);

namespace detail {
template <typename T, typename Variant> struct IndexOf;
template <typename T, typename... Types> struct IndexOf<T, std::variant<Types...>> {
    static constexpr std::size_t value = [] {
        constexpr bool matches[] = { std::is_same_v<T, Types>... };
        for (std::size_t i = 0; i < sizeof...(Types); ++i) {
            if (matches[i])
                return i;
        }
        return sizeof...(Types);
    }();
};
} // namespace detail

// The tag of alternative `T`.
template <typename T>
inline constexpr std::size_t commandTag = detail::IndexOf<T, Command::Alternative>::value;

} // namespace norvail

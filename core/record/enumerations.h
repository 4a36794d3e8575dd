/*
 * Declares the record's closed enumerations, each with a constexpr rawValueTable overload whose
 * unnamed parameter only selects the overload by type. The strings in these tables are the
 * persistent form, so changing one means stored records no longer decode to that case. Stage is
 * the exception: it has no table, is stored as its integer and is read back through
 * stageFromRawValue. The remaining declarations give each stage its title and meaning.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The closed enumerations of the opportunity record. Each has one raw-value table (its stored
// JSON form); `rawValue`, `fromRawValue` and `allCases` in core/json/json_coding.h read it.
namespace norvail {

// One entry per case, pairing the enumerator with its stored string. N must equal the case count:
// too many initialisers fail to compile, but too few leave default pairs at the end of the array.
template <typename E, std::size_t N>
using RawValueTable = std::array<std::pair<E, std::string_view>, N>;

enum class Checkpoint { workflow, pain, ownership, assistance, importance, commitment };
// Calling rawValueTable(Checkpoint{}) yields this table, because the argument only picks the
// overload.
constexpr RawValueTable<Checkpoint, 6> rawValueTable(Checkpoint)
{
    return { { { Checkpoint::workflow, "workflow" }, { Checkpoint::pain, "pain" },
        { Checkpoint::ownership, "ownership" }, { Checkpoint::assistance, "assistance" },
        { Checkpoint::importance, "importance" }, { Checkpoint::commitment, "commitment" } } };
}
// The core's title, used by the brief exports and the import preview.
[[nodiscard]] std::string_view title(Checkpoint checkpoint) noexcept;

// Integer raw values −1 … 3, stored as that JSON integer (`JSONCoder<Stage>` in source_json.h).
enum class Stage : int {
    // The underlying values are the stored integers, so renumbering a case changes what existing
    // records decode to.
    lead = -1,
    validation = 0,
    jointWork = 1,
    validationAgreed = 2,
    decisionReady = 3
};
// Listed in raw-value order. Stage has no rawValueTable, so code that needs every stage reads this
// array instead.
inline constexpr std::array<Stage, 5> allStages = { Stage::lead, Stage::validation,
    Stage::jointWork, Stage::validationAgreed, Stage::decisionReady };
[[nodiscard]] std::optional<Stage> stageFromRawValue(int rawValue) noexcept;
// "Lead", or "Stage " and the raw value.
[[nodiscard]] std::string_view title(Stage stage) noexcept;
[[nodiscard]] std::string_view meaning(Stage stage) noexcept;

// Language is the only enumeration here whose stored strings differ from its enumerator names
// ("en" and "es"). Every other table stores the enumerator's own spelling.
enum class Language { english, spanish };
constexpr RawValueTable<Language, 2> rawValueTable(Language)
{
    return { { { Language::english, "en" }, { Language::spanish, "es" } } };
}

enum class Channel { microphone, meeting, note, imported };
constexpr RawValueTable<Channel, 4> rawValueTable(Channel)
{
    return { { { Channel::microphone, "microphone" }, { Channel::meeting, "meeting" },
        { Channel::note, "note" }, { Channel::imported, "imported" } } };
}

enum class Speaker { consultant, leadSide, unknown };
constexpr RawValueTable<Speaker, 3> rawValueTable(Speaker)
{
    return { { { Speaker::consultant, "consultant" }, { Speaker::leadSide, "leadSide" },
        { Speaker::unknown, "unknown" } } };
}

enum class Attribution { customerReport, observedRecord, sellerAssumption, aiInference, unknown };
constexpr RawValueTable<Attribution, 5> rawValueTable(Attribution)
{
    return { { { Attribution::customerReport, "customerReport" },
        { Attribution::observedRecord, "observedRecord" },
        { Attribution::sellerAssumption, "sellerAssumption" },
        { Attribution::aiInference, "aiInference" }, { Attribution::unknown, "unknown" } } };
}

enum class ProcessingMode { demo, manual, cloud };
constexpr RawValueTable<ProcessingMode, 3> rawValueTable(ProcessingMode)
{
    return { { { ProcessingMode::demo, "demo" }, { ProcessingMode::manual, "manual" },
        { ProcessingMode::cloud, "cloud" } } };
}

enum class ProcessingPhase { stopped, active, paused, finalizing };
constexpr RawValueTable<ProcessingPhase, 4> rawValueTable(ProcessingPhase)
{
    return { { { ProcessingPhase::stopped, "stopped" }, { ProcessingPhase::active, "active" },
        { ProcessingPhase::paused, "paused" }, { ProcessingPhase::finalizing, "finalizing" } } };
}

enum class Activity { localSpeech, remoteSpeech, overlap, quiet, unknown };
constexpr RawValueTable<Activity, 5> rawValueTable(Activity)
{
    return { { { Activity::localSpeech, "localSpeech" }, { Activity::remoteSpeech, "remoteSpeech" },
        { Activity::overlap, "overlap" }, { Activity::quiet, "quiet" },
        { Activity::unknown, "unknown" } } };
}

enum class Coverage { missing, partial, sufficient, disputed };
constexpr RawValueTable<Coverage, 4> rawValueTable(Coverage)
{
    return { { { Coverage::missing, "missing" }, { Coverage::partial, "partial" },
        { Coverage::sufficient, "sufficient" }, { Coverage::disputed, "disputed" } } };
}

enum class ProposalOperation { add, replace, contest, withdraw };
constexpr RawValueTable<ProposalOperation, 4> rawValueTable(ProposalOperation)
{
    return { { { ProposalOperation::add, "add" }, { ProposalOperation::replace, "replace" },
        { ProposalOperation::contest, "contest" }, { ProposalOperation::withdraw, "withdraw" } } };
}

// Six lifecycle cases, stored under their own names. A Cue starts as displayed by default.
enum class CueLifecycle { displayed, pinned, asked, dismissed, answered, retracted };
constexpr RawValueTable<CueLifecycle, 6> rawValueTable(CueLifecycle)
{
    return { { { CueLifecycle::displayed, "displayed" }, { CueLifecycle::pinned, "pinned" },
        { CueLifecycle::asked, "asked" }, { CueLifecycle::dismissed, "dismissed" },
        { CueLifecycle::answered, "answered" }, { CueLifecycle::retracted, "retracted" } } };
}

enum class SourceOrigin { conflictReview };
constexpr RawValueTable<SourceOrigin, 1> rawValueTable(SourceOrigin)
{
    return { { { SourceOrigin::conflictReview, "conflictReview" } } };
}

// Only one case exists, so the optional origin on a Cue is either absent or opening.
enum class CueOrigin { opening };
constexpr RawValueTable<CueOrigin, 1> rawValueTable(CueOrigin)
{
    return { { { CueOrigin::opening, "opening" } } };
}

} // namespace norvail

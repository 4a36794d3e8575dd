#include "core/storage/demo_replay.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/review/current_record.h"

#include <array>
#include <cassert>
#include <string>

namespace norvail::DemoReplay {

// Indexed by step. Each proposal's claim text and citation are taken from the line at its step, so
// both tables must keep the same order.
static constexpr std::array<std::string_view, count> englishLines = {
    "We want to explore AI for incoming requests.",
    "The team reads each request, gathers the details, and routes it for review.",
    "We estimate about six hours a week chasing missing information.",
    "We receive about 400 requests each month.",
    "Sorry, about 40 requests a month, not 400.",
    "Odalys owns operations and can help us validate the workflow.",
    "We could test a request draft; Odalys would review everything before sending. That would help "
    "us respond sooner.",
    "Yes, let's agree on a workflow review with Odalys using five fictional examples.",
};

static constexpr std::array<std::string_view, count> spanishLines = {
    "Queremos explorar IA para gestionar las solicitudes.",
    "El equipo lee cada solicitud, reúne los detalles y la envía a revisión.",
    "Calculamos unas seis horas semanales buscando información que falta.",
    "Recibimos unas 400 solicitudes al mes.",
    "Perdón, son unas 40 solicitudes al mes, no 400.",
    "Odalys dirige operaciones y puede ayudarnos a validar el proceso.",
    "Podríamos probar un borrador de solicitud; Odalys revisaría todo antes de enviarlo. Eso nos "
    "ayudaría a responder antes.",
    "Sí, acordemos una revisión del proceso con Odalys usando cinco ejemplos ficticios.",
};

OpportunityState initial(Language language, IdentifierSource& ids)
{
    return makeOpportunityState(std::string(opportunityID), "Larkspur Atelier",
        "A clearer path for incoming requests", language, /*isDemo=*/true, ids);
}

int nextStep(const OpportunityState& state)
{
    int lines = 0;
    for (const Source& latest : latestSources(state)) {
        if (latest.id.starts_with("demo-"))
            ++lines;
    }
    // Capped at `count` (8), which marks the script as done; `commands` returns nothing for that
    // step.
    return lines < count ? lines : count;
}

std::string_view line(int step, Language language)
{
    // Callers must pass 0 to 7. This is only an assert, so builds without asserts do not test it.
    assert(step >= 0 && step < count && "a demo step is 0 to 7");
    const auto index = static_cast<std::size_t>(step);
    return language == Language::spanish ? spanishLines[index] : englishLines[index];
}

std::string_view correctedLine(Language language)
{
    return language == Language::spanish ? "Recibimos unas 40 solicitudes al mes."
                                         : "We receive about 40 requests each month.";
}

std::vector<Checkpoint> checkpoints(int step)
{
    // Steps 3 and 4 both give workflow, with step 4's proposal carrying the corrected figure. Step
    // 0 and any other step propose nothing.
    switch (step) {
    case 1:
    case 3:
    case 4:
        return { Checkpoint::workflow };
    case 2:
        return { Checkpoint::pain };
    case 5:
        return { Checkpoint::ownership };
    case 6:
        return { Checkpoint::assistance, Checkpoint::importance };
    case 7:
        return { Checkpoint::commitment };
    default:
        return {};
    }
}

Source source(int step, const OpportunityState& state, Date now)
{
    // Revision 1 and the id "demo-<step>" are what `nextStep` counts and what proposals cite.
    return makeSource(state.id, 1, std::string(line(step, state.language)), Channel::meeting,
        SourceFinality::finalized, now, "demo-" + std::to_string(step));
}

Proposal proposal(int step, Checkpoint checkpoint, const OpportunityState& state,
    std::int64_t baseAcceptedRevision, std::int64_t baseWorkingRevision)
{
    // Step 4 has one checkpoint, so its suffix is just "4". Other steps add the checkpoint's raw
    // value, which keeps step 6's two proposals apart.
    const bool correction = step == 4;
    const std::string suffix
        = correction ? "4" : std::to_string(step) + "-" + std::string(rawValue(checkpoint));
    const std::string text(correction ? correctedLine(state.language) : line(step, state.language));
    // Step 4 cites revision 2 of "demo-3", the corrected line. Every other step cites revision 1
    // of its own source.
    const SourceRef citation { correction ? "demo-3" : "demo-" + std::to_string(step),
        correction ? 2 : 1, text };

    Proposal out;
    out.id = "demo-proposal-" + suffix;
    out.revision = 1;
    out.opportunityID = state.id;
    out.generation = state.generation;
    out.baseAcceptedRevision = baseAcceptedRevision;
    out.baseWorkingRevision = baseWorkingRevision;
    out.operation = ProposalOperation::add;
    out.claim = makeClaim(1, checkpoint, text, { citation }, Attribution::customerReport,
        /*sufficient=*/true, "demo-claim-" + suffix);
    return out;
}

std::vector<Command> commands(
    int step, const OpportunityState& state, EngineEnvironment environment)
{
    // Both the flag and the mode must say demo, and the check runs before any work, so a real
    // opportunity never receives scripted commands.
    if (!state.isDemo || state.mode != ProcessingMode::demo)
        throw EngineError(EngineError::Kind::unauthorized);
    if (step < 0 || step >= count)
        return {};

    // Commands are sent to this copy only to advance its revisions; `state` itself is untouched. A
    // refusal thrown by `send` escapes here, so no partial list is returned.
    OpportunityEngine working(state, environment);
    std::vector<Command> result;
    const auto add = [&](Command command) {
        working.send(command);
        result.push_back(std::move(command));
    };
    const Date now = environment.wallClock->now();
    // The correction goes first, so the step's proposal, built after it, takes base revisions that
    // include it.
    if (step == 4)
        add(commands::CorrectSource { "demo-3", std::string(correctedLine(state.language)) });
    add(commands::Source { source(step, state, now) });
    for (const Checkpoint checkpoint : checkpoints(step)) {
        // Base revisions are read after each earlier `add`, so step 6's second proposal is based
        // on the state after its first.
        add(commands::Proposal { proposal(step, checkpoint, state, working.state().acceptedRevision,
            working.state().workingRevision) });
    }
    return result;
}

} // namespace norvail::DemoReplay

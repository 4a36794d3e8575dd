// Arbitrary bytes as a model's answer text, handed to the decoder the first byte names (full,
// live and plan coaching, the quick pick, the record draft, the preparation brief) with a fixed
// input built from the test records. A decoder refuses with its own errors or returns what the
// engine then takes as it is.
#include "core/coaching_request/coaching_answer.h"
#include "core/coaching_request/draft_answer.h"
#include "core/coaching_request/draft_window.h"
#include "core/coaching_request/pick_request.h"
#include "core/coaching_request/prepare_answer.h"
#include "core/coaching_request/prepare_window.h"
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_preparation.h"
#include "tests/support/sample_record.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

const std::vector<std::string> callLines = {
    "We get 40 claims a day and retype each one.",
    "Marta reviews every claim before it goes out.",
    "Forty claims is a normal day for us.",
};

OpportunityState runningCall()
{
    OpportunityState state = test::runningCloudCall(callLines);
    state.acceptedRevision = 2;
    state.workingRevision = 5;
    return state;
}

OpportunityState callWithPlan()
{
    OpportunityState state = runningCall();
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves = { PlanMove { "m1", Checkpoint::workflow, "How do the 40 claims reach you?",
                       "Intake path unknown", "now", { test::ref("s1", 1, "We get 40 claims") } },
        PlanMove { "m2", Checkpoint::importance, "What does a late claim cost?", "Cost unknown",
            "if delays come up", {} } };
    plan.stage = PlanStage::discovery;
    state.callPlan = plan;
    return state;
}

OpportunityState endedCall()
{
    return test::draftableState({
        test::leadLine("l-1", "We process 400 invoices every week.", 10),
        test::consultantLine("c-1", "Would a weekly review help?", 20),
        test::leadLine("l-2", "Maria Lopez approves anything over 5,000 euros.", 30),
    });
}

struct Inputs {
    ReasoningInput full = test::coachingInput(runningCall(), ReasoningProfile::full);
    ReasoningInput live = test::coachingInput(runningCall(), ReasoningProfile::live);
    ReasoningInput plan = test::coachingInput(runningCall(), ReasoningProfile::plan);
    ReasoningInput pick = [] {
        ReasoningInput made = test::coachingInput(callWithPlan(), ReasoningProfile::pick, { "s3" });
        made.window.keys.clear();
        return made;
    }();
    ReasoningInput draft = *draftInput(
        endedCall(), test::draftCallID, { "l-1", "c-1", "l-2" }, std::nullopt, 84'000);
    ReasoningInput prepare
        = *prepareInput(test::preparedState(ProcessingPhase::stopped), std::nullopt, 84'000);
};

const Inputs& inputs()
{
    static const Inputs made;
    return made;
}

// The engine takes a decoded result as it is: any refusal is a fault of the decoder.
void engineTakes(const OpportunityState& state, const Command& command)
{
    test::FakeWallClock wallClock { 812'345'678.0 };
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    try {
        (void)OpportunityEngine::applied(
            state, command, EngineEnvironment { &wallClock, &captureClock, &ids });
    } catch (const EngineError&) {
        std::abort();
    }
}

void decode(std::uint8_t which, std::string_view text)
{
    test::FakeWallClock clock { 812'345'678.0 };
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    const Inputs& in = inputs();
    switch (which % 6) {
    case 0:
    case 1:
    case 2: {
        const ReasoningInput& input = which % 6 == 0 ? in.full : which % 6 == 1 ? in.live : in.plan;
        const AnalysisResult result = CoachRequest::decodeJSON(text, input, clock, ids);
        engineTakes(input.state, commands::Analysis { result });
        return;
    }
    case 3: {
        const QuickPick pick = CoachRequest::decodePick(text, in.pick, clock);
        engineTakes(in.pick.state, commands::QuickPick { pick });
        return;
    }
    case 4: {
        const RecordDraft draft
            = CoachRequest::decodeDraft(text, in.draft, clock, captureClock, ids);
        engineTakes(in.draft.state, commands::RecordDraft { draft });
        return;
    }
    default: {
        const PrepareBrief brief
            = CoachRequest::decodePrepare(text, in.prepare, clock, captureClock, ids);
        engineTakes(in.prepare.state, commands::PrepareQuestions { brief });
        return;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        decode(data[0], text);
    } catch (const GeminiError&) {
        // The answer was refused as unreadable or not fitting the request: expected.
    } catch (const JSONError&) {
        // Plan answers are read strictly before they are checked: expected.
    } catch (const EngineError&) {
        // A citation or number the state does not support, or the engine's refusal of the
        // result the coaching decoder tries before returning it: expected.
    }
    return 0;
}

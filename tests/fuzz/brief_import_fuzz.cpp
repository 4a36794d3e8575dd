// Arbitrary bytes as a brief the consultant pastes or loads: Markdown notes, an exported
// Markdown brief or an exported JSON brief. The reader refuses with the engine's error or gives
// a preview the engine imports (or refuses with its own error), and an import is a record that
// saves and reads back equal.
#include "core/brief/brief_import.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_payload.h"
#include "core/text/text.h"
#include "tests/support/fake_clock.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace norvail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BriefPreview preview;
    try {
        preview = BriefFormat::preview(bytes);
    } catch (const EngineError& error) {
        if (error.kind() != EngineError::Kind::invalidImport
            && error.kind() != EngineError::Kind::unsupportedSchema)
            std::abort();
        return 0;
    }
    if (!isNormalizedText(preview.original) || preview.revision < 1 || preview.id.empty())
        std::abort();
    for (const auto& [checkpoint, statement] : preview.statements) {
        if (!isNormalizedText(statement))
            std::abort();
    }

    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    const OpportunityState fresh = makeOpportunityState(
        "OPP-1", "Acme", "Invoice intake", Language::english, /*isDemo=*/false, ids);
    OpportunityEngine engine(fresh, wallClock, captureClock, ids);
    try {
        engine.send(commands::ImportBrief { preview });
    } catch (const EngineError& error) {
        // Only a brief that names another opportunity is refused.
        if (error.kind() != EngineError::Kind::invalidImport || !preview.opportunityID)
            std::abort();
        return 0;
    }
    const OpportunityState& imported = engine.state();
    if (imported.sources.empty() || imported.sources.back().text != preview.original)
        std::abort();
    if (!(OpportunityPayload::decode(OpportunityPayload::encode(imported)) == imported))
        std::abort();
    // Importing the same brief again changes nothing.
    engine.send(commands::ImportBrief { preview });
    if (!(engine.state() == imported))
        std::abort();
    return 0;
}

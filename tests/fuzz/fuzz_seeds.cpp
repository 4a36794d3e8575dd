// Writes the seed inputs of the fuzz targets, made by the test builders, into one folder per
// target below the first argument; provider answers are the fixtures below the second argument.
// Usage: fuzz_seeds OUTPUT_FOLDER PROVIDER_FIXTURES_FOLDER
#include "core/brief/brief_json.h"
#include "core/brief/brief_markdown.h"
#include "core/provider/usage_ledger_json.h"
#include "core/record/opportunity_state_writer.h"
#include "core/storage/backup_archive.h"
#include "core/storage/opportunity_payload.h"
#include "tests/support/sample_state.h"
#include "tests/support/sample_usage_ledger.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;
namespace fs = std::filesystem;

namespace {

// Creates the whole folder chain on every call, so a target's first seed lands even when its
// folder is new; binary mode writes the bytes exactly, and a file of the same name is overwritten.
void write(const fs::path& folder, const std::string& name, std::string_view bytes)
{
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Reads the whole file byte for byte, with no line-ending translation, so a fixture reaches the
// seed unchanged.
std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A first byte that selects the decoder, then the answer text.
std::string selected(char which, std::string_view text)
{
    // The first byte is what the answer_decoders target reduces with % 6 to pick a decoder: 0
    // full, 1 live, 2 plan, 3 pick, 4 draft, 5 prepare. For example, selected('\3', text) gives
    // one byte of value 3 followed by text, and that target hands text to the quick-pick decoder.
    return std::string(1, which) + std::string(text);
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with status 2 before anything is written when the two folders are not both given.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_FOLDER PROVIDER_FIXTURES_FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path fixtures = argv[2];

    const OpportunityState full = test::fullSampleState();
    const OpportunityState call = test::sampleStateWithSources(40);
    const std::string fullText = writeOpportunityStateJSON(full);
    write(out / "state_reader", "full.json", fullText);
    write(out / "state_reader", "call.json", writeOpportunityStateJSON(call));
    // The first half of a valid record, so the state_reader corpus starts with a document that is
    // cut off and that both readers must refuse with the same error.
    write(out / "state_reader", "cut.json", fullText.substr(0, fullText.size() / 2));

    // The stored_record target reads every input both as a payload and as a backup, so each of
    // these seeds exercises both readers.
    write(out / "stored_record", "payload.json", OpportunityPayload::encode(full));
    write(out / "stored_record", "backup.json", BackupArchive::encode(full));
    write(out / "stored_record", "call-backup.json", BackupArchive::encode(call));

    // Seeds for the three forms the brief reader accepts: an exported Markdown brief for each
    // audience, an exported JSON brief, and hand-written notes with headings.
    write(
        out / "brief_import", "internal.md", BriefFormat::markdown(full, BriefAudience::internal));
    write(out / "brief_import", "recap.md", BriefFormat::markdown(full, BriefAudience::customer));
    write(out / "brief_import", "internal.json", BriefFormat::json(full, BriefAudience::internal));
    write(out / "brief_import", "notes.md",
        "Acme Clinics\n## Profile\nIndustry: Clinics\n## Pain\nStatement: Invoices are "
        "retyped by hand.\n");

    write(out / "usage_ledger", "ledger.json", encodeJSONText(test::sampleUsageLedger(12)));
    // An empty charge list next to a full ledger covers the case with no charges.
    write(out / "usage_ledger", "empty.json", R"({"charges": []})");

    // The provider byte (0 Gemini, 1 OpenAI, 2 Anthropic) and the status byte, then the body.
    const std::vector<std::pair<std::string, char>> providers
        = { { "gemini", '\0' }, { "openai", '\1' }, { "anthropic", '\2' } };
    // Every fixture named "response-…" becomes a seed, prefixed with its provider so that equal
    // names from different folders don't collide. The status byte 0 gives statuses[0], which is
    // 400, and key index (0 >> 3) % 2 = 0.
    for (const auto& [provider, which] : providers) {
        for (const fs::directory_entry& entry : fs::directory_iterator(fixtures / provider)) {
            if (!entry.path().filename().string().starts_with("response-"))
                continue;
            write(out / "provider_answer", provider + "-" + entry.path().filename().string(),
                std::string { which, '\0' } + read(entry.path()));
        }
    }
    // Provider byte 1 selects OpenAI. Status byte 1 gives statuses[1], which is 401, and key index
    // (1 >> 3) % 2 = 0 selects the same key the message quotes, so the target's check that an
    // error detail never shows that key starts from a body containing it.
    write(out / "provider_answer", "error-key.json",
        std::string { '\1', '\1' }
            + R"({"error":{"type":"invalid_request_error","message":"Key sk-proj-FuzzKey0123456789 is invalid"}})");

    // This citation is shared by the full and live seeds; its quote is the start of the first call
    // line that the decoder target's running call is built from, at source s1, revision 1.
    const std::string_view observation
        = R"({"checkpoint":"workflow","sourceID":"s1","sourceRevision":1,"quote":"We get 40 claims a day"})";
    write(out / "answer_decoders", "full.json",
        selected('\0',
            std::string(R"({"observations":[)") + std::string(observation)
                + R"(],"question":null,"recommendations":[]})"));
    write(out / "answer_decoders", "live.json",
        selected('\1',
            std::string(R"({"observations":[)") + std::string(observation)
                + R"(],"question":{"checkpoint":"ownership","text":"Who reviews the claims?","why":"Owner unclear","refs":[]}})"));
    write(out / "answer_decoders", "plan.json",
        selected('\2',
            R"({"observations":[],"question":null,"plan":{"stage":"discovery","moves":[{"id":"m1","checkpoint":"ownership","text":"Who else checks the claims?","why":"Owner unclear","useWhen":"now","refs":[]}],"leadProfile":[],"problem":{"confirmed":[],"suspected":[],"refs":[]},"doNotAsk":[],"gaps":[]}})"));
    write(out / "answer_decoders", "pick.json",
        selected('\3', R"({"pick":"m1","text":null,"planStale":false})"));
    // Each reference quotes its line exactly as the ended call in the decoder target holds it, at
    // revision 1, so the seed starts from a draft that the decoder and the engine accept.
    write(out / "answer_decoders", "draft.json",
        selected('\4',
            R"({"items":[{"field":"useCase","text":"Invoice processing","refs":[{"id":"l-1","revision":1,"quote":"We process 400 invoices every week."}],"name":null,"owner":null,"agreement":null,"date":null},{"field":"person","text":"Approves large payments","refs":[{"id":"l-2","revision":1,"quote":"Maria Lopez approves anything over 5,000 euros."}],"name":"Maria Lopez","owner":null,"agreement":null,"date":null}]})"));
    write(out / "answer_decoders", "prepare.json",
        selected('\5',
            R"({"questions":[{"checkpoint":"workflow","text":"How do invoices reach the ledger today?","learns":"The current workflow","refs":[]}],"watchFor":["The ledger batch sign-off"],"likelyFit":{"verdict":"unknown","text":""}})"));
    return 0;
}

/*
 * Tests ModelPackEngine, which finds Vosk model packs in per-locale folders, and
 * CompositeSpeechEngine, which puts it beside PocketSphinx. FakeVosk supplies the runtime
 * functions and counts models and recognisers in static counters that live for the whole test
 * binary. Tests therefore compare against values read before acting, not against zero. makePack
 * lays out the entries a pack needs, and the fixture gives each test a fresh folder and runtime.
 * The last two tests load the real library from a path fixed at build time and skip when it is
 * absent.
 */
#include "platform/speech/composite_speech_engine.h"
#include "platform/speech/model_pack_engine.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "session_results.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace norvail {
namespace {

namespace fs = std::filesystem;

// A stand-in runtime: a model loads when its folder holds "am/final.mdl" saying "model"; each
// recogniser hears "hola" and finalises "hola amigo" at 0.5–1.5 s of fed audio.
struct FakeVosk {
    // These counters survive from test to test, so callers read them first and compare
    // differences.
    static inline int recognizers = 0;
    static inline int models = 0;
    static inline int alive = 0; // loaded and not yet freed
    static inline std::string lastModelPath;

    static VoskApi api()
    {
        VoskApi api;
        api.setLogLevel = [](int) {};
        // Reads the first word of am/final.mdl. Anything but "model", or a missing file, makes
        // loading return null, which is how the broken de-DE pack is refused.
        api.modelNew = [](const char* path) -> VoskModelHandle* {
            lastModelPath = path;
            std::ifstream file(fs::path(path) / "am" / "final.mdl");
            std::string content;
            file >> content;
            if (content != "model") {
                return nullptr;
            }
            ++models;
            ++alive;
            // Handles are heap ints cast to the opaque types, and the free functions delete them.
            return reinterpret_cast<VoskModelHandle*>(new int(1));
        };
        api.modelFree = [](VoskModelHandle* model) {
            --alive;
            delete reinterpret_cast<int*>(model);
        };
        api.recognizerNew = [](VoskModelHandle*, float) -> VoskRecognizerHandle* {
            ++recognizers;
            return reinterpret_cast<VoskRecognizerHandle*>(new int(2));
        };
        api.recognizerFree = [](VoskRecognizerHandle* r) { delete reinterpret_cast<int*>(r); };
        api.recognizerSetWords = [](VoskRecognizerHandle*, int) {};
        // The waveform call returns 0 and the intermediate result is empty, so the only final text
        // comes from the final result.
        api.recognizerAcceptWaveform = [](VoskRecognizerHandle*, const char*, int) { return 0; };
        api.recognizerPartialResult = [](VoskRecognizerHandle*) { return R"({"partial":"hola"})"; };
        api.recognizerResult = [](VoskRecognizerHandle*) { return R"({"text":""})"; };
        api.recognizerFinalResult = [](VoskRecognizerHandle*) {
            return R"({"text":"hola amigo","result":[{"word":"hola","start":0.5,"end":0.9,"conf":1},
                {"word":"amigo","start":1.0,"end":1.5,"conf":1}]})";
        };
        return api;
    }
};

// Creates the parent folders and overwrites any existing file.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// Writes the model file, the configuration and the graph folder. Passing other model text makes
// the fake refuse the model.
void makePack(const fs::path& folder, const std::string& model = "model")
{
    writeFile(folder / "am" / "final.mdl", model);
    writeFile(folder / "conf" / "model.conf", "--sample-frequency=16000");
    fs::create_directories(folder / "graph");
}

class ModelPacks : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    std::shared_ptr<VoskRuntime> runtime = std::make_shared<VoskRuntime>(FakeVosk::api());
};

TEST_F(ModelPacks, OnlyWellFormedPacksOfOursInRealFoldersCount)
{
    makePack(folder.path() / "es-ES");
    makePack(folder.path() / "en-US");
    makePack(folder.path() / "es_MX"); // not a BCP 47 tag
    makePack(folder.path() / "fr-FR" / "nested"); // no layout at its top
    makePack(folder.path() / "de-DE", "broken"); // the runtime refuses it
    makePack(folder.path() / "outside");
    fs::create_directory_symlink(folder.path() / "outside", folder.path() / "it-IT");
    makePack(folder.path() / "pt-BR");
    fs::remove_all(folder.path() / "pt-BR" / "graph"); // layout incomplete
    makePack(folder.path() / "nl-NL");
    fs::remove_all(folder.path() / "nl-NL" / "conf");
    fs::create_directory_symlink(
        folder.path() / "outside" / "conf", folder.path() / "nl-NL" / "conf");

    ModelPackEngine engine(folder.path(), runtime);
    EXPECT_TRUE(engine.isAvailable());
    // installedLocales still lists de-DE, whose model the runtime refuses, while its status is
    // notInstalled. Symlinked folders, a symlinked conf, a missing graph, nesting and non-tag
    // names are absent from both.
    EXPECT_EQ(engine.installedLocales(), (std::vector<std::string> { "de-DE", "en-US", "es-ES" }));
    EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::installed);
    EXPECT_EQ(engine.status({ "de-DE", false }), AssetStatus::notInstalled);
    // A relative path to the installed es-ES pack is expected to be refused as well.
    for (const char* locale : { "it-IT", "pt-BR", "nl-NL", "fr-FR", "es_MX", "../es-ES" }) {
        EXPECT_EQ(engine.status({ locale, false }), AssetStatus::notInstalled) << locale;
    }
    // es-MX maps to es-ES, and a language without a mapping gives nullopt.
    EXPECT_EQ(engine.supportedLocale("es-MX"), "es-ES");
    EXPECT_EQ(engine.supportedLocale("fr-FR"), std::nullopt);
    EXPECT_FALSE(engine.installationRequest({ "es-ES", false }).has_value());
    // The model folder path ends with a slash.
    EXPECT_EQ(engine.modelFolder("es-ES"), (folder.path() / "es-ES").string() + "/");
    // The model was loaded through the checked folder's descriptor.
    EXPECT_TRUE(FakeVosk::lastModelPath.starts_with("/proc/self/fd/"));
}

TEST_F(ModelPacks, WithoutTheRuntimeEveryPackIsUnsupported)
{
    makePack(folder.path() / "es-ES");
    // Without a runtime the status is unsupported rather than notInstalled, even though the pack
    // exists.
    ModelPackEngine engine(folder.path(), nullptr);
    EXPECT_FALSE(engine.isAvailable());
    EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::unsupported);
    EXPECT_EQ(engine.makeSession({ "es-ES", false }), nullptr);
}

TEST_F(ModelPacks, SpanishWithoutAPackIsRoutedToSpainAndReportedMissing)
{
    // No pack is made, so Spanish stays notInstalled while English is served by PocketSphinx.
    auto packs = std::make_shared<ModelPackEngine>(folder.path(), runtime);
    CompositeSpeechEngine engine(std::make_shared<PocketSphinxEngine>(), packs);
    EXPECT_TRUE(engine.isAvailable());
    EXPECT_EQ(engine.supportedLocale("es-MX"), "es-ES");
    EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::notInstalled);
    EXPECT_EQ(engine.makeSession({ "es-ES", false }), nullptr);
    EXPECT_EQ(engine.supportedLocale("fr-FR"), std::nullopt);
    // en-GB is routed to en-US, and en-US with the second field true still reports installed.
    EXPECT_EQ(engine.supportedLocale("en-GB"), "en-US");
    EXPECT_EQ(engine.status({ "en-US", true }), AssetStatus::installed);
    EXPECT_EQ(engine.installedLocales(), std::vector<std::string> { "en-US" });
    // The folder is reported even though nothing is in it, as the refusal message in the capture
    // test needs.
    EXPECT_EQ(engine.modelFolder("es-ES"), (folder.path() / "es-ES").string() + "/");
}

TEST_F(ModelPacks, AnEnglishPackIsPreferredAndItsTimesLandOnTheInputTimeline)
{
    makePack(folder.path() / "en-US");
    auto packs = std::make_shared<ModelPackEngine>(folder.path(), runtime);
    CompositeSpeechEngine engine(std::make_shared<PocketSphinxEngine>(), packs);
    EXPECT_EQ(engine.installedLocales(), std::vector<std::string> { "en-US" });
    const int before = FakeVosk::recognizers;
    const std::unique_ptr<SpeechSession> session = engine.makeSession({ "en-US", false });
    ASSERT_NE(session, nullptr);
    // The recogniser is counted only once analysis is prepared.
    session->prepareToAnalyze(*session->bestAvailableAudioFormat());
    EXPECT_EQ(FakeVosk::recognizers, before + 1);
    test::SessionResults results;
    session->start(results.sink());
    // 2 s of audio placed 3 s into the input timeline.
    test::feedAll(*session, std::vector<float>(32'000, 0.1F), 16'000, 1'600, 48'000);
    // finalize is expected to return nullopt, and exactly one final carries the fake's text.
    EXPECT_EQ(results.finalize(*session), std::nullopt);
    const std::vector<SpeechResult> finals = results.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, "hola amigo");
    // The fake's 0.5 s word start plus the 3 s offset gives 56000 ticks at 16 kHz, i.e. 3.5 s. The
    // span of 0.5 to 1.5 s gives 16000 ticks, one second.
    EXPECT_EQ(finals[0].start, Ticks::make(48'000 + 8'000, 16'000));
    EXPECT_EQ(finals[0].duration, Ticks::make(16'000, 16'000));
    ASSERT_FALSE(results.results.empty());
    // The first result delivered is the non-final partial.
    EXPECT_EQ(results.results.front().text, "hola");
    EXPECT_FALSE(results.results.front().isFinal);
}

// A call loads its pack's model once for both channels, keeps it while the locale is reserved,
// and frees it with the last of its sessions once the reservation is released; the next call
// loads it again.
TEST_F(ModelPacks, ACallsChannelsShareOneModelThatIsFreedWhenTheCallEnds)
{
    makePack(folder.path() / "es-ES");
    auto packs = std::make_shared<ModelPackEngine>(folder.path(), runtime);
    CompositeSpeechEngine engine(std::make_shared<PocketSphinxEngine>(), packs);
    // Snapshots taken so each call's loads and live models are measured against the state before
    // it.
    const int loads = FakeVosk::models;
    const int alive = FakeVosk::alive;
    for (int call = 1; call <= 2; ++call) {
        // As a run prepares: the status, the reservation, the status again, a session a channel.
        EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::installed);
        // reserve returns true for the locale's first reservation.
        EXPECT_TRUE(engine.reserve("es-ES"));
        EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::installed);
        std::unique_ptr<SpeechSession> microphone = engine.makeSession({ "es-ES", false });
        std::unique_ptr<SpeechSession> meeting = engine.makeSession({ "es-ES", false });
        ASSERT_NE(microphone, nullptr);
        ASSERT_NE(meeting, nullptr);
        microphone->prepareToAnalyze(*microphone->bestAvailableAudioFormat());
        meeting->prepareToAnalyze(*meeting->bestAvailableAudioFormat());
        // Two status checks and two sessions cost exactly one load per call, and one live model.
        EXPECT_EQ(FakeVosk::models, loads + call);
        EXPECT_EQ(FakeVosk::alive, alive + 1);

        // A second reservation of the locale keeps the model past the first one's release.
        EXPECT_FALSE(engine.reserve("es-ES"));
        engine.release("es-ES");
        // With one reservation still held, a further session reuses the loaded model. That session
        // is destroyed at once.
        EXPECT_NE(engine.makeSession({ "es-ES", false }), nullptr);
        EXPECT_EQ(FakeVosk::models, loads + call);

        engine.release("es-ES");
        // Releasing the last reservation leaves the model loaded until the last session holding it
        // goes.
        EXPECT_EQ(FakeVosk::alive, alive + 1); // the channels still decode
        microphone.reset();
        EXPECT_EQ(FakeVosk::alive, alive + 1);
        meeting.reset();
        EXPECT_EQ(FakeVosk::alive, alive);
    }
}

TEST(VoskRuntime, RealLibraryLoadsAndRefusesAFolderWithoutAModel)
{
    // The library path is fixed when the tests are built.
    const fs::path library = NORVAIL_VOSK_LIBRARY;
    if (!fs::exists(library)) {
        GTEST_SKIP() << "the model-pack runtime was not fetched to " << library;
    }
    const std::shared_ptr<VoskRuntime> runtime = VoskRuntime::load(library);
    ASSERT_NE(runtime, nullptr);
    test::TemporaryFolder empty;
    EXPECT_EQ(runtime->loadModel(empty.path().string()), nullptr);

    ModelPackEngine engine(empty.path(), runtime);
    fs::create_directories(empty.path() / "es-ES" / "graph");
    writeFile(empty.path() / "es-ES" / "am" / "final.mdl", "not a model");
    writeFile(empty.path() / "es-ES" / "conf" / "model.conf", "");
    // A full layout with an invalid model file is notInstalled because the real runtime refuses
    // the model.
    EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::notInstalled);
}

TEST(VoskRuntime, LibrariesOthersCanChangeAreNotLoaded)
{
    test::TemporaryFolder folder;
    // A missing file gives null before the real library is even looked for.
    EXPECT_EQ(VoskRuntime::load(folder.path() / "libvosk.so"), nullptr); // missing
    const fs::path library = NORVAIL_VOSK_LIBRARY;
    if (!fs::exists(library)) {
        GTEST_SKIP() << "the model-pack runtime was not fetched to " << library;
    }
    const fs::path copy = folder.path() / "libvosk.so";
    fs::copy_file(library, copy);
    ::chmod(copy.c_str(), 0775);
    EXPECT_EQ(VoskRuntime::load(copy), nullptr);
    const fs::path link = folder.path() / "link.so";
    fs::create_symlink(library, link);
    // A symlink is refused even though its target is the real library.
    EXPECT_EQ(VoskRuntime::load(link), nullptr);
    const fs::path notLibrary = folder.path() / "text.so";
    writeFile(notLibrary, "text");
    ::chmod(notLibrary.c_str(), 0644);
    // A file that is not a library is refused even with mode 0644.
    EXPECT_EQ(VoskRuntime::load(notLibrary), nullptr);
}

} // namespace
} // namespace norvail

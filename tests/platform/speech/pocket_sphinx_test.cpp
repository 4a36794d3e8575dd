/*
 * Exercises the PocketSphinx engine against the English model it finds on disk. It covers the
 * locale inventory and reservation, transcription of joined LibriVox clips on a shifted input
 * timeline, transcription when part of the input is withheld, cancellation, and the trimmed
 * dictionary the decoders read. Each session test follows one order: make a session, ask for its
 * best format, prepare with it, start it with a SessionResults sink, and feed buffers through
 * yield. It then finalizes or cancels and checks that later input is refused as terminated.
 */
#include "librivox_clips.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "session_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace norvail {
namespace {

TEST(PocketSphinxEngine, InventoryServesEnglishOnly)
{
    PocketSphinxEngine engine;
    // Every check below needs the model on disk, so a missing package fails here with one clear
    // message instead of many unrelated mismatches.
    ASSERT_TRUE(engine.isAvailable()) << "pocketsphinx-en-us is not installed";
    // An English variant maps onto the one locale served, en-US, while a Spanish locale maps to
    // nothing.
    EXPECT_EQ(engine.supportedLocale("en-GB"), "en-US");
    EXPECT_EQ(engine.supportedLocale("es-ES"), std::nullopt);
    EXPECT_EQ(engine.installedLocales(), std::vector<std::string> { "en-US" });
    // The status is installed whichever value the request's bool carries.
    EXPECT_EQ(engine.status({ "en-US", true }), AssetStatus::installed);
    EXPECT_EQ(engine.status({ "en-US", false }), AssetStatus::installed);
    EXPECT_EQ(engine.status({ "es-ES", false }), AssetStatus::unsupported);
    // With the model already present there is nothing to install, so no installation request is
    // offered.
    EXPECT_EQ(engine.installationRequest({ "en-US", false }).has_value(), false);
    // Reservation has a single holder: a second reserve fails until release, a second release is
    // harmless, and reserve then succeeds again.
    EXPECT_TRUE(engine.reserve("en-US"));
    EXPECT_FALSE(engine.reserve("en-US"));
    engine.release("en-US");
    engine.release("en-US");
    EXPECT_TRUE(engine.reserve("en-US"));

    // Paths that do not exist give an engine that reports itself unavailable yet still hands out
    // sessions; the failure shows only when the session is prepared, as AudioCaptureError.
    PocketSphinxEngine missing(
        PocketSphinxModel { "/nonexistent/hmm", "/nonexistent/lm", "/nonexistent/dict" });
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_EQ(missing.status({ "en-US", false }), AssetStatus::notInstalled);
    EXPECT_TRUE(missing.installedLocales().empty());
    const std::unique_ptr<SpeechSession> session = missing.makeSession({ "en-US", false });
    EXPECT_THROW(
        session->prepareToAnalyze(*session->bestAvailableAudioFormat()), AudioCaptureError);
}

// The joined clips, fed as the speech channel feeds them (about 21 ms a buffer) with the input
// timeline starting 2 s in: every clip comes back as one final line at its place.
TEST(PocketSphinxEngine, TranscribesReadSpeechOnTheInputTimeline)
{
    const test::JoinedLibrivox audio = test::joinedLibrivox();
    PocketSphinxEngine engine;
    const std::unique_ptr<SpeechSession> session = engine.makeSession({ "en-US", false });
    const std::optional<PcmFormat> format = session->bestAvailableAudioFormat();
    ASSERT_TRUE(format);
    // The session prefers 16 kHz, so the 341-sample chunks below are about 21.3 ms each.
    EXPECT_EQ(format->sampleRate, 16'000);
    session->prepareToAnalyze(*format);
    test::SessionResults results;
    session->start(results.sink());
    // 32 000 ticks at 16 kHz place the first sample 2 s into the input timeline, which is why 2.0
    // is subtracted from each final's start below.
    const std::int64_t offset = 32'000;
    test::feedAll(*session, audio.samples, 16'000, 341, offset);
    // Finalising returns no error and the end callback has run, so every line has been delivered
    // before the finals are read.
    EXPECT_EQ(results.finalize(*session), std::nullopt);
    EXPECT_TRUE(results.ended);

    const std::vector<SpeechResult> finals = results.finals();
    // One final per clip: the decoder must neither split a clip nor merge two.
    ASSERT_EQ(finals.size(), audio.clips.size());
    std::string reference;
    std::string heard;
    for (std::size_t index = 0; index < finals.size(); ++index) {
        const test::LibrivoxClip& clip = audio.clips[index];
        const double start = finals[index].start.seconds() - 2.0;
        const double end = start + finals[index].duration.seconds();
        // Both ends of each line must lie within half a second of its clip's ends, compared in
        // seconds once the 2 s offset is removed.
        EXPECT_LT(std::abs(start - clip.start), 0.5) << finals[index].text;
        EXPECT_LT(std::abs(end - clip.end), 0.5) << finals[index].text;
        reference += clip.transcript + " ";
        heard += finals[index].text + " ";
    }
    // All transcripts are joined with spaces and compared as a whole, allowing up to 40% word
    // error; two less common words from the clips must still appear.
    EXPECT_LE(test::wordErrorRate(reference, heard), 0.40) << heard;
    EXPECT_NE(heard.find("amiable"), std::string::npos);
    EXPECT_NE(heard.find("respectable"), std::string::npos);
    // After finalising, the session refuses even a tiny buffer at tick 0 as terminated.
    EXPECT_EQ(
        session->yield(*PcmBuffer::make(*format, 16), Ticks::make(0, 16'000)), Enqueue::terminated);
}

// A decoder that falls behind loses input: here a fifth of a second of every 0.85 s never reaches
// it, so the input jumps about thirty times, mid-word as often as not. Each final covers only
// input that was fed, within one stretch between jumps, and still lies within its clip: a line
// never reaches back across audio that was lost, however often that happens.
TEST(PocketSphinxEngine, FinalsStayWithinTheInputBetweenJumps)
{
    const test::JoinedLibrivox audio = test::joinedLibrivox();
    PocketSphinxEngine engine;
    const std::unique_ptr<SpeechSession> session = engine.makeSession({ "en-US", false });
    const PcmFormat format = *session->bestAvailableAudioFormat();
    session->prepareToAnalyze(format);
    test::SessionResults results;
    session->start(results.sink());
    constexpr std::size_t chunk = 341;
    struct Stretch {
        std::int64_t start;
        std::int64_t end;
    };
    std::vector<Stretch> fed;
    // Of every 40 consecutive buffers the last 10 are skipped: 10 × 341 = 3 410 samples (about
    // 0.21 s) out of each 13 640 (about 0.85 s).
    for (std::size_t offset = 0, index = 0; offset < audio.samples.size();
         offset += chunk, ++index) {
        if (index % 40 >= 30)
            continue;
        const auto frames
            = static_cast<std::uint32_t>(std::min(chunk, audio.samples.size() - offset));
        PcmBuffer buffer = *PcmBuffer::make(format, frames);
        buffer.setFrameLength(frames);
        std::copy_n(audio.samples.begin() + static_cast<std::ptrdiff_t>(offset), frames,
            buffer.floatChannel(0).begin());
        const auto start = static_cast<std::int64_t>(offset);
        // A dropped buffer is retried until it is accepted, so the skipped buffers are the only
        // gaps in the input.
        ASSERT_TRUE(test::waitUntil([&] {
            return session->yield(buffer, Ticks::make(start, 16'000)) != Enqueue::dropped;
        }));
        // A buffer that starts where the last stretch ends extends it, and any skip opens a new
        // stretch, so `fed` lists the contiguous ranges in sample ticks from 0.
        if (!fed.empty() && fed.back().end == start)
            fed.back().end = start + frames;
        else
            fed.push_back({ start, start + frames });
    }
    EXPECT_EQ(results.finalize(*session), std::nullopt);

    const std::vector<SpeechResult> finals = results.finals();
    // At least one final for every two stretches, so the gaps must not silence the decoder.
    ASSERT_GE(finals.size(), fed.size() / 2);
    for (const SpeechResult& final : finals) {
        // Ranges are compared in raw ticks, which holds only at the 16 kHz scale the buffers were
        // stamped with.
        ASSERT_EQ(final.start.scale, 16'000);
        const std::int64_t start = final.start.value;
        const std::int64_t end = start + final.duration.value;
        // A final must fit inside one fed stretch and never span a skipped gap.
        EXPECT_TRUE(std::ranges::any_of(fed,
            [&](const Stretch& stretch) { return start >= stretch.start && end <= stretch.end; }))
            << final.text << " at " << start << "–" << end;
        const double seconds = final.start.seconds();
        // The final must also lie within some clip widened by half a second on each side; there is
        // no timeline offset here, so seconds compare directly with clip times.
        EXPECT_TRUE(std::ranges::any_of(audio.clips,
            [&](const test::LibrivoxClip& clip) {
                return seconds > clip.start - 0.5
                    && seconds + final.duration.seconds() < clip.end + 0.5;
            }))
            << final.text << " at " << seconds;
    }
}

TEST(PocketSphinxEngine, CancelStopsAtOnceAndRefusesInput)
{
    const test::JoinedLibrivox audio = test::joinedLibrivox();
    PocketSphinxEngine engine;
    const std::unique_ptr<SpeechSession> session = engine.makeSession({ "en-US", true });
    session->prepareToAnalyze(*session->bestAvailableAudioFormat());
    test::SessionResults results;
    session->start(results.sink());
    // Only the first 4 s, 64 000 samples, are fed before cancelling.
    test::feedAll(*session,
        std::vector<float>(audio.samples.begin(), audio.samples.begin() + 16'000 * 4), 16'000, 341);
    std::mutex lock;
    std::condition_variable done;
    bool cancelled = false;
    // The completion runs on another thread, so it sets the flag under the mutex before notifying;
    // the 10 s wait below is far shorter than the one-minute patience used elsewhere.
    session->cancelAndFinishNow([&] {
        std::lock_guard guard(lock);
        cancelled = true;
        done.notify_all();
    });
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return cancelled; }));
    // Once cancelled, the session refuses any input as terminated.
    EXPECT_EQ(session->yield(*PcmBuffer::make(*session->bestAvailableAudioFormat(), 16),
                  Ticks::make(0, 16'000)),
        Enqueue::terminated);
}

// The decoders' dictionary keeps, in the full dictionary's order, exactly the entries whose word
// the language model knows, alternative pronunciations included, and reads from its start each
// time it is opened.
TEST(PocketSphinxEngine, DecodersReadOnlyTheWordsTheLanguageModelKnows)
{
    const PocketSphinxModel model;
    const LanguageModelDictionary dictionary(model);
    const auto read = [&dictionary] {
        std::ifstream file(dictionary.path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    // Reading the file twice must give the same text, so it reads from its start each time it is
    // opened.
    const std::string cut = read();
    EXPECT_EQ(read(), cut);
    // The newline count equals words(), so every kept entry sits on its own newline-terminated
    // line.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(cut, '\n')), dictionary.words());
    std::ifstream full(model.dictionary);
    std::size_t fullWords = 0;
    for (std::string line; std::getline(full, line);)
        ++fullWords;
    // The cut keeps fewer than two thirds of the full dictionary's lines, yet more than 50 000.
    EXPECT_LT(dictionary.words(), fullWords * 2 / 3);
    EXPECT_GT(dictionary.words(), 50'000u);
    // Each search starts with a newline and ends with a space, so it matches a whole word at the
    // start of a line (other than the first).
    EXPECT_NE(cut.find("\namiable "), std::string::npos);
    EXPECT_NE(cut.find("\nrespectable "), std::string::npos);
    // An alternative pronunciation entry is kept along with its base word.
    EXPECT_NE(cut.find("\nread(2) "), std::string::npos);
    EXPECT_EQ(cut.find("\naaberg "), std::string::npos); // in the dictionary, not in the model
    // Entries keep the full dictionary's order, so about comes before zero.
    EXPECT_LT(cut.find("\nabout "), cut.find("\nzero "));

    // A language model path that does not exist makes construction throw runtime_error.
    EXPECT_THROW(LanguageModelDictionary(PocketSphinxModel {
                     model.acousticModel, "/nonexistent/lm", model.dictionary }),
        std::runtime_error);
}

} // namespace
} // namespace norvail

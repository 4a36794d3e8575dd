#include "librivox_clips.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "platform/speech/recognizer_shelf.h"
#include "session_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace norvail {
namespace {

// A recogniser that counts the resets it was asked for and may refuse them.
class CountingRecognizer final : public Recognizer {
public:
    explicit CountingRecognizer(bool resettable)
        : m_resettable(resettable)
    {
    }
    [[nodiscard]] int sampleRate() const override { return 16'000; }
    void feed(std::span<const std::int16_t>, std::vector<RecognizerResult>&) override { }
    void endUtterance(std::vector<RecognizerResult>&) override { }
    bool reset() override { return m_resettable; }

private:
    bool m_resettable;
};

// A call borrows one recogniser per channel and gives them back when its sessions end; while
// the shelf is kept the next call gets the same ones without loading, once it is let go every
// recogniser is freed, idle or given back later.
TEST(RecognizerShelf, LendsTheSameRecognizersCallAfterCallUntilLetGo)
{
    const auto shelf
        = RecognizerShelf::make(2, [] { return std::make_unique<CountingRecognizer>(true); });
    shelf->keep();
    EXPECT_EQ(shelf->loads(), 2U);
    EXPECT_EQ(shelf->idle(), 2U);
    for (int call = 0; call < 2; ++call) {
        std::unique_ptr<Recognizer> microphone = shelf->lend();
        std::unique_ptr<Recognizer> meeting = shelf->lend();
        EXPECT_EQ(shelf->idle(), 0U);
        shelf->keep(); // the page shown again during the call loads nothing more
        microphone.reset();
        meeting.reset();
        EXPECT_EQ(shelf->idle(), 2U);
    }
    EXPECT_EQ(shelf->loads(), 2U);

    std::unique_ptr<Recognizer> lent = shelf->lend();
    shelf->letGo();
    EXPECT_EQ(shelf->idle(), 0U);
    lent.reset();
    EXPECT_EQ(shelf->idle(), 0U);
    // Without keeping, a call loads its own.
    lent = shelf->lend();
    EXPECT_EQ(shelf->loads(), 3U);
    lent.reset();
    EXPECT_EQ(shelf->idle(), 0U);
}

// A recogniser that cannot start over is not lent again; one lent after the shelf is gone is
// simply freed.
TEST(RecognizerShelf, NeverShelvesWhatCannotBeReset)
{
    const auto shelf
        = RecognizerShelf::make(2, [] { return std::make_unique<CountingRecognizer>(false); });
    shelf->keep();
    shelf->lend().reset();
    EXPECT_EQ(shelf->idle(), 1U);
    shelf->keep(); // loads the one it lacks
    EXPECT_EQ(shelf->loads(), 3U);
    EXPECT_EQ(shelf->idle(), 2U);

    std::unique_ptr<Recognizer> outliving;
    {
        const auto gone
            = RecognizerShelf::make(1, [] { return std::make_unique<CountingRecognizer>(true); });
        gone->keep();
        outliving = gone->lend();
    }
    outliving.reset(); // freed; the shelf it came from is not touched
}

// A call started while the page's recognisers are still loading waits for them instead of
// loading its own.
TEST(RecognizerShelf, ACallWaitsForTheRecognizersBeingLoaded)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started { 0 };
    const auto shelf = RecognizerShelf::make(2, [&] {
        ++started;
        released.wait();
        return std::make_unique<CountingRecognizer>(true);
    });
    std::thread loader([&] { shelf->keep(); });
    ASSERT_TRUE(test::waitUntil([&] { return started.load() == 1; }));
    auto lending = std::async(std::launch::async, [&] { return shelf->lend(); });
    release.set_value();
    const std::unique_ptr<Recognizer> lent = lending.get();
    loader.join();
    EXPECT_NE(lent, nullptr);
    EXPECT_EQ(shelf->loads(), 2U);
    EXPECT_EQ(shelf->idle(), 1U);
}

// Two calls on a preloaded engine: both use the two decoders loaded ahead, and the second call's
// lines lie where the first call's do: a decoder given back starts over at 0.
TEST(PocketSphinxEngine, PreloadedDecodersServeCallAfterCall)
{
    const test::JoinedLibrivox audio = test::joinedLibrivox();
    PocketSphinxEngine engine;
    engine.preload({ "en-US", true });
    const RecognizerShelf& shelf = engine.shelf(true);
    EXPECT_EQ(shelf.loads(), 2U);
    EXPECT_EQ(shelf.idle(), 2U);
    EXPECT_EQ(engine.shelf(false).loads(), 0U);

    for (int call = 0; call < 2; ++call) {
        std::vector<SpeechResult> finals;
        {
            const std::unique_ptr<SpeechSession> microphone = engine.makeSession({ "en-US", true });
            const std::unique_ptr<SpeechSession> meeting = engine.makeSession({ "en-US", true });
            const PcmFormat format = *microphone->bestAvailableAudioFormat();
            microphone->prepareToAnalyze(format);
            meeting->prepareToAnalyze(format);
            test::SessionResults heard;
            test::SessionResults quiet;
            microphone->start(heard.sink());
            meeting->start(quiet.sink());
            test::feedAll(*microphone, audio.samples, 16'000, 341, 0);
            EXPECT_EQ(heard.finalize(*microphone), std::nullopt);
            EXPECT_EQ(quiet.finalize(*meeting), std::nullopt);
            finals = heard.finals();
        }
        EXPECT_EQ(shelf.idle(), 2U) << "call " << call;
        ASSERT_EQ(finals.size(), audio.clips.size()) << "call " << call;
        for (std::size_t index = 0; index < finals.size(); ++index) {
            EXPECT_LT(std::abs(finals[index].start.seconds() - audio.clips[index].start), 0.5)
                << "call " << call << ": " << finals[index].text;
        }
    }
    EXPECT_EQ(shelf.loads(), 2U);

    engine.unload();
    EXPECT_EQ(shelf.idle(), 0U);
}

} // namespace
} // namespace norvail

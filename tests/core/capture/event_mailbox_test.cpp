/*
 * Tests three capture helpers directly, with a fake clock where time matters. The first is an
 * event mailbox whose consumer asks for one event at a time and is answered at once or later. The
 * second is a store of a source's failure and notes that are read and cleared together. The third
 * is a microphone attempt that decides once what a device change means relative to its commit
 * time.
 */
#include "core/capture/event_mailbox.h"
#include "core/capture/microphone_attempt.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norvail;
using norvail::test::FakeCaptureClock;

namespace {

// The event's text is its number, so the order of delivery can be checked.
CaptureEvent status(int n)
{
    return { CaptureEvent::Status { std::to_string(n) } };
}

// Asks once and returns what arrived at once, or nothing when the request is left waiting.
struct MailboxConsumer {
    explicit MailboxConsumer(AudioEventMailbox& box)
        : mailbox(box)
    {
    }

    AudioEventMailbox& mailbox;
    std::vector<std::optional<CaptureEvent>> received;
    int calls = 0;

    // Returns true only if the callback ran during this call; a request left waiting is answered
    // later by send or finish, which still bumps calls.
    bool next()
    {
        const std::size_t before = received.size();
        mailbox.next([this](std::optional<CaptureEvent> event) {
            ++calls;
            received.push_back(std::move(event));
        });
        return received.size() > before;
    }
};

} // namespace

// With nobody asking, 200 sends overflow a hold of 192: the first delivery is a Gap naming the 8
// dropped, then statuses 0 to 191, so the newest events are the ones lost.
TEST(AudioEventMailbox, KeepsTheFirst192AndReportsTheDropsBeforeThem)
{
    FakeCaptureClock clock;
    auto authority = std::make_shared<AudioCaptureAuthority>(clock);
    AudioEventMailbox mailbox(authority);
    for (int i = 0; i < 200; ++i)
        mailbox.send(status(i));
    MailboxConsumer consumer(mailbox);
    ASSERT_TRUE(consumer.next());
    EXPECT_EQ(consumer.received[0],
        (CaptureEvent {
            CaptureEvent::Gap { "The event consumer fell behind; 8 capture events "
                                "were dropped, possibly including finalized text." } }));
    for (int i = 0; i < 192; ++i) {
        ASSERT_TRUE(consumer.next());
        EXPECT_EQ(consumer.received.back(), status(i));
    }
    EXPECT_FALSE(consumer.next()); // now waiting
    EXPECT_EQ(authority->diagnosticsSnapshot(0).eventsDroppedByConsumer, 8);

    mailbox.send(status(500)); // goes straight to the waiting consumer
    EXPECT_EQ(consumer.received.back(), status(500));
    // 194 is the Gap, the 192 held statuses and status 500, which answered the request left
    // waiting by the last next.
    EXPECT_EQ(consumer.calls, 194);
}

TEST(AudioEventMailbox, FinishingDeliversWhatIsHeldUnlessDiscarded)
{
    {
        AudioEventMailbox mailbox;
        MailboxConsumer consumer(mailbox);
        EXPECT_FALSE(consumer.next());
        // A consumer already waiting when finish(false) comes gets an empty optional as the end
        // mark.
        mailbox.finish(false);
        ASSERT_EQ(consumer.received.size(), 1u);
        EXPECT_FALSE(consumer.received[0]);
    }
    {
        AudioEventMailbox mailbox;
        for (int i = 0; i < 3; ++i)
            mailbox.send(status(i));
        mailbox.finish(false);
        mailbox.send(status(9)); // after finish: neither delivered nor counted
        MailboxConsumer consumer(mailbox);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(consumer.next());
        EXPECT_EQ(consumer.received[2], status(2));
        EXPECT_FALSE(consumer.received[3]);
    }
    {
        FakeCaptureClock clock;
        auto authority = std::make_shared<AudioCaptureAuthority>(clock);
        AudioEventMailbox mailbox(authority);
        for (int i = 0; i < 195; ++i)
            mailbox.send(status(i));
        // 195 sends leave 3 over the limit; finish(true) discards what is held, so the first read
        // is already the end mark, and the counter reads 3, the 195 − 192 overflow.
        mailbox.finish(true);
        mailbox.send(status(9));
        MailboxConsumer consumer(mailbox);
        ASSERT_TRUE(consumer.next());
        EXPECT_FALSE(consumer.received[0]);
        EXPECT_EQ(authority->diagnostics().eventsDropped.load(), 3);
    }
}

TEST(AudioSourceSignals, KeepsTheFirstFailureAndEightNotesCutToTwoThousandCharacters)
{
    AudioSourceSignals signals;
    for (int i = 0; i < 10; ++i)
        signals.note("note " + std::to_string(i));
    // Only the first failure and the first 8 of 10 notes are kept; take clears both, so a second
    // take equals an empty Taken.
    signals.fail("first");
    signals.fail("second");
    auto taken = signals.take();
    EXPECT_EQ(taken.failure, "first");
    ASSERT_EQ(taken.notes.size(), 8u);
    EXPECT_EQ(taken.notes.back(), "note 7");
    EXPECT_EQ(signals.take(), AudioSourceSignals::Taken {});

    // "é" as e + combining accent is one character of three bytes.
    std::string accented;
    for (int i = 0; i < 2'500; ++i)
        accented += "e\u0301";
    signals.note(accented);
    signals.fail(std::string(2'500, 'x'));
    taken = signals.take();
    // The limit counts characters, not bytes: each e plus U+0301 is three bytes in UTF-8, so 2,000
    // of them are 6,000 bytes.
    EXPECT_EQ(taken.notes[0], accented.substr(0, 2'000 * 3));
    EXPECT_EQ(taken.failure, std::string(2'000, 'x'));
}

TEST(MicrophoneAttempt, DecidesOnceWhatAChangeMeans)
{
    struct Case {
        bool voiceProcessing;
        double after;
        MicrophoneAttempt::Action action;
    };
    // With voice processing, a change up to 1.0 s after the commit, boundary included, restarts
    // and 1.001 s fails; without it, every change fails.
    const Case cases[] = {
        { true, 1.0, MicrophoneAttempt::Action::restart },
        { true, 1.001, MicrophoneAttempt::Action::fail },
        { true, 0.0, MicrophoneAttempt::Action::restart },
        { false, 0.0, MicrophoneAttempt::Action::fail },
        { false, 5.0, MicrophoneAttempt::Action::fail },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        FakeCaptureClock clock(100);
        MicrophoneAttempt attempt(c.voiceProcessing, clock);
        EXPECT_FALSE(attempt.publishing());
        ASSERT_TRUE(attempt.commit());
        EXPECT_EQ(attempt.committedAt(), 100);
        EXPECT_TRUE(attempt.publishing());
        clock.advance(c.after);
        EXPECT_EQ(attempt.changed(), c.action);
        EXPECT_FALSE(attempt.publishing());
        EXPECT_EQ(attempt.restartClaimed(), c.action == MicrophoneAttempt::Action::restart);
        EXPECT_EQ(attempt.retired(), c.action == MicrophoneAttempt::Action::fail);
        // A second change is ignored and leaves the restart claim as it was.
        EXPECT_EQ(attempt.changed(), MicrophoneAttempt::Action::ignore);
        EXPECT_EQ(attempt.restartClaimed(), c.action == MicrophoneAttempt::Action::restart);
    }
}

TEST(MicrophoneAttempt, AChangeBeforeTheCommitMakesTheCommitFail)
{
    FakeCaptureClock clock;
    MicrophoneAttempt attempt(true, clock);
    // A change before commit is ignored but remembered, so the commit then fails and no commit
    // time is set.
    EXPECT_EQ(attempt.changed(), MicrophoneAttempt::Action::ignore);
    EXPECT_TRUE(attempt.changedBeforeCommit());
    EXPECT_FALSE(attempt.commit());
    EXPECT_FALSE(attempt.publishing());
    EXPECT_FALSE(attempt.committedAt());

    MicrophoneAttempt retired(false, clock);
    ASSERT_TRUE(retired.commit());
    retired.retire();
    EXPECT_FALSE(retired.publishing());
    EXPECT_EQ(retired.changed(), MicrophoneAttempt::Action::ignore);
}

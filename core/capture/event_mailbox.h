#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The two small boxes between a run's producers and its consumers: the event mailbox, which
// carries every capture event to the one consumer and drops (and reports) what does not fit,
// and the signals box, where sources leave notes and at most one failure for the worker.
namespace norvail {

class AudioEventMailbox {
public:
    static constexpr std::size_t capacity = 192;
    // Receives the next event, or nothing once the mailbox is finished and empty. It is called
    // on the thread that delivers (the consumer's own call, a sender's or a finisher's) after the
    // lock is released, so it should only hand the event on to the consumer's executor.
    using Waiter = std::function<void(std::optional<CaptureEvent>)>;

    // `recorder` (may be null) counts every dropped event in its diagnostics.
    explicit AudioEventMailbox(std::shared_ptr<AudioCaptureAuthority> recorder = nullptr);
    AudioEventMailbox(const AudioEventMailbox&) = delete;
    AudioEventMailbox& operator=(const AudioEventMailbox&) = delete;

    // Never waits beyond the lock. Ignored once finished; dropped and counted when 192 are held.
    void send(CaptureEvent event);
    // The one consumer asks for its next event; one request at a time.
    void next(Waiter waiter);
    // Ends the mailbox; `discard` also forgets the held events and the pending drop count.
    void finish(bool discard);

private:
    std::mutex m_lock;
    std::array<std::optional<CaptureEvent>, capacity> m_values;
    std::int64_t m_head = 0;
    std::int64_t m_count = 0;
    std::int64_t m_dropped = 0;
    bool m_finished = false;
    Waiter m_waiter;
    std::shared_ptr<AudioCaptureAuthority> m_recorder;
};

// The text of the mailbox's drop notice for `dropped` events.
[[nodiscard]] std::string droppedEventsNotice(std::int64_t dropped);

class AudioSourceSignals {
public:
    static constexpr std::size_t maximumNotes = 8;
    static constexpr std::size_t maximumCharacters = 2'000;

    struct Taken {
        std::optional<std::string> failure;
        std::vector<std::string> notes;
        friend bool operator==(const Taken&, const Taken&) = default;
    };

    // Both allocate: never from a real-time callback.
    void note(const std::string& message);
    void fail(const std::string& message);
    // Empties the box.
    Taken take();

private:
    std::mutex m_lock;
    std::optional<std::string> m_failure;
    std::vector<std::string> m_notes;
};

} // namespace norvail

/*
 * Implements the event mailbox as a fixed ring of optional slots under one mutex, and the signals
 * box. An event goes straight to a parked waiter, else into the ring, else counts as dropped. The
 * consumer's request takes a drop notice first, then the oldest held event, then nothing once
 * finished, or else parks. Every waiter runs after the lock is released.
 */
#include "core/capture/event_mailbox.h"

#include "core/text/text.h"

#include <fmt/format.h>

#include <utility>

namespace norvail {

namespace {

constexpr auto mailboxCapacity = static_cast<std::int64_t>(AudioEventMailbox::capacity);

std::size_t slot(std::int64_t index) noexcept
{
    // Indexes never go negative, so this lands in 0..191; with head 190 and count 5 the next event
    // goes to slot 195 % 192 = 3.
    return static_cast<std::size_t>(index % mailboxCapacity);
}

} // namespace

std::string droppedEventsNotice(std::int64_t dropped)
{
    return fmt::format("The event consumer fell behind; {} capture events were dropped, possibly "
                       "including finalized text.",
        dropped);
}

AudioEventMailbox::AudioEventMailbox(std::shared_ptr<AudioCaptureAuthority> recorder)
    : m_recorder(std::move(recorder))
{
}

void AudioEventMailbox::send(CaptureEvent event)
{
    std::unique_lock lock(m_lock);
    if (m_finished)
        return;
    // A waiter is parked only while nothing is held or dropped, so a direct hand-over keeps order.
    if (m_waiter) {
        Waiter waiter = std::exchange(m_waiter, nullptr);
        lock.unlock();
        waiter(std::move(event));
        return;
    }
    if (m_count < mailboxCapacity) {
        m_values[slot(m_head + m_count)] = std::move(event);
        ++m_count;
        return;
    }
    ++m_dropped;
    lock.unlock();
    if (m_recorder)
        m_recorder->diagnostics().eventsDropped.fetch_add(1);
}

void AudioEventMailbox::next(Waiter waiter)
{
    std::unique_lock lock(m_lock);
    std::optional<CaptureEvent> event;
    // The gap notice goes out ahead of the held events, though the dropped ones were newer than
    // them.
    if (m_dropped >= 1) {
        const std::int64_t n = std::exchange(m_dropped, 0);
        lock.unlock();
        waiter(CaptureEvent { CaptureEvent::Gap { droppedEventsNotice(n) } });
        return;
    }
    if (m_count >= 1) {
        event = std::exchange(m_values[slot(m_head)], std::nullopt);
        m_head = (m_head + 1) % mailboxCapacity;
        --m_count;
        lock.unlock();
        waiter(std::move(event));
        return;
    }
    if (m_finished) {
        lock.unlock();
        waiter(std::nullopt);
        return;
    }
    m_waiter = std::move(waiter);
}

void AudioEventMailbox::finish(bool discard)
{
    std::unique_lock lock(m_lock);
    m_finished = true;
    // Without `discard`, held events and the drop count stay deliverable after finishing.
    if (discard) {
        for (auto& value : m_values)
            value.reset();
        m_head = 0;
        m_count = 0;
        m_dropped = 0;
    }
    Waiter waiter = std::exchange(m_waiter, nullptr);
    lock.unlock();
    if (waiter)
        waiter(std::nullopt);
}

void AudioSourceSignals::note(const std::string& message)
{
    const std::lock_guard lock(m_lock);
    if (m_notes.size() < maximumNotes)
        m_notes.push_back(graphemePrefix(message, maximumCharacters));
}

void AudioSourceSignals::fail(const std::string& message)
{
    const std::lock_guard lock(m_lock);
    if (!m_failure)
        m_failure = graphemePrefix(message, maximumCharacters);
}

AudioSourceSignals::Taken AudioSourceSignals::take()
{
    const std::lock_guard lock(m_lock);
    Taken taken { std::exchange(m_failure, std::nullopt), std::exchange(m_notes, {}) };
    return taken;
}

} // namespace norvail

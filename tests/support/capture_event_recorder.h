/*
 * Drains an AudioEventMailbox into the public `events` list by asking for the next event again
 * each time one is delivered. `of` then picks out the events holding one alternative, in the order
 * they arrived.
 */
#pragma once

#include "core/capture/event_mailbox.h"

#include <memory>
#include <optional>
#include <vector>

namespace norvail::test {

// The mailbox's one consumer in tests: takes every event as soon as it is sent, in order.
class CaptureEventRecorder {
public:
    explicit CaptureEventRecorder(std::shared_ptr<AudioEventMailbox> mailbox)
        : m_mailbox(std::move(mailbox))
    {
        // The first request is made at construction, so no event sent after this point is missed.
        listen();
    }
    // The callback captures `this`, so a copy would leave the pending callback pointing at the
    // original; copying is therefore deleted, and the recorder must outlive the mailbox's last
    // delivery.
    CaptureEventRecorder(const CaptureEventRecorder&) = delete;
    CaptureEventRecorder& operator=(const CaptureEventRecorder&) = delete;

    std::vector<CaptureEvent> events;

    template <typename Kind> [[nodiscard]] std::vector<Kind> of() const
    {
        std::vector<Kind> kept;
        for (const CaptureEvent& event : events) {
            // get_if yields null for events holding any other alternative, and those are skipped.
            if (const auto* value = std::get_if<Kind>(&event.value)) {
                kept.push_back(*value);
            }
        }
        return kept;
    }

private:
    void listen()
    {
        m_mailbox->next([this](std::optional<CaptureEvent> event) {
            // An empty optional ends the stream, and no new request is made after it.
            if (event) {
                events.push_back(std::move(*event));
                // The next request is made only after the event is stored, which keeps `events` in
                // delivery order.
                listen();
            }
        });
    }

    std::shared_ptr<AudioEventMailbox> m_mailbox;
};

} // namespace norvail::test

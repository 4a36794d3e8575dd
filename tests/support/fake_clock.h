/*
 * Test clocks that hold a plain value and change only through set or advance, plus an identifier
 * source backed by a counter. Advance adds without checks, so a negative amount moves time back.
 * Nothing here reads real time, so each test fully controls what now returns.
 */
#pragma once

#include "core/clock/clock.h"

#include <string>

namespace norvail::test {

// A wall clock that stands still until a test moves it.
class FakeWallClock final : public WallClock {
public:
    // This default matches the note timestamp used by applyFakeCommand.
    explicit FakeWallClock(Date start = 800'000'000.0)
        : m_now(start)
    {
    }
    [[nodiscard]] Date now() const override { return m_now; }
    void set(Date date) { m_now = date; }
    void advance(double seconds) { m_now += seconds; }

private:
    Date m_now;
};

class FakeCaptureClock final : public CaptureClock {
public:
    // Capture time counts seconds, starting at 1000 unless given.
    explicit FakeCaptureClock(double start = 1'000.0)
        : m_now(start)
    {
    }
    [[nodiscard]] double now() const override { return m_now; }
    void set(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

// Identifiers "00000000-0000-4000-8000-000000000001", "…002", … in order.
class SequentialIdentifierSource final : public IdentifierSource {
public:
    [[nodiscard]] std::string next() override;

private:
    // Incremented by each next call; never reset.
    unsigned long m_counter = 0;
};

} // namespace norvail::test

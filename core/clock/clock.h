#pragma once

#include <string>
#include <string_view>

// Time and identity sources. Everything that reads the wall clock, the capture clock or makes
// a new identifier takes one of these interfaces, so tests pass fixed ones.
namespace norvail {

// Seconds since 2001-01-01 00:00:00 UTC (Unix time − 978,307,200).
using Date = double;

inline constexpr double unixEpochOffset = 978'307'200.0;

class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual Date now() const = 0;
};

// Monotonic host seconds shared by capture, coaching and diagnostics; differences between
// values are durations, values mean nothing across restarts.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    [[nodiscard]] virtual double now() const = 0;
};

// New identifiers and generations: version-4 UUIDs in 36-character upper-case text.
class IdentifierSource {
public:
    virtual ~IdentifierSource() = default;
    [[nodiscard]] virtual std::string next() = 0;
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] Date now() const override;
};

class SteadyCaptureClock final : public CaptureClock {
public:
    [[nodiscard]] double now() const override;
};

class RandomIdentifierSource final : public IdentifierSource {
public:
    [[nodiscard]] std::string next() override;
};

// A fresh random UUID, for code that takes no injected source (value constructors' defaults).
[[nodiscard]] std::string randomUUIDString();

// True for 36-character UUID text (8-4-4-4-12 hexadecimal digits, either case).
[[nodiscard]] bool isUUIDString(std::string_view text) noexcept;

}  // namespace norvail

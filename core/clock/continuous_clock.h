#pragma once

// Seconds on CLOCK_BOOTTIME: like the capture clock, but it keeps counting while the machine
// sleeps, so waits measured on it end on time after a suspend.
namespace norvail {

class ContinuousClock {
public:
    virtual ~ContinuousClock() = default;
    [[nodiscard]] virtual double now() const = 0;
};

class BootContinuousClock final : public ContinuousClock {
public:
    [[nodiscard]] double now() const override;
};

} // namespace norvail

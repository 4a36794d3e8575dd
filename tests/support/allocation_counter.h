#pragma once

#include <cstdint>

// Counts heap allocations made by the calling thread while a scope is open. Linking this
// replaces the global operator new of the whole binary with a counting one.
namespace norvail::test {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations on this thread since the scope opened.
    [[nodiscard]] std::int64_t count() const noexcept;

private:
    std::int64_t m_start;
    bool m_outer;
};

} // namespace norvail::test

/*
 * Replaces the global allocation and deallocation operators with ones that use malloc and free,
 * counting each allocation on a thread while that thread's `counting` flag is set. An
 * AllocationScope turns the flag on and records the counter, so `count` is the difference since it
 * opened. Scopes nest: only a scope opened while counting was off turns it off again, and the
 * shared counter means an outer scope's count includes allocations made under inner scopes.
 * Deallocations are never counted.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::int64_t allocations = 0;
thread_local bool counting = false;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    // A zero-size request becomes 1 byte, because new must return a non-null pointer while
    // malloc(0) may return null.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The non-throwing forms count and free alike, so whatever the standard library allocates with
// them (a stable sort's buffer) is released through the replaced deletes.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    // On failure this returns null instead of throwing, as the non-throwing form requires.
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace norvail::test {

AllocationScope::AllocationScope()
    : m_start(allocations)
    , m_outer(!counting)
{
    counting = true;
}

AllocationScope::~AllocationScope()
{
    if (m_outer)
        counting = false;
}

std::int64_t AllocationScope::count() const noexcept
{
    // Allocations made by other threads go to their own thread_local counters and never show here.
    return allocations - m_start;
}

} // namespace norvail::test

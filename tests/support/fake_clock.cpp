/*
 * Increments before formatting, so the first identifier ends in 1, zero-padded to twelve digits.
 */
#include "tests/support/fake_clock.h"

#include <fmt/format.h>

namespace norvail::test {

std::string SequentialIdentifierSource::next()
{
    ++m_counter;
    return fmt::format("00000000-0000-4000-8000-{:012}", m_counter);
}

} // namespace norvail::test

/*
 * Formats a dollar amount as text rounded up to the next cent, working on the shortest round-trip
 * decimal digits instead of on the double itself. The digits are gathered into an integer count of
 * cents. That count goes up by one when any non-zero digit lies past the second decimal, and is
 * then split into dollars and cents.
 */
#include "core/presentation/cents_ceiling.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <stdexcept>
#include <string_view>

namespace norvail {

namespace {

// The bound keeps the cent count well inside uint64: 1e15 dollars is 1e17 cents, below about
// 1.8e19.
constexpr double largestAmount = 1e15;

} // namespace

std::string dollarsRoundedUpToCent(double amount)
{
    if (!std::isfinite(amount) || std::fabs(amount) >= largestAmount)
        throw std::domain_error("the amount cannot be shown in dollars");
    // Negative zero counts as not negative, so -0.0 prints "$0.00".
    const bool negative = std::signbit(amount) && amount != 0;
    std::array<char, 64> buffer {};
    // Fixed notation, shortest digits that read back as the same double.
    const auto result = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), std::fabs(amount), std::chars_format::fixed);
    // An amount whose fixed text does not fit the 64-character buffer is reported through ec and
    // thrown.
    if (result.ec != std::errc {})
        throw std::domain_error("the amount cannot be shown in dollars");
    const std::string_view text(
        buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction
        = point == std::string_view::npos ? std::string_view {} : text.substr(point + 1);

    // The count is the whole dollars times 100 plus the first two decimals, with zeros padded in;
    // "0.1201" gives 12, and the non-zero "01" beyond them makes it 13.
    std::uint64_t cents = 0;
    for (const char digit : whole)
        cents = cents * 10 + static_cast<std::uint64_t>(digit - '0');
    for (std::size_t index = 0; index < 2; ++index) {
        const char digit = index < fraction.size() ? fraction[index] : '0';
        cents = cents * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    const bool beyondCents = fraction.size() > 2
        && fraction.substr(2).find_first_not_of('0') != std::string_view::npos;
    // Up for a positive amount; for a negative one the ceiling drops the extra digits.
    if (beyondCents && !negative)
        ++cents;
    // No minus sign is printed for zero cents, so -0.001 prints "$0.00" and not "-$0.00".
    return fmt::format("{}${}.{:02}", negative && cents != 0 ? "-" : "", cents / 100, cents % 100);
}

} // namespace norvail

/*
 * Lets a test change the desktop colour scheme by hand through set.
 */
#include "tests/app/support/fake_system_scheme.h"

namespace norvail {

FakeSystemScheme::FakeSystemScheme(ColorScheme initial, QObject* parent)
    : SystemScheme(initial, parent)
{
}

} // namespace norvail

#include "moc_fake_system_scheme.cpp"

#pragma once

#include "app/design/system_scheme.h"

namespace norvail::test {

// The desktop's light or dark preference, set by the test.
class FakeSystemScheme final : public SystemScheme {
    Q_OBJECT
public:
    explicit FakeSystemScheme(ColorScheme initial = ColorScheme::light)
        : SystemScheme(initial)
    {
    }
    void set(ColorScheme scheme) { setScheme(scheme); }
};

} // namespace norvail::test

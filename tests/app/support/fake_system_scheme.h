#pragma once

#include "app/design/system_scheme.h"

namespace norvail {

// A desktop scheme the test sets by hand.
class FakeSystemScheme final : public SystemScheme {
    Q_OBJECT
public:
    explicit FakeSystemScheme(ColorScheme initial = ColorScheme::light, QObject* parent = nullptr);

    // Emits `changed` when `scheme` differs from the current one.
    void set(ColorScheme scheme) { setScheme(scheme); }
};

} // namespace norvail

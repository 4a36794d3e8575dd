#pragma once

#include "core/concurrency/serial_executor.h"

namespace norvail {

// The capture run's strand: one worker thread that runs posted jobs in order, with a monotonic
// timer heap for delayed ones. The session worker and both speech channels live on it.
using Strand = SerialExecutor;

} // namespace norvail

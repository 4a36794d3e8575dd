#pragma once

namespace norvail {

// A call loads a few hundred megabytes of speech model data in large blocks and frees them when
// it ends. The C library raises its threshold for serving large blocks from the system each time
// such a block is freed, so the next call's blocks come from the heap instead and stay with the
// process after it ends. Fixing the threshold at its starting value hands every large block back
// to the system when it is freed. Process-wide; call once, before the first call starts.
void returnLargeBlocksToTheSystem();

} // namespace norvail

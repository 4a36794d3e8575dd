#include "platform/speech/model_memory.h"

#include <malloc.h>

namespace norvail {

void returnLargeBlocksToTheSystem()
{
    constexpr int threshold = 128 * 1'024; // the C library's own starting value
    mallopt(M_MMAP_THRESHOLD, threshold);
}

} // namespace norvail

/*
 * Rounds a plain parameter value to its nearest table index, halves away from zero.
 */
#include "engine/choices.h"

#include <cmath>

namespace morrowvane {

std::int32_t choiceIndex(float plain, std::int32_t lastIndex) {
    const long i = lroundf(plain);
    if (i < 0) return 0;
    return i > lastIndex ? lastIndex : static_cast<std::int32_t>(i);
}

}  // namespace morrowvane

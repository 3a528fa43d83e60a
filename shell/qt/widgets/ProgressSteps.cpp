/*
 * Clamps a fraction and rounds it to a step: 0.25 gives 250.
 */
#include "shell/qt/widgets/ProgressSteps.h"

#include <cmath>

namespace md {

int progressSteps(float fraction) {
    if (!(fraction > 0)) return 0;
    if (fraction >= 1) return kProgressSteps;
    return static_cast<int>(std::lround(fraction * kProgressSteps));
}

}  // namespace md

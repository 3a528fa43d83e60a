#pragma once

namespace md {

// Steps of the panels' progress bars: fine enough that a long run visibly moves.
inline constexpr int kProgressSteps = 1000;

// The bar's value for a fraction done. Outside 0…1, and for a value that is not a number, the bar
// sits at the nearer end: reports may run past the end or come before anything is known.
int progressSteps(float fraction);

}  // namespace md

// Results are the same on every machine only when float and double
// arithmetic is evaluated in its own precision (SSE2, not the x87's 80-bit
// registers) and a*b+c is never fused. The CMake build checks the flags that
// keep contraction off; this file refuses builds whose evaluation is wider.
#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "velkora needs float and double evaluated in their own precision (FLT_EVAL_METHOD 0, as with "
              "SSE2); this build evaluates them wider (x87?), which changes results");
#if defined(__FAST_MATH__)
#error "velkora must not be built with -ffast-math: it changes results"
#endif

namespace velkora {
// Keeps the object from being empty.
extern const int kEvaluationChecked = 1;
}  // namespace velkora

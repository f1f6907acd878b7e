/*
 * Probes the processor through compiler builtins on the first call.
 */
#include "image/cpu_features.h"

namespace snapvane {

bool HasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    // Initialised once, even when several threads call first together.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace snapvane

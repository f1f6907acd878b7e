#pragma once

namespace snapvane {

// Whether the processor has SSSE3's byte shuffle, for the row conversions that use it where it is
// there. Always false on processors other than x86. Asked once, then remembered.
bool HasSsse3();

} // namespace snapvane

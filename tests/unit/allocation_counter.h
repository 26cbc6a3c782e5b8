// Counts every allocation of the test program through a replaced global
// operator new, so a test can show that a code path allocates nothing.
#pragma once

namespace vrel::test {
long allocationCount() noexcept;
}

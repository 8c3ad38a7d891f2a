// The CI test program's allocator (MemoryFaults.cpp): freed instances fault
// when touched, and a test may have a freed block's address given out again.
#pragma once

namespace citest {

// The next block of 16 KiB or more that is freed stays committed and goes to
// the next allocation of the same size (so a new instance may be created at
// a destroyed one's address); every block freed after it faults as before.
void ReuseTheNextFreedBlock();

}  // namespace citest

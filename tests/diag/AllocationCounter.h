// Counts heap allocations made by this test program's own code, the
// plug-in's code linked into it included: every call through the program's
// import table to an allocator of the C runtime, the heap API, COM or OLE
// Automation (operator new lands there too, through malloc). Only calls on
// the thread that counts are counted.
#pragma once

namespace diagtest {

class AllocationCounter {
public:
    AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    ~AllocationCounter();

    // Allocations since construction on the constructing thread.
    long Count() const;
    // Import slots redirected; 0 would mean nothing could be watched.
    static int HookedImports();
};

}  // namespace diagtest

// Redirects the calls that one module makes through its import table, so
// that a test can count what the code inside it calls.
#pragma once

#include <windows.h>

namespace testsupport {

// Points every import slot of `module` for the function `name` at
// `replacement`; the function it pointed at goes to *original. Answers the
// number of slots redirected.
int RedirectImport(HMODULE module, const char* name, void* replacement, void** original);

// Counts, on the thread that made it, the files opened with CreateFileW and
// the sleeps of a millisecond or more that `module`'s code asks for. One at
// a time; the slots stay redirected, counting nothing, once it is gone.
class FileCallCounter {
public:
    explicit FileCallCounter(HMODULE module);
    FileCallCounter(const FileCallCounter&) = delete;
    FileCallCounter& operator=(const FileCallCounter&) = delete;
    ~FileCallCounter();

    long Opens() const;
    long Sleeps() const;
    // Both imports were found: anything could be counted.
    bool Hooked() const { return m_hooked; }

private:
    bool m_hooked = false;
};

}  // namespace testsupport

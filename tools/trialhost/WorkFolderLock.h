// One run per work folder: two runs at once would share host.ini and one
// log, and the second's log set-up would empty the first's. A run holds
// trialhost.lock in its folder open until it ends; the system closes it,
// and deletes it, however the run ends, so a crashed run leaves no lock
// that holds. The file names the run that holds it.
#pragma once

#include <windows.h>

#include <string>

#include "base/UniqueHandle.h"

namespace trialhost {

class WorkFolderLock {
public:
    // Takes the lock of `folder` (ending in '\'), writing `run` into it;
    // false with the reason in `refusal` (the other run, as it wrote itself).
    bool Take(const std::wstring& folder, const std::string& run, std::string& refusal);

private:
    UniqueHandle m_file;
};

}  // namespace trialhost

// Where the log may be written: its folder and its file, opened and checked
// so that no line is ever written, no file emptied and none created through
// a link that someone else planted. A link shows in one of two ways: as a
// reparse point (a junction or symbolic link, opened as itself and not
// followed), or as a name that the system resolves to somewhere else (what
// the final path of the opened object says). A file with a second name (a
// hard link) is refused too.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/UniqueHandle.h"

namespace diag {

enum class PlaceCheck {
    Ok,
    Failed,        // cannot be opened or made, or its place cannot be read
    Link,          // the folder or the file is a link, or has another name
    ForeignOwner,  // a folder that none of the host's user, the administrators or the system owns
};

// Room for a final path ("\\?\" or "\\?\UNC\" in front of the full path).
constexpr size_t kFinalPathUnits = 1100;

// The log file as this process's last line left it: its change time and
// its size. A file found so on the next line is that file, untouched by
// anyone else, and needs no look at where it is.
struct FileFingerprint {
    LONGLONG changeTime = -1;
    LONGLONG size = -1;
};

// Creates `folder` with an access list of its own: full access for the
// process's user, the administrators and the system, nothing inherited and
// nothing for anyone else. A folder that is there already is left as it is.
void CreatePrivateFolder(const wchar_t* folder);

// Checks the folder in front of the last separator of `path`: a folder, not
// a link, with the final path of its parent and its own name behind it;
// with `ownerMatters`, owned by the process's user, the administrators or
// the system. Its final path goes to finalFolder (kFinalPathUnits).
PlaceCheck CheckLogFolder(const wchar_t* path, bool ownerMatters, wchar_t* finalFolder);

// Opens the file at `path` in the checked folder for reading and writing,
// sharing reading only; one attempt, no wait. An existing file is opened as
// itself, never followed, and taken when it is no link and either matches
// `last` or has the final path finalFolder and its name; a missing one is
// made new (never through a dangling link). Null when refused, `why` saying
// why; otherwise `size` is the file's size.
UniqueHandle OpenLogFileChecked(const wchar_t* path, const wchar_t* finalFolder, const FileFingerprint& last,
                                LONGLONG& size, PlaceCheck& why);

// The fingerprint of the open log file after this process wrote to it,
// leaving it `size` bytes long.
FileFingerprint Fingerprint(HANDLE file, LONGLONG size);

}  // namespace diag

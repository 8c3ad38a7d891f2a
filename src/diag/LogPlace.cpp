#include "diag/LogPlace.h"

#include <cwchar>

namespace diag {

namespace {

UniqueHandle Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    HANDLE handle = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The object's full path with every link on the way resolved.
bool FinalPath(HANDLE handle, wchar_t* out)
{
    const DWORD units = GetFinalPathNameByHandleW(handle, out, kFinalPathUnits, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return units != 0 && units < kFinalPathUnits;
}

// True when `path` is `folder`, a separator and `name`, letters in any case.
bool IsInside(const wchar_t* path, const wchar_t* folder, const wchar_t* name)
{
    const size_t folderUnits = wcslen(folder);
    const bool separated = folderUnits > 0 && folder[folderUnits - 1] == L'\\';
    const size_t nameAt = folderUnits + (separated ? 0 : 1);
    const size_t nameUnits = wcslen(name);
    if (wcslen(path) != nameAt + nameUnits) return false;
    if (!separated && path[folderUnits] != L'\\') return false;
    return CompareStringOrdinal(path, static_cast<int>(folderUnits), folder, static_cast<int>(folderUnits), TRUE) ==
               CSTR_EQUAL &&
           CompareStringOrdinal(path + nameAt, static_cast<int>(nameUnits), name, static_cast<int>(nameUnits), TRUE) ==
               CSTR_EQUAL;
}

// Where the last separator of `path` is, or -1.
ptrdiff_t LastSeparator(const wchar_t* path, size_t units)
{
    for (size_t i = units; i > 0; --i)
        if (path[i - 1] == L'\\' || path[i - 1] == L'/') return static_cast<ptrdiff_t>(i - 1);
    return -1;
}

// The user the process runs as.
class ProcessUser {
public:
    bool Read()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        const UniqueHandle tokenOwner(token);
        DWORD needed = 0;
        return GetTokenInformation(token, TokenUser, m_bytes, sizeof(m_bytes), &needed) != FALSE;
    }
    PSID Sid() { return reinterpret_cast<TOKEN_USER*>(m_bytes)->User.Sid; }

private:
    alignas(TOKEN_USER) BYTE m_bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
};

bool IsTrustedOwner(PSID owner)
{
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
    ProcessUser user;
    return user.Read() && EqualSid(owner, user.Sid()) != FALSE;
}

PlaceCheck CheckOwner(HANDLE folder)
{
    alignas(SECURITY_DESCRIPTOR) BYTE descriptor[1024];
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION, descriptor, sizeof(descriptor), &needed))
        return PlaceCheck::Failed;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) return PlaceCheck::Failed;
    return IsTrustedOwner(owner) ? PlaceCheck::Ok : PlaceCheck::ForeignOwner;
}

// An existing file opened as itself: no link, and the one of `last` or at
// the place it should be.
PlaceCheck CheckOpenedFile(HANDLE file, const wchar_t* name, const wchar_t* finalFolder, const FileFingerprint& last,
                           LONGLONG& size)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
        return PlaceCheck::Failed;
    if ((basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 || standard.Directory ||
        standard.NumberOfLinks != 1)
        return PlaceCheck::Link;
    size = standard.EndOfFile.QuadPart;
    if (basic.ChangeTime.QuadPart == last.changeTime && size == last.size) return PlaceCheck::Ok;
    wchar_t final[kFinalPathUnits];
    if (!FinalPath(file, final)) return PlaceCheck::Failed;
    return IsInside(final, finalFolder, name) ? PlaceCheck::Ok : PlaceCheck::Link;
}

}  // namespace

void CreatePrivateFolder(const wchar_t* folder)
{
    ProcessUser user;
    alignas(SID) BYTE administrators[SECURITY_MAX_SID_SIZE];
    alignas(SID) BYTE system[SECURITY_MAX_SID_SIZE];
    alignas(ACL) BYTE acl[1024];
    SECURITY_DESCRIPTOR descriptor;
    if (!user.Read()) return;
    DWORD adminsSize = sizeof(administrators), systemSize = sizeof(system);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &adminsSize) ||
        !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize))
        return;
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    // When its own list cannot be made the folder is not made: one that
    // inherited the drive's would let every user change what is in it.
    if (!InitializeAcl(reinterpret_cast<ACL*>(acl), sizeof(acl), ACL_REVISION) ||
        !AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, user.Sid()) ||
        !AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, administrators) ||
        !AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, system) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    CreateDirectoryW(folder, &attributes);
}

PlaceCheck CheckLogFolder(const wchar_t* path, bool ownerMatters, wchar_t* finalFolder)
{
    wchar_t folder[kFinalPathUnits];
    wchar_t parent[kFinalPathUnits];
    const size_t units = wcsnlen(path, kFinalPathUnits);
    const ptrdiff_t end = LastSeparator(path, units);
    if (units >= kFinalPathUnits || end <= 0) return PlaceCheck::Failed;
    wmemcpy(folder, path, static_cast<size_t>(end));
    folder[end] = 0;
    const ptrdiff_t parentEnd = LastSeparator(folder, static_cast<size_t>(end));
    const wchar_t* const name = folder + parentEnd + 1;
    if (parentEnd < 0) {
        wcscpy(parent, L".");
    } else {
        wmemcpy(parent, folder, static_cast<size_t>(parentEnd) + 1);
        parent[parentEnd + 1] = 0;
    }

    wchar_t parentFinal[kFinalPathUnits];
    {
        const UniqueHandle above = Open(parent, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (!above || !FinalPath(above.Get(), parentFinal)) return PlaceCheck::Failed;
    }
    const UniqueHandle opened = Open(folder, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!opened) return PlaceCheck::Failed;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(opened.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return PlaceCheck::Failed;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PlaceCheck::Link;
    if (!FinalPath(opened.Get(), finalFolder)) return PlaceCheck::Failed;
    if (!IsInside(finalFolder, parentFinal, name)) return PlaceCheck::Link;
    return ownerMatters ? CheckOwner(opened.Get()) : PlaceCheck::Ok;
}

UniqueHandle OpenLogFileChecked(const wchar_t* path, const wchar_t* finalFolder, const FileFingerprint& last,
                                LONGLONG& size, PlaceCheck& why)
{
    const size_t units = wcslen(path);
    const wchar_t* const name = path + (LastSeparator(path, units) + 1);
    // Reading is shared so that a reader can follow the log while we write;
    // writing is not, so that two writers never interleave their bytes.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueHandle file = Open(path, kAccess, FILE_SHARE_READ, OPEN_EXISTING, kFlags);
    // A file deleted meanwhile is made anew; a name already taken by then
    // (a link that leads nowhere, say) is not opened.
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = Open(path, kAccess, FILE_SHARE_READ, CREATE_NEW, kFlags);
        // A name there that leads to nothing: a link to a file not made yet.
        if (!file && GetLastError() == ERROR_FILE_EXISTS) {
            why = PlaceCheck::Link;
            return file;
        }
    }
    if (!file) {
        why = PlaceCheck::Failed;
        return file;
    }
    why = CheckOpenedFile(file.Get(), name, finalFolder, last, size);
    if (why != PlaceCheck::Ok) file.Reset();
    return file;
}

FileFingerprint Fingerprint(HANDLE file, LONGLONG size)
{
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic))) return FileFingerprint{};
    return FileFingerprint{basic.ChangeTime.QuadPart, size};
}

}  // namespace diag

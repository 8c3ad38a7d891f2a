#include "WorkFolderLock.h"

#include "Files.h"

namespace trialhost {

namespace {

std::string HolderOf(const std::wstring& path)
{
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return "";
    char text[512];
    DWORD read = 0;
    if (!ReadFile(file.Get(), text, sizeof(text), &read, nullptr)) return "";
    std::string holder(text, read);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
    return holder;
}

}  // namespace

bool WorkFolderLock::Take(const std::wstring& folder, const std::string& run, std::string& refusal)
{
    const std::wstring path = folder + L"trialhost.lock";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = Narrow(path) + " is a link: the trial host writes no file through a link";
        return false;
    }
    // Others may read who holds it; none may open it to write, and so take it.
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
    if (m_file.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        m_file.Release();
        if (error == ERROR_SHARING_VIOLATION) {
            const std::string holder = HolderOf(path);
            refusal = "another trial host runs in the work folder " + Narrow(folder) + " (" +
                      (holder.empty() ? "it holds " + Narrow(path) : holder) +
                      "); two runs at once would share its INI file and log: wait for it to end, or give "
                      "this run a --work folder of its own";
        } else {
            refusal = "cannot lock the work folder " + Narrow(folder) + ": " + SystemMessage(error);
        }
        return false;
    }
    DWORD written = 0;
    const std::string line = run + "\r\n";
    SetEndOfFile(m_file.Get());
    WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return true;
}

}  // namespace trialhost

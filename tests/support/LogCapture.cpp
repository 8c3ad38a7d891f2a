#include "support/LogCapture.h"

#include <windows.h>

#include "base/UniqueHandle.h"
#include "diag/DetailLog.h"
#include "diag/DiagLog.h"
#include "support/WineUnix.h"

namespace testsupport {

LoggingIni::LoggingIni(bool enable, bool detail) : m_iniPath(m_folder.File(L"host.ini"))
{
    WritePrivateProfileStringW(L"Debug", L"EnableLogs", enable ? L"1" : L"0", m_iniPath.c_str());
    if (detail) WritePrivateProfileStringW(L"Debug", L"DetailLogs", L"1", m_iniPath.c_str());
}

std::wstring LoggingIni::LogPath() const { return m_folder.File(L"Logs\\BDA_Kelvora.log"); }

void LoggingIni::SetLastUiStart(uint64_t fileTime) const
{
    WritePrivateProfileStructW(L"Debug", L"LastUIStart", &fileTime, sizeof(fileTime), m_iniPath.c_str());
}

std::vector<std::string> LoggingIni::Texts() const { return LogTexts(ReadFileBytes(LogPath())); }

std::string ReadFileBytes(const std::wstring& path)
{
    // Sharing for write and delete lets the file be opened while the log still holds it open for
    // writing.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), chunk, sizeof(chunk), &read, nullptr) && read != 0) bytes.append(chunk, read);
    return bytes;
}

std::vector<std::string> LogTexts(const std::string& bytes)
{
    constexpr size_t kStamp = 15;
    std::vector<std::string> texts;
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        // A last line without CR LF still counts; the step of 2 then passes the end and stops the
        // loop.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        // A line of 20 bytes yields its last 5; one shorter than the stamp is kept whole.
        texts.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
        at = end + 2;
    }
    return texts;
}

void StartProcessLog(const LoggingIni& ini)
{
    DiagLog::Process().Init(ini.IniPath().c_str(), L"BDA_Kelvora");
    StartDetailLog(ini.IniPath().c_str());
}

FallbackFolderLease::FallbackFolderLease()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\KelvoraTestFallbackFolder");
    if (mutex == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex, 120000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    m_mutex = mutex;
    Clean();
}

FallbackFolderLease::~FallbackFolderLease()
{
    if (m_mutex == nullptr) return;
    Clean();
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
}

void FallbackFolderLease::Clean() const
{
    const std::wstring folder = Folder();
    // Under Wine a planted link shows as the folder it leads to, and one
    // that leads nowhere does not show at all.
    if (!RemoveUnix(folder)) {
        DeleteFileW(Log().c_str());
        DeleteFileW((folder + L"\\BDA_Kelvora.old.log").c_str());
        RemoveDirectoryW(folder.c_str());
        DeleteFileW(folder.c_str());
    }
}

}  // namespace testsupport

// A host INI file that switches the log on, in a fresh folder, and the lines
// the plug-in wrote beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testsupport {

class LoggingIni {
public:
    // Writes host.ini with [Debug] EnableLogs=1 (or 0), and DetailLogs=1
    // when asked (otherwise no such key).
    explicit LoggingIni(bool enable = true, bool detail = false);

    const std::wstring& IniPath() const { return m_iniPath; }
    const TempFolder& Folder() const { return m_folder; }
    // <folder>\Logs\BDA_Kelvora.log
    std::wstring LogPath() const;

    // Writes [Debug] LastUIStart in the profile API's binary form.
    void SetLastUiStart(uint64_t fileTime) const;

    // The texts of the log's lines in order, UTF-8, without the byte-order
    // mark, the 15-character time stamps and CR LF; empty without a file.
    std::vector<std::string> Texts() const;

private:
    TempFolder m_folder;
    std::wstring m_iniPath;
};

// The log file's bytes, all of them; empty when there is no file.
std::string ReadFileBytes(const std::wstring& path);

// Splits a log's bytes into its lines' texts, as LoggingIni::Texts does.
std::vector<std::string> LogTexts(const std::string& bytes);

// The machine-wide fallback folder of the log, c:\VistrelEngineLogs, for one
// test at a time: a test that holds the lease has it to itself among the
// tests of the build, and finds it, and leaves it, absent.
class FallbackFolderLease {
public:
    FallbackFolderLease();
    FallbackFolderLease(const FallbackFolderLease&) = delete;
    FallbackFolderLease& operator=(const FallbackFolderLease&) = delete;
    ~FallbackFolderLease();

    // False when another test kept it for longer than a test runs.
    bool Held() const { return m_mutex != nullptr; }
    // Removes the folder and what it holds, links as links.
    void Clean() const;
    static std::wstring Folder() { return L"c:\\VistrelEngineLogs"; }
    static std::wstring Log() { return Folder() + L"\\BDA_Kelvora.log"; }

private:
    void* m_mutex = nullptr;
};

// Sets DiagLog::Process() up from ini, for test programs that link the
// plug-in's code rather than loading the DLL.
void StartProcessLog(const LoggingIni& ini);

}  // namespace testsupport

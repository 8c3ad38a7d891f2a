// The trial host's files: paths, the script read, host.ini written, and the
// system's reason when any of it fails.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace trialhost {

std::string Narrow(const std::wstring& text);
std::wstring FullPath(const std::wstring& path);
// The folder part of a path, with its closing '\'.
std::wstring Folder(const std::wstring& path);
bool IsFolder(const std::wstring& path);

// The system's words for an error, without its closing full stop; empty
// if it has none.
std::string SystemWords(DWORD error);
// The system's words for an error, and its number: "Access denied (error 5)".
std::string SystemMessage(DWORD error);

// The folder and every missing folder above it; false with the reason.
bool MakeFolders(const std::wstring& folder, std::string& reason);

// The script's bytes, at most one chunk more than a script may have; false
// with the reason.
bool ReadText(const std::wstring& path, std::string& text, std::string& reason);

// host.ini with logging on (and the detail log, if asked for); the log
// starts afresh with this run. False with the reason.
bool WriteIni(const std::wstring& iniPath, bool detailLog, std::string& reason);

// A file to write from its start (made if missing); false with the reason.
// A link is not written through.
bool OpenForWriting(const std::wstring& path, std::unique_ptr<FILE, int (*)(FILE*)>& file, std::string& reason);

// Why the plug-in left no log at `logPath`, as far as the trial host can
// tell from outside: its folder is a file, cannot be made or written.
std::string NoLogReason(const std::wstring& logPath);

// The two paths name one file: the same full path, or the same file reached
// by another (only files that exist can be compared so).
bool SameFile(const std::wstring& a, const std::wstring& b);

}  // namespace trialhost

// Placeholder until the log lands: traces are formatted nowhere and dropped.
#include "diag/DbgTrace.h"
#include "diag/DiagLog.h"

DiagLog& DiagLog::Process()
{
    static DiagLog log;
    return log;
}

void DiagLog::Init(const wchar_t*, const wchar_t*) { m_bInitialized = true; }
void DiagLog::Write(const wchar_t*, ...) {}

void DbgStartSync() {}
void DbgPrint(const char*, ...) {}
void DbgEndSync() {}
void DbgTrace(const char*, ...) {}

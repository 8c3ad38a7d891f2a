// The one tracing operation of the plug-in: a narrow printf-style format and
// its arguments, written as one line of the process's log. Any thread may
// trace; a trace never fails in a way the caller sees.
#pragma once

void DbgTrace(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

void DbgStartSync();
void DbgPrint(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void DbgEndSync();

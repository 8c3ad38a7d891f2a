// The one tracing operation of the plug-in: a narrow printf-style format and
// its arguments, written as one line of the process's log. Any thread may
// trace; a trace never fails in a way the caller sees, and it allocates no
// heap memory. Text is taken as UTF-8; bytes that are not become U+FFFD,
// every '%' of the result shows as '_', and every control character (below
// U+0020, U+007F, U+0080 to U+009F) as \xHH, so that a trace is one line.
#pragma once

// The formats are checked as the C99 formatter that writes them reads them:
// GCC calls that form gnu_printf, clang knows it only as printf.
#if defined(__clang__)
#define DBG_TRACE_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define DBG_TRACE_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#endif

void DbgTrace(const char* format, ...) DBG_TRACE_FORMAT(1, 2);

// DbgTrace is these three in this order. DbgStartSync takes the process's
// log lock or gives up after about 20 ms; DbgEndSync frees it whether or not
// it was taken. Code that holds the lock never traces.
void DbgStartSync();
void DbgPrint(const char* format, ...) DBG_TRACE_FORMAT(1, 2);
void DbgEndSync();

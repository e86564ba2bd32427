/*
 * Filters messages by level, formats them and passes the text to one installed callback, or to
 * stderr when there is none. The printf-style entry point ends in the plain-text one, so both
 * share the same threshold and sink. The threshold is an atomic read without the lock, while a
 * mutex guards the sink.
 */
#include "base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace engine {

namespace {

// The HTTP worker logs too, so the sink and stderr are guarded.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink s;
    return s;
}
std::atomic<int> gMinLevel{static_cast<int>(LogLevel::Info)};

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARN";
    case LogLevel::Error: return "ERROR";
    }
    return "?";
}

}  // namespace

void logLine(LogLevel level, const char* tag, const std::string& text) {
    if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed)) return;
    std::string t = tag ? tag : "";
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        // Copied under the lock, so the callable stays alive for the call below even if another
        // thread replaces the sink meanwhile.
        sink = sinkSlot();
        if (!sink) {
            std::fprintf(stderr, "[%s] %s: %s\n", levelName(level), t.c_str(), text.c_str());
            return;
        }
    }
    // Called outside the lock so a sink may log or swap sinks itself.
    sink(level, t, text);
}

void log(LogLevel level, const char* tag, const char* fmt, ...) {
    // Tested before formatting so that a dropped line costs almost nothing.
    if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed)) return;
    if (!fmt) return logLine(level, tag, "");
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string text;
    // A negative result is a formatting error: the raw format string is logged instead of losing
    // the line.
    if (n < 0) {
        text = fmt;
    } else if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        // n excludes the terminator: 511 characters still fit the stack buffer, 512 need this one
        // of 513 bytes.
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        text.assign(big.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
    logLine(level, tag, text);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

void setMinLogLevel(LogLevel level) { gMinLevel.store(static_cast<int>(level), std::memory_order_relaxed); }

}  // namespace engine

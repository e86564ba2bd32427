#pragma once
// Logging. Every line goes to the installed sink (stderr by default); tests capture it.
#include <functional>
#include <string>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

void log(LogLevel level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void logLine(LogLevel level, const char* tag, const std::string& text);

using LogSink = std::function<void(LogLevel, const std::string& tag, const std::string& text)>;
// Returns the previous sink. An empty sink restores stderr.
LogSink setLogSink(LogSink sink);
void setMinLogLevel(LogLevel level);  // lines below it are dropped (default Info; Debug in tests)

}  // namespace engine

#define ENGINE_LOGD(tag, ...) ::engine::log(::engine::LogLevel::Debug, tag, __VA_ARGS__)
#define ENGINE_LOGI(tag, ...) ::engine::log(::engine::LogLevel::Info, tag, __VA_ARGS__)
#define ENGINE_LOGW(tag, ...) ::engine::log(::engine::LogLevel::Warning, tag, __VA_ARGS__)
#define ENGINE_LOGE(tag, ...) ::engine::log(::engine::LogLevel::Error, tag, __VA_ARGS__)

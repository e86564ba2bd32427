#pragma once
// Small helpers shared by the io tests: a scratch folder and a log recorder.
#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"

namespace iotest {

// A fresh folder under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const;  // makes parent folders
    std::vector<std::string> list() const;                                 // names directly inside

private:
    std::string path_;
};

// Records every log line while alive (the HTTP worker logs from its own thread).
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    std::vector<std::string> lines() const;
    size_t count(const std::string& needle) const;  // lines containing needle

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    engine::LogSink old_;
};

std::string readText(const std::string& path);

}  // namespace iotest

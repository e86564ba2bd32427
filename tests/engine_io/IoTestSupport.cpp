/*
 * Gives the io tests scratch folders and a log they can search. Both helpers work by lifetime: the
 * constructor makes the folder or takes over the log sink, and the destructor undoes it.
 */
#include "IoTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace iotest {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "sproutle-io-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and templ then holds the
    // real path.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
}

LogRecorder::LogRecorder() {
    engine::setMinLogLevel(engine::LogLevel::Debug);
    // The sink that was set before is kept for the destructor, so nested recorders must end in
    // reverse order.
    old_ = engine::setLogSink([this](engine::LogLevel, const std::string& tag, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(tag + ": " + text);
    });
}

LogRecorder::~LogRecorder() { engine::setLogSink(old_); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t LogRecorder::count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace iotest

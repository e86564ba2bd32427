#pragma once
// Faults found by the content checks: each names the file, the place in it and what is wrong.
#include <ostream>
#include <string>
#include <vector>

namespace lint {

struct Fault {
    std::string file;   // content name, e.g. "share/map/m12.tmx"
    std::string where;  // record, layer or cell; may be empty
    std::string what;
};

class Report {
public:
    void add(const std::string& file, const std::string& where, const std::string& what) {
        faults_.push_back({file, where, what});
    }
    const std::vector<Fault>& faults() const { return faults_; }
    bool empty() const { return faults_.empty(); }
    size_t size() const { return faults_.size(); }
    void print(std::ostream& out) const {
        for (const auto& f : faults_) out << f.file << ": " << (f.where.empty() ? "" : f.where + ": ") << f.what << "\n";
    }

private:
    std::vector<Fault> faults_;
};

}  // namespace lint

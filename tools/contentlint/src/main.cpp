// contentlint: checks the game's content and fails on every fault it finds.
//   contentlint [--root DIR] [--sources DIR] [--pass NAME]... [--list]
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "Lint.h"

// Exit codes: 2 for a bad command line, found before any pass runs; 1 when at least one fault was
// reported; 0 otherwise. Faults go to stdout and progress to stderr, so the fault list can be
// piped.
int main(int argc, char** argv) {
    std::string root = "content";
    std::string sources;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--sources" && i + 1 < argc) {
            // A flag given last, with no value after it, fails the i + 1 < argc test and falls
            // through to the usage message.
            sources = argv[++i];
        } else if (a == "--pass" && i + 1 < argc) {
            only.insert(argv[++i]);
        } else if (a == "--list") {
            for (const auto& p : lint::allPasses()) std::cout << p.name << "\t" << p.about << "\n";
            return 0;
        } else {
            std::cerr << "usage: contentlint [--root DIR] [--sources DIR] [--pass NAME]... [--list]\n";
            return 2;
        }
    }
    // Without this check an unknown name would match no pass, so nothing would run and the exit
    // code would be 0.
    for (const auto& name : only) {
        bool known = false;
        for (const auto& p : lint::allPasses()) known = known || p.name == name;
        if (!known) {
            std::cerr << "contentlint: no pass named \"" << name << "\" (--list shows them)\n";
            return 2;
        }
    }
    if (only.count("code") && sources.empty()) {
        std::cerr << "contentlint: the code pass needs --sources DIR (the tree holding Classes/ and engine/)\n";
        return 2;
    }
    // A mistyped folder is one fault, not one for every file the passes look for.
    for (const auto& [dir, what] : {std::pair{root, "--root"}, std::pair{sources, "--sources"}}) {
        // The error_code overload keeps is_directory from throwing; an unreadable path counts as
        // no folder. An empty --sources is skipped.
        std::error_code ec;
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            std::cerr << "contentlint: " << what << " " << dir << ": no such folder\n";
            return 2;
        }
    }
    lint::Context ctx(root);
    ctx.sourceRoot = sources;
    lint::Report report;
    for (const auto& p : lint::allPasses()) {
        if (!only.empty() && !only.count(p.name)) continue;
        // All passes share one report, so a pass's own count is the growth in size.
        size_t before = report.size();
        p.run(ctx, report);
        std::cerr << "contentlint: " << p.name << ": " << (report.size() - before) << " fault(s)\n";
    }
    report.print(std::cout);
    if (!report.empty()) {
        std::cerr << "contentlint: " << report.size() << " fault(s) in " << root << "\n";
        return 1;
    }
    return 0;
}

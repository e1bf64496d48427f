// A content package from outside, dropped into the private install folder and imported the
// whole way: unpacked, judged, handed to the worker of its kind, stored into the content
// folder and the encrypted database, its aliases linked. The input is either a zip as it
// is ("PK" first) or a list of the package's files (fuzz_install.h), written into a zip
// here so that the fuzzer reaches past the zip's checksums into the descriptors and files.
//
// Besides the sanitizers, a finding is a file written outside the world's folders, a link
// among the installed files, anything left in the extraction root or beside the package in
// the private install folder (the import's journal included), an installed file that is
// not inside a variant folder, and a refused package that left a file or a catalogue
// entry behind.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <system_error>

#include "fuzz_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = lw_fuzz::fs;
    lw_fuzz::InstallWorld& w = lw_fuzz::worldWithBaseSound();
    w.begin();
    const fs::path package = w.privateFolder() / "package.zip";
    bool written = false;
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        written = lw_fuzz::writeBytes(package, data, size);
    } else {
        written = lw_fuzz::writeZip(package, lw_fuzz::entriesOf(data, size));
    }
    if (!written) {
        w.end();
        return 0;
    }
    const std::set<std::string> catalogueBefore = w.catalogue();
    const lw::PrivateImportReport report = w.import(std::vector<fs::path>{package});

    if (std::getenv("LW_FUZZ_VERBOSE") != nullptr) {
        for (const auto& [path, error] : report.failed) std::fprintf(stderr, "failed: %s\n", error.c_str());
        if (report.finishError) std::fprintf(stderr, "finish failed: %s\n", report.finishError->c_str());
    }
    w.expectNothingOutside();
    for (const auto& [path, bytes] : lw_fuzz::treeOf(w.privateFolder())) {
        // A pass whose finishing steps failed keeps its journal for the next start.
        const bool keptJournal = report.finishError && path == lw::PrivateImportJournal::fileIn({}).string();
        if (path != "package.zip" && !keptJournal) lw_fuzz::finding("left in the private install folder: " + path);
    }
    if (!report.failed.empty()) {
        w.expectNothingAdded(w.templateContent(), catalogueBefore);
    } else {
        // Installed files live in a variant folder: content/<id>/... or content/private/<id>/...
        for (const auto& [path, bytes] : lw_fuzz::treeOf(w.content())) {
            if (bytes < 0) continue;
            const fs::path relative(path);
            const auto depth = std::distance(relative.begin(), relative.end());
            if (depth < 2 || (*relative.begin() == "private" && depth < 3)) {
                lw_fuzz::finding("an installed file outside a variant folder: " + path);
            }
        }
    }
    w.end();
    return 0;
}

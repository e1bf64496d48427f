// A loose alias descriptor (.lwalias) from outside, found in the private install folder and
// installed by itself through the real private import, over a catalogue that holds one
// privately imported sound ("FZSND1-A1") which the descriptor may name, replace or miss.
//
// Besides the sanitizers, a finding is a file written outside the world's folders, any
// change of the content folder other than removals (a descriptor copies no file), anything
// left beside the descriptor in the private install folder (the import's journal
// included), and a refused descriptor that left a catalogue entry behind.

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
    const fs::path descriptor = w.privateFolder() / "fuzzed.lwalias";
    lw_fuzz::writeBytes(descriptor, data, size);
    const std::set<std::string> catalogueBefore = w.catalogue();
    const lw::PrivateImportReport report = w.import(std::vector<fs::path>{descriptor});

    w.expectNothingOutside();
    for (const auto& [path, bytes] : lw_fuzz::treeOf(w.privateFolder())) {
        // A pass whose finishing steps failed keeps its journal for the next start.
        const bool keptJournal = report.finishError && path == lw::PrivateImportJournal::fileIn({}).string();
        if (path != "fuzzed.lwalias" && !keptJournal) lw_fuzz::finding("left in the private install folder: " + path);
    }
    for (const auto& [path, bytes] : lw_fuzz::treeOf(w.content())) {
        if (!w.templateContent().count(path)) lw_fuzz::finding("an alias descriptor wrote " + path);
    }
    if (!report.failed.empty()) w.expectNothingAdded(w.templateContent(), catalogueBefore);
    w.end();
    return 0;
}

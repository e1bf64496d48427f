#pragma once

// Re-reads a generated universe from disk, each kind of document with the reader that
// will read it in the field, one step per reader. A step gives the problems it found,
// each naming the file; no problems from any step means the universe is sound.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace LwContent {

// One package as the check sees it: unpacked into its own folder.
struct UnpackedPackage {
    std::string zipName;
    std::filesystem::path folder;
    std::vector<std::string> entries;  // archive order
};

struct CheckContext {
    std::filesystem::path root;     // the generator's output folder
    std::filesystem::path scratch;  // packages unpacked below here
    std::vector<UnpackedPackage> packages;
};

struct CheckStep {
    std::string name;
    std::string reader;  // whose reader the step uses
    std::function<std::vector<std::string>(const CheckContext&)> run;
};

const std::vector<CheckStep>& checkSteps();

struct CheckReport {
    std::vector<std::string> steps;     // "<name>: <n> problems"
    std::vector<std::string> problems;  // "<name>: <problem>"
};

// Unpacks every package of root/import into a scratch folder, runs the steps (all of
// them, or only those named) and removes the scratch folder again.
CheckReport selfCheck(const std::filesystem::path& root, const std::vector<std::string>& onlySteps = {});

}  // namespace LwContent

// Writes the demo universe and checks it with the readers that will read it.
//
//   lw-content [--seed N] [--threads N] [--no-check] <output folder>
//
// Prints the generation time, the total size and the packages per kind; exits with 1
// when anything cannot be written or the self-check finds a problem.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "content/lw_content.h"
#include "content/lw_content_check.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--seed N] [--threads N] [--no-check] <output folder>\n", program);
    // Bad command lines exit with 2, which keeps them apart from the 1 that main returns for a
    // failed generation or self-check.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    LwContent::Options options;
    bool check = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, with no value after it, misses this branch; as it starts with a
        // dash, it ends in the usage message.
        if ((argument == "--seed" || argument == "--threads") && i + 1 < argc) {
            char* end = nullptr;
            // Stepping i here consumes the value, so the loop does not meet it again and take it
            // for the output folder.
            const unsigned long long value = std::strtoull(argv[++i], &end, 10);
            // The number must fill the whole argument: "12x" stops at the x and gives the usage
            // message.
            if (!end || *end != '\0') return usage(argv[0]);
            if (argument == "--seed") {
                options.seed = value;
            } else {
                // 1 to 63 are taken as given; 0, 64 and above fall back to one thread instead of
                // being refused.
                options.threads = static_cast<int>(value > 0 && value < 64 ? value : 1);
            }
        } else if (argument == "--no-check") {
            check = false;
        } else if (!argument.empty() && argument[0] != '-' && options.output.empty()) {
            // Only the first plain argument becomes the folder. A second one finds output already
            // set and ends in the usage message.
            options.output = argument;
        } else {
            return usage(argv[0]);
        }
    }
    if (options.output.empty()) return usage(argv[0]);

    LwContent::Result result;
    try {
        result = LwContent::generate(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lw-content: %s\n", error.what());
        return 1;
    }
    // The map keeps its keys sorted, so the kinds print in alphabetical order whatever order the
    // packages come in.
    std::map<std::string, int> perKind;
    for (const LwContent::PackageEntry& entry : result.packages) ++perKind[entry.kind];
    std::printf("universe %s, seed %llu: %zu packages, %zu user preset(s)\n", LwContent::kUniverseName,
                static_cast<unsigned long long>(options.seed), result.packages.size(), result.userPresets.size());
    for (const auto& [kind, count] : perKind) std::printf("  %-9s %d\n", kind.c_str(), count);
    std::printf("generated in %.2f s, %.2f MB (%llu bytes) in %s\n", result.seconds,
                static_cast<double>(result.totalBytes) / (1024.0 * 1024.0),
                static_cast<unsigned long long>(result.totalBytes), options.output.c_str());
    if (!check) return 0;

    // The check gets just the folder, not the result in memory, so it works from what was written
    // there.
    const LwContent::CheckReport report = LwContent::selfCheck(options.output);
    for (const std::string& step : report.steps) std::printf("self-check %s\n", step.c_str());
    for (const std::string& problem : report.problems) std::fprintf(stderr, "PROBLEM %s\n", problem.c_str());
    if (!report.problems.empty()) {
        std::fprintf(stderr, "self-check failed: %zu problem(s)\n", report.problems.size());
        return 1;
    }
    std::printf("self-check passed\n");
    return 0;
}

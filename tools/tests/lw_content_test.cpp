#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "content/lw_content.h"
#include "content/lw_content_check.h"
#include "content/lw_content_files.h"
#include "serialization/vyx_data_file_json.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("lw_content_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::map<std::string, std::string> hashesOf(const LwContent::Result& result) {
    std::map<std::string, std::string> hashes;
    for (const auto& entry : result.packages) hashes[entry.file] = entry.sha256;
    return hashes;
}

}  // namespace

TEST(LwContentTest, GeneratesAUniverseThatPassesItsSelfCheck) {
    const fs::path out = freshFolder("universe");
    const LwContent::Result result = LwContent::generate({out, 1, 3});
    std::printf("generated in %.2f s, %llu bytes\n", result.seconds,
                static_cast<unsigned long long>(result.totalBytes));

    const LwContent::CheckReport report = LwContent::selfCheck(out);
    for (const std::string& step : report.steps) std::printf("  %s\n", step.c_str());
    EXPECT_EQ(report.steps.size(), LwContent::checkSteps().size());
    EXPECT_TRUE(report.problems.empty()) << ::testing::PrintToString(report.problems);

    std::map<std::string, int> perKind;
    for (const auto& entry : result.packages) ++perKind[entry.kind];
    const std::map<std::string, int> expected = {{"Location", 8}, {"Global", 6},   {"Music", 8},
                                                 {"Sound", 6},    {"Skin", 2},     {"LWMap", 1},
                                                 {"LWConfig", 1}, {"Universe", 1}, {"Preset", 2}};
    EXPECT_EQ(perKind, expected);
}

#pragma once

// Shared by the project document tests: a throw-away folder with a started platform,
// bank files written by the engine's bank writer, and a small valid project document
// that single tests bend into the case they need.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/vyx_platform.h"
#include "serialization/vyx_bank_file.h"
#include "serialization/vyx_data_file_json.h"

namespace Vyx::Cre::testing {

// A reader that destroys what it built when the test lets go of it (model trees
// hold themselves alive through their parent links).
class OwningReader : public VyxDataFileReaderJson {
public:
    using VyxDataFileReaderJson::VyxDataFileReaderJson;
    ~OwningReader() override {
        for (const auto& object : getModelObjects()) object->destroy();
    }
};

class DocumentFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ownsPlatform = VyxPlatform::getCurrent() == nullptr;
        if (m_ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-documents-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        if (m_ownsPlatform) VyxPlatform::shutdown();
    }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }

    std::string writeFile(const std::string& name, const std::string& text) const {
        const std::string full = path(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

    std::string writeJson(const std::string& name, const nlohmann::json& document) const {
        return writeFile(name, document.dump(4));
    }

    // Index entries only matter to the document reader; the clip bytes are filler.
    std::string writeBank(const std::string& name, const std::vector<std::pair<std::string, uint32_t>>& clips) const {
        static const char filler[16] = "not-really-ogg!";
        VyxBankFileWriterIff writer;
        for (const auto& [clip, samples] : clips)
            writer.addAudioContent(clip, filler, sizeof(filler), 2, 48000, samples);
        const std::string full = path(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        EXPECT_TRUE(writer.write(full));
        return full;
    }

    std::string readFile(const std::string& full) const {
        std::ifstream stream(full, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::string m_folder;
    bool m_ownsPlatform = false;
};

// project "pr" > page "pg" > module "mo" > main pattern "pa" on clip "c" (96000
// samples) of bank "b.vyxb".
inline nlohmann::json smallProjectDocument() {
    return nlohmann::json::parse(R"({
        "document": {"version": 1, "createdBy": "tests"},
        "content": [
            {"type": "project", "data": {"id": "pr", "uuid": "11111111-1111-4111-8111-111111111111",
                                         "pages": [{"ref": "pg"}]}},
            {"type": "page", "data": {"id": "pg", "modules": [{"ref": "mo"}]}},
            {"type": "module", "data": {"id": "mo", "mainPatterns": [{"ref": "pa"}]}},
            {"type": "pattern", "data": {"id": "pa",
                                         "audioContent": {"bankName": "b.vyxb", "clipName": "c"}}}
        ]})");
}

// The data of the first content element of a type.
inline nlohmann::json& elementData(nlohmann::json& document, const std::string& type) {
    for (auto& element : document["content"]) {
        if (element["type"] == type) return element["data"];
    }
    throw std::runtime_error("no element of type " + type);
}

}  // namespace Vyx::Cre::testing

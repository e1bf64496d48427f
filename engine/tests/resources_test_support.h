#pragma once

// Shared by the loading tests: a throw-away resources folder selected on a started
// platform, with project and page documents written by the engine's own document
// writer and bank files by its bank writer.
//
// Model trees hold strong parent links: a test destroys every tree it received.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/vyx_fixture_project.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_platform.h"
#include "model/vyx_bank.h"
#include "model/vyx_model.h"
#include "serialization/vyx_bank_file.h"
#include "serialization/vyx_data_file_json.h"
#include "trace_capture.h"

namespace Vyx::Cre::testing {

class ResourcesFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Started here rather than by the capture, so that a test can restart the
        // capture without losing the selected resources directory.
        m_ownsPlatform = VyxPlatform::getCurrent() == nullptr;
        if (m_ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
        restartCapture();
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-resources-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_resources = m_root + "/resources";
        std::filesystem::create_directories(m_resources);
        VyxPlatform::getCurrent()->getFilesystemHandler()->setResourcesDirectory(m_resources);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        m_capture.reset();
        if (m_ownsPlatform) VyxPlatform::shutdown();
    }

    // Forgets the lines captured so far.
    void restartCapture() {
        m_capture.reset();
        m_capture =
            std::make_unique<TraceCapture>(std::initializer_list<VyxTraceClient*>{VYX_RESOURCEclient, VYX_LOGICclient});
    }

    static std::string readFileText(const std::string& full) {
        std::ifstream stream(full, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::string resource(const std::string& relative) const { return m_resources + "/" + relative; }

    // Warning lines of one channel, in order.
    std::vector<std::string> warnings(const VyxTraceClient* channel) const {
        std::vector<std::string> result;
        for (const auto& line : m_capture->lines()) {
            if (line.channel == channel->getName() && line.severity == VyxSeverity::Warning)
                result.push_back(line.message);
        }
        return result;
    }

    std::string writeText(const std::string& relative, const std::string& text) const {
        const std::string full = resource(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

    // A bank beside the document; clip bytes are filler, only the index is read.
    void writeBank(const std::string& folder) const {
        static const char filler[16] = "not-really-ogg!";
        VyxBankFileWriterIff writer;
        writer.addAudioContent("c", filler, sizeof(filler), 2, 48000, 96000);
        std::filesystem::create_directories(resource(folder));
        ASSERT_TRUE(writer.write(resource(folder + "/bank.vyxb")));
    }

    // page > module > main pattern on clip "c" of the folder's bank. Ids of modules and
    // patterns carry the page id: they must be unique within one reading.
    static std::shared_ptr<VyxPage> makePage(const std::string& id) {
        auto page = std::make_shared<VyxPage>();
        page->setId(id);
        auto module = std::make_shared<VyxModule>();
        module->setId(id + "-module");
        add(page, module);
        auto pattern = std::make_shared<VyxPattern>();
        pattern->setId(id + "-pattern");
        pattern->setPatternType(VyxPattern::Main);
        add(module, pattern);
        auto bank = std::make_shared<VyxBankFile>("", "c", 0, 0);
        bank->setId("bank.vyxb");
        add(pattern, bank);
        return page;
    }

    static std::shared_ptr<VyxProject> makeProject(const std::string& id, const std::vector<std::string>& pageIds) {
        auto project = std::make_shared<VyxProject>();
        project->setId(id);
        for (const auto& pageId : pageIds) add(project, makePage(pageId));
        return project;
    }

    // Writes "<folder>/project.vyxmodel" with the projects; returns the document's path.
    std::string writeProjectDocument(const std::string& folder,
                                     const std::vector<std::shared_ptr<VyxProject>>& projects) const {
        writeBank(folder);
        VyxDataFileWriterJson writer;
        writer.setCreatedBy("tests");
        for (const auto& project : projects) writer.addProject(project);
        const std::string path = resource(folder + "/project.vyxmodel");
        EXPECT_TRUE(writer.write(path));
        return path;
    }

    // A whole project from the fixture generator: pages "page0", "page1" ... with one
    // module each, all kinds of settings, and a bank of real Ogg Vorbis clips.
    std::string generateProject(const std::string& id, int pages) const {
        Vyx::Fixtures::ProjectSpec spec;
        spec.id = id;
        spec.pages = pages;
        spec.modulesPerPage = 1;
        const std::string path = Vyx::Fixtures::writeProject(m_resources, spec);
        EXPECT_FALSE(path.empty()) << "generating " << id;
        return path;
    }

    // One small project of the given pages in its own folder, named after the project. The
    // written tree is destroyed; the identifiers of the returned record are what the
    // document holds.
    struct WrittenProject {
        std::string path;
        VyxUuid uuid;
        std::vector<VyxUuid> pageUuids;
    };

    WrittenProject writeProject(const std::string& id, const std::vector<std::string>& pageIds) const {
        auto project = makeProject(id, pageIds);
        WrittenProject written{writeProjectDocument(id, {project}), project->getUuid(), {}};
        for (const auto& page : *project) written.pageUuids.push_back(page->getUuid());
        project->destroy();
        return written;
    }

    // A document of pages without a project; returns the pages' identifiers.
    std::vector<VyxUuid> writePagesDocument(const std::string& relative,
                                            const std::vector<std::string>& pageIds) const {
        const std::string folder = std::filesystem::path(relative).parent_path().string();
        writeBank(folder);
        VyxDataFileWriterJson writer;
        std::vector<VyxUuid> uuids;
        std::vector<std::shared_ptr<VyxPage>> pages;
        for (const auto& id : pageIds) {
            pages.push_back(makePage(id));
            uuids.push_back(pages.back()->getUuid());
            writer.addPage(pages.back());
        }
        EXPECT_TRUE(writer.write(resource(relative)));
        for (const auto& page : pages) page->destroy();
        return uuids;
    }

    std::unique_ptr<TraceCapture> m_capture;
    bool m_ownsPlatform = false;
    std::string m_root;
    std::string m_resources;
};

}  // namespace Vyx::Cre::testing

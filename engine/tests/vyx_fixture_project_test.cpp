// The generated projects: complete for the verification, and stable through the
// document writer and reader.

#include "fixtures/vyx_fixture_project.h"

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "model/vyx_bank.h"
#include "serialization/vyx_data_file_json.h"

using namespace Vyx::Cre;
using Status = VyxDataFileReader::DocumentStatus;

namespace {

// A constant time text keeps the write time out of the bytes. With a running clock, two writes a
// second apart could differ although their projects are equal.
class FixtureFixedTimeWriter : public VyxDataFileWriterJson {
protected:
    std::string currentTimeText() const override { return "2025-01-02T03:04:05+0000"; }
};

class VyxFixtureProject : public Vyx::Cre::testing::DocumentFolderTest {};

}  // namespace

TEST_F(VyxFixtureProject, WrittenProjectReadsCompleteWithVerification) {
    Vyx::Fixtures::ProjectSpec spec;
    spec.id = "generated";
    const std::string document = Vyx::Fixtures::writeProject(m_folder, spec);
    ASSERT_EQ(document, path("generated/project.vyxmodel"));

    Vyx::Cre::testing::OwningReader reader(true);
    std::string error;
    ASSERT_EQ(reader.read(document, VyxDataFileReader::ModelRootType::Project, error), Status(Status::Ok)) << error;
    auto project = reader.getProject("generated");
    ASSERT_TRUE(project);
    ASSERT_EQ(project->count(), 2u);
    // The static cast checks nothing at run time, so this line relies on the second child of the
    // project's second child being the module.
    auto module = std::static_pointer_cast<VyxModule>(project->getAt(1)->getAt(1));
    ASSERT_EQ(module->count(), 6u);
    auto main = std::static_pointer_cast<VyxPattern>(module->find("main1"));
    // The dynamic cast gives null for any other kind of bank, so the assertion below covers the
    // bank's type as well as its presence.
    auto bank = std::dynamic_pointer_cast<VyxBankFile>(main->getBank());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->getBankFilePath(), path("generated/generated.vyxb"));
    const VyxLoop loop = main->getLoop();
    EXPECT_TRUE(loop.enabled);
    // Loop positions follow from the sample rate. At a rate of 48000, for example, begin would be
    // 4800 and end 38400 - 50 = 38350. The widening to 64 bits comes before the multiplication by
    // 8.
    EXPECT_EQ(loop.begin, uint64_t{Vyx::Fixtures::kSampleRate} / 10);
    EXPECT_EQ(loop.end, uint64_t{Vyx::Fixtures::kSampleRate} * 8 / 10 - 50);
    EXPECT_EQ(loop.xfade, 480);
    EXPECT_EQ(module->getAllLayers(std::static_pointer_cast<VyxPattern>(module->find("main2"))).size(), 2u);
    EXPECT_FALSE(module->getLuaScripts()->getSource().empty());
    project->destroy();
}

TEST_F(VyxFixtureProject, WriteReadWriteGivesIdenticalBytes) {
    const std::vector<Vyx::Fixtures::BankClip> clips = Vyx::Fixtures::projectClips();
    const std::string bankPath = path("demo.vyxb");
    ASSERT_TRUE(Vyx::Fixtures::writeBank(bankPath, clips));
    // The project gets the bank both as a name relative to the document and as a full path. The
    // bank is written first, from the same clips.
    auto built = Vyx::Fixtures::buildProject({}, "demo.vyxb", bankPath, clips);

    FixtureFixedTimeWriter first;
    first.setCreatedBy("fixtures");
    first.addProject(built);
    ASSERT_TRUE(first.write(path("first.vyxmodel")));

    Vyx::Cre::testing::OwningReader reader(true);
    std::string error;
    ASSERT_EQ(reader.read(path("first.vyxmodel"), VyxDataFileReader::ModelRootType::Project, error), Status(Status::Ok))
        << error;
    // The second writer repeats the creator and the fixed time, so any difference in bytes must
    // come from the project that was read back.
    FixtureFixedTimeWriter second;
    second.setCreatedBy("fixtures");
    second.addProject(reader.getProject("demo"));
    ASSERT_TRUE(second.write(path("second.vyxmodel")));

    EXPECT_EQ(readFile(path("first.vyxmodel")), readFile(path("second.vyxmodel")));
    built->destroy();
}

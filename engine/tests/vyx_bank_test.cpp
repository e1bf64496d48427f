/*
 * Writes the standard clips twice, as separate Ogg files and packed into one bank, and checks that
 * a reader over a window of the bank behaves like a reader over the whole file. SetUp builds both
 * forms in a folder named after the running test, readIndex supplies the offset and length of each
 * clip's window, and decodeAll drains a reader in blocks so that two readers can be compared. The
 * bank must be written before its index is read, and TearDown deletes the folder, so a test may
 * damage its own bank freely.
 */
#include "model/vyx_bank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_source_reader.h"
#include "audio_test_support.h"
#include "serialization/vyx_bank_file.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;
namespace Fixtures = Vyx::Fixtures;

namespace {

// The standard clips as separate Ogg files and packed into one bank, in a folder of
// the test's own.
class VyxBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder =
            ::testing::TempDir() + "vyx_bank_test_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_folder);
        std::vector<Fixtures::BankClip> clips;
        for (const auto& [name, spec] : Fixtures::standardClips()) {
            Fixtures::BankClip clip;
            clip.name = name;
            clip.ogg = fixtureOgg(name);
            clip.channels = static_cast<uint32_t>(spec.channels);
            clip.frames = static_cast<uint32_t>(spec.frames);
            // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body, so no
            // test runs on a half-written folder.
            ASSERT_TRUE(Fixtures::writeFile(oggPath(name), clip.ogg));
            clips.push_back(std::move(clip));
        }
        ASSERT_TRUE(Fixtures::writeBank(bankPath(), clips));
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string oggPath(const std::string& name) const { return m_folder + "/" + name + ".ogg"; }
    std::string bankPath() const { return m_folder + "/fixtures.vyxb"; }

    VyxBankFileIndex readIndex() const {
        VyxBankFileReaderIff reader;
        // EXPECT is needed because the ASSERT macros return without a value and so do not compile
        // in a function that returns one.
        EXPECT_TRUE(reader.read(bankPath()));
        return reader.GetBankFileIndex();
    }

    TraceCapture m_capture{VYX_RENDERclient};
    std::string m_folder;
};

// The output starts out filled with -7.0f, a value outside the normal sample range, so a frame the
// reader leaves unwritten stays recognisable. A clip of 2500 frames is read as 1024, 1024 and 452.
std::vector<std::vector<float>> decodeAll(VyxSourceReader& reader) {
    const int channels = reader.getChannels();
    const uint64_t total = reader.getSampleSize();
    Frames out(channels, static_cast<int>(total), -7.0f);
    for (uint64_t position = 0; position < total; position += 1024) {
        const int count = static_cast<int>(std::min<uint64_t>(1024, total - position));
        std::vector<float*> at;
        // The channel pointers are rebuilt for each block because they must move on by position;
        // the reader writes from the pointer it is given.
        for (int c = 0; c < channels; ++c) at.push_back(out.data[static_cast<size_t>(c)].data() + position);
        reader.readSamples(at.data(), channels, 0, position, count);
    }
    return out.data;
}

}  // namespace

TEST_F(VyxBankTest, ClipThroughTheBankWindowEqualsTheOggFileSampleForSample) {
    const VyxBankFileIndex index = readIndex();
    ASSERT_EQ(index.entries.size(), Fixtures::standardClips().size());

    for (const auto& [name, entry] : index.entries) {
        SCOPED_TRACE(name);
        auto bank = std::make_shared<VyxBankFile>(bankPath(), name, entry.length, entry.offset);
        auto whole = std::make_shared<VyxBankOggFile>(oggPath(name));
        std::unique_ptr<VyxSourceReader> fromBank(bank->createReader());
        std::unique_ptr<VyxSourceReader> fromFile(whole->createReader());
        ASSERT_TRUE(fromBank && fromFile);

        EXPECT_EQ(fromBank->getChannels(), static_cast<int>(entry.channels));
        EXPECT_EQ(fromBank->getSampleSize(), entry.samplesCount);
        EXPECT_EQ(fromBank->getSampleRate(), 48000.0);
        // Equal lengths are required first, since decodeAll sizes its result from getSampleSize.
        ASSERT_EQ(fromBank->getSampleSize(), fromFile->getSampleSize());
        EXPECT_EQ(decodeAll(*fromBank), decodeAll(*fromFile));
    }
    EXPECT_TRUE(m_capture.messages().empty());
}

TEST_F(VyxBankTest, BankObjectsNameTheirClip) {
    // Length comes before offset in the constructor; the different values 5 and 92 would expose a
    // swap.
    auto bank = std::make_shared<VyxBankFile>(bankPath(), "sine_mono", 5, 92);
    bank->setId("fixtures");
    EXPECT_EQ(bank->getType(), VyxBase::Type::Bank);
    EXPECT_EQ(bank->getBankName(), "fixtures");
    EXPECT_EQ(bank->getClipName(), "sine_mono");
    EXPECT_EQ(bank->getOffset(), 92u);
    EXPECT_EQ(bank->getLength(), 5u);
    EXPECT_EQ(bank->getBankFilePath(), bankPath());

    // The naming is turned round here: the path serves as the bank name and the id as the clip
    // name, while a VyxBankFile takes its bank name from the id.
    auto ogg = std::make_shared<VyxBankOggFile>("x.ogg");
    ogg->setId("clip");
    EXPECT_EQ(ogg->getType(), VyxBase::Type::Bank);
    EXPECT_EQ(ogg->getBankName(), "x.ogg");
    EXPECT_EQ(ogg->getClipName(), "clip");
    EXPECT_EQ(ogg->getOffset(), 0u);
}

TEST_F(VyxBankTest, OggFileObjectsMakeReadersOnlyForOggPaths) {
    // The cases fit a case-sensitive match on the last three letters: "xogg" passes without a dot,
    // "x.OGG" does not, and "og" is too short. "x.ogg" is not written by this test, yet it gets a
    // reader.
    const struct {
        std::string path;
        bool reader;
    } cases[] = {
        {oggPath("sine_mono"), true}, {"x.ogg", true}, {"xogg", true}, {"x.OGG", false}, {"og", false}, {"", false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        // The VyxBankOggFile is a temporary that is gone after this statement, so the reader
        // outlives the object that made it.
        std::unique_ptr<VyxSourceReader> reader(VyxBankOggFile(testCase.path).createReader());
        EXPECT_EQ(reader != nullptr, testCase.reader);
    }
}

TEST_F(VyxBankTest, MissingBankGivesAnEmptyReaderWithTheOpenError) {
    VyxBankFile empty("", "", 0, 0);
    std::unique_ptr<VyxSourceReader> reader(empty.createReader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getSampleSize(), 0u);
    const auto messages = m_capture.messages();
    ASSERT_FALSE(messages.empty());
    // Only the start of the message is compared, because the error code after it may vary.
    EXPECT_EQ(messages.back().rfind("OGG Reader open failed!. Error Code:", 0), 0u) << messages.back();
}

TEST_F(VyxBankTest, TruncatedBankDecodesWhatExistsAndNeverCrashes) {
    // The index is read while the bank is whole, so the entry keeps the clip's full length and
    // sample count for the comparisons after the cut.
    const VyxBankFileIndex index = readIndex();
    const VyxBankFileIndex::Entry& entry = index.entries.at("noise_stereo");

    // Cut the bank in the middle of the clip: the window still claims the full length.
    std::filesystem::resize_file(bankPath(), entry.offset + entry.length / 2);
    VyxBankFile bank(bankPath(), "noise_stereo", entry.length, entry.offset);
    std::unique_ptr<VyxSourceReader> reader(bank.createReader());
    ASSERT_NE(reader, nullptr);
    // The decoder finds the last complete page in what exists and ends there.
    EXPECT_GT(reader->getSampleSize(), 0u);
    EXPECT_LT(reader->getSampleSize(), entry.samplesCount);
    const std::vector<std::vector<float>> decoded = decodeAll(*reader);
    ASSERT_EQ(decoded.size(), 2u);
    // decodeAll asks for exactly the frames the reader announced, so a last frame that is no
    // longer -7.0f shows that the shortened size was really filled.
    EXPECT_NE(decoded[0].back(), -7.0f);
}

/*
 * Checks the bank format in both directions: the writer and the chunk functions must produce one
 * hand-built byte sequence, and the reader must turn such bytes into an index of clips by name.
 * The fixture gives each test its own path and a running platform. Other tests assemble bad banks
 * from byte pieces, damage the valid one or write to a device that takes no bytes, and expect
 * failure results, several with the exact error text. Tests that work on chunks directly own what
 * they build or read and free it themselves.
 */
#include "serialization/vyx_bank_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/vyx_platform.h"
#include "iff_test_support.h"
#include "serialization/vyx_bank_file_iff.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

const std::string kClipA = "\x11\x12\x13\x14\x15";
const std::string kClipBB = "\x21\x22\x23\x24\x25\x26";

// The two-clip bank of the format description: clips "a" (5 bytes) and "bb" (6 bytes).
std::vector<uint8_t> goldenTwoClipBank() {
    // A zero byte needs an explicit length, since a literal holding only '\0' would convert to an
    // empty string. It pads chunks of odd size and is not counted in their size field.
    const std::string zero(1, '\0');
    // The FORM size leaves out its own 8 header bytes: 4 for the type, 12 for HEAD, 30 for each
    // index and 14 for each binary make 104, so the file has 112 bytes. The first BBIN header
    // starts at byte 84, which puts its audio at 92. Five bytes and a pad end at 98, and 8 more
    // header bytes lead to 106.
    return bytesOf({"FORM", be32(104), "VYXB",                                                            //
                    "HEAD", be32(4),   be32(1),                                                           //
                    "BIDX", be32(21),  be32(92),  be32(5), be32(1), be32(48000), be32(1000), "a",  zero,  //
                    "BIDX", be32(22),  be32(106), be32(6), be32(2), be32(48000), be32(2000), "bb",        //
                    "BBIN", be32(5),   kClipA,    zero,                                                   //
                    "BBIN", be32(6),   kClipBB});
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Buffer iterators deliver raw bytes without skipping whitespace. A file that cannot be opened
    // gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A new file rather than a truncated one: rewriting a truncated file makes the
    // filesystem flush it on close, which turns a loop of small files into seconds.
    std::remove(path.c_str());
    // The stream closes when the function returns, so the bytes are in the file before a reader
    // opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class VyxBankFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A platform that is already running is left alone; only one started here is shut down in
        // TearDown().
        m_ownsPlatform = VyxPlatform::getCurrent() == nullptr;
        if (m_ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
        // The test's name in the path keeps tests from reading each other's banks.
        m_path = ::testing::TempDir() + "vyx_bank_file_test_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vyxb";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        if (m_ownsPlatform) VyxPlatform::shutdown();
    }

    // Gives the writer the clips of the golden bank but no offsets, which the writer has to work
    // out from the layout.
    bool writeTwoClipBank() {
        VyxBankFileWriterIff writer;
        writer.addAudioContent("a", kClipA.data(), 5, 1, 48000, 1000);
        writer.addAudioContent("bb", kClipBB.data(), 6, 2, 48000, 2000);
        return writer.write(m_path);
    }

    bool m_ownsPlatform = false;
    std::string m_path;
};

// Builds the golden bank as a chunk tree, with the offsets set by hand to the clips' positions in
// the file. The caller owns the form and frees it, unless it hands the form to a parent chunk.
IFF_Form* buildTwoClipForm() {
    IFF_Form* form = VyxBankFileIffCreate();
    IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(VyxBankFileIffHeaderCreate()));
    const struct {
        const char* name;
        const std::string& data;
        uint32_t offset, channels, samples;
    } clips[] = {{"a", kClipA, 92, 1, 1000}, {"bb", kClipBB, 106, 2, 2000}};
    for (const auto& clip : clips) {
        VyxBankFileIffIndex* index = VyxBankFileIffIndexCreate();
        index->m_binaryOffset = clip.offset;
        index->m_binaryLength = static_cast<uint32_t>(clip.data.size());
        index->m_binaryChannels = clip.channels;
        index->m_binarySampleRate = 48000;
        index->m_binarySamplesCount = clip.samples;
        // The name settles the chunk size, 20 + 1 = 21 for "a", so it is set before the chunk
        // joins the form, whose own size has to count it.
        VyxBankFileIffIndexSetBinaryName(index, clip.name);
        IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(index));
    }
    // A second loop puts the binaries behind both indices, which is the order of the golden bytes.
    for (const auto& clip : clips) {
        VyxBankFileIffBinary* binary = VyxBankFileIffBinaryCreate();
        VyxBankFileIffBinarySetData(binary, clip.data.data(), static_cast<int>(clip.data.size()));
        IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(binary));
    }
    return form;
}

}  // namespace

TEST_F(VyxBankFileTest, WriterProducesTheDocumentedLayout) {
    ASSERT_TRUE(writeTwoClipBank());
    const std::vector<uint8_t> bytes = readFile(m_path);
    EXPECT_EQ(bytes.size(), 112u);
    EXPECT_EQ(bytes, goldenTwoClipBank());
    // The index offsets point at the clips' first audio bytes.
    EXPECT_EQ(bytes[92], 0x11);
    EXPECT_EQ(bytes[106], 0x21);
}

TEST_F(VyxBankFileTest, ReaderFindsEveryClipOfTheIndex) {
    writeFile(m_path, goldenTwoClipBank());
    VyxBankFileReaderIff reader;
    ASSERT_TRUE(reader.read(m_path));
    const auto& entries = reader.GetBankFileIndex().entries;
    ASSERT_EQ(entries.size(), 2u);

    const VyxBankFileIndex::Entry& a = entries.at("a");
    EXPECT_EQ(a.offset, 92u);
    EXPECT_EQ(a.length, 5u);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.sampleRate, 48000u);
    EXPECT_EQ(a.samplesCount, 1000u);

    const VyxBankFileIndex::Entry& bb = entries.at("bb");
    EXPECT_EQ(bb.offset, 106u);
    EXPECT_EQ(bb.length, 6u);
    EXPECT_EQ(bb.channels, 2u);
    EXPECT_EQ(bb.samplesCount, 2000u);
}

TEST_F(VyxBankFileTest, ChunkTreeRoundTripsAndMatchesTheBuiltForm) {
    IFF_Form* built = buildTwoClipForm();
    // Adding the chunks has to bring the form to the size in the golden bytes, pad bytes included.
    EXPECT_EQ(built->chunkSize, 104);
    EXPECT_TRUE(VyxBankFileIffCheck(reinterpret_cast<IFF_Chunk*>(built)));

    MemoryFile file;
    ASSERT_TRUE(VyxBankFileIffWrite(file.get(), reinterpret_cast<IFF_Chunk*>(built)));
    EXPECT_EQ(file.contents(), goldenTwoClipBank());

    // Writing left the stream behind the last byte; without the rewind the read would not start at
    // the FORM.
    std::rewind(file.get());
    IFF_Chunk* read = VyxBankFileIffRead(file.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(VyxBankFileIffCompare(read, reinterpret_cast<IFF_Chunk*>(built)));
    EXPECT_TRUE(VyxBankFileIffCheck(read));

    unsigned int formsLength = 0;
    IFF_Form** forms = VyxBankFileIffSearchForms(read, &formsLength);
    ASSERT_EQ(formsLength, 1u);
    const VyxBankFileIffHeader* header = VyxBankFileIffGetHeaderChunkFromForm(forms[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->m_version, 1u);
    unsigned int indexLength = 0;
    VyxBankFileIffIndex** indices = VyxBankFileIffGetIndexChunksFromForm(forms[0], &indexLength);
    ASSERT_EQ(indexLength, 2u);
    EXPECT_EQ(indices[0]->chunkSize, 21);
    EXPECT_EQ(indices[1]->chunkSize, 22);
    // Only the two arrays are released here. The chunks they point to belong to the tree and go
    // with it below.
    free(indices);
    free(forms);

    // Changing one audio byte makes the trees differ.
    auto* binary = reinterpret_cast<VyxBankFileIffBinary*>(built->chunk[3]);
    binary->m_data[0] ^= 1;
    EXPECT_FALSE(VyxBankFileIffCompare(read, reinterpret_cast<IFF_Chunk*>(built)));

    VyxBankFileIffFree(read);
    VyxBankFileIffFree(reinterpret_cast<IFF_Chunk*>(built));
}

TEST_F(VyxBankFileTest, BankFormNestedInACatIsFound) {
    IFF_CAT* cat = IFF_createCAT("JJJJ");
    IFF_Form* other = IFF_createForm("OTHR");
    IFF_addToCAT(cat, reinterpret_cast<IFF_Chunk*>(other));
    // The bank comes second, so the reader has to get past a form of another type. The cat takes
    // over both forms, and freeing it frees them too.
    IFF_addToCAT(cat, reinterpret_cast<IFF_Chunk*>(buildTwoClipForm()));
    FILE* file = std::fopen(m_path.c_str(), "wb");
    ASSERT_TRUE(VyxBankFileIffWrite(file, reinterpret_cast<IFF_Chunk*>(cat)));
    // Closing flushes the bytes, which the reader needs because it opens the file by name.
    std::fclose(file);
    VyxBankFileIffFree(reinterpret_cast<IFF_Chunk*>(cat));

    VyxBankFileReaderIff reader;
    ASSERT_TRUE(reader.read(m_path));
    EXPECT_EQ(reader.GetBankFileIndex().entries.size(), 2u);
}

namespace {

// A bank form built from header, index and binary pieces, as bytes.
std::vector<uint8_t> bankWith(const std::string& header, const std::vector<std::string>& indices) {
    std::string body = "VYXB" + header;
    for (const std::string& index : indices) body += index;
    return bytesOf({"FORM", be32(static_cast<uint32_t>(body.size())), body});
}

std::string headerChunk(uint32_t version) { return "HEAD" + be32(4) + be32(version); }

std::string indexChunk(const std::string& name, uint32_t offset) {
    // The size field counts five 4-byte numbers and the name but not the pad added below: for "x"
    // it says 21, while the chunk takes 8 + 22 = 30 bytes.
    std::string chunk = "BIDX" + be32(static_cast<uint32_t>(20 + name.size())) + be32(offset) + be32(3) + be32(1) +
                        be32(48000) + be32(10) + name;
    if (name.size() % 2) chunk += '\0';
    return chunk;
}

}  // namespace

// Settles what counts as a readable bank. A bank without indices is valid and empty, and a
// repeated name is no error. An unsupported version, a missing or too short header, an empty name
// or another form type fails the read and leaves no entries.
TEST_F(VyxBankFileTest, IndexOutcomes) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool result;
        size_t entries;
    } cases[] = {
        {"NoIndexChunks", bankWith(headerChunk(1), {}), true, 0},
        {"DuplicateNameKeepsFirst", bankWith(headerChunk(1), {indexChunk("x", 100), indexChunk("x", 200)}), true, 1},
        {"VersionTwo", bankWith(headerChunk(2), {indexChunk("x", 100)}), false, 0},
        {"NoHeader", bankWith("", {indexChunk("x", 100)}), false, 0},
        {"EmptyName", bankWith(headerChunk(1), {"BIDX" + be32(20) + be32(0) + be32(0) + be32(0) + be32(0) + be32(0)}),
         false, 0},
        {"HeaderTooSmall", bankWith("HEAD" + be32(2) + std::string(2, '\0'), {}), false, 0},
        // A longer header chunk carries fields this reader does not know: the index behind
        // it starts where the chunk size says.
        {"LongerHeader", bankWith("HEAD" + be32(8) + be32(1) + be32(0x42494458), {indexChunk("x", 100)}), true, 1},
        {"LongerOddHeader", bankWith("HEAD" + be32(5) + be32(1) + "B" + std::string(1, '\0'), {indexChunk("x", 100)}),
         true, 1},
        {"OtherFormType", bytesOf({"FORM", be32(16), "OTHR", headerChunk(1)}), false, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(m_path, testCase.bytes);
        IffErrorCapture errors;
        VyxBankFileReaderIff reader;
        EXPECT_EQ(reader.read(m_path), testCase.result);
        EXPECT_EQ(reader.GetBankFileIndex().entries.size(), testCase.entries);
        if (testCase.entries == 1) {
            // In the duplicate case, 100 and not 200 shows that the first entry won. With the
            // longer headers it shows that the index was read from the right place.
            EXPECT_EQ(reader.GetBankFileIndex().entries.at("x").offset, 100u);
        }
    }
}

TEST_F(VyxBankFileTest, EmptyNameFailsTheWholeRead) {
    // A size of 20 covers just the five numbers, so nothing is left for the name.
    writeFile(m_path, bankWith(headerChunk(1), {"BIDX" + be32(20) + be32(0) + be32(0) + be32(0) + be32(0) + be32(0)}));
    IffErrorCapture errors;
    VyxBankFileReaderIff reader;
    EXPECT_FALSE(reader.read(m_path));
    // The first message comes from reading the chunk and the second from the whole file: one bad
    // index ends the read and is not skipped.
    EXPECT_EQ(errors.text(), "Error while reading chunk!\nERROR: cannot open main chunk!\n");
}

TEST_F(VyxBankFileTest, UnopenableFileLeavesTheIndexAsItWas) {
    writeFile(m_path, goldenTwoClipBank());
    VyxBankFileReaderIff reader;
    ASSERT_TRUE(reader.read(m_path));
    // The same reader is used again, so the two entries of the first read have to survive the
    // failure.
    EXPECT_FALSE(reader.read("/nonexistent/dir/bank.vyxb"));
    EXPECT_EQ(reader.GetBankFileIndex().entries.size(), 2u);
}

// A pipe at a bank's name once held the reader, and the resource worker with it, for ever.
TEST_F(VyxBankFileTest, AFolderAPipeOrADeviceAtTheNameIsNoBank) {
    const std::string folder = m_path + ".folder";
    const std::string pipe = m_path + ".pipe";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Nobody opens the writing end, so a plain blocking open for reading would wait for ever.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {folder, pipe, std::string("/dev/zero")}) {
        VyxBankFileReaderIff reader;
        EXPECT_FALSE(reader.read(path)) << path;
        EXPECT_TRUE(reader.GetBankFileIndex().entries.empty()) << path;
        // The platform's own openFile() has to refuse these paths as well, not just the bank
        // reader.
        EXPECT_EQ(VyxPlatform::getCurrent()->openFile(path, "rb"), nullptr) << path;
    }
    // TearDown() removes only m_path, so the folder and the pipe have to go here.
    rmdir(folder.c_str());
    std::remove(pipe.c_str());
}

TEST_F(VyxBankFileTest, WriterReportsFilesItCannotWrite) {
    VyxBankFileWriterIff writer;
    writer.addAudioContent("a", kClipA.data(), 5, 1, 48000, 1000);
    EXPECT_FALSE(writer.write("/nonexistent/dir/bank.vyxb"));
    // The device accepts the open but no byte: the write fails although the tree is valid.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        IffErrorCapture errors;
        // So few bytes can stay in a stdio buffer until the flush or the close, so the error may
        // come that late and must still reach the result.
        EXPECT_FALSE(writer.write("/dev/full"));
    }
}

namespace {
// Makes writeEntries() callable from outside, so a test can pass in a stream it has prepared
// itself.
struct ExposedWriter : VyxBankFileWriterIff {
    using VyxBankFileWriterIff::writeEntries;
};
}  // namespace

TEST_F(VyxBankFileTest, WriteEntriesFailsWhenTheBytesDoNotReachTheFile) {
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
    // Without a buffer the first write fails at once, which ties the message below to the form's
    // chunk id, the first thing written.
    std::setvbuf(full, nullptr, _IONBF, 0);
    ExposedWriter writer;
    std::vector<VyxBankFileWriter::BankFileEntry> entries{{"a", kClipA.data(), 5, 1, 48000, 1000}};
    IffErrorCapture errors;
    // The tree itself is valid; only the write fails, and the result says so.
    EXPECT_FALSE(writer.writeEntries(full, entries));
    EXPECT_EQ(errors.text(), "Error writing 'FORM'.chunkId\n");
    // writeEntries() leaves the stream open, so closing it is up to the caller.
    std::fclose(full);
}

TEST_F(VyxBankFileTest, WriterRefusesMissingClipBytes) {
    VyxBankFileWriterIff writer;
    // Adding accepts a null pointer with a length of 5; the refusal comes from write().
    writer.addAudioContent("a", nullptr, 5, 1, 48000, 1000);
    EXPECT_FALSE(writer.write(m_path));
}

TEST_F(VyxBankFileTest, ChunkHelpersAndPrint) {
    EXPECT_TRUE(VyxBankFileIffVersionSupported(1));
    EXPECT_FALSE(VyxBankFileIffVersionSupported(0));
    EXPECT_FALSE(VyxBankFileIffVersionSupported(2));

    VyxBankFileIffIndex* index = VyxBankFileIffIndexCreate();
    // An index without a name consists of its five 4-byte numbers. Each byte of the name adds one,
    // so "abc" gives 23, with no pad counted.
    EXPECT_EQ(index->chunkSize, 20);
    VyxBankFileIffIndexSetBinaryName(index, "abc");
    EXPECT_EQ(VyxBankFileIffIndexGetBinaryNameLength(index), 3);
    EXPECT_EQ(index->chunkSize, 23);
    index->m_binaryOffset = 92;

    ::testing::internal::CaptureStdout();
    VyxBankFileIffIndexPrint(reinterpret_cast<IFF_Chunk*>(index), 1);
    // The capture redirects the file descriptor, so text still in the stdio buffer has to be
    // pushed out first.
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  m_binaryOffset = 92;\n"
              "  m_binaryLength = 0;\n"
              "  m_binaryChannels = 0;\n"
              "  m_binarySampleRate = 0;\n"
              "  m_binarySamplesCount = 0;\n"
              "  m_binaryName length = 3;\n");
    // The type's own free function releases what the chunk holds but not the chunk itself, so a
    // chunk outside a tree needs both calls.
    VyxBankFileIffIndexFree(reinterpret_cast<IFF_Chunk*>(index));
    free(index);

    IFF_Form* form = buildTwoClipForm();
    ::testing::internal::CaptureStdout();
    VyxBankFileIffPrint(reinterpret_cast<IFF_Chunk*>(form), 0);
    fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("    'HEAD' = {\n      chunkSize = 4;\n      m_version = 1;\n    }\n"), std::string::npos);
    EXPECT_NE(printed.find("      Binary data size: 6 bytes\n"), std::string::npos);
    VyxBankFileIffFree(reinterpret_cast<IFF_Chunk*>(form));
}

TEST_F(VyxBankFileTest, ChunkWritesReportShortWrites) {
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
    std::setvbuf(full, nullptr, _IONBF, 0);
    VyxBankFileIffBinary* binary = VyxBankFileIffBinaryCreate();
    VyxBankFileIffBinarySetData(binary, kClipA.data(), 5);
    VyxBankFileIffIndex* index = VyxBankFileIffIndexCreate();

    IffErrorCapture errors;
    // Called directly, the type's write function handles the chunk's body alone, so the error
    // names the body and not a chunk header.
    EXPECT_EQ(VyxBankFileIffBinaryWrite(full, reinterpret_cast<IFF_Chunk*>(binary)), 0);
    EXPECT_EQ(errors.text(), "Error writing chunk body of chunk: 'BBIN'\n");
    // Cleared so that the next comparison sees the index's message alone.
    errors.clear();
    EXPECT_EQ(VyxBankFileIffIndexWrite(full, reinterpret_cast<IFF_Chunk*>(index)), 0);
    EXPECT_EQ(errors.text(), "Error writing 'BIDX'.m_binaryOffset\n");

    VyxBankFileIffBinaryFree(reinterpret_cast<IFF_Chunk*>(binary));
    free(binary);
    VyxBankFileIffIndexFree(reinterpret_cast<IFF_Chunk*>(index));
    free(index);
    std::fclose(full);
}

TEST_F(VyxBankFileTest, BinaryReadOfMissingBytesFails) {
    MemoryFile file(bytesOf({"abc"}));
    IffErrorCapture errors;
    // Ten bytes are asked for and three exist: a short read gives null, not a partly filled chunk.
    EXPECT_EQ(VyxBankFileIffBinaryRead(file.get(), 10), nullptr);
    EXPECT_EQ(errors.text(), "Error reading chunk body of chunk: 'BBIN'\n");
}

// Truncations and deterministic random damage of a valid bank: errors, never a crash
// or a leak (AddressSanitizer).
TEST_F(VyxBankFileTest, TruncatedAndRandomBytesNeverCrashTheReader) {
    const std::vector<uint8_t> valid = goldenTwoClipBank();
    IffErrorCapture errors;
    // Covers lengths 0 to 111. Even with just the last byte missing, the file is shorter than its
    // FORM size says, so no prefix may pass as a bank.
    for (size_t length = 0; length < valid.size(); ++length) {
        writeFile(m_path, std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
        errors.clear();
        VyxBankFileReaderIff reader;
        EXPECT_FALSE(reader.read(m_path)) << length;
        EXPECT_NE(errors.text().find("ERROR: cannot open main chunk!\n"), std::string::npos) << length;
    }

    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(7u);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 3);
        // Positions can repeat and a new byte can equal the old one, so a round may change fewer
        // bytes than flips says, or none.
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        writeFile(m_path, bytes);
        VyxBankFileReaderIff reader;
        // The result is ignored because damage to an audio byte, for one, leaves a readable bank.
        // What must hold in either case is that no entry has an empty name.
        reader.read(m_path);
        for (const auto& [name, entry] : reader.GetBankFileIndex().entries) EXPECT_FALSE(name.empty());
    }
}

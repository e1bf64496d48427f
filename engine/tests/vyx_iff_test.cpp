/*
 * Exercises the IFF library's chunk trees: building, writing, reading, comparing, checking,
 * searching and printing them. Small helpers build trees by hand and pass them through in-memory
 * files, and the results are compared with exact bytes, sizes and error texts. A tree is owned by
 * its top chunk, so a test hands only that one to the Tree guard. Group sizes are fixed when a
 * child is added, which is why children are filled before they are added to a parent. Tables of
 * invalid trees and damaged files pin down the message for each rule, and the last test feeds the
 * reader cut and random input.
 */
#include "serialization/vyx_iff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iff_test_support.h"

using namespace Vyx::Cre::testing;

namespace {

// Owns a tree for the length of a test.
struct Tree {
    // A tree read with an extension table must be freed with the same table and length, so both
    // are kept beside the chunk.
    explicit Tree(IFF_Chunk* chunk, const IFF_FormExtension* extension = nullptr, unsigned int length = 0)
        : chunk(chunk), extension(extension), length(length) {}
    ~Tree() {
        // Reads of damaged input give null, and those tests still wrap the result in a Tree.
        if (chunk) IFF_free(chunk, extension, length);
    }
    // A copy would free the same chunks a second time.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    IFF_Chunk* chunk;
    const IFF_FormExtension* extension;
    unsigned int length;
};

// The chunk takes over the malloc buffer, so nothing is freed here. The size is the plain byte
// count; padding is added only when the chunk is written or counted in a group.
IFF_RawChunk* rawChunk(const char* id, const std::string& bytes) {
    IFF_RawChunk* chunk = IFF_createRawChunk(id);
    auto* data = static_cast<uint8_t*>(malloc(bytes.size()));
    memcpy(data, bytes.data(), bytes.size());
    IFF_setRawChunkData(chunk, data, static_cast<int32_t>(bytes.size()));
    return chunk;
}

// Takes void* so that forms, lists, CATs and raw chunks can all be passed. It relies on each
// record starting with the fields of IFF_Chunk.
IFF_Chunk* asChunk(void* record) { return static_cast<IFF_Chunk*>(record); }

std::vector<uint8_t> writeToBytes(const IFF_Chunk* chunk, const IFF_FormExtension* extension = nullptr,
                                  unsigned int length = 0) {
    // EXPECT is used because the ASSERT macros return without a value and don't compile in a
    // function that returns one.
    MemoryFile file;
    EXPECT_EQ(IFF_writeFd(file.get(), chunk, extension, length), 1);
    return file.contents();
}

IFF_Chunk* readFromBytes(const std::vector<uint8_t>& bytes, const IFF_FormExtension* extension = nullptr,
                         unsigned int length = 0) {
    MemoryFile file(bytes);
    return IFF_readFd(file.get(), extension, length);
}

// LIST 'TEST' { PROP 'TEST' { NAME "shared" }, FORM 'TEST' { BODY "xyz" }, FORM 'TEST' { TEXT "hello" } }
IFF_List* buildList() {
    IFF_Prop* prop = IFF_createProp("TEST");
    IFF_addToProp(prop, asChunk(rawChunk("NAME", "shared")));

    IFF_Form* first = IFF_createForm("TEST");
    IFF_addToForm(first, asChunk(rawChunk("BODY", "xyz")));

    IFF_Form* second = IFF_createForm("TEST");
    IFF_RawChunk* text = IFF_createRawChunk("TEXT");
    IFF_setTextData(text, "hello");
    IFF_addToForm(second, asChunk(text));

    // The children are complete before they join the list, because adding counts a child's size as
    // it is at that moment. With headers and padding the PROP takes 26 bytes and the forms 24 and
    // 26, so the list's size is 4 + 26 + 24 + 26 = 80 and the whole file has 88 bytes.
    IFF_List* list = IFF_createList("TEST");
    IFF_addPropToList(list, prop);
    IFF_addToList(list, asChunk(first));
    IFF_addToList(list, asChunk(second));
    return list;
}

}  // namespace

TEST(VyxIff, RawChunkOfThreeBytesIsPaddedToTwelveInItsForm) {
    IFF_Form* form = IFF_createForm("TEST");
    Tree tree(asChunk(form));
    // An empty form already counts the four bytes of its form type.
    EXPECT_EQ(form->chunkSize, 4);

    IFF_RawChunk* body = rawChunk("BODY", "xyz");
    // The sum is 4 for the form type, 8 for the header of BODY, 3 for its data and 1 for padding.
    EXPECT_EQ(IFF_addToForm(form, asChunk(body)), 16);
    EXPECT_EQ(body->parent, form);

    // BODY keeps its true length of 3 in the file, while the form's 16 includes the padding byte.
    // That byte is built with a count because a "\0" literal would convert to an empty string.
    const std::vector<uint8_t> expected =
        bytesOf({"FORM", be32(16), "TEST", "BODY", be32(3), "xyz", std::string(1, '\0')});
    EXPECT_EQ(writeToBytes(tree.chunk), expected);
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), 1);
}

TEST(VyxIff, EmptyFormIsFourBytesOfFormType) {
    Tree tree(asChunk(IFF_createForm("EMPT")));
    EXPECT_EQ(writeToBytes(tree.chunk), bytesOf({"FORM", be32(4), "EMPT"}));
}

TEST(VyxIff, RoundTripOfListWithPropAndFormsReadsBackEqual) {
    Tree original(asChunk(buildList()));
    ASSERT_EQ(IFF_check(original.chunk, nullptr, 0), 1);

    // Capturing starts before the read, so that a warning would fail the test even when a tree
    // comes back.
    IffErrorCapture errors;
    Tree read(readFromBytes(writeToBytes(original.chunk)));
    ASSERT_NE(read.chunk, nullptr);
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(IFF_compare(original.chunk, read.chunk, nullptr, 0), 1);
    EXPECT_EQ(IFF_check(read.chunk, nullptr, 0), 1);

    const auto* list = reinterpret_cast<const IFF_List*>(read.chunk);
    // Props are kept in an array of their own, so the two forms are counted without the PROP.
    ASSERT_EQ(list->propLength, 1u);
    ASSERT_EQ(list->chunkLength, 2u);
    EXPECT_EQ(IFF_compareId(list->prop[0]->chunkId, "PROP"), 0);
    // The reader has to set the parent links as the add functions do, since lookups and size
    // updates climb through them.
    EXPECT_EQ(list->prop[0]->parent, reinterpret_cast<const IFF_Group*>(list));
}

TEST(VyxIff, CompareSeesDifferentBytes) {
    Tree a(asChunk(buildList()));
    Tree b(asChunk(buildList()));
    EXPECT_EQ(IFF_compare(a.chunk, b.chunk, nullptr, 0), 1);
    auto* list = reinterpret_cast<IFF_List*>(b.chunk);
    auto* body = reinterpret_cast<IFF_RawChunk*>(reinterpret_cast<IFF_Form*>(list->chunk[0])->chunk[0]);
    // Turns "xyz" into "xYz" in place. All sizes and ids stay equal, so only a comparison of the
    // data can see the change.
    body->chunkData[1] = 'Y';
    EXPECT_EQ(IFF_compare(a.chunk, b.chunk, nullptr, 0), 0);
}

namespace {

// An extension for form type 'TEST' that claims 'BODY' chunks and counts its reads.
struct CountingChunk {
    // The first three fields must stay in this order, because the library handles the record
    // through an IFF_Chunk pointer. Fields of the extension follow after them.
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    uint8_t first;
};

// The read callback has no parameter for user data, so the count is a global that a test resets
// before it reads.
int g_extensionReads = 0;

IFF_Chunk* countingRead(FILE* file, int32_t chunkSize) {
    ++g_extensionReads;
    auto* chunk = reinterpret_cast<CountingChunk*>(IFF_allocateChunk("BODY", sizeof(CountingChunk)));
    chunk->chunkSize = chunkSize;
    std::vector<uint8_t> body(static_cast<size_t>(chunkSize));
    // The callback must consume the whole body and its padding, so that the file stands at the
    // next chunk. For a size of 3 that means four bytes. A short read or a missing padding byte
    // drops the chunk and returns null.
    if (fread(body.data(), 1, body.size(), file) < body.size() || !IFF_readPaddingByte(file, chunkSize, "BODY")) {
        free(chunk);
        return nullptr;
    }
    // A chunk of size zero is valid and has no first byte to take.
    chunk->first = body.empty() ? 0 : body[0];
    return reinterpret_cast<IFF_Chunk*>(chunk);
}
// Reports success without writing a byte. It only fills its place in the table, as the tests write
// their trees without this table.
int countingWrite(FILE*, const IFF_Chunk*) { return 1; }
int countingCheck(const IFF_Chunk*) { return 1; }
// CountingChunk holds no memory beyond the record itself, so there is nothing more to release.
void countingFree(IFF_Chunk*) {}
void countingPrint(const IFF_Chunk* chunk, unsigned int level) {
    IFF_printIndent(stdout, level, "first = %c;\n", reinterpret_cast<const CountingChunk*>(chunk)->first);
}
// Returns 1 for equal, like IFF_compare, and looks at the first data byte only.
int countingCompare(const IFF_Chunk* a, const IFF_Chunk* b) {
    return reinterpret_cast<const CountingChunk*>(a)->first == reinterpret_cast<const CountingChunk*>(b)->first;
}

const IFF_ChunkExtension kCountingChunks[] = {
    {{'B', 'O', 'D', 'Y'}, countingRead, countingWrite, countingCheck, countingFree, countingPrint, countingCompare},
};
// The lookup bisects, so entries must be sorted by form type, and the chunk table inside an entry
// by chunk id. The two entries without chunks put TEST in the middle, so the search has neighbours
// on both sides.
const IFF_FormExtension kCountingExtension[] = {
    {{'A', 'A', 'A', 'A'}, 0, nullptr},
    {{'T', 'E', 'S', 'T'}, 1, kCountingChunks},
    {{'Z', 'Z', 'Z', 'Z'}, 0, nullptr},
};

}  // namespace

TEST(VyxIff, ListReadGivesFormsTheirFormTypeForExtensions) {
    Tree original(asChunk(buildList()));
    const std::vector<uint8_t> bytes = writeToBytes(original.chunk);

    g_extensionReads = 0;
    Tree read(readFromBytes(bytes, kCountingExtension, 3), kCountingExtension, 3);
    ASSERT_NE(read.chunk, nullptr);
    // Only the BODY inside the FORM is an extension chunk: NAME in the PROP is not
    // claimed, and the LIST passes no form type of its own.
    EXPECT_EQ(g_extensionReads, 1);
    const auto* list = reinterpret_cast<const IFF_List*>(read.chunk);
    // This cast holds only because the table claimed BODY; without it the chunk would be an
    // IFF_RawChunk.
    const auto* body =
        reinterpret_cast<const CountingChunk*>(reinterpret_cast<const IFF_Form*>(list->chunk[0])->chunk[0]);
    EXPECT_EQ(body->first, 'x');
}

TEST(VyxIff, FindFormExtensionBisectsBothTables) {
    // The lookups cover a hit, a chunk id missing from a known form type, a form type whose chunk
    // table is empty, a missing form type and a missing table. All but the first must give null.
    EXPECT_NE(IFF_findFormExtension("TEST", "BODY", kCountingExtension, 3), nullptr);
    EXPECT_EQ(IFF_findFormExtension("TEST", "BOD2", kCountingExtension, 3), nullptr);
    EXPECT_EQ(IFF_findFormExtension("ZZZZ", "BODY", kCountingExtension, 3), nullptr);
    EXPECT_EQ(IFF_findFormExtension(nullptr, "BODY", kCountingExtension, 3), nullptr);
    EXPECT_EQ(IFF_findFormExtension("TEST", "BODY", nullptr, 0), nullptr);
}

TEST(VyxIff, ChunkMissingInFormIsFoundInPropOfEnclosingList) {
    Tree tree(asChunk(buildList()));
    const auto* list = reinterpret_cast<const IFF_List*>(tree.chunk);
    const auto* form = reinterpret_cast<const IFF_Form*>(list->chunk[0]);

    // The data lookup stays inside the form. IFF_getChunkFromForm tries the form first, then goes
    // through the parent to the list and its PROP of the same form type, which supplies shared
    // defaults.
    EXPECT_EQ(IFF_getDataChunkFromForm(form, "NAME"), nullptr);
    const IFF_Chunk* name = IFF_getChunkFromForm(form, "NAME");
    ASSERT_NE(name, nullptr);
    // Comparing pointers shows that the chunk is the one held by the PROP and not a copy.
    EXPECT_EQ(name, list->prop[0]->chunk[0]);
    EXPECT_EQ(IFF_getChunkFromForm(form, "BODY"), form->chunk[0]);
    EXPECT_EQ(IFF_getChunkFromForm(form, "NONE"), nullptr);
}

TEST(VyxIff, GetChunksFromFormReturnsAllInOrder) {
    IFF_Form* form = IFF_createForm("TEST");
    Tree tree(asChunk(form));
    IFF_addToForm(form, asChunk(rawChunk("DATA", "1")));
    IFF_addToForm(form, asChunk(rawChunk("OTHR", "2")));
    IFF_addToForm(form, asChunk(rawChunk("DATA", "3")));

    // The odd start value makes it visible if the call leaves the length unset.
    unsigned int length = 99;
    IFF_Chunk** chunks = IFF_getChunksFromForm(form, "DATA", &length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(chunks[0], form->chunk[0]);
    EXPECT_EQ(chunks[1], form->chunk[2]);
    // The array belongs to the caller, but the chunks in it still belong to the form, so only the
    // array is freed.
    free(chunks);

    // Without a match there is no array to free, and the length is set to 0.
    EXPECT_EQ(IFF_getChunksFromForm(form, "NONE", &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(VyxIff, SearchFormsInCatReturnsMatchingFormsInOrder) {
    // The contents type JJJJ allows forms of different types side by side, so the check below
    // passes.
    IFF_CAT* cat = IFF_createCAT("JJJJ");
    Tree tree(asChunk(cat));
    IFF_Form* a1 = IFF_createForm("AAAA");
    IFF_Form* b = IFF_createForm("BBBB");
    IFF_Form* a2 = IFF_createForm("AAAA");
    IFF_addToCAT(cat, asChunk(a1));
    IFF_addToCAT(cat, asChunk(b));
    IFF_addToCAT(cat, asChunk(a2));
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), 1);

    unsigned int length = 0;
    IFF_Form** forms = IFF_searchForms(tree.chunk, "AAAA", &length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(forms[0], a1);
    EXPECT_EQ(forms[1], a2);
    // As with the chunk lookup, only the array is released; the forms stay with the CAT.
    free(forms);

    EXPECT_EQ(IFF_searchForms(tree.chunk, "CCCC", &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(VyxIff, UpdateChunkSizesWalksUpToTheTop) {
    IFF_CAT* cat = IFF_createCAT("TEST");
    Tree tree(asChunk(cat));
    IFF_Form* form = IFF_createForm("TEST");
    IFF_addToCAT(cat, asChunk(form));
    // The contents type takes 4 bytes, and the empty form 8 for its header and 4 for its type.
    EXPECT_EQ(cat->chunkSize, 16);

    IFF_addToForm(form, asChunk(rawChunk("BODY", "12345")));
    // The form grows to 4 + 8 + 5 + 1 = 18, with one padding byte for the odd data.
    EXPECT_EQ(form->chunkSize, 18);
    EXPECT_EQ(cat->chunkSize, 16);  // add functions change only the group they add to
    // The CAT still says 16 while its body now takes 30, so the tree is invalid until the sizes
    // are updated.
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), 0);

    // Starts at the changed form and follows the parent links upwards. Call it after adding to a
    // group that already has a parent.
    IFF_updateChunkSizes(asChunk(form));
    EXPECT_EQ(cat->chunkSize, 4 + 8 + 18);
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), 1);
}

TEST(VyxIff, IncrementChunkSizeCountsHeaderAndPadding) {
    IFF_RawChunk* odd = rawChunk("ODD ", "abc");
    IFF_RawChunk* even = rawChunk("EVEN", "ab");
    // The first argument is the size so far and the result is the new sum, so the chunk itself
    // isn't changed.
    EXPECT_EQ(IFF_incrementChunkSize(4, asChunk(odd)), 4 + 8 + 3 + 1);
    EXPECT_EQ(IFF_incrementChunkSize(4, asChunk(even)), 4 + 8 + 2);
    // These two chunks never joined a group, so no tree frees them.
    IFF_freeRawChunk(odd);
    IFF_freeRawChunk(even);
}

namespace {

struct CheckCase {
    const char* name;
    // The table holds functions instead of trees, so a tree is built only when its case runs and
    // is then owned by that test. Lambdas without captures convert to this pointer type.
    IFF_Chunk* (*build)();
    const char* expectedError;  // empty: the tree is valid
};

IFF_Chunk* formOfType(const char* type) { return asChunk(IFF_createForm(type)); }

const CheckCase kCheckCases[] = {
    {"LowerCaseFormType", [] { return formOfType("abcd"); },
     "No lowercase characters or punctuation marks allowed in a form type ID!\n"},
    {"PunctuationInFormType", [] { return formOfType("AB.D"); },
     "No lowercase characters or punctuation marks allowed in a form type ID!\n"},
    {"ReservedFormType", [] { return formOfType("FOR5"); }, "Form type: 'FOR5' not allowed!\n"},
    {"ReservedCatFormType", [] { return formOfType("CAT "); }, "Form type: 'CAT ' not allowed!\n"},
    {"LeadingSpace", [] { return formOfType(" ABC"); }, "Spaces may not precede an ID!\n"},
    {"IllegalCharacter",
     [] {
         // The literal is split because a hex escape takes every hex digit that follows: "\x01C"
         // would be the single character 0x1C.
         return formOfType(
             "AB\x01"
             "C");
     },
     "Illegal character: '\x01' in ID!\n"},
    {"TopChunkNotAGroup", [] { return asChunk(rawChunk("DATA", "x")); },
     "Not a valid IFF-85 file: First bytes should start with either: 'FORM', 'CAT ' or 'LIST'\n"},
    {"JJJJCatAcceptsAnyType",
     [] {
         // JJJJ stands for mixed contents, so members of types AAAA and BBBB may share the CAT.
         IFF_CAT* cat = IFF_createCAT("JJJJ");
         IFF_addToCAT(cat, formOfType("AAAA"));
         IFF_addToCAT(cat, formOfType("BBBB"));
         return asChunk(cat);
     },
     ""},
    {"CatWithFormOfOtherType",
     [] {
         IFF_CAT* cat = IFF_createCAT("AAAA");
         IFF_addToCAT(cat, formOfType("BBBB"));
         return asChunk(cat);
     },
     "Sub form does not match contentsType of the CAT!\n"},
    {"CatWithListOfOtherType",
     [] {
         IFF_CAT* cat = IFF_createCAT("AAAA");
         IFF_addToCAT(cat, asChunk(IFF_createList("BBBB")));
         return asChunk(cat);
     },
     "Sub list does not match contentsType of the CAT!\n"},
    {"CatWithCatOfOtherType",
     [] {
         IFF_CAT* cat = IFF_createCAT("AAAA");
         IFF_addToCAT(cat, asChunk(IFF_createCAT("BBBB")));
         return asChunk(cat);
     },
     "Sub cat does not match contentsType of the CAT!\n"},
    {"CatWithRawChunk",
     [] {
         IFF_CAT* cat = IFF_createCAT("AAAA");
         IFF_addToCAT(cat, asChunk(rawChunk("DATA", "x")));
         return asChunk(cat);
     },
     "ERROR: Element with chunk Id: 'DATA' not allowed in CAT chunk!\n"},
    {"ListWithFormOfOtherType",
     [] {
         // The expected message names the CAT although the group is a LIST.
         IFF_List* list = IFF_createList("AAAA");
         IFF_addToList(list, formOfType("BBBB"));
         return asChunk(list);
     },
     "Sub form does not match contentsType of the CAT!\n"},
    {"FormWithProp",
     [] {
         IFF_Form* form = IFF_createForm("AAAA");
         IFF_addToForm(form, asChunk(IFF_createProp("AAAA")));
         return asChunk(form);
     },
     "ERROR: Element with chunk Id: 'PROP' not allowed in FORM chunk!\n"},
    {"PropWithForm",
     [] {
         // The PROP is wrapped in a LIST because a file may only start with FORM, CAT or LIST. On
         // its own it would fail that rule before its contents were looked at.
         IFF_Prop* prop = IFF_createProp("AAAA");
         IFF_addToProp(prop, formOfType("AAAA"));
         IFF_List* list = IFF_createList("AAAA");
         IFF_addPropToList(list, prop);
         return asChunk(list);
     },
     "ERROR: Element with chunk Id: 'FORM' not allowed in PROP chunk!\n"},
    {"CorruptedGroupSize",
     [] {
         IFF_Form* form = IFF_createForm("AAAA");
         IFF_addToForm(form, asChunk(rawChunk("DATA", "xyz")));
         // The true size is 4 + 8 + 3 + 1 = 16, so 20 contradicts the body.
         form->chunkSize = 20;
         return asChunk(form);
     },
     "Chunk size mismatch! FORM size: 20, while body has: 16\n"},
    {"CorruptedSubChunkSize",
     [] {
         IFF_Form* form = IFF_createForm("AAAA");
         IFF_RawChunk* data = rawChunk("DATA", "xyz");
         IFF_addToForm(form, asChunk(data));
         // The form keeps the 16 it got when the chunk was added. Counting again with a data size
         // of 1 gives 4 + 8 + 1 + 1 = 14.
         data->chunkSize = 1;
         return asChunk(form);
     },
     "Chunk size mismatch! FORM size: 16, while body has: 14\n"},
};

class VyxIffCheck : public ::testing::TestWithParam<CheckCase> {};

}  // namespace

TEST_P(VyxIffCheck, ReportsTheRuleThatFails) {
    const CheckCase& testCase = GetParam();
    Tree tree(testCase.build());
    IffErrorCapture errors;
    const bool valid = std::string(testCase.expectedError).empty();
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), valid ? 1 : 0);
    // Valid trees have an empty expected text, so this line also demands that they cause no
    // message at all.
    EXPECT_EQ(errors.text(), testCase.expectedError);
}

// GoogleTest builds the test names from these strings, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, VyxIffCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VyxIff, NonZeroPaddingByteReadsWithWarning) {
    // The sizes are right, and only the padding byte has a value other than zero. That is worth a
    // warning but doesn't reject the file.
    std::vector<uint8_t> bytes = bytesOf({"FORM", be32(16), "TEST", "BODY", be32(3), "xyz", "\x7f"});
    IffErrorCapture errors;
    Tree tree(readFromBytes(bytes));
    ASSERT_NE(tree.chunk, nullptr);
    EXPECT_EQ(errors.text(), "WARNING: Padding byte is non-zero!\n");
    EXPECT_EQ(IFF_check(tree.chunk, nullptr, 0), 1);
}

TEST(VyxIff, TrailingBytesWarnAndStillReturnTheTree) {
    // The form ends after its type, which leaves one extra byte. The warning shows it in decimal:
    // 0x2a is 42.
    std::vector<uint8_t> bytes = bytesOf({"FORM", be32(4), "TEST", "\x2a"});
    IffErrorCapture errors;
    Tree tree(readFromBytes(bytes));
    ASSERT_NE(tree.chunk, nullptr);
    EXPECT_EQ(errors.text(), "WARNING: Trailing IFF contents found: 42!\n");
}

namespace {

struct BadFileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expectedError;
};

// A string of one zero byte, made with a count because a "\0" literal would give an empty string.
const std::string kZero(1, '\0');

// Messages pile up from the inside out: the broken chunk reports first, then the group around it,
// then the main chunk. In the first case no id was read, so question marks stand in for it; they
// are escaped so that they can't form a trigraph.
std::vector<BadFileCase> badFileCases() {
    // Sizes are signed, so 0xfffffff0 reads as -16. A chunk is limited by its group and not just
    // by the file: in SubChunkLargerThanForm, 16 - 4 - 8 leaves 4 bytes for a BODY that claims 5,
    // although more bytes follow. In TooFewBytesLeftForAChunk, 2 bytes remain after BODY, less
    // than the 8 of a chunk header. A group smaller than the 4 bytes of its type is refused too.
    return {
        {"Empty", {}, "Error reading '?\?\?\?'.chunkId\nERROR: cannot open main chunk!\n"},
        {"SizeMissing", bytesOf({"FORM", std::string(2, '\0')}),
         "Error reading 'FORM'.chunkSize\nERROR: cannot open main chunk!\n"},
        {"FormLargerThanFile", bytesOf({"FORM", be32(100), "TEST"}),
         "ERROR: Invalid chunk size: 100 of chunk: 'FORM'!\nERROR: cannot open main chunk!\n"},
        {"NegativeSize", bytesOf({"FORM", be32(0xfffffff0u), "TEST"}),
         "ERROR: Invalid chunk size: -16 of chunk: 'FORM'!\nERROR: cannot open main chunk!\n"},
        {"GroupTooSmallForType", bytesOf({"FORM", be32(2), "TE"}),
         "ERROR: Invalid chunk size: 2 of chunk: 'FORM'!\nERROR: cannot open main chunk!\n"},
        {"SubChunkLargerThanForm", bytesOf({"FORM", be32(16), "TEST", "BODY", be32(5), "xyz", kZero, "tail"}),
         "ERROR: Invalid chunk size: 5 of chunk: 'BODY'!\nError while reading chunk!\n"
         "ERROR: cannot open main chunk!\n"},
        {"PaddingByteRemoved", bytesOf({"FORM", be32(15), "TEST", "BODY", be32(3), "xyz"}),
         "ERROR: Invalid chunk size: 15 of chunk: 'FORM'!\nERROR: cannot open main chunk!\n"},
        {"TooFewBytesLeftForAChunk", bytesOf({"FORM", be32(16), "TEST", "BODY", be32(2), "ab", "zz"}),
         "ERROR: 2 bytes left in 'FORM' are too few for a chunk!\nError while reading chunk!\n"
         "ERROR: cannot open main chunk!\n"},
        {"CatMemberLargerThanCat", bytesOf({"CAT ", be32(16), "JJJJ", "FORM", be32(6), "TEST", "ab"}),
         "ERROR: Invalid chunk size: 6 of chunk: 'FORM'!\nError while reading chunk!\n"
         "ERROR: cannot open main chunk!\n"},
        {"ListLargerThanFile", bytesOf({"LIST", be32(20), "TEST", "FORM", be32(8), "TEST", "X"}),
         "ERROR: Invalid chunk size: 20 of chunk: 'LIST'!\nERROR: cannot open main chunk!\n"},
        {"ListSubChunkBroken", bytesOf({"LIST", be32(16), "TEST", "FORM", be32(2), "TEST"}),
         "ERROR: Invalid chunk size: 2 of chunk: 'FORM'!\nError reading chunk in list!\n"
         "ERROR: cannot open main chunk!\n"},
    };
}

}  // namespace

TEST(VyxIff, DamagedFilesAreRejectedWithTheirError) {
    for (const BadFileCase& testCase : badFileCases()) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a fresh capture, so its text holds only the messages of its own read.
        IffErrorCapture errors;
        Tree tree(readFromBytes(testCase.bytes));
        EXPECT_EQ(tree.chunk, nullptr);
        EXPECT_EQ(errors.text(), testCase.expectedError);
    }
}

TEST(VyxIff, EndOfFileInsteadOfPaddingByteFailsTheRawRead) {
    // Three data bytes need a fourth for padding. The size is refused before any data is read, so
    // the message is about the size and not the padding.
    MemoryFile file(bytesOf({"xyz"}));
    IffErrorCapture errors;
    // Called directly, a raw read trusts the caller's size only as far as the file goes.
    EXPECT_EQ(IFF_readRawChunk(file.get(), "BODY", 3), nullptr);
    EXPECT_EQ(errors.text(), "ERROR: Invalid chunk size: 3 of chunk: 'BODY'!\n");

    // An even size needs no padding byte, so two bytes are enough even though the file ends right
    // there.
    MemoryFile shortPad(bytesOf({"xy"}));
    errors.clear();
    IFF_RawChunk* even = IFF_readRawChunk(shortPad.get(), "BODY", 2);
    ASSERT_NE(even, nullptr);
    IFF_freeRawChunk(even);
    EXPECT_EQ(errors.text(), "");
}

TEST(VyxIff, PaddingRuleOnItsOwn) {
    IffErrorCapture errors;
    MemoryFile empty;
    // For an even size nothing is read, so the call succeeds even on an empty file. The odd size
    // needs a byte and finds the end, which gives the only message.
    EXPECT_EQ(IFF_readPaddingByte(empty.get(), 4, "BODY"), 1);
    EXPECT_EQ(IFF_readPaddingByte(empty.get(), 3, "BODY"), 0);
    EXPECT_EQ(errors.text(), "Unexpected end of file, while reading padding byte of 'BODY'\n");
}

TEST(VyxIff, NestingBeyondTheLimitIsRefused) {
    // FORM in CAT in CAT ... deeper than any real file.
    const int depth = IFF_MAX_NESTING_DEPTH + 2;
    std::vector<uint8_t> bytes;
    for (int level = 0; level < depth - 1; ++level) {
        // Every level inside adds 12 bytes: 8 of header and 4 of type. With a depth of 3 the sizes
        // would be 28, 16 and, for the form, 4. They are exact at every level, so that the file
        // can only fail for its nesting.
        const uint32_t size = static_cast<uint32_t>(4 + 12 * (depth - 1 - level));
        const std::vector<uint8_t> head = bytesOf({"CAT ", be32(size), "JJJJ"});
        bytes.insert(bytes.end(), head.begin(), head.end());
    }
    const std::vector<uint8_t> inner = bytesOf({"FORM", be32(4), "TEST"});
    bytes.insert(bytes.end(), inner.begin(), inner.end());

    IffErrorCapture errors;
    Tree tree(readFromBytes(bytes));
    EXPECT_EQ(tree.chunk, nullptr);
    // Searches for the one line instead of comparing the whole text, since the groups around the
    // refused chunk can add their own messages.
    EXPECT_NE(errors.text().find("ERROR: Chunks are nested too deep!\n"), std::string::npos);
}

TEST(VyxIff, WriteAndReadByPath) {
    const std::string path = ::testing::TempDir() + "vyx_iff_test_roundtrip.iff";
    Tree original(asChunk(buildList()));
    ASSERT_EQ(IFF_write(path.c_str(), original.chunk, nullptr, 0), 1);
    Tree read(IFF_read(path.c_str(), nullptr, 0));
    ASSERT_NE(read.chunk, nullptr);
    EXPECT_EQ(IFF_compare(original.chunk, read.chunk, nullptr, 0), 1);
    std::remove(path.c_str());

    IffErrorCapture errors;
    EXPECT_EQ(IFF_read("/nonexistent/dir/x.iff", nullptr, 0), nullptr);
    EXPECT_EQ(errors.text(), "ERROR: cannot open file: /nonexistent/dir/x.iff\n");
    // The capture keeps collecting, so the text of the failed read must go before the write is
    // tested.
    errors.clear();
    EXPECT_EQ(IFF_write("/nonexistent/dir/x.iff", original.chunk, nullptr, 0), 0);
    EXPECT_EQ(errors.text(), "ERROR: cannot open file: /nonexistent/dir/x.iff\n");
}

TEST(VyxIff, WriteToFullDeviceFails) {
    // On Linux, writes to this device fail as if the disk were full. Where it can't be opened, the
    // test is skipped.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
    // Without buffering the first write fails at once, so the error names the first field, the
    // chunk id. With a buffer the failure would only show at a later flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    Tree tree(asChunk(buildList()));
    IffErrorCapture errors;
    EXPECT_EQ(IFF_writeFd(full, tree.chunk, nullptr, 0), 0);
    EXPECT_EQ(errors.text(), "Error writing 'LIST'.chunkId\n");
    std::fclose(full);
}

TEST(VyxIff, PrintShowsTheTree) {
    IFF_Form* form = IFF_createForm("TEST");
    Tree tree(asChunk(form));
    IFF_RawChunk* text = IFF_createRawChunk("TEXT");
    IFF_setTextData(text, "hi");
    IFF_addToForm(form, asChunk(text));
    // Eleven bytes are one more than a printed row holds, so the dump must start a second row. The
    // form's size of 34 comes from 4 + (8 + 2) + (8 + 11 + 1).
    IFF_addToForm(form, asChunk(rawChunk("DATA", std::string("\x01\xab\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 11))));

    ::testing::internal::CaptureStdout();
    IFF_print(tree.chunk, 0, nullptr, 0);
    // Text still waiting in the stdio buffer would be missing from the captured output.
    fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "'FORM' = {\n"
              "  chunkSize = 34;\n"
              "  formType = 'TEST';\n"
              "  [\n"
              "    'TEXT' = {\n"
              "      chunkSize = 2;\n"
              "      text = '\n"
              "        hi\n"
              "      ';\n"
              "    }\n"
              "\n"
              "    'DATA' = {\n"
              "      chunkSize = 11;\n"
              "      bytes = \n"
              "        01 ab 02 03 04 05 06 07 08 09 \n"
              "        0a \n"
              "      ;\n"
              "    }\n"
              "\n"
              "  ];\n"
              "}\n"
              "\n");
}

TEST(VyxIff, PrintListShowsPropsFirst) {
    Tree tree(asChunk(buildList()));
    ::testing::internal::CaptureStdout();
    IFF_print(tree.chunk, 0, nullptr, 0);
    fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // A search backwards from position 0 can only match at the start, so this tests the prefix.
    // The size is left out of the comparison.
    EXPECT_EQ(printed.rfind("'LIST' = {\n  chunkSize = ", 0), 0u);
    EXPECT_NE(printed.find("  contentsType = 'TEST';\n  prop = [\n    'PROP' = {\n"), std::string::npos);
}

TEST(VyxIff, IdHelpers) {
    IFF_Id id;
    // A short id is filled up with zero bytes to four characters.
    IFF_createId(id, "AB");
    EXPECT_EQ(id[0], 'A');
    EXPECT_EQ(id[2], '\0');
    EXPECT_EQ(id[3], '\0');
    EXPECT_EQ(IFF_compareId(id, "AB"), 0);
    EXPECT_NE(IFF_compareId(id, "ABC"), 0);
    IFF_createId(id, "CAT ");
    EXPECT_EQ(IFF_compareId(id, "CAT "), 0);
    // All four characters count: "CAT" ends in a zero byte, "CAT " in a space, so they are
    // different ids.
    EXPECT_NE(IFF_compareId(id, "CAT"), 0);
}

TEST(VyxIff, IntegersAreBigEndian) {
    MemoryFile file;
    // The five values take 1 + 2 + 2 + 4 + 4 = 13 bytes. Negative numbers are stored in two's
    // complement, so -2 becomes ff fe and -3 becomes ff ff ff fd.
    ASSERT_EQ(IFF_writeUByte(file.get(), 0x81, "TEST", "a"), 1);
    ASSERT_EQ(IFF_writeUWord(file.get(), 0x1234, "TEST", "b"), 1);
    ASSERT_EQ(IFF_writeWord(file.get(), -2, "TEST", "c"), 1);
    ASSERT_EQ(IFF_writeULong(file.get(), 0xdeadbeef, "TEST", "d"), 1);
    ASSERT_EQ(IFF_writeLong(file.get(), -3, "TEST", "e"), 1);
    EXPECT_EQ(file.contents(),
              (std::vector<uint8_t>{0x81, 0x12, 0x34, 0xff, 0xfe, 0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xfd}));
    // Goes back to the start, and also provides the repositioning that C requires between writing
    // and reading on the same stream.
    std::rewind(file.get());
    uint8_t ubyte;
    uint16_t uword;
    int16_t word;
    uint32_t ulong;
    int32_t slong;
    ASSERT_EQ(IFF_readUByte(file.get(), &ubyte, "TEST", "a"), 1);
    ASSERT_EQ(IFF_readUWord(file.get(), &uword, "TEST", "b"), 1);
    ASSERT_EQ(IFF_readWord(file.get(), &word, "TEST", "c"), 1);
    ASSERT_EQ(IFF_readULong(file.get(), &ulong, "TEST", "d"), 1);
    ASSERT_EQ(IFF_readLong(file.get(), &slong, "TEST", "e"), 1);
    EXPECT_EQ(ubyte, 0x81);
    EXPECT_EQ(uword, 0x1234);
    EXPECT_EQ(word, -2);
    EXPECT_EQ(ulong, 0xdeadbeefu);
    EXPECT_EQ(slong, -3);

    IffErrorCapture errors;
    // The reads above used up all 13 bytes, so this one meets the end of the file. The message is
    // put together from the chunk id and field name passed in.
    EXPECT_EQ(IFF_readULong(file.get(), &ulong, "TEST", "m_field"), 0);
    EXPECT_EQ(errors.text(), "Error reading 'TEST'.m_field\n");
}

// Every prefix of a valid file and deterministic random damage: the reader reports
// errors and never crashes or leaks (run under AddressSanitizer).
TEST(VyxIff, TruncatedAndRandomBytesNeverCrashTheReader) {
    Tree original(asChunk(buildList()));
    const std::vector<uint8_t> valid = writeToBytes(original.chunk);
    IffErrorCapture errors;

    // Stops one byte short of the full file. Every prefix must fail, because either the header is
    // incomplete or the LIST claims more bytes than are left.
    for (size_t length = 0; length < valid.size(); ++length) {
        std::vector<uint8_t> prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        Tree tree(readFromBytes(prefix));
        EXPECT_EQ(tree.chunk, nullptr) << "prefix of " << length << " bytes";
    }

    // With a fixed seed, mt19937 gives the same sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 4);
        // A new byte may equal the old one or land in harmless data, so the file may still be
        // readable. That is why the result isn't tested, only that reading, checking and freeing
        // get through.
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        Tree tree(readFromBytes(bytes, kCountingExtension, 3), kCountingExtension, 3);
        // The verdict doesn't matter here; the call makes the checker walk whatever tree the
        // damaged bytes produced.
        if (tree.chunk) IFF_check(tree.chunk, kCountingExtension, 3);
    }
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 199, so empty input is included.
        std::vector<uint8_t> bytes(random() % 200);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        // Random bytes hardly ever start with a group id. Planting FORM in every second round lets
        // the reader get past the first test and on to the sizes.
        if (bytes.size() >= 4 && round % 2 == 0) memcpy(bytes.data(), "FORM", 4);
        Tree tree(readFromBytes(bytes));
        if (tree.chunk) IFF_check(tree.chunk, nullptr, 0);
    }
}

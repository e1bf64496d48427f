/*
 * Checks how AliasDescriptor turns the JSON of a .lwalias file into a LocalInstallAliasModel or an
 * error. A table feeds read() with a JSON text and an optional package, whose values fill in what
 * the meta block leaves out; without a package the descriptor stands alone. The second test covers
 * the file name check, reading from disk and the JSON the model is written back to.
 */
#include "catalogue/alias_descriptor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace lw::test {
namespace {

// The rows are filled by position, so a change in the order of these fields must be made in the
// rows as well.
struct Case {
    const char* name;
    const char* meta;  // the JSON text of the whole file
    std::optional<AliasDescriptorPackage> package;
    // Either the error text or the expected model.
    std::optional<std::string> error;
    // The default lets an error row end at its error text.
    LocalInstallAliasModel expected{};
};

// Carries both names, which shows their order: without a name in the meta block, "Variant Name" is
// taken before "assetName".
const AliasDescriptorPackage kPackage{"PC-PKG", "Variant Name", "assetName", false};
// The last value marks a meta asset. Such an alias gets the tag "metaType=lwmap" appended, unless
// its own tags already hold a metaType.
const AliasDescriptorPackage kMetaPackage{"PC-MAP", std::nullopt, "mapAsset", true};
// A package without a production code is not the same as no package: its error text names the
// .lwasset as a second source, while the standalone text asks for the descriptor's own code only.
const AliasDescriptorPackage kBarePackage{std::nullopt, std::nullopt, std::nullopt, false};

TEST(AliasDescriptorTest, TheFourRulesInOrder) {
    // Matching is strict in some places and lenient in others. The document type "Alias" is
    // refused for its capital, yet the tag " AliasProductionCode = A2 " is found despite capitals
    // and blanks, and is stored as written. A comment is trimmed, so "  note " becomes "note" and
    // one of blanks only becomes empty. A production code of blanks only counts as missing, but "
    // pc-Own " keeps its blanks.
    const Case cases[] = {
        {"no meta block", R"({"documentType":"alias"})", kPackage, ".lwalias file has no meta block (/in/a.lwalias)"},
        {"meta not an object", R"({"meta":[1]})", kPackage, ".lwalias file has no meta block (/in/a.lwalias)"},
        {"wrong document type", R"({"meta":{"documentType":"Alias","tags":["aliasProductionCode=A1"]}})", kPackage,
         ".lwalias meta.documentType must be \"alias\" (/in/a.lwalias)"},
        {"missing document type", R"({"meta":{"tags":["aliasProductionCode=A1"]}})", kPackage,
         ".lwalias meta.documentType must be \"alias\" (/in/a.lwalias)"},
        {"no production code anywhere", R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=A1"]}})",
         kBarePackage,
         ".lwalias needs meta.assetVariantProductionCode (or the .lwasset a meta.productionCode) (/in/a.lwalias)"},
        {"standalone with blank production code",
         R"({"meta":{"documentType":"alias","assetVariantProductionCode":"  ","tags":["aliasProductionCode=A1"]}})",
         std::nullopt, "A standalone .lwalias needs meta.assetVariantProductionCode (/in/a.lwalias)"},
        {"standalone without production code", R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=A1"]}})",
         std::nullopt, "A standalone .lwalias needs meta.assetVariantProductionCode (/in/a.lwalias)"},
        {"no alias production code tag", R"({"meta":{"documentType":"alias","tags":["universe=Sea"]}})", kPackage,
         "Alias \"Variant Name\" needs an aliasProductionCode=<code> tag (/in/a.lwalias)"},
        {"tags absent count as empty", R"({"meta":{"documentType":"alias","name":"Named"}})", kPackage,
         "Alias \"Named\" needs an aliasProductionCode=<code> tag (/in/a.lwalias)"},
        {"package fallbacks",
         R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=A1"],"comment":"  note "}})",
         kPackage,
         std::nullopt,
         {"PC-PKG", "Variant Name", {"aliasProductionCode=A1"}, "note"}},
        {"asset name when no variant name",
         R"({"meta":{"documentType":"alias","tags":[" AliasProductionCode = A2 "]}})",
         AliasDescriptorPackage{"PC-PKG", std::nullopt, "assetName", false},
         std::nullopt,
         {"PC-PKG", "assetName", {" AliasProductionCode = A2 "}, std::nullopt}},
        {"own values win and are taken as written",
         R"({"meta":{"documentType":"alias","assetVariantProductionCode":" pc-Own ","name":"Own",)"
         R"("tags":["aliasProductionCode=A3"],"comment":"   "}})",
         kPackage,
         std::nullopt,
         {" pc-Own ", "Own", {"aliasProductionCode=A3"}, std::nullopt}},
        {"standalone name falls back to the production code",
         R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC-S","tags":["aliasProductionCode=A4"]}})",
         std::nullopt,
         std::nullopt,
         {"PC-S", "PC-S", {"aliasProductionCode=A4"}, std::nullopt}},
        {"meta asset gets a music-map type",
         R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=M1"]}})",
         kMetaPackage,
         std::nullopt,
         {"PC-MAP", "mapAsset", {"aliasProductionCode=M1", "metaType=lwmap"}, std::nullopt}},
        {"meta asset keeps its own type written with a blank",
         R"({"meta":{"documentType":"alias","tags":["aliasProductionCode=M2"," metaType=lwconfig"]}})",
         kMetaPackage,
         std::nullopt,
         {"PC-MAP", "mapAsset", {"aliasProductionCode=M2", " metaType=lwconfig"}, std::nullopt}},
    };
    for (const Case& c : cases) {
        // The path passed with this JSON is not opened; it shows up in the error texts.
        const OrderedJson json = OrderedJson::parse(c.meta);
        if (c.error) {
            try {
                (void)AliasDescriptor::read(json, "/in/a.lwalias", c.package);
                // Reached only when read() returns, so a row that should fail cannot pass
                // unnoticed. An exception of an unrelated type is not caught here and fails the
                // test.
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const LWException& error) {
                EXPECT_EQ(error.toString(), *c.error) << c.name;
            }
        } else {
            EXPECT_EQ(AliasDescriptor::read(json, "/in/a.lwalias", c.package), c.expected) << c.name;
        }
    }
}

// The extension is compared with its case and up to the end of the name, so "LWALIAS" and
// "lwaliases" are both refused.
TEST(AliasDescriptorTest, FilesAreReadByTheirExactExtensionAndWrittenWithFourKeys) {
    EXPECT_TRUE(AliasDescriptor::isDescriptorFileName("forest.lwalias"));
    EXPECT_FALSE(AliasDescriptor::isDescriptorFileName("forest.LWALIAS"));
    EXPECT_FALSE(AliasDescriptor::isDescriptorFileName("forest.lwaliases"));

    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/x.lwalias";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before readFile opens it.
    std::ofstream(path)
        << R"({"meta":{"documentType":"alias","assetVariantProductionCode":"PC","tags":["aliasProductionCode=Z"]}})";
    const LocalInstallAliasModel model = AliasDescriptor::readFile(path);
    // Comparing the dumped text fixes the order of the keys too. The file has no name, so the
    // production code "PC" stands in for it, and the absent comment is written as null instead of
    // being left out.
    EXPECT_EQ(model.toJson().dump(),
              R"({"assetVariantProductionCode":"PC","name":"PC","tags":["aliasProductionCode=Z"],"comment":null})");

    // Replaces the content with JSON that cannot be parsed. That and a file that does not exist
    // are both reported as LWException.
    std::ofstream(path, std::ios::trunc) << "{";
    EXPECT_THROW((void)AliasDescriptor::readFile(path), LWException);
    EXPECT_THROW((void)AliasDescriptor::readFile(path + ".missing"), LWException);
}

}  // namespace
}  // namespace lw::test

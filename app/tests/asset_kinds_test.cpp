/*
 * Pins how JSON asset descriptors become typed assets and which exact error texts come out when
 * they do not, along with the enum names, metadata blocks, download links and map records that go
 * with them. Builder functions give one valid descriptor for each kind under test. The failure
 * table copies such a descriptor, spoils one place through `changed`, reads it, and compares what
 * `errorOf` caught. The kind readers throw, whereas `readAssetDescriptor` and
 * `readAssetDescriptorFile` choose the reader themselves and hand the error back as a value.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>

#include "catalogue/asset_descriptor_reader.h"
#include "catalogue/asset_kinds.h"
#include "catalogue/asset_meta_blocks.h"
#include "catalogue/loc_sit_music_map_asset.h"
#include "services/lw_error.h"

namespace lw {
namespace {

// Without an index the `layer` key is left out altogether, which makes the reader number the layer
// by its position. The volume has to be a real number: a whole 1 in its place is refused, as one
// of the failure cases shows.
OrderedJson layer(std::optional<std::int64_t> index) {
    OrderedJson json = {
        {"initialVolume", 0.5},
        {"formula",
         {{"type", "none"}, {"constantNames", OrderedJson::array()}, {"constantValues", OrderedJson::array()}}}};
    if (index) {
        json["layer"] = *index;
    }
    return json;
}

// The production code given here is what the assets later report as
// `vornAssetVariantProductionCode`.
OrderedJson meta(const char* assetType) {
    return {
        {"documentType", "asset"}, {"documentFormatVersion", 1}, {"assetType", assetType}, {"productionCode", "PC-1"}};
}

// A page identifier named by a short text: its bytes in hexadecimal end an identifier of
// the 8-4-4-4-12 form, upper-cased when the text starts in upper case.
std::string assetKindsPageUuid(const std::string& name) {
    // Each character becomes two digits and the last group holds twelve, so a name may have at
    // most six characters; with more, the padding length below would wrap around. For example, `r`
    // is 0x72 and gives `00000000-0000-0000-0000-000000000072`.
    std::string hex;
    for (const char letter : name) {
        // The inner cast keeps a negative `char` out of `tolower`, where it would be undefined.
        // Lowering the letter first gives `PL` and `pl` the same digits, so the two identifiers
        // differ only in case.
        const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(letter)));
        static const char* digits = "0123456789abcdef";
        // The high four bits come first, then the low four: 0x6c is written as `6` and `c`.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // Only the first character decides the case of the whole identifier; an empty name counts as
    // lower case.
    const bool upper = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
    std::string text = "00000000-0000-0000-0000-" + std::string(12 - hex.size(), '0') + hex;
    if (upper) {
        // Digits and hyphens pass through unchanged, so only the letters a to f are affected: `pl`
        // ends in `706c` and `PL` in `706C`.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    }
    return text;
}

// `page` is the short name that `assetKindsPageUuid` expands, so tests can compare pages by name.
OrderedJson situation(const char* name, const char* page) {
    return {{"situation", name}, {"pageUuid", assetKindsPageUuid(page)}, {"layers", OrderedJson::array({layer(0)})}};
}

// The identifiers are in upper case so that their lower-casing can be observed. The layers come as
// 2, unnumbered, 1 to exercise both the numbering by position and the sorting.
OrderedJson globalDescriptor() {
    return {{"meta", meta("global")},
            {"global",
             {{"id", "AAAAAAAA-0000-0000-0000-000000000001"},
              {"pageUuid", "BBBBBBBB-0000-0000-0000-000000000002"},
              {"defaultDisplayName", "Rain"},
              {"layers", OrderedJson::array({layer(2), layer(std::nullopt), layer(1)})}}}};
}

// The order of the situations matters to the failure cases, which address them by index: 1 is
// `combat` and 3 is `sinister`. The null description is valid and reads as absent.
OrderedJson localDescriptor() {
    return {{"meta", meta("local")},
            {"local",
             {{"id", "11111111-0000-0000-0000-00000000000a"},
              {"defaultDisplayName", "Tavern"},
              {"description", nullptr},
              {"situations", OrderedJson::array({situation("relaxed", "r"), situation("combat", "c"),
                                                 situation("mystical", "m"), situation("sinister", "s")})}}}};
}

OrderedJson musicDescriptor() {
    return {{"meta", meta("music")},
            {"music",
             {{"id", "22222222-0000-0000-0000-00000000000b"},
              {"pageUuid", assetKindsPageUuid("p")},
              {"description", "Slow strings"},
              {"layers", OrderedJson::array({layer(0)})}}}};
}

// The densities are written in different cases because the reader ignores case there. The first
// page is named in upper case as well, and the test expects it to equal the lower-case form.
OrderedJson soundDescriptor() {
    return {{"meta", meta("sound")},
            {"sound",
             {{"id", "33333333-0000-0000-0000-00000000000c"},
              {"defaultDisplayName", "Door"},
              {"densityLevels", OrderedJson::array({{{"density", "HIGH"}, {"pageUuid", assetKindsPageUuid("PH")}},
                                                    {{"density", "low"}, {"pageUuid", assetKindsPageUuid("pl")}}})}}}};
}

// Several values test leniency. The opacity is a whole number, which is accepted here though not
// for a layer's volume; the background image is blank and gives way to a default name; no icon
// image is given at all.
OrderedJson skinDescriptor() {
    return {{"meta", meta("skin")},
            {"skin",
             {{"id", "44444444-0000-0000-0000-00000000000D"},
              {"tags", OrderedJson::array({"universe=Fantasy"})},
              {"defaultDisplayName", "Night"},
              {"backgroundOpacity", 1},
              {"backgroundImage", "  "},
              {"colors", {{"color1", "FF00AA"}, {"color2", "00ff00"}}}}}};
}

// The keys stand in the order in which `toJson` writes them, with a value for each of the six.
OrderedJson metaRoundTripJson() {
    return {{"assetType", "meta"},    {"documentType", "asset"}, {"documentFormatVersion", 2},
            {"productionCode", "PC"}, {"variantName", "V"},      {"assetName", "A"}};
}

// The text of a read failure wrapped with the object it was reading.
std::string wrapped(const std::string& error, const std::string& data) {
    // `data` has to be the compact dump of the object that was being read, with its keys in their
    // original order.
    return "Data: " + data + "\nWrapped exception: " + error;
}

// Everything thrown is caught, whatever its type, so one table can hold format errors, cast errors
// and plain texts. A read that succeeds gives a text no case expects, and so shows up as an
// ordinary mismatch.
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (...) {
        // The current exception exists only inside the handler, so the text has to be taken here.
        return Error(std::current_exception()).text();
    }
    return "(no error)";
}

// One row of the failure table. The descriptor is a function rather than a value, so it is built
// only when its row is run.
struct FailureCase {
    const char* name;
    std::function<OrderedJson()> descriptor;
    std::function<void(const OrderedJson&)> read;
    std::string error;
};

// These wrappers drop the returned asset and give the readers one common signature, so that they
// fit the `read` member of a case.
const auto readGlobal = [](const OrderedJson& json) { GlobalAsset::fromJson(json); };
const auto readLocal = [](const OrderedJson& json) { LocalAsset::fromJson(json); };
const auto readMusic = [](const OrderedJson& json) { MusicAsset::fromJson(json); };
const auto readSound = [](const OrderedJson& json) { SoundAsset::fromJson(json); };
const auto readSkin = [](const OrderedJson& json) { SkinAsset::fromJson(json); };

// Returns a function that builds the base anew at each call and then applies the change, so no
// case can see another's damage. Both parts are captured by value, which lets the result outlive
// this call.
template <class Change>
std::function<OrderedJson()> changed(OrderedJson (*base)(), Change change) {
    return [base, change] {
        OrderedJson json = base();
        change(json);
        return json;
    };
}

TEST(AssetKindReaders, RejectsDescriptorsWithTheReadersExactErrorText) {
    // A missing block is looked up as null and only then cast to a map, hence `Null` in the text.
    // The cases use it for absent colours, an absent metadata block and an absent body.
    const std::string mapCast = "TypeError: type 'Null' is not a subtype of type 'Map<String, dynamic>' in type cast";
    // Two families of text appear. Checked lookups name the field, its block, and the expected and
    // found types; plain casts give a `TypeError` without the field. Which one applies depends on
    // the kind: a display name of the wrong type is a `TypeError` for an ambience but a format
    // error for a location. Only the metadata block's failure comes wrapped with its data. The
    // location without `sinister` gives its own message, built from its identifier.
    const FailureCase cases[] = {
        {"location without sinister",
         changed(localDescriptor, [](OrderedJson& j) { j["local"]["situations"].erase(3); }), readLocal,
         "Missing for one or more situation on 11111111-0000-0000-0000-00000000000a.lwasset."},
        {"density naming no member",
         changed(soundDescriptor, [](OrderedJson& j) { j["sound"]["densityLevels"][1]["density"] = "loud"; }),
         readSound, "Invalid density value"},
        {"skin without colors", changed(skinDescriptor, [](OrderedJson& j) { j["skin"].erase("colors"); }), readSkin,
         mapCast},
        {"skin colour without color2",
         changed(skinDescriptor, [](OrderedJson& j) { j["skin"]["colors"].erase("color2"); }), readSkin,
         "TypeError: type 'Null' is not a subtype of type 'String' in type cast"},
        {"skin backend id written as a real",
         changed(skinDescriptor, [](OrderedJson& j) { j["skin"]["vornAssetVariantId"] = 5.0; }), readSkin,
         "TypeError: type 'real number' is not a subtype of type 'int?' in type cast"},
        {"skin opacity as text", changed(skinDescriptor, [](OrderedJson& j) { j["skin"]["backgroundOpacity"] = "1"; }),
         readSkin,
         "JsonFormatException: Field \"backgroundOpacity\" found inside \"skin\" has an unexpected type "
         "(Expected: [real number], Found: [text])."},
        {"skin tags not a list", changed(skinDescriptor, [](OrderedJson& j) { j["skin"]["tags"] = "a=b"; }), readSkin,
         "JsonFormatException: Field \"tags\" found inside \"skin\" has an unexpected type (Expected: [list], "
         "Found: [text])."},
        {"ambience without id", changed(globalDescriptor, [](OrderedJson& j) { j["global"].erase("id"); }), readGlobal,
         "JsonFormatException: No field \"id\" found inside block \"global\""},
        {"ambience id as number", changed(globalDescriptor, [](OrderedJson& j) { j["global"]["id"] = 7; }), readGlobal,
         "JsonFormatException: Field \"id\" found inside \"global\" has an unexpected type (Expected: [text], "
         "Found: [integer])."},
        {"ambience name of the wrong type (late)",
         changed(globalDescriptor, [](OrderedJson& j) { j["global"]["defaultDisplayName"] = 3; }), readGlobal,
         "TypeError: type 'integer' is not a subtype of type 'String' in type cast"},
        {"ambience layer volume written as a whole number",
         changed(globalDescriptor, [](OrderedJson& j) { j["global"]["layers"][0]["initialVolume"] = 1; }), readGlobal,
         "JsonFormatException: Field \"initialVolume\" found inside \"layers\" has an unexpected type "
         "(Expected: [real number], Found: [integer])."},
        {"ambience with only a document block",
         changed(globalDescriptor,
                 [](OrderedJson& j) {
                     // The block is copied before the original is erased. The ambience reader asks
                     // for `meta` and does not fall back to `document`.
                     j["document"] = j["meta"];
                     j.erase("meta");
                 }),
         readGlobal, mapCast},
        {"ambience without body", changed(globalDescriptor, [](OrderedJson& j) { j.erase("global"); }), readGlobal,
         mapCast},
        {"location name of the wrong type (typed)",
         changed(localDescriptor, [](OrderedJson& j) { j["local"]["defaultDisplayName"] = true; }), readLocal,
         "JsonFormatException: Field \"defaultDisplayName\" found inside \"local\" has an unexpected type "
         "(Expected: [text], Found: [boolean])."},
        {"location description of the wrong type",
         changed(localDescriptor, [](OrderedJson& j) { j["local"]["description"] = 1; }), readLocal,
         "TypeError: type 'integer' is not a subtype of type 'String?' in type cast"},
        {"situation without page",
         changed(localDescriptor, [](OrderedJson& j) { j["local"]["situations"][1].erase("pageUuid"); }), readLocal,
         "JsonFormatException: No field \"pageUuid\" found inside block \"situation\""},
        {"music without layers", changed(musicDescriptor, [](OrderedJson& j) { j["music"].erase("layers"); }),
         readMusic, "JsonFormatException: No field \"layers\" found inside block \"music\""},
        {"density level without density",
         changed(soundDescriptor, [](OrderedJson& j) { j["sound"]["densityLevels"][0].erase("density"); }), readSound,
         "JsonFormatException: No field \"density\" found inside block \"densityLevels[_]\""},
        {"meta block without assetType", changed(soundDescriptor, [](OrderedJson& j) { j["meta"].erase("assetType"); }),
         readSound,
         wrapped("JsonFormatException: No field \"assetType\" found inside block \"meta\"",
                 R"({"documentType":"asset","documentFormatVersion":1,"productionCode":"PC-1"})")},
    };
    for (const FailureCase& c : cases) {
        // Built outside `errorOf`, so that an exception from the builder itself is not mistaken
        // for the reader's error.
        const OrderedJson descriptor = c.descriptor();
        EXPECT_EQ(errorOf([&] { c.read(descriptor); }), c.error) << c.name;
    }
}

TEST(AssetKindReaders, ReadsEachKindWithLowerCasedUuidsAndOrderedParts) {
    const GlobalAsset global = GlobalAsset::fromJson(globalDescriptor());
    EXPECT_EQ(global.id().text(), "aaaaaaaa-0000-0000-0000-000000000001");
    EXPECT_EQ(global.pageUuid().text(), "bbbbbbbb-0000-0000-0000-000000000002");
    EXPECT_EQ(global.vornAssetVariantProductionCode(), "PC-1");
    // The descriptor has no field for the name and the reader sets none; the name is supplied by
    // `readAssetDescriptor` from its second argument.
    EXPECT_EQ(global.assetName(), std::nullopt);
    EXPECT_EQ(global.vornAssetVariantId(), std::nullopt);
    // Stops the test before the indexing below if the list has another length.
    ASSERT_EQ(global.layers().size(), 3u);
    // The unnumbered layer takes its place in the list (1) and the list is sorted.
    EXPECT_EQ(global.layers()[0].layer(), 1);
    // Equal numbers are both kept: 2, 1, 1 sorts to 1, 1, 2.
    EXPECT_EQ(global.layers()[1].layer(), 1);
    EXPECT_EQ(global.layers()[2].layer(), 2);
    EXPECT_EQ(global.getAssetVariantType(), AssetVariantType::global);

    const SoundAsset sound = SoundAsset::fromJson(soundDescriptor());
    ASSERT_EQ(sound.densityLevels().size(), 2u);
    // The levels stay in the order of the descriptor, with `HIGH` first, and the page built from
    // `PH` equals the one built from `ph`.
    EXPECT_EQ(sound.densityLevels()[0], (SoundDensityLevel{SoundDensity::high, UuidValue(assetKindsPageUuid("ph"))}));
    EXPECT_EQ(sound.densityLevels()[0].pageUuid.text(), assetKindsPageUuid("ph"));
    EXPECT_EQ(sound.densityLevels()[1].density, SoundDensity::low);

    const SkinAsset skin = SkinAsset::fromJson(skinDescriptor());
    EXPECT_EQ(skin.id().text(), "44444444-0000-0000-0000-00000000000d");
    // Two routes lead to a default image name: the background was given but blank, while the icon
    // was not given.
    EXPECT_EQ(skin.backgroundImage(), "background.png");
    EXPECT_EQ(skin.iconImage(), "icon.png");
    // The whole number 1 is converted to a real.
    EXPECT_EQ(skin.backgroundOpacity(), 1.0);
    // Colour texts are kept as written; only UUIDs are lower-cased.
    ASSERT_EQ(skin.colors().size(), 1u);
    // The descriptor holds one `colors` object, and the asset holds a list with that one entry.
    // The optional foreground colour was not given and is absent.
    EXPECT_EQ(skin.colors()[0], (SkinColors{"FF00AA", "00ff00", std::nullopt}));
    EXPECT_EQ(skin.vornAssetVariantId(), std::nullopt);

    const MusicAsset music = MusicAsset::fromJson(musicDescriptor());
    EXPECT_EQ(music.description(), "Slow strings");
    EXPECT_EQ(music.getAssetVariantType(), AssetVariantType::music);
}

TEST(AssetKindReaders, SkinTakesItsOwnBackendIdentityAndTrimsImageNames) {
    OrderedJson json = skinDescriptor();
    // For a skin the backend identifier, hash and name are read from its own block. The identifier
    // has to be an integer; the failure table shows 5.0 being refused.
    json["skin"]["vornAssetVariantId"] = 42;
    json["skin"]["vornAssetVariantHash"] = "h1";
    json["skin"]["assetName"] = "night";
    // The spaces around the name are trimmed, leaving `bg.jpg`.
    json["skin"]["backgroundImage"] = " bg.jpg ";
    json["skin"]["iconImage"] = "";
    json["skin"]["backgroundOpacity"] = 0.25;
    json["skin"]["colors"]["foregroundColor"] = "ABCDEF";
    const SkinAsset skin = SkinAsset::fromJson(json);
    EXPECT_EQ(skin.vornAssetVariantId(), 42);
    EXPECT_EQ(skin.vornAssetVariantHash(), "h1");
    EXPECT_EQ(skin.assetName(), "night");
    EXPECT_EQ(skin.backgroundImage(), "bg.jpg");
    EXPECT_EQ(skin.iconImage(), "icon.png");
    EXPECT_EQ(skin.backgroundOpacity(), 0.25);
    EXPECT_EQ(skin.colors()[0].foregroundColor, "ABCDEF");
}

TEST(AssetKindReaders, LocationKeepsExtraAndRepeatedSituationsInOrder) {
    OrderedJson json = localDescriptor();
    // The four required situations are already present. A repeated one and one with an unfamiliar
    // name are appended at indexes 4 and 5, and neither is refused or merged.
    json["local"]["situations"].push_back(situation("relaxed", "R2"));
    json["local"]["situations"].push_back(situation("festive", "F"));
    const LocalAsset local = LocalAsset::fromJson(json);
    ASSERT_EQ(local.situations().size(), 6u);
    EXPECT_EQ(local.situations()[4].situation, "relaxed");
    EXPECT_EQ(local.situations()[4].pageUuid.text(), assetKindsPageUuid("r2"));
    EXPECT_EQ(local.situations()[5].situation, "festive");
    // A null result means the situation is not there, so this has to hold before the next line
    // dereferences it.
    ASSERT_NE(local.situation("relaxed"), nullptr);
    // With two `relaxed` entries the lookup gives the first one, page `r` and not `r2`.
    EXPECT_EQ(local.situation("relaxed")->pageUuid.text(), assetKindsPageUuid("r"));
    EXPECT_EQ(local.situation("none"), nullptr);
    EXPECT_EQ(local.description(), std::nullopt);
}

TEST(AssetKindReaders, CopyWithReplacesOnlyTheGivenFields) {
    const LocalAsset local = LocalAsset::fromJson(localDescriptor());
    // With no arguments the result is a plain copy.
    const LocalAsset same = local.copyWith();
    EXPECT_EQ(same.id(), local.id());
    EXPECT_EQ(same.situations(), local.situations());
    EXPECT_EQ(same.vornAssetVariantProductionCode(), "PC-1");

    // Designated initializers have to follow the order in which the members are declared. The
    // members left out stay absent, and `copyWith` keeps the old value for those.
    const LocalAsset moved = local.copyWith(
        {.assetName = "tavern", .id = UuidValue("NEW-p"), .vornAssetVariantHash = "hash", .vornAssetVariantId = 9});
    // `UuidValue` lower-cases its text and does not insist on the 8-4-4-4-12 form.
    EXPECT_EQ(moved.id().text(), "new-p");
    EXPECT_EQ(moved.assetName(), "tavern");
    EXPECT_EQ(moved.vornAssetVariantHash(), "hash");
    EXPECT_EQ(moved.vornAssetVariantId(), 9);
    EXPECT_EQ(moved.situations(), local.situations());
    EXPECT_EQ(moved.defaultDisplayName(), "Tavern");
    // An absent argument keeps the field: nothing can be cleared this way.
    EXPECT_EQ(moved.copyWith({.id = UuidValue("x")}).vornAssetVariantId(), 9);
}

TEST(AssetKindReaders, AssetVariantTextNamesIdentityWithNullForAbsentValues) {
    // Read directly from a descriptor, the asset has no backend identifier or hash yet, so both
    // print as null.
    const MusicAsset music = MusicAsset::fromJson(musicDescriptor());
    EXPECT_EQ(music.toString(), "{ AVId:null, PC:PC-1, hash: null, uuid: 22222222-0000-0000-0000-00000000000b }");
    EXPECT_EQ(music.copyWith({.vornAssetVariantHash = "h", .vornAssetVariantId = 3}).toString(),
              "{ AVId:3, PC:PC-1, hash: h, uuid: 22222222-0000-0000-0000-00000000000b }");
}

TEST(AssetEnums, ParseTheirOwnNamesExactly) {
    // Each text is offered to all three enums, and an empty optional means that enum must not know
    // it. `meta`, for instance, is an asset type but neither a document type nor a meta subtype.
    struct Case {
        const char* text;
        std::optional<AssetType> assetType;
        std::optional<DocumentType> documentType;
        std::optional<MetaSubType> metaSubType;
    };
    const Case cases[] = {
        {"global", AssetType::global, std::nullopt, std::nullopt},
        {"Global", std::nullopt, std::nullopt, std::nullopt},
        {"meta", AssetType::meta, std::nullopt, std::nullopt},
        {"asset", std::nullopt, DocumentType::asset, std::nullopt},
        {"Asset", std::nullopt, std::nullopt, std::nullopt},
        {"lwmap", std::nullopt, std::nullopt, MetaSubType::lwmap},
        {"LWMap", std::nullopt, std::nullopt, std::nullopt},
        {"universe", std::nullopt, std::nullopt, MetaSubType::universe},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetTypes::tryParse(c.text), c.assetType) << c.text;
        EXPECT_EQ(DocumentTypes::tryParse(c.text), c.documentType) << c.text;
        EXPECT_EQ(MetaSubTypes::tryParse(c.text), c.metaSubType) << c.text;
    }
    // Collecting the names through `values` pins the spelling and the order together.
    std::vector<std::string> names;
    for (AssetType type : AssetTypes::values) {
        names.push_back(AssetTypes::name(type));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"unknown", "global", "music", "local", "sound", "preset", "skin", "meta"}));
    EXPECT_EQ(SoundDensities::fromNameIgnoringCase("HIGH"), SoundDensity::high);
    EXPECT_EQ(SoundDensities::fromNameIgnoringCase("Medium"), SoundDensity::medium);
    // Case is ignored but the whole name has to match; the beginning of `high` is not enough.
    EXPECT_EQ(SoundDensities::fromNameIgnoringCase("hi"), std::nullopt);
}

TEST(AssetEnums, AssetVariantTypeReadsBackendTextsWithoutCaseAndNamesExactly) {
    struct Case {
        const char* text;
        std::optional<AssetVariantType> type;
    };
    // Two lookups overlap here. Backend texts match in any case, so `LWCONFIG` and `location` are
    // found; the enum's own names match exactly, so `local` is found. `Local` fits neither,
    // because the backend's word for that kind is `Location`. The marker `BEGIN_META_SUB_TYPES`
    // can be parsed by its name like an ordinary member.
    const Case cases[] = {
        {"LWMap", AssetVariantType::lwmap},
        {"lwmap", AssetVariantType::lwmap},
        {"Asset", AssetVariantType::unknown},
        {"unknown", AssetVariantType::unknown},
        {"Location", AssetVariantType::local},
        {"location", AssetVariantType::local},
        {"local", AssetVariantType::local},
        {"Local", std::nullopt},
        {"BEGIN_META_SUB_TYPES", AssetVariantType::BEGIN_META_SUB_TYPES},
        {"Metadata", AssetVariantType::meta},
        {"LWCONFIG", AssetVariantType::lwconfig},
        {"Skins", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetVariantTypes::tryParse(c.text), c.type) << c.text;
    }
    EXPECT_EQ(AssetVariantTypes::displayName(AssetVariantType::universe), "Universe");
    // The end marker has no display name, and asking for one throws instead of returning a
    // placeholder.
    EXPECT_THROW(AssetVariantTypes::displayName(AssetVariantType::END_META_SUB_TYPES), std::invalid_argument);
}

TEST(AssetMetaBlocks, ReadUnknownKindTextsAsNoneAndWriteEveryKeyInOrder) {
    // `Asset` and `Global` have the wrong case for these enums. They read as absent without an
    // error, so writing the block back gives null and the original text is lost.
    const AssetMetaBlock meta = AssetMetaBlock::fromJson(
        OrderedJson{{"documentType", "Asset"}, {"assetType", "Global"}, {"variantName", "Var"}});
    EXPECT_EQ(meta.assetType(), std::nullopt);
    EXPECT_EQ(meta.documentType(), std::nullopt);
    EXPECT_EQ(meta.variantName(), "Var");
    // Keys without a value are written as null rather than left out, so the output has the same
    // six keys in the same order whatever was read.
    EXPECT_EQ(meta.toJson().dump(),
              R"({"assetType":null,"documentType":null,"documentFormatVersion":null,"productionCode":null,)"
              R"("variantName":"Var","assetName":null})");

    const AssetMetaBlock full = AssetMetaBlock::fromJson(metaRoundTripJson());
    EXPECT_EQ(full.toJson(), metaRoundTripJson());

    const AssetSpecificMetaBlock metaType =
        AssetSpecificMetaBlock::fromJson(OrderedJson{{"type", "lwmap"}, {"version", 2}});
    EXPECT_EQ(metaType.type(), MetaSubType::lwmap);
    EXPECT_EQ(metaType.toJson().dump(), R"({"type":"lwmap","version":2})");
    // An unknown type text is tolerated and reads as absent, whereas a missing `type` key is an
    // error, as the next check shows.
    EXPECT_EQ(AssetSpecificMetaBlock::fromJson(OrderedJson{{"type", "map"}}).type(), std::nullopt);
    // The version is a text as well, but the missing `type` is what gets reported, wrapped with
    // the object as it was read.
    EXPECT_EQ(errorOf([] {
                  AssetSpecificMetaBlock::fromJson(OrderedJson{{"version", "2"}});
              }),
              wrapped("JsonFormatException: No field \"type\" found inside block \"metaType\"", R"({"version":"2"})"));
}

TEST(AssetVariantDownloadLinks, ReadWriteAndPrint) {
    const OrderedJson json = {
        {"assetVariantId", 77}, {"productionCode", "PC-7"}, {"link", "https://x/y"}, {"hash", "abc"}};
    const AssetVariantDownloadLink link = AssetVariantDownloadLink::fromJson(json);
    EXPECT_EQ(link, (AssetVariantDownloadLink{77, "PC-7", "https://x/y", "abc"}));
    EXPECT_EQ(link.toJson(), json);
    // The link itself is not part of the printed text.
    EXPECT_EQ(link.toString(), "{ AVId:77, PC:PC-7, Hash: abc,  }");

    OrderedJson realId = json;
    // A whole-valued real is still not an integer. The wrapped data keeps it as `77.0`, which
    // shows what was wrong.
    realId["assetVariantId"] = 77.0;
    EXPECT_EQ(errorOf([&] { AssetVariantDownloadLink::fromJson(realId); }),
              wrapped("TypeError: type 'real number' is not a subtype of type 'int' in type cast",
                      R"({"assetVariantId":77.0,"productionCode":"PC-7","link":"https://x/y","hash":"abc"})"));
    OrderedJson noHash = json;
    // A missing key is read as null and fails in the cast, so the text does not name the field;
    // the data in front of it shows which object was incomplete.
    noHash.erase("hash");
    EXPECT_EQ(errorOf([&] { AssetVariantDownloadLink::fromJson(noHash); }),
              wrapped("TypeError: type 'Null' is not a subtype of type 'String' in type cast",
                      R"({"assetVariantId":77,"productionCode":"PC-7","link":"https://x/y"})"));
}

// The hash names the package file. A digest in upper-case digits is the same digest and
// comes out in the lower-case form; any other text is read as it is, for the planning to
// refuse that one link (a refusal here would fail the backend's whole list).
TEST(AssetVariantDownloadLinks, AHexHashOfEitherCaseIsReadInLowerCaseAndOtherTextAsItIs) {
    // `hash` is what the JSON holds and `read` is what the link carries afterwards.
    struct Case {
        const char* name;
        std::string hash;
        std::string read;
    };
    // These are 64 hexadecimal digits, the length of a SHA-256 digest.
    const std::string digest = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
    // Lower-casing applies to the text as a whole or not at all. At 128 digits it still happens
    // and at 129 it does not, while the `G` in `0A1B2G` keeps the letters before it in upper case
    // too.
    const std::vector<Case> cases = {
        {"lower case", digest, digest},
        {"upper case", "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9", digest},
        {"mixed case", "0a1B2c3D4e5F60718293a4B5c6D7e8F90a1B2c3D4e5F60718293a4B5c6D7e8F9", digest},
        {"a SHA-512 digest", std::string(128, 'F'), std::string(128, 'f')},
        {"longer than any digest", std::string(129, 'F'), std::string(129, 'F')},
        {"a path", "../victim.bin", "../victim.bin"},
        {"an absolute path", "/tmp/victim.bin", "/tmp/victim.bin"},
        {"empty", "", ""},
        {"not hex", "0A1B2G", "0A1B2G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderedJson json = {
            {"assetVariantId", 77}, {"productionCode", "PC-7"}, {"link", "https://x/y"}, {"hash", c.hash}};
        EXPECT_EQ(AssetVariantDownloadLink::fromJson(json).hash, c.read);
    }
}

TEST(AssetDescriptorReader, DispatchesOnTheDocumentBlockAndNamesTheAssetAfterTheFile) {
    // `kind` and `error` may both be absent: a meta asset is read successfully but yields no asset
    // object, only its meta type.
    struct Case {
        const char* name;
        OrderedJson descriptor;
        std::optional<AssetVariantType> kind;
        std::optional<std::string> error;
    };
    OrderedJson wrongCase = globalDescriptor();
    wrongCase["meta"]["assetType"] = "Global";
    OrderedJson documentSaysMusic = globalDescriptor();
    // The metadata still says `global`, but the `document` block takes precedence. The music
    // reader is chosen, finds no `music` block and fails with the cast error.
    documentSaysMusic["document"] = meta("music");
    OrderedJson mapAsset = {{"meta", meta("meta")}, {"metaType", {{"type", "lwmap"}, {"version", 1}}}};
    const Case cases[] = {
        {"ambience", globalDescriptor(), AssetVariantType::global, std::nullopt},
        {"skin", skinDescriptor(), AssetVariantType::skin, std::nullopt},
        {"asset type in the wrong case", wrongCase, std::nullopt,
         std::string("The descriptor names no known asset type")},
        {"document block decides the kind", documentSaysMusic, std::nullopt,
         std::string("TypeError: type 'Null' is not a subtype of type 'Map<String, dynamic>' in type cast")},
        {"meta asset has no playable kind", mapAsset, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Errors come back in `reading.error`, so no handler is needed around the call.
        const AssetDescriptorReading reading = readAssetDescriptor(c.descriptor, "Rain Loop");
        EXPECT_EQ(reading.error, c.error) << c.name;
        // A null asset is turned into an empty optional, so the kinds can be compared without
        // dereferencing it.
        EXPECT_EQ(reading.asset ? std::optional(reading.asset->getAssetVariantType()) : std::nullopt, c.kind) << c.name;
    }
    const AssetDescriptorReading map = readAssetDescriptor(mapAsset);
    // Has to hold before the dereference on the next line.
    ASSERT_TRUE(map.metaType.has_value());
    EXPECT_EQ(map.metaType->type(), MetaSubType::lwmap);
    // The cast shares ownership, so the asset stays alive after the temporary reading it came from
    // is gone.
    const auto ambience =
        std::dynamic_pointer_cast<const GlobalAsset>(readAssetDescriptor(globalDescriptor(), "Rain Loop").asset);
    ASSERT_NE(ambience, nullptr);
    EXPECT_EQ(ambience->assetName(), "Rain Loop");
}

TEST(AssetDescriptorReader, ReadsFilesAndPrintsVariantsAsTheirRecords) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Night Sky.lwasset").toStdString();
    {
        // The inner scope closes the stream, and so flushes it, before the file is read back.
        std::ofstream out(path);
        out << skinDescriptor().dump();
    }
    const AssetDescriptorReading reading = readAssetDescriptorFile(path);
    // The error is dereferenced only if the assertion fails, which is exactly when it has a value.
    ASSERT_FALSE(reading.error.has_value()) << *reading.error;
    ASSERT_NE(reading.asset, nullptr);
    // The name comes from the file name without its extension. The keys keep a fixed order, absent
    // values are written as null, and the blank or absent images appear under their default names.
    EXPECT_EQ(assetVariantMap(*reading.asset).dump(),
              R"({"id":"44444444-0000-0000-0000-00000000000d","vornAssetVariantId":null,"vornAssetVariantHash":null,)"
              R"("vornAssetVariantProductionCode":"PC-1","assetName":"Night Sky","defaultDisplayName":"Night",)"
              R"("backgroundOpacity":1.0,"backgroundImage":"background.png","iconImage":"icon.png",)"
              R"("colors":[{"color1":"FF00AA","color2":"00ff00","foregroundColor":null}]})");
    // Read without a file, the asset has no name, and the key is still present with null.
    EXPECT_TRUE(assetVariantMap(MusicAsset::fromJson(musicDescriptor()))["assetName"].is_null());

    const std::string broken = dir.filePath("broken.lwasset").toStdString();
    {
        std::ofstream out(broken);
        // The JSON is cut off after the first key, so the file opens but cannot be parsed.
        out << "{\"meta\": ";
    }
    // The parse error names the file without its directory, while the error for a file that cannot
    // be opened gives the full path.
    EXPECT_EQ(readAssetDescriptorFile(broken).error, "FormatException: broken.lwasset is not valid JSON");
    EXPECT_EQ(readAssetDescriptorFile(dir.filePath("missing.lwasset").toStdString()).error,
              "Cannot open " + dir.filePath("missing.lwasset").toStdString());
}

TEST(LocSitMusicMapAssets, AreMapKindsWhosePrivacyIsTheMissingBackendId) {
    // The fields are the backend identifier, the hash, the production code and then two names. A
    // private map has neither an identifier nor a hash.
    const LocSitMusicMapAsset publicMap({12, "hash", "MAP-PC", "Variant", "Variant"});
    const LocSitMusicMapAsset privateMap({std::nullopt, std::nullopt, "MAP-P", "Mine", "Mine"});
    EXPECT_EQ(publicMap.getAssetVariantType(), AssetVariantType::lwmap);
    EXPECT_EQ(publicMap.vornAssetVariantProductionCode(), "MAP-PC");
    EXPECT_EQ(privateMap.vornAssetVariantId(), std::nullopt);
    // The single argument replaces the hash and leaves the production code as it was. The original
    // is untouched, as the mapping below still finds `hash` in it.
    EXPECT_EQ(publicMap.copyWith("dirty").vornAssetVariantHash(), "dirty");
    EXPECT_EQ(publicMap.copyWith("dirty").productionCode(), "MAP-PC");

    const LocSitMusicMapAssetMapper mapper;
    const LocSitMusicMapAssetSchema record = mapper.mapToB(publicMap);
    EXPECT_EQ(record, (LocSitMusicMapAssetSchema{12, "hash", "MAP-PC", "Variant", "Variant"}));
    EXPECT_EQ(mapper.mapToA(record).fields().vornAssetVariantHash, "hash");
    // The alias map leaves out the hash, although the record holds one.
    EXPECT_EQ(record.toAliasMap().dump(),
              R"({"vornAssetVariantId":12,"productionCode":"MAP-PC","variantName":"Variant","assetName":"Variant"})");
}

}  // namespace
}  // namespace lw

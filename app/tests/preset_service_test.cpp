/*
 * Tests the preset service's copying, overwriting and lookup by production code against stored
 * records, documents and ambience aliases. Each test stores presets as JSON text, calls the
 * service and compares the resulting record and document with a text built by the same helper. The
 * globals array is the part to watch: it shows whether the ambience slots came from the source
 * preset or were filled from the aliases of the universe. The usage tracker is one shared
 * instance, so the fixture resets it around each test and registers a recorder on it.
 */
#include "presets/preset_service.h"

#include <gtest/gtest.h>

#include "preset_test_support.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"

namespace lw::test {
namespace {

const std::string kUserId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
const std::string kFactoryId = "1d7f2f3b-1f0b-11ef-9a3c-0242ac120002";

// A preset document as the store writes it (the real 1.0 of the scene included).
std::string presetServiceDocument(const std::string& id, const std::string& name, const std::string& tags,
                                  const std::string& globals) {
    // The expected text for a copy is built here too, with the id taken from the finished copy,
    // since that id is not known beforehand. Values are pasted in unescaped, so tags and globals
    // must be valid JSON arrays.
    return R"({"meta":{"type":"preset","version":2},"preset":{"id":")" + id +
           R"(","aliasProductionCode":null,"vornAssetVariantHash":null,"vornAssetVariantProductionCode":null,)"
           R"("defaultLocal":3,"soundPanelName":"Effects","locsitPanelName":"Places","defaultSituation":"mystical",)"
           R"("defaultDisplayName":")" +
           name + R"(","skinAliasProductionCode":"SKIN-2","tags":)" + tags +
           R"(,"locals":[{"aliasProductionCode":"LOC-1","buttonIndex":0,"displayName":"Inn"}],"globals":)" + globals +
           R"(,"sounds":[{"aliasProductionCode":"SND-1","buttonIndex":11,"displayName":"Bell"}],)"
           R"("scenes":[{"id":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","name":"Ambush","listPosition":1,)"
           R"("parameters":{"buttonIndex":3,"situation":"combat","mood":"Dark","intensity":0.75,"globalsProductionCodes":["GLO-1"],)"
           R"("globalsIntensity":1.0,"trianglePosition":[0.25,1.5e-07,0.0],"musicAliasProductionCode":null},)"
           R"("updatedTime":"2025-03-04T05:06:07.089123Z"}],)"
           R"("special":[{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}],)"
           R"("situationMapping":[{"relaxed":"Calm","mystical":"Eerie","combat":"Fight"}]}})";
}

// Codes A01 and A02 give two objects joined by one comma, each with a null displayName; an empty
// vector gives []. The std::string around the raw literal is needed, because two character
// pointers cannot be added.
std::string globalsJson(const std::vector<std::string>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text +=
            (i == 0 ? "" : ",") + std::string(R"({"aliasProductionCode":")") + codes[i] + R"(","displayName":null})";
    }
    return text + "]";
}

// The code differs from those addAmbiences makes in these tests, so finding it in a result means
// the slots came from the source preset.
const std::string kOwnGlobals = globalsJson({"GLO-OWN"});

// Turns each event into plain strings as it arrives, with an empty text when there is no data, so
// tests can compare whole lists with ==.
class PresetServiceRecordingUsage : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData& data) override {
        events.emplace_back(std::string(usageEventName(event)), data ? data->text() : std::string());
    }
    std::vector<std::pair<std::string, std::string>> events;
};

class PresetServiceTest : public PresetStoreFixture {
protected:
    void SetUp() override {
        PresetStoreFixture::SetUp();
        // The reset has to come before registering, or it would drop the recorder again.
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
    }
    void TearDown() override {
        UsageTracker::resetInstance();
        PresetStoreFixture::TearDown();
    }

    // Ambiences named "Amb 01".."Amb <n>" of the universe, added in reverse name order.
    void addAmbiences(const std::string& universe, int count, const std::string& prefix) {
        // Counting down makes the order of creation the reverse of the order by name, so a sorted
        // result cannot be an accident of insertion. The leading zero keeps text order equal to
        // number order: "Amb 09" comes before "Amb 10".
        for (int i = count; i >= 1; --i) {
            const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            finish(aliasStore->create(ambienceAlias(prefix + number, "Amb " + number, universe)));
        }
    }
    // Must pad numbers the same way as addAmbiences: codes("F", 12) gives F01 to F12, the codes of
    // "Amb 01" to "Amb 12".
    std::vector<std::string> codes(const std::string& prefix, int count) {
        std::vector<std::string> result;
        for (int i = 1; i <= count; ++i) {
            result.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
        }
        return result;
    }
    // Writes the record only, with no document and no list entry, so what a test later finds there
    // was put there by the service or the repository.
    Preset stored(const std::string& text) {
        PresetData data = PresetDocument::read(text);
        finish(presetStore->create("", data));
        return Preset(data);
    }
    std::optional<std::string> storedDocument(const std::string& id) {
        std::optional<PresetData> record = finish(presetStore->read(id));
        return record ? std::optional<std::string>(PresetDocument::write(*record)) : std::nullopt;
    }

    std::shared_ptr<PresetServiceRecordingUsage> usage = std::make_shared<PresetServiceRecordingUsage>();
};

TEST_F(PresetServiceTest, ACopyBecomesANewUserPresetWithTheFirstTwelveAmbiencesOfItsUniverseByName) {
    // Twenty ambiences are more than the twelve slots, so the cut is visible: F13 to F20 must be
    // left out.
    addAmbiences("Forest", 20, "F");
    addAmbiences("Desert", 3, "D");
    // Sorts ahead of all the "Amb" names but has no universe, so it would take the first slot if
    // the universe were ignored.
    finish(aliasStore->create(ambienceAlias("X01", "Aaa untagged", "")));
    const Preset factory =
        stored(presetServiceDocument(kFactoryId, "Shipped", R"(["category=Factory","universe=Forest"])", kOwnGlobals));

    const Preset copy = finish(service->tryCreatePreset(factory, "My copy"));

    EXPECT_NE(copy.id(), kFactoryId);
    EXPECT_EQ(copy.id(), UuidValue(copy.id()).text()) << "ids are lower case";
    // A UUID in text form has dashes at 8 and 13, so index 14 is the first digit of the third
    // group, which holds the version.
    EXPECT_EQ(copy.id()[14], '1') << "a time-based id";
    // Against the source, the id, the name, the category and the globals change; the rest is
    // carried over as it was.
    const std::string expected = presetServiceDocument(copy.id(), "My copy", R"(["category=User","universe=Forest"])",
                                                       globalsJson(codes("F", 12)));
    EXPECT_EQ(documentNames(), std::vector<std::string>{copy.id() + ".lwpreset"});
    EXPECT_EQ(readDocument(copy.id()), expected);
    EXPECT_EQ(storedDocument(copy.id()), expected);
    EXPECT_EQ(storedDocument(kFactoryId),
              presetServiceDocument(kFactoryId, "Shipped", R"(["category=Factory","universe=Forest"])", kOwnGlobals));
    EXPECT_EQ(listedIds(), std::vector<std::string>{copy.id()});
}

TEST_F(PresetServiceTest, ACopyInAUniverseWithoutAmbiencesHasNoAmbienceSlots) {
    // Ambiences exist, but for another universe. The source's own GLO-OWN slot is not kept as a
    // fallback, even though the source is a user preset.
    addAmbiences("Desert", 2, "D");
    const Preset user =
        stored(presetServiceDocument(kUserId, "Mine", R"(["category=User","universe=Forest"])", kOwnGlobals));
    const Preset copy = finish(service->tryCreatePreset(user, "Bare"));
    EXPECT_EQ(readDocument(copy.id()),
              presetServiceDocument(copy.id(), "Bare", R"(["category=User","universe=Forest"])", "[]"));
}

TEST_F(PresetServiceTest, ACopyThatCannotBecomeAUserPresetWritesNothing) {
    const struct {
        const char* name;
        std::string tags;
    } cases[] = {{"no category tag", R"(["universe=Forest"])"}, {"no universe tag", R"(["category=Factory"])"}};
    for (const auto& c : cases) {
        const Preset preset = stored(presetServiceDocument(kFactoryId, "Shipped", c.tags, kOwnGlobals));
        EXPECT_ANY_THROW(finish(service->tryCreatePreset(preset, "Copy"))) << c.name;
        EXPECT_EQ(documentNames(), std::vector<std::string>{}) << c.name;
        // Both rounds store under the same id, so the one record is the source itself and a second
        // would be a copy left behind.
        EXPECT_EQ(finish(presetStore->getAllPresets()).size(), 1u) << c.name;
        EXPECT_TRUE(repository->presets()->empty()) << c.name;
    }
}

TEST_F(PresetServiceTest, OverwritingAUserPresetTakesTheSourceContentUnderTheTargetId) {
    // Two more than the twelve slots, so the factory case also shows the limit.
    addAmbiences("Desert", 14, "D");
    const struct {
        const char* name;
        std::string sourceTags;
        std::string expectedGlobals;
    } cases[] = {
        {"factory source: the ambiences of its universe", R"(["category=Factory","universe=Desert"])",
         globalsJson(codes("D", 12))},
        {"user source: its own ambiences", R"(["category=User","universe=Desert"])", kOwnGlobals},
    };
    for (const auto& c : cases) {
        const std::string sourceId = "2e8f3f4c-1f0b-11ef-9a3c-0242ac120002";
        const Preset source = stored(presetServiceDocument(sourceId, "Source", c.sourceTags, kOwnGlobals));
        // Adding the target anew in each round undoes the overwrite of the round before. It starts
        // in another universe with no slots, so leftovers from it would show.
        finish(repository->addPreset(Preset(PresetDocument::read(
            presetServiceDocument(kUserId, "Target", R"(["category=User","universe=Forest"])", "[]")))));
        // Drops whatever was reported while preparing, so the comparison below covers the
        // overwrite alone.
        usage->events.clear();

        finish(service->overwrite(*finish(repository->find(kUserId)), source));

        // The target keeps its id and takes the name and universe of the source. The category is
        // User in both cases, also when the source is a factory preset.
        const std::string expected =
            presetServiceDocument(kUserId, "Source", R"(["category=User","universe=Desert"])", c.expectedGlobals);
        EXPECT_EQ(readDocument(kUserId), expected) << c.name;
        EXPECT_EQ(storedDocument(kUserId), expected) << c.name;
        EXPECT_FALSE(hasDocument(sourceId)) << c.name;
        // The event names the target as it was called before the overwrite.
        EXPECT_EQ(usage->events, (std::vector<std::pair<std::string, std::string>>{
                                     {"PresetOverwritten", "sourcePreset.id: " + sourceId +
                                                               ", sourcePreset.displayName: Source, targetPreset.id: " +
                                                               kUserId + " targetPreset.displayName: Target"}}))
            << c.name;
    }
}

TEST_F(PresetServiceTest, OverwritingAFactoryPresetFailsAndChangesNothing) {
    // The category is written in lower case here, and the preset must still be recognised as
    // factory.
    const std::string factoryText =
        presetServiceDocument(kFactoryId, "Shipped", R"(["category=factory","universe=Forest"])", "[]");
    const Preset factory = stored(factoryText);
    // Loading for the preset's own universe puts it in the list, so the check further down can
    // show that the entry survived.
    finish(repository->loadPresets(Preset(factory.data()).universe()));
    const Preset source =
        Preset(PresetDocument::read(presetServiceDocument(kUserId, "Mine", R"(["category=User"])", kOwnGlobals)));

    EXPECT_THROW(finish(service->overwrite(factory, source)), OverwriteFactoryPresetException);

    EXPECT_EQ(storedDocument(kFactoryId), factoryText);
    EXPECT_EQ(documentNames(), std::vector<std::string>{});
    EXPECT_EQ(listedIds(), std::vector<std::string>{kFactoryId});
    // The two checks together fix the order of the prefixes: the function comes before the area.
    EXPECT_EQ(linesWith("[Preset] [F:overwrite]"), std::vector<std::string>{});
    EXPECT_EQ(linesWith("[F:overwrite] [Preset] "),
              std::vector<std::string>{"[F:overwrite] [Preset] Shipped isFactory"});
}

TEST_F(PresetServiceTest, APresetIsFoundByItsProductionCodeTagOrReported) {
    stored(presetServiceDocument(kUserId, "Mine", R"(["category=User"])", "[]"));
    // The code stands in the tags, while the aliasProductionCode field of the document is null, so
    // the lookup has to read the tags.
    stored(presetServiceDocument(kFactoryId, "Shipped", R"(["category=Factory","aliasProductionCode=PRE-7"])", "[]"));

    const std::optional<Preset> found = finish(service->existsPresetByProductionCode("PRE-7"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id(), kFactoryId);
    EXPECT_FALSE(found->storedUniverse().has_value());

    // An unknown code is an empty answer with a log line, not an exception.
    EXPECT_FALSE(finish(service->existsPresetByProductionCode("PRE-8")).has_value());
    EXPECT_FALSE(linesWith("No PresetData found with production code: PRE-8").empty());
}

}  // namespace
}  // namespace lw::test

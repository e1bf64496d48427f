/*
 * Checks how the three situations are found, named, renamed and turned into scene keys. The
 * repository hands out shared objects, so a name set through apply shows in a reference taken
 * earlier. Each apply starts again from the default names, lays the first mapping entry over them
 * and raises a revision that listeners receive. The last test ties the two directions together: a
 * key from sceneKeyFor must lead situationWithId back to the same situation.
 */
#include "presets/situation_repository.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw::test {
namespace {

class SituationRepositoryTest : public AppTest {
protected:
    std::vector<std::string> displayNames() const {
        return {repository.situation(SituationId::relaxed)->displayName(),
                repository.situation(SituationId::mystical)->displayName(),
                repository.situation(SituationId::combat)->displayName()};
    }
    // Builds a mapping with a single entry, in the order relaxed, mystical, combat. An empty text
    // stands for no custom name and leaves the default in place.
    static std::vector<SituationMappingConfigRef> mapping(std::string relaxed, std::string mystical,
                                                          std::string combat) {
        return {std::make_shared<const SituationMappingConfig>(relaxed, mystical, combat)};
    }

    SituationRepository repository;
};

TEST_F(SituationRepositoryTest, TheThreeSituationsCarryTheirIdsParameterValuesAndDefaultNames) {
    struct Row {
        SituationId id;
        const char* text;
        double value;
        const char* displayName;
        const char* idText;
    };
    // The id and the default name differ for two of the three: mystical is shown as "Suspense" and
    // combat as "Action".
    for (const Row& row : {Row{SituationId::relaxed, "relaxed", 0.125, "Relaxed", "SituationId.relaxed"},
                           Row{SituationId::mystical, "mystical", 0.375, "Suspense", "SituationId.mystical"},
                           Row{SituationId::combat, "combat", 0.875, "Action", "SituationId.combat"}}) {
        SCOPED_TRACE(row.text);
        SituationRef situation = repository.situation(row.id);
        EXPECT_EQ(situation->id(), row.text);
        EXPECT_EQ(situation->value(), row.value);
        EXPECT_EQ(situation->displayName(), row.displayName);
        EXPECT_EQ(situation->moodNames(), (std::vector<std::string>{"Dark", "Neutral", "Bright"}));
        EXPECT_EQ(toString(row.id), row.idText);
    }
}

TEST_F(SituationRepositoryTest, LookupKeysAndButtonIndexesTranslateToTheSharedObjects) {
    struct Row {
        const char* key;
        SituationId expected;
        int button;
    };
    // A situation can be found by its id or by a lower-case default name, so "action" and "combat"
    // both give combat. Matching is case-sensitive: "Suspense" is unknown and, like "fight" and
    // the empty text, falls back to relaxed at button 0. The buttons run relaxed, combat,
    // mystical, which is not the order used by mapping().
    for (const Row& row : {Row{"relaxed", SituationId::relaxed, 0}, Row{"action", SituationId::combat, 1},
                           Row{"combat", SituationId::combat, 1}, Row{"suspense", SituationId::mystical, 2},
                           Row{"mystical", SituationId::mystical, 2}, Row{"Suspense", SituationId::relaxed, 0},
                           Row{"fight", SituationId::relaxed, 0}, Row{"", SituationId::relaxed, 0}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(repository.situationWithId(row.key), repository.situation(row.expected));
        EXPECT_EQ(repository.buttonIndexForSituationId(row.key), row.button);
    }
    EXPECT_EQ(repository.situationAtButtonIndex(0), repository.situation(SituationId::relaxed));
    EXPECT_EQ(repository.situationAtButtonIndex(1), repository.situation(SituationId::combat));
    EXPECT_EQ(repository.situationAtButtonIndex(2), repository.situation(SituationId::mystical));
    // An index on either side of the range 0 to 2 gives relaxed instead of failing.
    EXPECT_EQ(repository.situationAtButtonIndex(-1), repository.situation(SituationId::relaxed));
    EXPECT_EQ(repository.situationAtButtonIndex(3), repository.situation(SituationId::relaxed));

    EXPECT_EQ(repository.buttonIndexForSituation(*repository.situation(SituationId::mystical)), 2);
    // Having the enum value combat is not enough to match. An object that is not one of the three
    // gets -1 here, whereas an unknown text key gets button 0.
    EXPECT_EQ(repository.buttonIndexForSituation(Situation(SituationId::combat, "sinister", 0.5, "Sinister")), -1);
}

TEST_F(SituationRepositoryTest, ApplyingNamesChangesTheSharedObjectsAndRaisesTheRevisionEveryTime) {
    std::vector<int> heard;
    Subscription subscription = repository.revisionStream().listen([&](const int& value) { heard.push_back(value); });
    // Taken before the first apply, to show that renaming changes this object and does not put a
    // new one in its place.
    SituationRef combat = repository.situation(SituationId::combat);

    repository.apply(mapping("", "", "Fight"));
    EXPECT_EQ(displayNames(), (std::vector<std::string>{"Relaxed", "Suspense", "Fight"}));
    EXPECT_EQ(combat->displayName(), "Fight");

    // An empty list is not a way to keep the names: it brings the defaults back.
    repository.apply({});
    EXPECT_EQ(displayNames(), (std::vector<std::string>{"Relaxed", "Suspense", "Action"}));

    // Gives all three a custom name first. The next apply names mystical alone, so "Relaxed" and
    // "Action" in the result show that an empty text returns to the default and does not keep
    // "Calm" or "Brawl".
    repository.apply(mapping("Calm", "Eerie", "Brawl"));
    std::vector<SituationMappingConfigRef> twoEntries = mapping("", "Dread", "");
    // A second entry has no effect; none of its names appear.
    twoEntries.push_back(std::make_shared<const SituationMappingConfig>("Later", "Later", "Later"));
    repository.apply(twoEntries);
    EXPECT_EQ(displayNames(), (std::vector<std::string>{"Relaxed", "Dread", "Action"}));

    repository.apply({});
    // There were five calls to apply, two of them with an empty list, and each raised the revision
    // by one.
    EXPECT_EQ(repository.revision(), 5);
    // Lets the stream deliver what is queued; the listener gets the five values one by one, not
    // just the latest.
    time.flush();
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(SituationRepositoryTest, ASceneKeyAlwaysReadsBackAsItsSituation) {
    struct Row {
        const char* name;
        std::vector<SituationMappingConfigRef> names;
        SituationId situation;
        const char* key;
    };
    // A situation under its default name is stored by that name in lower case, one with a custom
    // name by its id. If combat is renamed "Relaxed", the key is "combat", because "relaxed" would
    // read back as another situation. "SUSPENSE" differs from the default in case alone, so it
    // counts as the default and gives "suspense".
    const Row rows[] = {
        {"default relaxed", {}, SituationId::relaxed, "relaxed"},
        {"default mystical", {}, SituationId::mystical, "suspense"},
        {"default combat", {}, SituationId::combat, "action"},
        {"custom combat", mapping("Calm", "Eerie", "Fight"), SituationId::combat, "combat"},
        {"custom mystical", mapping("Calm", "Eerie", "Fight"), SituationId::mystical, "mystical"},
        {"custom relaxed", mapping("Calm", "Eerie", "Fight"), SituationId::relaxed, "relaxed"},
        {"custom name that is a lookup key of another situation", mapping("", "", "Relaxed"), SituationId::combat,
         "combat"},
        {"custom name that is the default in capitals", mapping("", "SUSPENSE", ""), SituationId::mystical, "suspense"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the names of the previous row, so rows with an empty list start from the
        // defaults whatever came before.
        repository.apply(row.names);
        SituationRef situation = repository.situation(row.situation);
        const std::string key = repository.sceneKeyFor(*situation);
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(repository.situationWithId(key), situation);
    }
}

}  // namespace
}  // namespace lw::test

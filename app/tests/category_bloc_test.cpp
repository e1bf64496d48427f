/*
 * Checks how a CategoryBloc derives its list of categories from the tags of the presets in a fake
 * repository. Each test passes preset records to the fixture's start(), which brings up the
 * universe bloc, the preset bloc and then the category bloc, and compares the resulting state as a
 * short text. Queued work runs when the test clock is flushed, so a change to the repository shows
 * in the state only after a flush.
 */
#include "presets/category_bloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection_fakes.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Names are joined in list order, so one string comparison covers both content and sorting. A
// state that is neither loaded nor failed comes out as "Initial".
std::string describe(const CategoryStatePtr& state) {
    if (const auto* loaded = dynamic_cast<const CategoryLoadedState*>(state.get())) {
        std::string names;
        for (const Category& category : loaded->categories) {
            names += (names.empty() ? "" : ",") + category.name;
        }
        return "Loaded[" + names + "]";
    }
    if (dynamic_cast<const CategoryFailedState*>(state.get()) != nullptr) {
        return "Failed";
    }
    return "Initial";
}

PresetData withTags(int n, std::vector<std::string> tags) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(n));
    fields.tags = std::move(tags);
    return PresetData(std::move(fields));
}

class CategoryBlocTest : public AppTest {
protected:
    // The blocs go in reverse order of creation, since each is built on the one made before it.
    void TearDown() override {
        bloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        AppTest::TearDown();
    }

    void start(std::vector<PresetData> presets) {
        // The records are in place before a bloc exists, so the first load already finds them.
        store->records = std::move(presets);
        universeRepository->all = {fantasy};
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        time.flush();
        universeBloc->add(UniverseSelectEvent(fantasy));
        time.flush();
        bloc = std::make_shared<CategoryBloc>(presetBloc, repository);
        time.flush();
    }

    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<CategoryBloc> bloc;
};

TEST_F(CategoryBlocTest, CategoriesAreCapitalisedOnceAndSorted) {
    // USER becomes User, factory and Factory fall together as one name, and the fourth preset,
    // having no category tag, adds nothing.
    start({withTags(1, {"category=USER", "universe=fantasy"}), withTags(2, {"category=factory", "universe=fantasy"}),
           withTags(3, {"category=Factory", "universe=fantasy"}), withTags(4, {"universe=fantasy"})});
    EXPECT_EQ(describe(bloc->state()), "Loaded[Factory,User]");
    // Unsorted, in order of first appearance.
    const std::vector<Category> unsorted = getCategories(*repository->presets());
    ASSERT_EQ(unsorted.size(), 2u);
    EXPECT_EQ(unsorted[0].name, "User");
}

TEST_F(CategoryBlocTest, LettersBeyondAsciiAreCapitalisedToo) {
    start({withTags(1, {"category=épique", "universe=fantasy"}), withTags(2, {"category=ÉPIQUE", "universe=fantasy"}),
           withTags(3, {"category=sTRASSE", "universe=fantasy"})});
    // É comes after S, as it does by code point, and not next to E as in a dictionary.
    EXPECT_EQ(describe(bloc->state()), "Loaded[Strasse,Épique]");
}

TEST_F(CategoryBlocTest, AnEmptyPresetListLeavesTheCategories) {
    start({withTags(1, {"category=User", "universe=fantasy"})});
    Task<void> removal = repository->deletePreset(testUuid(1));
    time.flush();
    EXPECT_TRUE(repository->presets()->empty());
    // The state still names User although no preset carries it any more.
    EXPECT_EQ(describe(bloc->state()), "Loaded[User]");
}

TEST_F(CategoryBlocTest, AnEmptyCategoryValueFailsTheLoadAndTheNextLoadStartsAfresh) {
    start({withTags(1, {"category=", "universe=fantasy"})});
    EXPECT_EQ(describe(bloc->state()), "Failed");
    // Both changes run in one flush; User alone in the result shows that nothing of the failed
    // load is carried over.
    Task<void> added = repository->addPreset(Preset(withTags(2, {"category=User", "universe=fantasy"})));
    Task<void> removal = repository->deletePreset(testUuid(1));
    time.flush();
    EXPECT_EQ(describe(bloc->state()), "Loaded[User]");
}

}  // namespace
}  // namespace lw::test

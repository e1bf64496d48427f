/*
 * Exercises the registry that makes active parameters reachable by dotted path, by handle and by
 * exposed name. A PlaybackTree given the manager registers its parameters on construction and
 * takes them out again when destroyed. Paths come from the model's ids, while lookups go to
 * whichever active parameter was registered first under that path. Setting and exposing also take
 * a visibility flag that must agree with the parameter, and exposed names form separate public and
 * private sets. Most refusals leave a warning, which the fixture's capture collects in order.
 */
#include "parameters/vyx_parameter_manager.h"

#include <gtest/gtest.h>

#include "playback_test_doubles.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::addParameter;
using testing::ModelTree;
using testing::PlaybackTree;
using testing::RecordingPlaybackControl;
using testing::TraceCapture;
using testing::valueParameter;

// proj / page (mood, secret) / m1 (intensity); project parameter tempo.
class ParameterManagerTest : public ::testing::Test {
protected:
    // The order of these calls and the nesting fix the order of the expected lists: project, page,
    // then module. secret is the one private parameter, and intensity is given no default of its
    // own.
    ParameterManagerTest() {
        page = models.page("page");
        module = ModelTree::module(page, "m1");
        addParameter(models.project(), valueParameter("tempo", true, 0.5f));
        addParameter(page, valueParameter("mood", true, 0.25f));
        addParameter(page, valueParameter("secret", false, 0.5f));
        addParameter(module, valueParameter("intensity", true));
    }

    std::vector<std::string> ids(const VyxUserParameterList& handles) {
        std::vector<std::string> result;
        for (const auto& handle : handles) result.push_back(handle->getId());
        return result;
    }

    TraceCapture capture{VYX_PARAMETERclient};
    ModelTree models;
    std::shared_ptr<VyxPage> page;
    std::shared_ptr<VyxModule> module;
    RecordingPlaybackControl control;
    // Lives in the fixture and so outlives the trees local to a test, which still remove their
    // entries from it when they are destroyed.
    VyxParameterMananager manager;
};

// The flag picks one group or the other, it does not widen the list: false gives secret alone, not
// all four.
TEST_F(ParameterManagerTest, PathsStartAtTheProjectAndFollowVisibility) {
    PlaybackTree tree(models.project(), control, &manager);
    EXPECT_EQ(manager.getParameterPaths(true),
              (std::vector<std::string>{"proj.tempo", "proj.page.mood", "proj.page.m1.intensity"}));
    EXPECT_EQ(manager.getParameterPaths(false), (std::vector<std::string>{"proj.page.secret"}));
}

// A path is the ids from the topmost ancestor down, joined by dots, with the parameter's id last.
// Parts that are missing leave no stray dot: an empty parameter id gives "proj.page.m1" and a null
// model gives just "x". The function is static, so no registration is needed.
TEST_F(ParameterManagerTest, PathOfTheRootModelAndOfEmptyIds) {
    auto root = std::make_shared<VyxModel>();
    root->setId("root");
    auto parameter = std::make_shared<VyxActiveValueParameter>(nullptr, valueParameter("x", true));
    auto nameless = std::make_shared<VyxActiveValueParameter>(nullptr, valueParameter("", true));
    EXPECT_EQ(VyxParameterMananager::generateParmaterPath(root, parameter), "root.x");
    EXPECT_EQ(VyxParameterMananager::generateParmaterPath(module, nameless), "proj.page.m1");
    EXPECT_EQ(VyxParameterMananager::generateParmaterPath(nullptr, parameter), "x");
    auto lonely = std::make_shared<VyxPage>();
    lonely->setId("alone");
    EXPECT_EQ(VyxParameterMananager::generateParmaterPath(lonely, parameter), "alone.x");
}

TEST_F(ParameterManagerTest, SetByPathClampsAndHandlesDoNot) {
    PlaybackTree tree(models.project(), control, &manager);
    // Setting by path limits the value to the range 0 to 1, so 1.7 is stored as 1 and -0.2 as 0.
    // NaN must not get through either; the value still reads 0 afterwards. None of this is traced.
    manager.setParameterValue("proj.page.mood", true, 1.7f);
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 1.0f);
    manager.setParameterValue("proj.page.mood", true, -0.2f);
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 0.0f);
    manager.setParameterValue("proj.page.mood", true, std::nanf(""));
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 0.0f);
    // Without the second argument the list covers the node's own parameters, so intensity from m1
    // is absent. Private ones are included, as handles do not filter by visibility.
    auto handles = manager.getParameters(tree.node("page"));
    ASSERT_EQ(ids(handles), (std::vector<std::string>{"mood", "secret"}));
    // A handle writes straight through: 1.7 is stored as it is, and the read by path returns it
    // unchanged. Code that sets values by handle has to keep the range itself.
    handles[0]->setValue(1.7f);
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 1.7f);
    EXPECT_EQ(handles[0]->getDefaultValue(), 0.25f);
    EXPECT_EQ(handles[0]->getValueStr(), "1.700000");
    EXPECT_EQ(manager.getParameterDefaultValue("proj.page.mood"), 0.25f);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ParameterManagerTest, PrivateParametersAreReachableOnlyByHandleButReadableByPath) {
    PlaybackTree tree(models.project(), control, &manager);
    // Needed for the default to become the current value. Without init() a parameter reads 0, as
    // mood does in the second tree of the two-playback test despite its default of 0.25.
    tree.init();
    // The flag must match the parameter's visibility, so claiming secret as public is refused and
    // 0.5 stays. Reading takes no flag and works for private parameters. An unknown path reads as
    // 0 with a warning, for the value and the default alike.
    manager.setParameterValue("proj.page.secret", true, 0.9f);
    EXPECT_EQ(manager.getParameterValue("proj.page.secret"), 0.5f);
    manager.setParameterValue("proj.page.nothing", true, 0.9f);
    EXPECT_EQ(manager.getParameterValue("proj.page.nothing"), 0.0f);
    EXPECT_EQ(manager.getParameterDefaultValue("proj.page.nothing"), 0.0f);
    // The percent sign must reach the trace unchanged, which shows that a path is inserted as text
    // and not read as a format.
    manager.setParameterValue("100%s", true, 0.9f);
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{"Set value not possible! Parameter proj.page.secret not found or wrong visibility!",
                                  "Set value not possible! Parameter proj.page.nothing not found or wrong visibility!",
                                  "get value not possible! Parameter proj.page.nothing not found!",
                                  "get value not possible! Parameter proj.page.nothing not found!",
                                  "Set value not possible! Parameter 100%s not found or wrong visibility!"}));
    for (const auto& line : capture.lines()) EXPECT_EQ(line.severity, VyxSeverity::Warning);
    manager.setParameterValue("proj.page.secret", false, 0.9f);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.secret"), 0.9f);
}

TEST_F(ParameterManagerTest, TwoPlaybacksOfOnePageRegisterTheirPathsTwiceAndTheFirstWins) {
    PlaybackTree first(page, control, &manager);
    PlaybackTree second(page, control, &manager);
    // The trees start at the page, yet the paths start at proj, because they follow the model's
    // parents and not the playback root. Both trees yield the same paths, and the manager keeps
    // both entries.
    EXPECT_EQ(manager.getParameterPaths(true), (std::vector<std::string>{"proj.page.mood", "proj.page.m1.intensity",
                                                                         "proj.page.mood", "proj.page.m1.intensity"}));
    manager.setParameterValue("proj.page.mood", true, 0.6f);
    EXPECT_FLOAT_EQ(first.parameter("page", "mood")->getValue(), 0.6f);
    EXPECT_EQ(second.parameter("page", "mood")->getValue(), 0.0f);
    // Two trees with three parameters each: mood, secret and intensity. tempo is missing because
    // no project node was played.
    EXPECT_EQ(manager.getAllParameters().size(), 6u);
}

TEST_F(ParameterManagerTest, HandlesOfASubtreeComeNodeFirstThenChildrenInOrder) {
    PlaybackTree tree(models.project(), control, &manager);
    EXPECT_EQ(ids(manager.getParameters(tree.node("proj"), true)),
              (std::vector<std::string>{"tempo", "mood", "secret", "intensity"}));
    EXPECT_EQ(ids(manager.getParameters(tree.node("proj"), false)), (std::vector<std::string>{"tempo"}));
    // Starts with one null entry to show that collecting appends: 1 plus mood, secret and
    // intensity makes 4.
    VyxUserParameterList collected{nullptr};
    manager.collectParameters(tree.node("page"), true, collected);
    EXPECT_EQ(collected.size(), 4u) << "appended to what the list held";
    EXPECT_TRUE(manager.getParameters(nullptr, true).empty());
}

TEST_F(ParameterManagerTest, ExposedNamesMoveTheirParametersInExposureOrder) {
    PlaybackTree tree(models.project(), control, &manager);
    // One name can drive several parameters. A value set on the name goes to both paths with the
    // same limits as setting by path, so 3.0 arrives as 1.0.
    manager.exposeParameter("drive", "proj.page.mood", true);
    manager.exposeParameter("drive", "proj.page.m1.intensity", true);
    manager.setExposedParameter("drive", 0.4f, true);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.mood"), 0.4f);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.m1.intensity"), 0.4f);
    manager.setExposedParameter("drive", 3.0f, true);
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 1.0f);
    // drive was exposed as public, so the private flag finds no such name. The call does nothing
    // and, like an unknown name, leaves no trace.
    manager.setExposedParameter("drive", 0.1f, false);
    manager.setExposedParameter("unknown", 0.1f, true);
    EXPECT_EQ(manager.getParameterValue("proj.page.mood"), 1.0f);
    EXPECT_TRUE(capture.lines().empty()) << "an unknown name is ignored silently";
}

TEST_F(ParameterManagerTest, ExposureRefusalsAndByteOrderedNames) {
    PlaybackTree tree(models.project(), control, &manager);
    manager.exposeParameter("b", "proj.page.mood", true);
    manager.exposeParameter("a", "proj.page.mood", true);
    manager.exposeParameter("B", "proj.page.mood", true);
    manager.exposeParameter("hidden", "proj.page.secret", false);
    // Names come back sorted by byte value, not in the order b, a, B in which they were exposed.
    // Capitals sort before small letters, hence B first.
    EXPECT_EQ(manager.getExposedParameters(true), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(manager.getExposedParameters(false), (std::vector<std::string>{"hidden"}));
    // Five calls but four messages: a wrong flag and an unknown path are traced, while removing a
    // valid path from a name that was not exposed passes silently.
    manager.exposeParameter("x", "proj.page.secret", true);
    manager.exposeParameter("x", "nowhere", true);
    manager.unExposeParameter("x", "proj.page.secret", true);
    manager.unExposeParameter("x", "nowhere", true);
    manager.unExposeParameter("unknown", "proj.page.mood", true);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Expose parameter not possible! Parameter public/private mismatch !!.",
                                        "Expose parameter not possible! Parameter nowhere not found to expose!.",
                                        "UnExpose parameter not possible! Parameter rights mismatch !!.",
                                        "UnExpose parameter not possible! Parameter nowhere not found to expose!."}));
}

// Exposing the same path twice stores two entries under one name, which is still listed once. Each
// removal takes out one entry, and a path not held by the name changes nothing. The name
// disappears with its last entry.
TEST_F(ParameterManagerTest, UnexposingRemovesOneOccurrence) {
    PlaybackTree tree(models.project(), control, &manager);
    manager.exposeParameter("twice", "proj.page.mood", true);
    manager.exposeParameter("twice", "proj.page.mood", true);
    manager.unExposeParameter("twice", "proj.page.mood", true);
    EXPECT_EQ(manager.getExposedParameters(true), std::vector<std::string>{"twice"});
    manager.unExposeParameter("twice", "proj.page.m1.intensity", true);
    EXPECT_EQ(manager.getExposedParameters(true), std::vector<std::string>{"twice"});
    manager.unExposeParameter("twice", "proj.page.mood", true);
    EXPECT_TRUE(manager.getExposedParameters(true).empty());
}

TEST_F(ParameterManagerTest, RemovingAPlaybackDropsItsEntriesAndExposures) {
    PlaybackTree tree(models.project(), control, &manager);
    // Added after the first tree was constructed, so that tree has no node for page2 and calm is
    // registered by the second tree alone.
    auto second = models.page("page2");
    addParameter(second, valueParameter("calm", true));
    auto other = std::make_unique<PlaybackTree>(second, control, &manager);
    manager.exposeParameter("solo", "proj.page2.calm", true);
    manager.exposeParameter("both", "proj.page2.calm", true);
    manager.exposeParameter("both", "proj.tempo", true);
    // Taken before the tree goes away, to check further down that a handle keeps its parameter
    // alive after the manager has dropped the entry.
    auto handle = manager.getParameters(other->node("page2"))[0];
    // Destroying the tree removes its entries and their exposures. solo held nothing but calm and
    // vanishes, while both keeps tempo and still works.
    other.reset();
    EXPECT_EQ(manager.getExposedParameters(true), std::vector<std::string>{"both"});
    EXPECT_EQ(manager.getParameterPaths(true),
              (std::vector<std::string>{"proj.tempo", "proj.page.mood", "proj.page.m1.intensity"}));
    manager.setExposedParameter("both", 0.3f, true);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.tempo"), 0.3f);
    handle->setValue(0.7f);  // a handle the caller kept stays usable
    EXPECT_FLOAT_EQ(handle->getValue(), 0.7f);
    EXPECT_EQ(handle->getId(), "calm");
}

// A null list and an empty one are both accepted and leave the registry empty, so callers can pass
// on the null a node without parameters returns.
TEST_F(ParameterManagerTest, EmptyListsRegisterAndRemoveNothing) {
    manager.registerParameter(nullptr, page, nullptr);
    manager.registerParameter(nullptr, page, std::make_shared<VyxActiveParameters>());
    manager.unRegisterParameter(nullptr, nullptr);
    EXPECT_TRUE(manager.getAllParameters().empty());
}

}  // namespace
}  // namespace Vyx::Cre

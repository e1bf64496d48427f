/*
 * Checks the thin control objects offered to users: what they pass on, how they convert it, and
 * what they answer when the object behind them is missing. Recording doubles stand in for the
 * playback node and the parameter manager, so each test calls a control and then compares what
 * arrived on the other side. Project and page controls are tried only without a player, where
 * their return values and traced messages are compared. The last test builds a small model tree
 * and reads the combined ids from it.
 */
#include "control/vyx_user_controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/vyx_playback_base.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;
using testing::TraceCapture;

// A playback node that records the levels it is given instead of passing them on.
class RecordingPlayback : public VyxPlaybackBase {
public:
    struct Level {
        std::string what;
        int32_t layer;
        float value;
        uint16_t fadeMs;
    };

    explicit RecordingPlayback(VyxPlaybackControlI& control)
        : VyxPlaybackBase(std::make_shared<VyxPage>(), control, nullptr) {}

    // Volume, pan and width belong to the whole node, so they are stored with layer -1, which
    // keeps them apart from real layer numbers.
    void setVolume(float volume, uint16_t fadeMs) override { levels.push_back({"volume", -1, volume, fadeMs}); }
    void setPan(float pan, uint16_t fadeMs) override { levels.push_back({"pan", -1, pan, fadeMs}); }
    void setWidth(float width, uint16_t fadeMs) override { levels.push_back({"width", -1, width, fadeMs}); }
    void setLayerVolume(int32_t layer, float volume, uint16_t fadeMs) override {
        levels.push_back({"layer", layer, volume, fadeMs});
    }

    std::vector<Level> levels;
};

TEST(VyxUserChannelStrip, FadesReachTheNodeAsTheirLow16Bits) {
    RecordingPlaybackControl control;
    RecordingPlayback node(control);
    VyxUserChannelStrip strip;

    struct Row {
        const char* what;
        uint32_t fadeMs;
        uint16_t reaches;
    };
    // The strip takes 32-bit fades but the node takes 16, so only the remainder of a division by
    // 65536 arrives: 70000 - 65536 = 4464, and 65536 becomes 0, which is no fade time at all.
    // 65535 is the longest that passes unchanged.
    const Row rows[] = {{"volume", 70000, 4464}, {"pan", 1000, 1000}, {"width", 65536, 0}, {"layer", 65535, 65535}};
    for (const Row& row : rows) {
        const std::string what = row.what;
        if (what == "volume") strip.setVolume(&node, 0.5f, row.fadeMs);
        if (what == "pan") strip.setPan(&node, 0.5f, row.fadeMs);
        if (what == "width") strip.setWidth(&node, 0.5f, row.fadeMs);
        // The additional unsigned argument selects the overload for a single layer, which reaches
        // the node through setLayerVolume.
        if (what == "layer") strip.setVolume(&node, 3u, 0.5f, row.fadeMs);
        ASSERT_FALSE(node.levels.empty()) << row.what;
        EXPECT_EQ(node.levels.back().what, what);
        EXPECT_EQ(node.levels.back().fadeMs, row.reaches) << row.what;
        EXPECT_FLOAT_EQ(node.levels.back().value, 0.5f);
    }
    EXPECT_EQ(node.levels.back().layer, 3);

    // A missing node is left alone.
    strip.setVolume(nullptr, 0.5f, 10);
    strip.setVolume(nullptr, 1u, 0.5f, 10);
    // Still one level per row, so the calls with a null node recorded nothing here.
    EXPECT_EQ(node.levels.size(), std::size(rows));
    // The layer volume count is 10 for this node although only layer 3 was set, so it does not
    // follow the number of volumes given.
    EXPECT_EQ(strip.getLayerVolumeCount(&node), 10);
    EXPECT_EQ(strip.getLayerVolumeCount(nullptr), 0);
    EXPECT_EQ(strip.getLayerCount(nullptr), 0);
}

// Records what reaches the parameter manager.
class RecordingParameterManager : public VyxParameterControlI {
public:
    // The flag is written into the log as text, so a wrong value passed by the control shows up as
    // a different line.
    VyxUserParameterList getParameters(VyxPlaybackI*, bool recursive) override {
        calls.push_back(std::string("getParameters ") + (recursive ? "1" : "0"));
        return {};
    }
    VyxUserParameterList getAllParameters() override {
        calls.push_back("getAllParameters");
        return {};
    }
    std::vector<std::string> getParameterPaths(bool isPublic) override {
        calls.push_back(std::string("getParameterPaths ") + (isPublic ? "public" : "private"));
        return {"a.b"};
    }
    void setParameterValue(const std::string& path, bool isPublic, float value) override {
        calls.push_back("setParameterValue " + path + (isPublic ? " public " : " private ") + std::to_string(value));
    }
    // The value and the default answer with different fixed numbers, 0.7 and 0.3, so a control
    // that asked for the wrong one would return the wrong number as well.
    float getParameterValue(const std::string& path) override {
        calls.push_back("getParameterValue " + path);
        return 0.7f;
    }
    float getParameterDefaultValue(const std::string& path) override {
        calls.push_back("getParameterDefaultValue " + path);
        return 0.3f;
    }
    std::vector<std::string> getExposedParameters(bool isPublic) override {
        calls.push_back(std::string("getExposedParameters ") + (isPublic ? "public" : "private"));
        return {"Loud"};
    }
    void setExposedParameter(const std::string& name, float value, bool isPublic) override {
        calls.push_back("setExposedParameter " + name + " " + std::to_string(value) +
                        (isPublic ? " public" : " private"));
    }
    void exposeParameter(const std::string& name, const std::string& path, bool isPublic) override {
        // Both strings are labelled because they have the same type: swapped arguments would
        // compile, and only the labels in the log reveal them.
        calls.push_back("exposeParameter name=" + name + " path=" + path + (isPublic ? " public" : " private"));
    }
    void unExposeParameter(const std::string& name, const std::string& path, bool isPublic) override {
        calls.push_back("unExposeParameter name=" + name + " path=" + path + (isPublic ? " public" : " private"));
    }

    std::vector<std::string> calls;
};

TEST(VyxUserParameterControl, PassesEveryCallOnPublicAndExposesPathFirstAsNameFirst) {
    RecordingParameterManager manager;
    VyxUserParameterControl control(&manager);
    // With a node and a flag this returns parameter objects; the overload without arguments
    // further down returns path strings and maps to getParameterPaths.
    control.getParameters(nullptr, true);
    control.getAllParameters();
    EXPECT_EQ(control.getParameters(), std::vector<std::string>{"a.b"});
    control.setParameter("p.level", 0.5f);
    EXPECT_FLOAT_EQ(control.getParameter("p.level"), 0.7f);
    EXPECT_FLOAT_EQ(control.getParameterDefault("p.level"), 0.3f);
    EXPECT_EQ(control.getExposedParameters(), std::vector<std::string>{"Loud"});
    control.setExposedParameter("Loud", 0.25f);
    // The control takes the path first and then the name, while the manager expects the name
    // first, so the control has to swap them. The expected line therefore reads name=Loud
    // path=p.level.
    control.exposeParameter("p.level", "Loud");
    control.unExposeParameter("p.level", "Loud");
    // The whole log is compared at once, so order, number of calls and the public flag are checked
    // together. std::to_string writes six decimals, which turns 0.5 into "0.500000".
    const std::vector<std::string> expected = {
        "getParameters 1",
        "getAllParameters",
        "getParameterPaths public",
        "setParameterValue p.level public 0.500000",
        "getParameterValue p.level",
        "getParameterDefaultValue p.level",
        "getExposedParameters public",
        "setExposedParameter Loud 0.250000 public",
        "exposeParameter name=Loud path=p.level public",
        "unExposeParameter name=Loud path=p.level public",
    };
    EXPECT_EQ(manager.calls, expected);
}

TEST(VyxUserParameterControl, WithoutManagerAnswersNothing) {
    VyxUserControlParameter control(nullptr, nullptr);
    EXPECT_TRUE(control.getParameters().empty());
    EXPECT_TRUE(control.getAllParameters().empty());
    EXPECT_TRUE(control.getExposedParameters().empty());
    EXPECT_EQ(control.getParameter("x"), 0.0f);
    EXPECT_EQ(control.getParameterDefault("x"), 0.0f);
    // The setters return nothing to compare; the test only requires that they come back without a
    // manager.
    control.setParameter("x", 1.0f);
    control.exposeParameter("x", "y");
}

TEST(VyxUserControls, ProjectAndPageControlsWithoutPlayerRefuseAndSayWhy) {
    TraceCapture capture({VYX_LOGICclient});
    VyxUserControlProject project(nullptr);
    VyxUserControlPage page(nullptr);
    EXPECT_TRUE(project.getInstalledProjects().empty());
    EXPECT_TRUE(project.getLoadedProjects().empty());
    EXPECT_FALSE(project.loadProject("p"));
    EXPECT_FALSE(project.unLoadProject("p"));
    EXPECT_FALSE(project.selectProject("p"));
    EXPECT_FALSE(project.unSelectProject("p"));
    EXPECT_EQ(project.reserved(), 0);
    EXPECT_TRUE(page.getSelectablePages().empty());
    EXPECT_FALSE(page.selectPageAdaptive("p", VyxAdaptivePageTransitionFast));
    EXPECT_FALSE(page.unSelectPageAdaptive("p", VyxAdaptivePageTransitionNormal));
    EXPECT_FALSE(page.selectPageInstant("p", 10));
    EXPECT_FALSE(page.unSelectPageInstant("p", 10));
    EXPECT_FALSE(page.unSelectAllPages("p", 10));
    // The list is compared in full: thirteen calls leave only four messages, so callers must go by
    // the return value and not expect a trace for each refusal.
    const std::vector<std::string> expected = {"loadProject not supported!", "selectProject not supported!",
                                               "selectProject not supported!", "unSelectAllPages not supported!"};
    EXPECT_EQ(capture.messages(), expected);
}

TEST(VyxUserControls, CombinedIdsRunFromTheProjectDown) {
    auto project = std::make_shared<VyxProject>();
    project->setId("proj");
    auto page = std::make_shared<VyxPage>();
    page->setId("p1");
    // The page has to be added to the project before the ids are read, because the combined id
    // comes from the chain of parents: "proj" and "p1" joined by a dot.
    add(project, page);
    auto root = std::make_shared<VyxModel>();
    root->setId("root");
    EXPECT_EQ(vyxCombinedId(page), "proj.p1");
    EXPECT_EQ(vyxCombinedId(project), "proj");
    // A plain VyxModel contributes no text even though it has an id, so it gives the same empty
    // answer as a null pointer.
    EXPECT_EQ(vyxCombinedId(root), "");
    EXPECT_EQ(vyxCombinedId(nullptr), "");
    project->destroy();
}

}  // namespace
}  // namespace Vyx::Cre

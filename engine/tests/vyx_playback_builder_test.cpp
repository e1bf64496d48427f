/*
 * Checks the builder that turns a tree of model objects into a tree of playback nodes with their
 * render nodes, plugins, scripts, parameters and clips. buildPlayback starts at a given model and
 * works down through its children; parameters are attached in a separate pass over the finished
 * nodes. A pattern needs a clip, which is either plain or backed by cached storage, depending on
 * two flags and on whether the reader pool exists. Failures show up as null results and as error
 * lines, which the tests compare.
 */
#include "control/vyx_playback_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_audio_clip_cached.h"
#include "audio/vyx_content_storage.h"
#include "audio/vyx_reader_pool.h"
#include "audio/vyx_source_reader_fake.h"
#include "control/vyx_playback_v2.h"
#include "model/vyx_bank.h"
#include "parameters/vyx_parameter_manager.h"
#include "playback_test_doubles.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;
using testing::TraceCapture;

// A pattern whose clip is a fake reader of the given length (none for 0), named by
// a bank object below it as the document reader links one.
class ReadablePattern : public VyxPattern {
public:
    explicit ReadablePattern(uint64_t frames) : m_frames(frames) {}
    // The caller receives a new reader on each call. Null for a length of 0 is how the tests make
    // clip creation fail.
    VyxSourceReader* createReader() const override {
        return m_frames > 0 ? new VyxSourceReaderFake(m_frames) : nullptr;
    }

private:
    uint64_t m_frames;
};

// Makes a pattern with a bank object below it and, if a module is given, adds it to that module,
// so the order of calls sets the child order. Without a module the caller has to destroy the
// pattern, since the project's destroy does not reach it.
std::shared_ptr<VyxPattern> builtPattern(const std::shared_ptr<VyxModule>& module, const std::string& id,
                                         uint64_t frames, uint64_t bankOffset = 1234) {
    auto p = std::make_shared<ReadablePattern>(frames);
    p->setId(id);
    // The third loop value follows the clip length and falls back to 48000 when there are no
    // frames.
    p->setLoop(VyxLoop(true, 0, frames > 0 ? frames : 48000, 0, 0));
    auto bank = std::make_shared<VyxBankFile>("/nowhere/bank.vyxb", "clip-" + id, 100, bankOffset);
    bank->setId("bank.vyxb");
    add(p, bank);
    if (module) add(module, p);
    return p;
}

// Uses the stream operator of the model pointer, so a test can expect that text without spelling
// it out.
std::string printed(const std::shared_ptr<VyxBase>& model) {
    std::ostringstream text;
    text << model;
    return text.str();
}

// Holds a project, a page and a module, each below the other, to which the tests add patterns, and
// gathers built roots for the tear-down.
class PlaybackBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = std::make_shared<VyxProject>();
        project->setId("proj");
        page = std::make_shared<VyxPage>();
        page->setId("page");
        add(project, page);
        module = std::make_shared<VyxModule>();
        module->setId("module");
        add(page, module);
    }

    // Nodes go before the models they point to. Destroying a root takes its tree apart, so built
    // must hold roots only.
    void TearDown() override {
        for (VyxPlaybackI* node : built) builder.destroyPlayback(&node);
        project->destroy();
    }

    // A node built here is destroyed in TearDown, so a test that destroys its own node has to call
    // the builder directly.
    VyxPlaybackI* build(const std::shared_ptr<VyxBase>& model, bool pool = false, bool hash = false) {
        VyxPlaybackI* node = builder.buildPlayback(model, pool, hash);
        if (node != nullptr) built.push_back(node);
        return node;
    }

    // Leaves out other channels and severities, and keeps the order of the captured lines.
    std::vector<std::string> logicErrors() const {
        std::vector<std::string> result;
        for (const auto& line : capture.lines())
            if (line.channel == "VYX_LOGIC" && line.severity == VyxSeverity::Error) result.push_back(line.message);
        return result;
    }

    TraceCapture capture{VYX_LOGICclient};
    RecordingPlaybackControl control;
    VyxParameterMananager parameters;
    VyxPlaybackBuilder builder{parameters, control, nullptr};
    std::shared_ptr<VyxProject> project;
    std::shared_ptr<VyxPage> page;
    std::shared_ptr<VyxModule> module;
    std::vector<VyxPlaybackI*> built;
};

TEST_F(PlaybackBuilderTest, BuildsOneNodePerModelObjectInChildOrder) {
    auto first = builtPattern(module, "first", 96000);
    auto second = builtPattern(module, "second", 48000);
    VyxPlaybackI* root = build(project);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getModel(), project);
    ASSERT_EQ(root->count(), 1u);
    VyxPlaybackI* pageNode = root->at(0);
    EXPECT_EQ(pageNode->getModel(), page);
    EXPECT_EQ(pageNode->getParent(), root);
    ASSERT_EQ(pageNode->count(), 1u);
    VyxPlaybackI* moduleNode = pageNode->at(0);
    ASSERT_EQ(moduleNode->count(), 2u);
    EXPECT_EQ(moduleNode->at(0)->getModel(), first);
    EXPECT_EQ(moduleNode->at(1)->getModel(), second);
    // Patterns are pattern nodes over pattern render nodes; their bank objects make no node.
    EXPECT_NE(dynamic_cast<VyxPlaybackPatternV2*>(moduleNode->at(0)), nullptr);
    EXPECT_EQ(moduleNode->at(0)->count(), 0u);
    EXPECT_NE(dynamic_cast<VyxPlaybackElementV2*>(moduleNode), nullptr);
    // Every node has a render node and hands out the stack's playback control.
    EXPECT_NE(root->getRender(), nullptr);
    EXPECT_NE(moduleNode->at(1)->getRender(), nullptr);
    EXPECT_TRUE(logicErrors().empty());
}

TEST_F(PlaybackBuilderTest, PatternWithoutReaderIsLeftOutAndNamed) {
    builtPattern(module, "good", 48000);
    // One pattern without a reader does not stop its siblings: the module node still gets the good
    // one. The clip step and the recursive step each leave a line, the inner one first.
    auto bad = builtPattern(module, "bad", 0);
    VyxPlaybackI* root = build(page);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->at(0)->count(), 1u);
    EXPECT_EQ(root->at(0)->at(0)->getModel()->getId(), "good");
    EXPECT_EQ(logicErrors(),
              (std::vector<std::string>{
                  "Create clip for model: {Pattern:bad} failed!",
                  "buildPlaybackRecursive create playback failed for id:bad model:" + bad->getUuid().toString(),
              }));
}

// Six calls leave five lines, because createLua takes null without an error line. For
// destroyPlayback, a null argument and the address of a null pointer give different lines.
TEST_F(PlaybackBuilderTest, MissingModelsAndPointersAreErrorLines) {
    EXPECT_EQ(builder.buildPlayback(nullptr, false, false), nullptr);
    EXPECT_EQ(builder.createPlayback(nullptr, false, false), nullptr);
    builder.destroyPlayback(nullptr);
    VyxPlaybackI* none = nullptr;
    builder.destroyPlayback(&none);
    builder.buildParameterRecursive(nullptr);
    EXPECT_EQ(builder.createLua(nullptr), nullptr);
    EXPECT_EQ(logicErrors(), (std::vector<std::string>{
                                 "Create playback with model null not possible!",
                                 "createPlayback failed! No model given !",
                                 "destroy playback failed! Playback not given!",
                                 "destroy playback recursicve failed! Playback not given!",
                                 "buildParameterRecursive failed! no playback given.",
                             }));
}

TEST_F(PlaybackBuilderTest, UnbuildableModelIsNamedInTheFailure) {
    auto lonely = builtPattern(nullptr, "lonely", 0);
    EXPECT_EQ(build(lonely), nullptr);
    const auto errors = logicErrors();
    // Here the failed pattern is itself the root, so a third line follows the two that a failed
    // child leaves, and the result is null.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], "build playback recursive failed! Playback not created for model " + printed(lonely));
    // It has no parent, so TearDown does not reach it.
    lonely->destroy();
}

TEST_F(PlaybackBuilderTest, RootModelGetsAnElementWithoutPluginsOrScript) {
    auto root = std::make_shared<VyxModel>();
    root->setId("copper_whistle");
    VyxPlaybackI* node = build(root);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(dynamic_cast<VyxPlaybackElementV2*>(node), nullptr);
    EXPECT_EQ(node->getRender()->getLua(), nullptr);
}

TEST_F(PlaybackBuilderTest, PluginsAndScriptsReachTheRenderNodes) {
    testing::addPlugin(module, "vol", 1);
    testing::addPlugin(module, "pan", 2);
    testing::setScript(page, "function init() end\n");
    builtPattern(module, "main", 48000);
    VyxPlaybackI* pageNode = build(page);
    ASSERT_NE(pageNode, nullptr);
    VyxPlaybackI* moduleNode = pageNode->at(0);
    ASSERT_NE(moduleNode->getPlugins(), nullptr);
    EXPECT_EQ(moduleNode->getPlugins()->getPlugins().size(), 2u);
    // Plugins keep the order in which they were added to the module.
    EXPECT_EQ(moduleNode->getPlugins()->getPlugins()[1]->getDefinition()->getId(), "pan");
    // The page's script gets callbacks bound to the page node; the module has none.
    auto lua = pageNode->getRender()->getLua();
    ASSERT_NE(lua, nullptr);
    // The callbacks and their adapter both have to point at the node built here, or the script
    // would act on another one.
    auto* callbacks = dynamic_cast<VyxLuaCallbacksElement*>(lua->getCallbacks());
    ASSERT_NE(callbacks, nullptr);
    EXPECT_EQ(callbacks->getNode(), pageNode);
    auto* adapter = dynamic_cast<VyxLuaRenderAdapter*>(callbacks->getAdapter());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->getNode(), pageNode);
    EXPECT_EQ(moduleNode->getRender()->getLua(), nullptr);
}

TEST_F(PlaybackBuilderTest, ParametersAreBuiltPerNodeUntilANodeHasNone) {
    testing::addParameter(page, testing::valueParameter("intensity", true, 0.5f));
    testing::addParameter(module, testing::valueParameter("level", true, 0.8f));
    VyxPlaybackI* pageNode = build(page);
    ASSERT_NE(pageNode, nullptr);
    // Builds the set of this node alone: the module's level is not counted.
    auto own = builder.buildParameters(pageNode);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->count(), 1u);
    // Walks down and stores a set on each node it reaches. The page has parameters of its own, so
    // the walk goes on to the module.
    builder.buildParameterRecursive(pageNode);
    ASSERT_NE(pageNode->getParameters(), nullptr);
    ASSERT_NE(pageNode->at(0)->getParameters(), nullptr);
    EXPECT_EQ(pageNode->at(0)->getParameters()->getParameters()[0]->getId(), "level");
}

TEST_F(PlaybackBuilderTest, DestroyTakesTheTreeApartAndLeavesThePointer) {
    builtPattern(module, "main", 48000);
    VyxPlaybackI* node = builder.buildPlayback(page, false, false);
    ASSERT_NE(node, nullptr);
    // Kept only to compare addresses. destroyPlayback does not reset the caller's pointer, so
    // after the call it must not be followed.
    VyxPlaybackI* const before = node;
    builder.destroyPlayback(&node);
    EXPECT_EQ(node, before);
}

// One row of the clip test: the two flags passed in, then whether a cached clip is expected and
// whether its storage has a hash. The name becomes part of the test name and has to be unique.
struct ClipCase {
    const char* name;
    bool pool;
    bool hash;
    bool cached;
    bool hashed;
};

class PlaybackBuilderClipTest : public PlaybackBuilderTest, public ::testing::WithParamInterface<ClipCase> {
protected:
    void TearDown() override {
        // The pool is process-wide. Left alive, it would change the result of the last test below,
        // which needs it absent.
        VyxReaderPoolSingelton::destroy();
        PlaybackBuilderTest::TearDown();
    }
};

TEST_P(PlaybackBuilderClipTest, ChoosesTheClipForStoreAndHash) {
    const ClipCase& c = GetParam();
    VyxReaderPoolSingelton::create();
    auto main = builtPattern(module, "main", 48000);
    // Two clips are made with equal arguments so that their storage can be compared further down.
    std::unique_ptr<VyxAudioClipI> first(VyxPlaybackBuilder::createClip(main, c.pool, c.hash));
    std::unique_ptr<VyxAudioClipI> second(VyxPlaybackBuilder::createClip(main, c.pool, c.hash));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSamples(), 48000u);
    auto* cached = dynamic_cast<VyxAudioClipCached*>(first.get());
    EXPECT_EQ(cached != nullptr, c.cached);
    EXPECT_EQ(dynamic_cast<VyxAudioClip*>(first.get()) != nullptr, !c.cached);
    if (cached == nullptr) return;
    ASSERT_NE(cached->getStorage(), nullptr);
    EXPECT_EQ(cached->getStorage()->getHash()->hasHash(), c.hashed);
    // Keyed clips of the same pattern share one decoded copy; unkeyed ones never do.
    auto* other = dynamic_cast<VyxAudioClipCached*>(second.get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getStorage() == cached->getStorage(), c.hashed);
}

// The hash flag matters only together with the pool flag: hash without pool still gives a plain
// clip, and pool without hash gives cached clips that share nothing.
INSTANTIATE_TEST_SUITE_P(Cases, PlaybackBuilderClipTest,
                         ::testing::Values(ClipCase{"Plain", false, false, false, false},
                                           ClipCase{"PlainEvenWithHash", false, true, false, false},
                                           ClipCase{"PoolWithoutHash", true, false, true, false},
                                           ClipCase{"PoolWithBankHash", true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackBuilderTest, WithoutPoolSingletonTheStoreFlagReadsDirectly) {
    auto main = builtPattern(module, "main", 48000);
    // The same flags give a cached clip with a hash in the PoolWithBankHash row; without the
    // singleton the builder falls back to a plain clip.
    std::unique_ptr<VyxAudioClipI> clip(VyxPlaybackBuilder::createClip(main, true, true));
    EXPECT_NE(dynamic_cast<VyxAudioClip*>(clip.get()), nullptr);
}

}  // namespace
}  // namespace Vyx::Cre

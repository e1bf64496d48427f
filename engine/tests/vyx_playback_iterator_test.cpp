/*
 * Checks the order in which the playback iterator walks a small tree, how a walk is stopped, and
 * how the layer count is taken over a subtree. A recorder derived from the iterator notes the id
 * of each node passed to execute and can end the walk at a chosen id. The fixture builds the tree
 * anew for each test and releases it through its root.
 */
#include "control/vyx_playback_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/vyx_playback_base.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;

class IteratorRecorder : public VyxPlaybackIterator {
public:
    IteratorRecorder(bool preOrder, std::string stopAt = {})
        : VyxPlaybackIterator(preOrder), m_stopAt(std::move(stopAt)) {}
    void execute(VyxPlaybackI* node) override {
        visited.push_back(node->getModel()->getId());
        // The id is recorded before the stop is requested, so the node that stops the walk is the
        // last one in the list.
        if (visited.back() == m_stopAt) m_stop = true;
    }
    std::vector<std::string> visited;

private:
    std::string m_stopAt;
};

// root > (a > (a1, a2), b)
class PlaybackIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = node("root");
        a = node("a");
        b = node("b");
        a1 = node("a1");
        a2 = node("a2");
        // The order of the add calls is the child order the expected lists rely on: a before b, a1
        // before a2.
        root->add(a);
        root->add(b);
        a->add(a1);
        a->add(a2);
    }

    // Only the root is deleted, since the other nodes hang below it. A test that has already
    // deleted the tree must leave root null, which makes this a no-op.
    void TearDown() override { delete root; }

    VyxPlaybackI* node(const std::string& id) {
        auto model = std::make_shared<VyxModule>();
        model->setId(id);
        return new VyxPlaybackBase(model, control, new VyxPlaybackRenderElement(model));
    }

    RecordingPlaybackControl control;
    VyxPlaybackI* root = nullptr;
    VyxPlaybackI* a = nullptr;
    VyxPlaybackI* b = nullptr;
    VyxPlaybackI* a1 = nullptr;
    VyxPlaybackI* a2 = nullptr;
};

TEST_F(PlaybackIteratorTest, WalksInChildOrder) {
    struct Case {
        const char* name;
        bool preOrder;
        const char* stopAt;
        std::vector<std::string> expected;
    };
    // In post-order a comes after a1 and a2, so stopping at a gives a1, a2, a, and neither b nor
    // root is visited.
    const Case cases[] = {
        {"PreOrder", true, "", {"root", "a", "a1", "a2", "b"}},
        {"PostOrder", false, "", {"a1", "a2", "a", "b", "root"}},
        {"PreOrderStops", true, "a1", {"root", "a", "a1"}},
        {"PostOrderStops", false, "a", {"a1", "a2", "a"}},
    };
    for (const Case& c : cases) {
        IteratorRecorder recorder(c.preOrder, c.stopAt);
        recorder.iterate(root);
        EXPECT_EQ(recorder.visited, c.expected) << c.name;
        EXPECT_EQ(recorder.getStart(), root) << c.name;
    }
    IteratorRecorder none(true);
    // A null start is allowed and visits nothing.
    none.iterate(nullptr);
    EXPECT_TRUE(none.visited.empty());
}

TEST_F(PlaybackIteratorTest, LayerCountIsTheLargestOfTheSubtree) {
    // Three layers on a leaf, one on the root: the count is 3 from the root and 0
    // from a subtree without layers.
    auto layerNode = [](const char* id) {
        auto model = std::make_shared<VyxPattern>();
        model->setId(id);
        return std::make_unique<VyxPlaybackRenderElement>(model);
    };
    std::vector<std::unique_ptr<VyxPlaybackRenderElement>> layers;
    for (const char* id : {"l1", "l2", "l3", "l4"}) layers.push_back(layerNode(id));
    a2->getRender()->addLayer(layers[0].get());
    a2->getRender()->addLayer(layers[1].get());
    a2->getRender()->addLayer(layers[2].get());
    root->getRender()->addLayer(layers[3].get());

    VyxPlaybackLayerCount count;
    count.iterate(root);
    // The result is the maximum of 3 and 1, not the sum of 4.
    EXPECT_EQ(count.getCount(), 3u);
    EXPECT_EQ(root->getLayerCount(), 3);
    EXPECT_EQ(b->getLayerCount(), 0);
    // The layers are plain pointers of the render nodes: the tree goes first.
    delete root;
    // Keeps TearDown from deleting the tree a second time. The delete cannot be left to TearDown,
    // because the local layers are gone by then.
    root = nullptr;
}

}  // namespace
}  // namespace Vyx::Cre

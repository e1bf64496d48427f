/*
 * Pins down the rules that models share through their common base: type names and conversions,
 * defaults, identity among siblings, and the lookup and removal of children. A child counts as a
 * duplicate when its uuid, or its non-empty id, matches one already there, and refusals show both
 * in the return value and in the captured trace lines. The tests build small trees of projects,
 * pages and modules, and each capture is created before the calls whose messages it counts.
 */
#include "model/vyx_base.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/vyx_model.h"
#include "model_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::TraceCapture;

namespace {

using Vyx::Cre::testing::makeModel;

// The parameter type turns a pointer to a derived model, or nullptr, into a VyxBasePtr first, so
// the same stream operator handles them all.
std::string streamed(const VyxBasePtr& object) {
    std::ostringstream stream;
    stream << object;
    return stream.str();
}

}  // namespace

TEST(VyxBase, TypeTextsAndUserTypeConversions) {
    // The types are given as plain numbers so that 7 and -1, which have no type of their own, can
    // be cast in. Model and Bank have names but no user type, so both convert to Undefined.
    const struct {
        int32_t value;
        const char* text;
        VyxType user;
    } cases[] = {
        {0, "Model", VyxType::Undefined},     {1, "Project", VyxType::Project},   {2, "Page", VyxType::Page},
        {3, "Module", VyxType::Module},       {4, "Pattern", VyxType::Pattern},   {5, "Bank", VyxType::Undefined},
        {6, "Undefined", VyxType::Undefined}, {7, "Unknown", VyxType::Undefined}, {-1, "Unknown", VyxType::Undefined},
    };
    for (const auto& c : cases) {
        const auto type = static_cast<VyxBase::Type>(c.value);
        EXPECT_EQ(VyxBase::toString(type), c.text) << c.value;
        EXPECT_EQ(convertToUserType(type), c.user) << c.value;
    }
    EXPECT_EQ(convertToBaseType(VyxType::Pattern), VyxBase::Type::Pattern);
    EXPECT_EQ(convertToBaseType(VyxType::Undefined), VyxBase::Type::Undefined);
    // A user type outside the known values falls back to Undefined instead of being passed through
    // as a number.
    EXPECT_EQ(convertToBaseType(static_cast<VyxType>(9)), VyxBase::Type::Undefined);
}

TEST(VyxBase, ConstructionDefaults) {
    const VyxUuid uuid = VyxUuid::create("0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b");
    VyxPage page(uuid);
    EXPECT_EQ(page.getUuid(), uuid);
    EXPECT_EQ(page.getGroup(), 0);
    EXPECT_TRUE(page.getId().empty());
    EXPECT_TRUE(page.getIdentifier().path.empty());
    EXPECT_FALSE(page.getParent());
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(page.getPriority(), 0);
    EXPECT_TRUE(VyxPage().getUuid().isValid());
    // Each default-constructed page gets a uuid of its own, so two unnamed pages can still be told
    // apart.
    EXPECT_NE(VyxPage().getUuid(), VyxPage().getUuid());
}

TEST(VyxBase, OnlyProjectsKeepTheirIdAsPath) {
    auto project = makeModel<VyxProject>("p1");
    auto page = makeModel<VyxPage>("g1");
    EXPECT_EQ(project->getIdentifier().path, "p1");
    EXPECT_TRUE(page->getIdentifier().path.empty());
    EXPECT_EQ(streamed(project), "{Project:p1}");
    EXPECT_EQ(streamed(page), "{Page:g1}");
    EXPECT_EQ(streamed(nullptr), "");
}

TEST(VyxBase, AddingTheSameChildTwiceKeepsOneAndWarnsOnce) {
    TraceCapture capture({VYX_MODELclient});
    auto project = makeModel<VyxProject>("p1");
    auto page = makeModel<VyxPage>("g1");
    auto module = makeModel<VyxModule>("m1");
    // The page must have a parent before the duplicate is added, because the expected warning
    // names that parent.
    ASSERT_TRUE(add(project, page));
    EXPECT_TRUE(add(page, module));
    EXPECT_FALSE(add(page, module));
    EXPECT_EQ(page->count(), 1u);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, VyxSeverity::Warning);
    // The add was made on the page, but the text after "Parent" names the project, which is the
    // page's own parent.
    EXPECT_EQ(lines[0].message, "Element added twice and gets ignored! Added:{Module:m1}Parent{Project:p1}");
    project->destroy();
}

TEST(VyxBase, SameIdIsRefusedButEmptyIdsWithDistinctUuidsAreNot) {
    TraceCapture capture({VYX_MODELclient});
    VyxPage page;
    EXPECT_TRUE(page.add(makeModel<VyxModule>("m1")));
    EXPECT_FALSE(page.add(makeModel<VyxModule>("m1")));
    EXPECT_TRUE(page.add(std::make_shared<VyxModule>()));
    EXPECT_TRUE(page.add(std::make_shared<VyxModule>()));
    EXPECT_FALSE(page.add(nullptr));
    // The three children are one "m1" and two unnamed modules. An empty id does not count as a
    // duplicate, so the second unnamed module gets in.
    EXPECT_EQ(page.count(), 3u);
    // Two adds were refused, the second "m1" and the null pointer, but together they leave a
    // single line.
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(VyxBase, SameUuidIsRefusedWhateverTheId) {
    TraceCapture capture({VYX_MODELclient});
    const VyxUuid uuid = VyxUuid::create();
    VyxPage page;
    // Both modules share one uuid under the ids "a" and "b", so the refusal can only come from the
    // uuid.
    auto first = std::make_shared<VyxModule>(uuid);
    first->setId("a");
    auto second = std::make_shared<VyxModule>(uuid);
    second->setId("b");
    EXPECT_TRUE(page.add(first));
    EXPECT_FALSE(page.add(second));
}

TEST(VyxBase, RemoveFindAndGetAt) {
    TraceCapture capture({VYX_MODELclient});
    VyxPage page;
    auto a = makeModel<VyxModule>("a");
    auto unnamed = std::make_shared<VyxModule>();
    auto b = makeModel<VyxModule>("b");
    page.add(a);
    page.add(unnamed);
    page.add(b);

    // An empty id is a valid search key and finds the unnamed child between "a" and "b".
    EXPECT_EQ(page.find(""), unnamed);
    EXPECT_EQ(page.tryFind("b"), b);
    EXPECT_FALSE(page.find("c"));
    EXPECT_EQ(page.getAt(2), b);
    EXPECT_FALSE(page.tryGet(3));

    // Removal compares ids only: another object with an empty id removes the first
    // unnamed child.
    EXPECT_TRUE(page.tryRemove(std::make_shared<VyxModule>()));
    ASSERT_EQ(page.count(), 2u);
    // The remaining children keep their order and close the gap: b moves from index 2 to index 1.
    EXPECT_EQ(page.getAt(0), a);
    EXPECT_EQ(page.getAt(1), b);

    EXPECT_FALSE(page.remove(makeModel<VyxModule>("zz")));
    EXPECT_FALSE(page.remove(nullptr));
    const auto lines = capture.lines();
    // Of all the failed calls here, only remove with an unknown module writes a line. The failed
    // find and tryGet and the null removal stay silent.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Element removed not existing! {Module:zz}");
}

TEST(VyxBase, CompareTypeOrdersByTypeNumber) {
    VyxBasePtr project = std::make_shared<VyxProject>();
    VyxBasePtr pattern = std::make_shared<VyxPattern>();
    EXPECT_TRUE(vyx_compare_type(project, pattern));
    EXPECT_FALSE(vyx_compare_type(pattern, project));
    // The comparison is strict, as a sort predicate has to be: equal types give false in either
    // order. Project is 1 and Pattern is 4, so the project sorts first.
    EXPECT_FALSE(vyx_compare_type(project, project));
}

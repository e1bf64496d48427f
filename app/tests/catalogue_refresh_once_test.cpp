/*
 * Checks that CatalogueRefreshOnce starts one refresh for a catalogue that is not loaded, lets
 * concurrent lookups wait on it, and ends them normally even when it fails. A fake catalogue holds
 * its refresh at a gate, so the tests can observe the waiting state before choosing the outcome. A
 * failure shows only as a logged warning, which the fixture counts.
 */
#include "content/catalogue_refresh_once.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace lw::test {
namespace {

// A catalogue whose refresh waits until the test lets it end, loaded or failed.
class GatedCatalogue : public IVornAssetMetadataService {
public:
    bool isLoaded() const override { return loaded; }
    std::optional<VornAliasMetadata> aliasById(std::int64_t) const override { return std::nullopt; }
    Task<void> updateData() override {
        // Counted before the coroutine suspends, so a started refresh shows while its gate is
        // still closed.
        ++refreshes;
        Completer<bool> gate;
        // The stored copy completes the same wait as the local one, which is how a test ends the
        // refresh from outside.
        gates.push_back(gate);
        const bool succeeded = co_await gate;
        if (!succeeded) throw std::runtime_error("backend unreachable");
        loaded = true;
    }
    bool loaded = false;
    int refreshes = 0;
    std::vector<Completer<bool>> gates;
};

class CatalogueRefreshOnceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
    }
    int warnings() const {
        const std::vector<std::string> lines = logLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            // The text ends with the message thrown by updateData, so only a warning that passes
            // on the cause counts.
            return line.find("Could not fetch VORN alias data for preset upgrade: backend unreachable") !=
                   std::string::npos;
        }));
    }
};

TEST_F(CatalogueRefreshOnceTest, LookupsWithoutAQueryShareOneRefreshThatEndsOnceLoadedOrFailed) {
    struct Case {
        const char* name;
        bool succeeds;
    };
    for (const Case& c : {Case{"loaded", true}, Case{"failed", false}}) {
        SCOPED_TRACE(c.name);
        auto catalogue = std::make_shared<GatedCatalogue>();
        CatalogueRefreshOnce refresh(catalogue);
        Task<void> first = refresh.awaitCatalogue();
        Task<void> second = refresh.awaitCatalogue();
        time.flush();
        EXPECT_FALSE(first.isDone());
        EXPECT_FALSE(second.isDone());
        ASSERT_EQ(catalogue->refreshes, 1);

        // Taking the count first lets the check below see this case's warnings alone.
        const int warnedBefore = warnings();
        catalogue->gates.front().complete(c.succeeds);
        time.flush();
        ASSERT_TRUE(pumpUntil([&] { return first.isDone() && second.isDone(); }));
        // result() would rethrow a stored error, so these calls also prove that a failed refresh
        // does not reach its waiters.
        first.result();
        second.result();
        EXPECT_EQ(catalogue->isLoaded(), c.succeeds);
        EXPECT_EQ(warnings() - warnedBefore, c.succeeds ? 0 : 1);

        // Later lookups never start another refresh, whatever the first one gave.
        Task<void> later = refresh.awaitCatalogue();
        time.flush();
        EXPECT_TRUE(later.isDone());
        EXPECT_EQ(catalogue->refreshes, 1);
    }
}

TEST_F(CatalogueRefreshOnceTest, ALoadedOrMissingCatalogueIsNeverRefreshed) {
    auto loaded = std::make_shared<GatedCatalogue>();
    loaded->loaded = true;
    CatalogueRefreshOnce withQuery(loaded);
    // No gate is ever completed here, so a refresh started by mistake would leave this wait open.
    Task<void> waited = withQuery.awaitCatalogue();
    time.flush();
    EXPECT_TRUE(waited.isDone());
    EXPECT_EQ(loaded->refreshes, 0);

    CatalogueRefreshOnce without(nullptr);
    Task<void> none = without.awaitCatalogue();
    time.flush();
    EXPECT_TRUE(none.isDone());
}

}  // namespace
}  // namespace lw::test

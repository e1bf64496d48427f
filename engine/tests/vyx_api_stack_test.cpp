// The stack families of the programming interface in this process: the records they
// hand out and the road from an exported call through a stack to its callbacks.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/vyx_api_records.h"
#include "api/vyx_engine_api.h"
#include "dsp/vyx_smooth_abs_value.h"
#include "fixtures/vyx_fixture_project.h"
#include "render/vyx_playback.h"
#include "render/vyx_playback_render.h"
#include "resources_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::ResourcesFolderTest;

// ---- records ----

TEST(ApiStackRecordsTest, LoadProjectResultPointsIntoTheEngineRecordAndHasNoErrorWithoutText) {
    VyxUserCallbacksI::VyxUserLoadProjectResult result;
    result.identifier = VyxUuid::create();
    result.projectId = "proj";
    result.loaded = false;
    result.success = true;
    _VyxApiLoadProjectResult record;
    // The record is filled with 0xAB first, so a byte that vyxFillLoadProjectResult leaves
    // unwritten keeps that value and shows up in the checks on the raw bytes below.
    std::memset(&record, 0xAB, sizeof(record));
    vyxFillLoadProjectResult(result, record);
    EXPECT_EQ(std::memcmp(record.uuid, result.identifier.raw(), 16), 0);
    // This compares pointers, not text: the record borrows the string held by the result. The
    // result must therefore outlive the record and keep its strings unchanged while the record is
    // in use.
    EXPECT_EQ(record.projectId, result.projectId.c_str());
    // The path was not assigned above, and an empty path must still come out as a readable empty
    // text. Only the error uses null to mean that there is none.
    EXPECT_STREQ(record.path, "");
    EXPECT_FALSE(record.loaded);
    EXPECT_TRUE(record.success);
    EXPECT_EQ(record.error, nullptr);
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    // The 16-byte uuid, two 8-byte pointers and two bools take bytes 0 to 33. The error pointer
    // has to start on a multiple of 8, which is 40, so bytes 34 to 39 are padding and must be
    // cleared too.
    for (size_t i = 34; i < 40; ++i) EXPECT_EQ(raw[i], 0) << i;

    result.error = "broken";
    // Filling the same record again must replace the null error with a pointer to the text now in
    // the result, again without copying it.
    vyxFillLoadProjectResult(result, record);
    EXPECT_EQ(record.error, result.error.c_str());
}

TEST(ApiStackRecordsTest, PageResultsNeverCarryANullError) {
    std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult> results(2);
    results[0].identifier = VyxUuid::create();
    results[0].loaded = true;
    results[0].success = true;
    results[1].identifier = VyxUuid::create();
    results[1].error = "Model not found";
    _VyxApiLoadPagesResult* records = vyxMakeLoadPagesResults(results);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(std::memcmp(records[1].uuid, results[1].identifier.raw(), 16), 0);
    // Page records differ from project records here: a page without an error carries an empty
    // text, not null. The onPages callback below relies on it, since it builds a std::string
    // straight from this pointer.
    ASSERT_NE(records[0].error, nullptr);
    EXPECT_STREQ(records[0].error, "");
    EXPECT_TRUE(records[0].loaded && records[0].success);
    EXPECT_STREQ(records[1].error, "Model not found");
    EXPECT_FALSE(records[1].loaded || records[1].success);
    // A single free gives back the whole array. The error texts get no free of their own, unlike
    // the texts of the model id records further down.
    std::free(records);
    // With no results there is no array at all, so a caller gets null and has nothing to free.
    EXPECT_EQ(vyxMakeLoadPagesResults({}), nullptr);
}

TEST(ApiStackRecordsTest, PlaybackStateKeepsItsGapZero) {
    VyxUserCallbacksI::VyxUserPlaybackState state;
    state.identifier = VyxUuid::create();
    state.state = 3;
    state.selected = true;
    // The address is made up and is not followed here; the test only checks that the same value
    // comes out in the record.
    state.playback = reinterpret_cast<const VyxPlaybackI*>(0x1234);
    _VyxApiPlaybackState record;
    std::memset(&record, 0xFF, sizeof(record));
    vyxFillPlaybackState(state, record);
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    // The uuid fills bytes 0 to 15 and the selected flag byte 16. The 4-byte state starts at 20,
    // which leaves 17 to 19 as padding. The three bytes ORed together give 0 only when each one is
    // 0, although the record started as 0xFF.
    EXPECT_EQ(raw[17] | raw[18] | raw[19], 0);
    EXPECT_TRUE(record.selected);
    EXPECT_EQ(record.state, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.playback), 0x1234u);
}

TEST(ApiStackRecordsTest, ModelIdsAreCopiedIntoMallocedTexts) {
    const std::vector<VyxUserModelId> ids = {{"proj", "proj", VyxUuid::create()}, {"p1", "proj.p1", VyxUuid::create()}};
    _VyxApiModelId* records = nullptr;
    // Starting at -1 tells a count that was written apart from one that was left alone.
    int32_t count = -1;
    ASSERT_EQ(modelIdVectorToPointer(ids, &records, &count), VyxNativeApiCallResult_success);
    ASSERT_EQ(count, 2);
    for (int32_t i = 0; i < count; ++i) {
        // The right-hand side is a std::string, so this compares the characters and not the
        // addresses, as fits texts that are copies.
        EXPECT_EQ(records[i].id, ids[i].id);
        EXPECT_EQ(records[i].path, ids[i].path);
        EXPECT_EQ(std::memcmp(records[i].uuid, ids[i].identifier.raw(), 16), 0);
        // Each text is its own allocation and belongs to the caller, so both are freed before the
        // array that holds their pointers goes away.
        std::free(records[i].id);
        std::free(records[i].path);
    }
    std::free(records);
    // The variable still holds the address of the array just freed. The call must overwrite it
    // with null for an empty list, or a caller that frees what it was given would free the old
    // array twice.
    EXPECT_EQ(modelIdVectorToPointer({}, &records, &count), VyxNativeApiCallResult_success);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
}

// ---- a stack driven through the exported functions ----

constexpr auto kPatience = std::chrono::seconds(30);

// A copy of one project result, taken inside the callback because the record only borrows its
// texts. The error is kept as a flag, since it may be null, and the thread check has to be made on
// the calling thread, so its answer is stored here.
struct ProjectEvent {
    std::string projectId;
    std::string path;
    VyxUuid uuid;
    bool loaded;
    bool success;
    bool hasError;
    bool onWorker;
};

// One page of a pages result, copied out of the record. Its error can be a plain string because
// page records use an empty text where there is none.
struct PageEvent {
    VyxUuid uuid;
    bool loaded;
    bool success;
    std::string error;
};

// One playback report. In these tests state 1 is starting, 2 playing, 3 stopping and 0 stopped.
// The handle is kept so that reports can be sorted by playback.
struct StateEvent {
    VyxUuid uuid;
    VyxPlaybackHandle playback;
    int32_t state;
    bool selected;
};

// The C callbacks have no context but the registry handle: they record here.
struct Recorder {
    // Guards the event lists and the wrong-registry flag, which the callbacks write while the test
    // thread waits for or polls them.
    std::mutex mutex;
    std::condition_variable changed;
    VyxCallbackRegistryHandle registry = nullptr;
    // Once set, this stays set, because the callbacks OR into it. TearDown checks it once, for all
    // the calls a test caused.
    bool wrongRegistry = false;
    std::vector<ProjectEvent> projects;
    // One inner list for each call of the callback, so a test can see which pages were reported
    // together.
    std::vector<std::vector<PageEvent>> pages;
    std::vector<StateEvent> states;

    // Waits until the predicate holds and returns false if it still does not after kPatience. The
    // predicate is tested before the first wait, so an event that came earlier is not missed. It
    // runs with the mutex held and must not lock it again. The lock is released on return.
    template <typename Predicate>
    bool waitUntil(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return predicate(); });
    }
};

// The recorder of the running test. The callbacks use it without a null check, so it has to be set
// before they are registered and may be cleared only after the stack and the engine are gone.
Recorder* g_recorder = nullptr;

// Tells whether the calling thread is a resource worker, judged by its name. It says something
// about a callback only when called from inside that callback.
bool onResourceWorker() {
    // Linux limits a thread name to 16 bytes with its terminator. The prefix takes 12 of them, so
    // only the start is compared and up to 3 characters may follow. If the name cannot be read,
    // the zeroed buffer gives an empty text and the answer is false.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return std::string(name).rfind("VYX Resource", 0) == 0;
}

void onProject(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result) {
    std::lock_guard lock(g_recorder->mutex);
    g_recorder->wrongRegistry |= registry != g_recorder->registry;
    // The id and the path become strings here, so neither may be null; the error is only compared
    // with null. Everything is copied before the callback returns.
    g_recorder->projects.push_back({result->projectId, result->path, VyxUuid::create(result->uuid), result->loaded,
                                    result->success, result->error != nullptr, onResourceWorker()});
    g_recorder->changed.notify_all();
}

void onPages(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results, int32_t count) {
    std::lock_guard lock(g_recorder->mutex);
    g_recorder->wrongRegistry |= registry != g_recorder->registry;
    // The batch is stored even when the count is 0, so a test waiting for the list of batches to
    // fill wakes up for an empty one as well.
    std::vector<PageEvent> events;
    for (int32_t i = 0; i < count; ++i)
        events.push_back({VyxUuid::create(results[i].uuid), results[i].loaded, results[i].success, results[i].error});
    g_recorder->pages.push_back(events);
    g_recorder->changed.notify_all();
}

void onState(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state) {
    std::lock_guard lock(g_recorder->mutex);
    g_recorder->wrongRegistry |= registry != g_recorder->registry;
    g_recorder->states.push_back({VyxUuid::create(state->uuid), state->playback, state->state, state->selected});
    g_recorder->changed.notify_all();
}

class ApiStackTest : public ResourcesFolderTest {
protected:
    // Frames in a block: 480 at 48000 a second is 10 ms of audio. The time limits in the polling
    // loops follow from this.
    static constexpr int32_t kBlock = 480;

    // The order matters: the recorder is in place before the engine starts, and its registry
    // handle is filled before the first callback is registered, because each callback compares
    // against it. A failed ASSERT leaves this method early, and googletest still runs TearDown
    // afterwards.
    void SetUp() override {
        ResourcesFolderTest::SetUp();
        g_recorder = &recorder;
        ASSERT_EQ(VyxEngine_StartupV2(2, 48000, kBlock, false, &engine), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStackFactory_Create(engine, false, &stack), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStack_GetCallbackRegistryHandle(stack, &recorder.registry),
                  VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStackCallbacks_RegisterLoadProjectCallback(recorder.registry, onProject),
                  VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(recorder.registry, onPages),
                  VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback(recorder.registry, onState),
                  VyxNativeApiCallResult_success);
    }

    void TearDown() override {
        // The handle is null when SetUp stopped before creating the stack, or when the test
        // destroyed the stack itself, as the stale-handle test does. The stack goes before the
        // engine, since its destruction takes the engine handle.
        if (stack != nullptr) {
            EXPECT_EQ(VyxPlaybackStackFactory_Destroy(engine, &stack), VyxNativeApiCallResult_success);
        }
        if (engine != nullptr) {
            EXPECT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
        }
        // Read only after stack and engine have been taken down, so that calls made during their
        // shutdown count as well.
        EXPECT_FALSE(recorder.wrongRegistry);
        g_recorder = nullptr;
        ResourcesFolderTest::TearDown();
    }

    // Loads the generated project by path; the first page's identifier.
    VyxUuid loadDemo() {
        const std::string path = generateProject("demo", 2);
        EXPECT_EQ(VyxPlaybackStack_LoadProject(stack, path.c_str()), VyxNativeApiCallResult_success);
        // The load call returns before the project is there, so the pages may be listed only after
        // the project's callback has come. This method returns a value, which rules out the ASSERT
        // macros; failures are noted with EXPECT and the code runs on.
        EXPECT_TRUE(recorder.waitUntil([&] { return !recorder.projects.empty(); }));
        _VyxApiModelId* pages = nullptr;
        int32_t count = 0;
        EXPECT_EQ(VyxPlaybackStack_GetLoadedPages(stack, &pages, &count), VyxNativeApiCallResult_success);
        VyxUuid first;
        for (int32_t i = 0; i < count; ++i) {
            // The page is found by its full path, project id and page id joined by a dot, so the
            // result does not depend on the order of the list.
            if (std::string(pages[i].path) == "demo.page0") first = VyxUuid::create(pages[i].uuid);
            std::free(pages[i].id);
            std::free(pages[i].path);
        }
        std::free(pages);
        return first;
    }

    // Pulls blocks as the host would, until the predicate holds; false after a minute
    // of audio.
    template <typename Predicate>
    bool pullUntil(Predicate predicate) {
        // Room for one block: 2 channels of 480 frames make 960 floats.
        std::vector<float> block(2 * kBlock);
        // 6000 blocks of 10 ms are the 60 seconds of audio at which the poll gives up.
        for (int i = 0; i < 6000; ++i) {
            {
                // The predicate reads the recorder's lists under the lock and must not take it
                // itself. The inner scope ends before the block is pulled, so a callback that
                // arrives in the meantime can get the mutex.
                std::lock_guard lock(recorder.mutex);
                if (predicate()) return true;
            }
            int32_t rendered = 0;
            if (VyxEngine_GetAudioBuffer(engine, 2, kBlock, block.data(), &rendered) != VyxNativeApiCallResult_success)
                return false;
            // The peak keeps growing over all pulls of a test and is not reset here. A test that
            // wants the peak of a later stretch sets it to 0 first.
            for (float sample : block) loudest = std::max(loudest, std::fabs(sample));
            // The render worker fills its ring on its own thread; a host pulling faster
            // than that gets blocks of zeros, so the poll leaves it a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Gives the states one playback went through, with repeats in a row merged: reports 2, 2, 3, 0
    // become 2, 3, 0, while 3, 0, 3, 0 stays as it is. It takes no lock, because the predicates of
    // pullUntil call it with the mutex already held.
    std::vector<int32_t> statesOf(VyxPlaybackHandle playback) {
        std::vector<int32_t> result;
        for (const StateEvent& e : recorder.states)
            if (e.playback == playback && (result.empty() || result.back() != e.state)) result.push_back(e.state);
        return result;
    }

    // Drops a leading 1, so that {1, 2} and {2} compare equal. A 1 later in the list stays and
    // would make the comparison fail. The list is passed by value, so the caller's stays whole.
    static std::vector<int32_t> withoutStarting(std::vector<int32_t> states) {
        if (!states.empty() && states.front() == 1) states.erase(states.begin());
        return states;
    }

    // googletest builds a new fixture object for each test, so the events and the peak start out
    // empty every time.
    Recorder recorder;
    VyxEngineHandle engine = nullptr;
    VyxPlaybackStackHandle stack = nullptr;
    float loudest = 0.0f;
};

TEST_F(ApiStackTest, AProjectLoadedByPathArrivesOnTheResourceWorkerWithItsPath) {
    const std::string path = generateProject("demo", 2);
    ASSERT_EQ(VyxPlaybackStack_LoadProject(stack, path.c_str()), VyxNativeApiCallResult_success);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.projects.empty(); }));
    // A copy, not a reference: the removal at the end appends a second event, and the vector may
    // then move its elements.
    const ProjectEvent event = recorder.projects.front();
    EXPECT_EQ(event.projectId, "demo");
    EXPECT_EQ(event.path, path);
    EXPECT_TRUE(event.uuid.isValid());
    EXPECT_TRUE(event.loaded && event.success);
    EXPECT_FALSE(event.hasError);
    // Taken inside the callback, this shows that the result was delivered on the worker and not on
    // the thread that asked for the load.
    EXPECT_TRUE(event.onWorker);

    _VyxApiModelId* projects = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VyxPlaybackStack_GetLoadedProjects(stack, &projects, &count), VyxNativeApiCallResult_success);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(projects[0].id, "demo");
    // A project is the root of the path, so its path equals its id. For pages the two differ, as
    // the checks on page1 below show.
    EXPECT_STREQ(projects[0].path, "demo");
    EXPECT_EQ(VyxUuid::create(projects[0].uuid), event.uuid);
    std::free(projects[0].id);
    std::free(projects[0].path);
    std::free(projects);

    _VyxApiModelId* pages = nullptr;
    // The pages are asked for with the uuid that the callback delivered, which ties the identifier
    // in the event to the loaded project.
    ASSERT_EQ(VyxPlaybackStack_GetLoadedPagesByProject(stack, event.uuid.raw(), &pages, &count),
              VyxNativeApiCallResult_success);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(pages[1].id, "page1");
    EXPECT_STREQ(pages[1].path, "demo.page1");
    for (int32_t i = 0; i < count; ++i) {
        std::free(pages[i].id);
        std::free(pages[i].path);
    }
    std::free(pages);

    // A removal is a result, not a failure.
    ASSERT_EQ(VyxPlaybackStack_RemoveProjectById(stack, "demo"), VyxNativeApiCallResult_success);
    // There is no wait here, unlike after a load: the removal has to be reported before
    // RemoveProjectById returns. The event carries the uuid the project was loaded with, so a host
    // can match the two.
    ASSERT_EQ(recorder.projects.size(), 2u);
    EXPECT_FALSE(recorder.projects[1].loaded);
    EXPECT_TRUE(recorder.projects[1].success);
    EXPECT_FALSE(recorder.projects[1].hasError);
    EXPECT_EQ(recorder.projects[1].uuid, event.uuid);
}

// A folder at a document's name once read as a stream of the largest length there is, and
// the buffer for it ended the calling process; a pipe there blocked the listing for ever.
// Neither is a document: the listing goes on without them.
TEST_F(ApiStackTest, InstalledProjectsLeaveOutAFolderAndAPipeAtADocumentsName) {
    generateProject("demo", 1);
    std::filesystem::create_directories(resource("folder/project.vyxmodel"));
    std::filesystem::create_directories(resource("pipe"));
    // Nothing opens this pipe for writing, so a plain open for reading would wait without end. Its
    // folder is made first because mkfifo does not create missing parents.
    ASSERT_EQ(mkfifo(resource("pipe/project.vyxmodel").c_str(), 0600), 0);

    _VyxApiModelId* projects = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VyxPlaybackStack_GetInstalledProjects(stack, &projects, &count), VyxNativeApiCallResult_success);
    // Three entries carry a document's name, and only the regular file of the demo project may be
    // counted.
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(projects[0].id, "demo");
    std::free(projects[0].id);
    std::free(projects[0].path);
    std::free(projects);

    // The project beside them still loads.
    ASSERT_EQ(VyxPlaybackStack_LoadProjectById(stack, "demo"), VyxNativeApiCallResult_success);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.projects.empty(); }));
    EXPECT_TRUE(recorder.projects.front().success);
}

TEST_F(ApiStackTest, AFailedPageLoadNamesEveryPageItCouldNotDeliver) {
    const VyxUuid first = VyxUuid::create();
    const VyxUuid second = VyxUuid::create();
    // Both entries name the same missing document and differ only in their uuid, so the uuid is
    // what tells the two failures apart.
    _VyxApiPageLocation locations[2] = {{"missing/project.vyxmodel", {}}, {"missing/project.vyxmodel", {}}};
    first.copyTo(locations[0].uuid);
    second.copyTo(locations[1].uuid);
    // Success here means only that the request was taken. That the document is missing comes
    // later, through the callback.
    ASSERT_EQ(VyxPlaybackStack_LoadPages(stack, locations, 2), VyxNativeApiCallResult_success);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.pages.empty(); }));
    const std::vector<PageEvent> failed = recorder.pages.front();
    // Both failures come in one call of the callback, in the order of the request, each with its
    // own uuid and an error text.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].uuid, first);
    EXPECT_EQ(failed[1].uuid, second);
    for (const PageEvent& page : failed) {
        EXPECT_FALSE(page.loaded);
        EXPECT_FALSE(page.success);
        EXPECT_FALSE(page.error.empty());
    }
}

TEST_F(ApiStackTest, APageSelectedWithLayerVolumesStartsPlaysStopsAndReportsEachState) {
    const VyxUuid page = loadDemo();
    ASSERT_TRUE(page.isValid());
    VyxPlaybackHandle playback = nullptr;
    ASSERT_EQ(VyxPlaybackStack_CreatePlayback(stack, page.raw(), true, &playback), VyxNativeApiCallResult_success);
    ASSERT_NE(playback, nullptr);

    // The negative entry is expected to leave layer 1 at 1.0, the volume of a layer nobody has
    // set, while the layers on both sides take their values.
    const float volumes[] = {0.5f, -1.0f, 0.2f};
    ASSERT_EQ(VyxPlaybackStack_SelectPageInstant(stack, playback, 500, volumes, 3), VyxNativeApiCallResult_success);
    // The handle is the address of the playback object, so the test can cast it and look at the
    // render's layers, which the exported functions used here do not show.
    VyxPlaybackRenderI* render = reinterpret_cast<VyxPlaybackI*>(playback)->getRender();
    ASSERT_NE(render, nullptr);
    // About 1.1 trillion, so far ahead that a change begun by the selection is over and getValueAt
    // gives the volume the layer ends up with.
    constexpr uint64_t kLater = uint64_t{1} << 40;
    EXPECT_FLOAT_EQ(render->getLayer(0)->getValueAt(kLater), 0.5f);
    EXPECT_FLOAT_EQ(render->getLayer(1)->getValueAt(kLater), 1.0f);
    EXPECT_FLOAT_EQ(render->getLayer(2)->getValueAt(kLater), 0.2f);

    // The list is tested for being empty first, because back() on an empty vector is undefined.
    // Later polls may leave that out, since a report is known to exist by then.
    ASSERT_TRUE(pullUntil([&] { return !statesOf(playback).empty() && statesOf(playback).back() == 2; }));
    // An instant start begins in the block that carries it out, so the page may be
    // seen playing without having been seen starting.
    EXPECT_EQ(withoutStarting(statesOf(playback)), (std::vector<int32_t>{2}));
    // The peak includes the blocks pulled while waiting for state 2, so this may hold at once
    // without pulling another block.
    EXPECT_TRUE(pullUntil([&] { return loudest > 0.01f; })) << "the page reaches the output";
    for (const StateEvent& e : recorder.states) {
        EXPECT_EQ(e.uuid, page);
        EXPECT_TRUE(e.selected);
    }

    const size_t before = recorder.states.size();
    // No volumes at all is a valid request when the count is 0 as well.
    ASSERT_EQ(VyxPlaybackStack_UnSelectPageInstant(stack, playback, 100, nullptr, 0), VyxNativeApiCallResult_success);
    ASSERT_TRUE(pullUntil([&] { return statesOf(playback).back() == 0; }));
    // The list covers the playback's whole life and not just the time since the unselect, so it
    // still begins with the 2 from above.
    EXPECT_EQ(withoutStarting(statesOf(playback)), (std::vector<int32_t>{2, 3, 0}));
    EXPECT_FALSE(recorder.states.back().selected);
    EXPECT_GT(recorder.states.size(), before);

    ASSERT_EQ(VyxPlaybackStack_DestroyPlayback(stack, &playback), VyxNativeApiCallResult_success);
    EXPECT_EQ(playback, nullptr);
}

// The layer count is taken as the length of the caller's array. Past the layers a page
// has, the volumes set nothing, and INT32_MAX of them was an 8 GB copy made before the
// playback was even looked at; such a count is refused with nothing read or changed.
TEST_F(ApiStackTest, PageSelectionsRefuseImpossibleLayerCountsAndSkipVolumesPastThePagesLayers) {
    const VyxUuid page = loadDemo();
    VyxPlaybackHandle playback = nullptr;
    ASSERT_EQ(VyxPlaybackStack_CreatePlayback(stack, page.raw(), true, &playback), VyxNativeApiCallResult_success);
    VyxPlaybackRenderI* render = reinterpret_cast<VyxPlaybackI*>(playback)->getRender();
    ASSERT_NE(render, nullptr);
    constexpr uint64_t kLater = uint64_t{1} << 40;
    constexpr int32_t kLayers = 10;
    // Only ten floats stand behind the pointer, while the calls below claim 1025 and more. The
    // count therefore has to be refused before the array is read. The value 0.25 differs from the
    // 1.0 of an untouched layer, so a volume that was applied would show.
    const std::vector<float> volumes(kLayers, 0.25f);

    // Ties an exported function to its name, because the log line expected for a refusal begins
    // with that name. The std::function gives the four different lambdas one type.
    struct Selection {
        const char* name;
        std::function<VyxNativeApiCallResult(int32_t)> call;
    };
    const Selection selections[] = {
        {"VyxPlaybackStack_SelectPageAdaptive",
         [&](int32_t count) {
             return VyxPlaybackStack_SelectPageAdaptive(stack, playback, true, volumes.data(), count);
         }},
        {"VyxPlaybackStack_UnSelectPageAdaptive",
         [&](int32_t count) {
             return VyxPlaybackStack_UnSelectPageAdaptive(stack, playback, true, volumes.data(), count);
         }},
        {"VyxPlaybackStack_SelectPageInstant",
         [&](int32_t count) { return VyxPlaybackStack_SelectPageInstant(stack, playback, 0, volumes.data(), count); }},
        {"VyxPlaybackStack_UnSelectPageInstant",
         [&](int32_t count) {
             return VyxPlaybackStack_UnSelectPageInstant(stack, playback, 0, volumes.data(), count);
         }},
    };
    for (const Selection& selection : selections) {
        // 1025 is one above the limit of 1024, the next is the largest count the type can hold,
        // and -1 covers the negative ones.
        for (const int32_t count : {1025, std::numeric_limits<int32_t>::max(), -1}) {
            // The capture keeps the lines of earlier calls, so only those added after this point
            // are compared.
            const size_t before = m_capture->lines().size();
            EXPECT_EQ(selection.call(count), VyxNativeApiCallResult_parameterInvalid) << selection.name << " " << count;
            std::vector<std::string> lines;
            const auto all = m_capture->lines();
            for (size_t i = before; i < all.size(); ++i)
                lines.push_back(all[i].channel + "|" + std::to_string(static_cast<int>(all[i].severity)) + "|" +
                                all[i].message);
            // For SelectPageInstant with 1025 the one expected line is
            // "VYX_API|5|VyxPlaybackStack_SelectPageInstant refused: layer volumes:1025 (at most
            // 1024)". Comparing the whole list also fails when a call logs anything more, or
            // nothing.
            EXPECT_EQ(lines, (std::vector<std::string>{"VYX_API|5|" + std::string(selection.name) +
                                                       " refused: layer volumes:" + std::to_string(count) +
                                                       " (at most 1024)"}))
                << selection.name << " " << count;
        }
    }
    for (int32_t layer = 0; layer < kLayers; ++layer)
        EXPECT_FLOAT_EQ(render->getLayer(layer)->getValueAt(kLater), 1.0f) << "layer " << layer << " was set";
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_TRUE(recorder.states.empty()) << "a refused selection started the page";
    }

    // A volume for every layer is taken, and a list longer than the page's layers sets those the
    // page has.
    ASSERT_EQ(VyxPlaybackStack_SelectPageInstant(stack, playback, 0, volumes.data(), kLayers),
              VyxNativeApiCallResult_success);
    for (int32_t layer = 0; layer < kLayers; ++layer)
        EXPECT_FLOAT_EQ(render->getLayer(layer)->getValueAt(kLater), 0.25f) << "layer " << layer;
    // Twelve volumes for ten layers: the last two have no layer and are passed over without an
    // error. The ten others change from 0.25 to 0.5, so selecting a page that is already selected
    // still applies new volumes.
    const std::vector<float> longer(kLayers + 2, 0.5f);
    ASSERT_EQ(VyxPlaybackStack_SelectPageInstant(stack, playback, 0, longer.data(), kLayers + 2),
              VyxNativeApiCallResult_success);
    for (int32_t layer = 0; layer < kLayers; ++layer)
        EXPECT_FLOAT_EQ(render->getLayer(layer)->getValueAt(kLater), 0.5f) << "layer " << layer;
    ASSERT_EQ(VyxPlaybackStack_DestroyPlayback(stack, &playback), VyxNativeApiCallResult_success);
}

TEST_F(ApiStackTest, AParameterExposedByPathIsSetByItsExposedName) {
    const VyxUuid page = loadDemo();
    VyxPlaybackHandle playback = nullptr;
    ASSERT_EQ(VyxPlaybackStack_CreatePlayback(stack, page.raw(), false, &playback), VyxNativeApiCallResult_success);
    VyxParametersHandle parameters = nullptr;
    ASSERT_EQ(VyxPlaybackStack_GetParametersHandle(stack, &parameters), VyxNativeApiCallResult_success);

    // The full path runs from the project through page and module to the parameter, joined by
    // dots.
    const char* path = "demo.page0.module0.level";
    ASSERT_EQ(VyxParameters_ExposeParameter(parameters, path, "Loudness"), VyxNativeApiCallResult_success);
    char** names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VyxParameters_GetExposedParameters(parameters, &names, &count), VyxNativeApiCallResult_success);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "Loudness");
    // The names follow the same rule as the model ids: each text is freed first, then the array.
    std::free(names[0]);
    std::free(names);

    ASSERT_EQ(VyxParameters_SetExposedParameter(parameters, "Loudness", 0.25f), VyxNativeApiCallResult_success);
    float value = -1.0f;
    // The value was set through the exposed name and is read back through the full path, which
    // shows that both lead to the same parameter.
    ASSERT_EQ(VyxParameters_GetParameterValueByPath(parameters, path, &value), VyxNativeApiCallResult_success);
    EXPECT_FLOAT_EQ(value, 0.25f);

    ASSERT_EQ(VyxParameters_UnExposeParameter(parameters, path, "Loudness"), VyxNativeApiCallResult_success);
    // The variable still points to the array freed above, so the call must set it to null when no
    // name is left.
    ASSERT_EQ(VyxParameters_GetExposedParameters(parameters, &names, &count), VyxNativeApiCallResult_success);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);

    ASSERT_EQ(VyxPlaybackStack_DestroyPlayback(stack, &playback), VyxNativeApiCallResult_success);
}

TEST_F(ApiStackTest, HandlesThatNameNoLiveObjectAndMissingArgumentsAreAnswered) {
    VyxPlaybackHandle playback = nullptr;
    char* text = nullptr;
    // The address of a real object that the engine did not hand out. A check for null would let it
    // pass, so the calls have to find out that it names nothing of theirs.
    const VyxPlaybackHandle foreign = reinterpret_cast<VyxPlaybackHandle>(&recorder);
    VyxChannelStripHandle strip = nullptr;
    ASSERT_EQ(VyxPlaybackStack_GetChannelStripHandle(stack, &strip), VyxNativeApiCallResult_success);

    struct Row {
        const char* name;
        VyxNativeApiCallResult answer;
        VyxNativeApiCallResult expected;
    };
    // The calls run while the array is being built, from top to bottom, so a refused call must
    // leave the stack usable for the rows after it. An unknown handle to the object being called
    // gives engineNotInitialized. A foreign playback is answered differently by each function:
    // parameterInvalid for a trigger, operationFailed for a select, success for the strip. The
    // last row shows that a missing out pointer is noticed before a foreign plug-in.
    const Row rows[] = {
        {"null stack", VyxPlaybackStack_GetAllPages(nullptr), VyxNativeApiCallResult_engineNotInitialized},
        {"foreign stack", VyxPlaybackStack_GetAllPages(reinterpret_cast<VyxPlaybackStackHandle>(&recorder)),
         VyxNativeApiCallResult_engineNotInitialized},
        {"live stack", VyxPlaybackStack_GetAllPages(stack), VyxNativeApiCallResult_success},
        {"null engine at create", VyxPlaybackStackFactory_Create(nullptr, false, &stack),
         VyxNativeApiCallResult_engineNotInitialized},
        {"no stack pointer to destroy", VyxPlaybackStackFactory_Destroy(engine, nullptr),
         VyxNativeApiCallResult_parameterInvalid},
        {"trigger of nothing", VyxPlaybackStack_TriggerPlayback(stack, nullptr),
         VyxNativeApiCallResult_parameterInvalid},
        {"trigger of a foreign playback", VyxPlaybackStack_TriggerPlayback(stack, foreign),
         VyxNativeApiCallResult_parameterInvalid},
        {"select of a foreign playback", VyxPlaybackStack_SelectPageInstant(stack, foreign, 0, nullptr, 0),
         VyxNativeApiCallResult_operationFailed},
        {"destroy of no playback", VyxPlaybackStack_DestroyPlayback(stack, &playback),
         VyxNativeApiCallResult_operationFailed},
        {"create of nothing loaded", VyxPlaybackStack_CreatePlayback(stack, VyxUuid::create().raw(), false, &playback),
         VyxNativeApiCallResult_operationFailed},
        {"no out pointer", VyxPlaybackStack_GetLoadedPages(stack, nullptr, nullptr),
         VyxNativeApiCallResult_parameterInvalid},
        {"no path", VyxPlaybackStack_LoadProject(stack, nullptr), VyxNativeApiCallResult_parameterInvalid},
        {"negative count", VyxPlaybackStack_LoadPages(stack, nullptr, -1), VyxNativeApiCallResult_parameterInvalid},
        {"strip on a foreign playback", VyxChannelStrip_SetVolume(strip, foreign, 0.5f, 0),
         VyxNativeApiCallResult_success},
        {"null strip", VyxChannelStrip_SetVolume(nullptr, foreign, 0.5f, 0),
         VyxNativeApiCallResult_engineNotInitialized},
        {"null registry", VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(nullptr, onPages),
         VyxNativeApiCallResult_engineNotInitialized},
        {"null callback", VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(recorder.registry, nullptr),
         VyxNativeApiCallResult_parameterInvalid},
        {"null parameter", VyxParameter_SetValue(nullptr, 0.5f), VyxNativeApiCallResult_engineNotInitialized},
        {"foreign parameter", VyxParameter_SetValue(reinterpret_cast<VyxParameterHandle>(&recorder), 0.5f),
         VyxNativeApiCallResult_engineNotInitialized},
        {"foreign plug-in", VyxPlugin_GetName(reinterpret_cast<VyxPluginHandle>(&recorder), &text),
         VyxNativeApiCallResult_engineNotInitialized},
        {"no name out", VyxPlugin_GetName(reinterpret_cast<VyxPluginHandle>(&recorder), nullptr),
         VyxNativeApiCallResult_parameterInvalid},
    };
    for (const Row& row : rows) EXPECT_EQ(row.answer, row.expected) << row.name;

    // A stack's handles go stale with it; the caller's handle is cleared.
    VyxPlaybackStackHandle destroyed = stack;
    VyxParametersHandle parameters = nullptr;
    // Fetched while the stack still lives, so that the handle is known to have been valid before
    // it goes stale.
    ASSERT_EQ(VyxPlaybackStack_GetParametersHandle(stack, &parameters), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPlaybackStackFactory_Destroy(engine, &stack), VyxNativeApiCallResult_success);
    EXPECT_EQ(stack, nullptr);
    // The saved copy still holds the old address, and it must be answered like a foreign handle.
    // The same goes for the parameters and the callback registry obtained from this stack.
    EXPECT_EQ(VyxPlaybackStack_GetAllPages(destroyed), VyxNativeApiCallResult_engineNotInitialized);
    EXPECT_EQ(VyxParameters_SetParameterValueByPath(parameters, "x", 0.5f),
              VyxNativeApiCallResult_engineNotInitialized);
    EXPECT_EQ(VyxPlaybackStackCallbacks_UnRegisterLoadPagesCallback(recorder.registry, onPages),
              VyxNativeApiCallResult_engineNotInitialized);
    // Destroying it once more leaves the handle as given and answers success.
    EXPECT_EQ(VyxPlaybackStackFactory_Destroy(engine, &destroyed), VyxNativeApiCallResult_success);
    EXPECT_NE(destroyed, nullptr);
}

TEST_F(ApiStackTest, UnregisteringWithAnyFunctionClearsTheSlot) {
    // The function passed in was not registered for project results, and the cast pointer is not
    // called. The slot is emptied all the same.
    ASSERT_EQ(VyxPlaybackStackCallbacks_UnRegisterLoadProjectCallback(
                  recorder.registry, reinterpret_cast<VyxApiLoadProjectCallback>(&onState)),
              VyxNativeApiCallResult_success);
    // The call succeeds although no such project exists; the failure would come through the
    // callback, which has just been removed.
    ASSERT_EQ(VyxPlaybackStack_LoadProjectById(stack, "nowhere"), VyxNativeApiCallResult_success);
    // The page failure, queued after the project load, shows that the project's
    // failure has been delivered, to nobody.
    _VyxApiPageLocation location = {"nowhere/project.vyxmodel", {}};
    VyxUuid::create().copyTo(location.uuid);
    ASSERT_EQ(VyxPlaybackStack_LoadPages(stack, &location, 1), VyxNativeApiCallResult_success);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.pages.empty(); }));
    // An absence cannot be waited for. The page failure stands in as the signal, and this check is
    // only as good as the order in which the two requests are handled.
    EXPECT_TRUE(recorder.projects.empty());
}

TEST_F(ApiStackTest, EngineMasterPluginsListTheirParametersInIndexOrder) {
    VyxPluginHandle limiter = nullptr;
    ASSERT_EQ(VyxEngineControl_GetLimiterPlugin(engine, &limiter), VyxNativeApiCallResult_success);
    char* name = nullptr;
    ASSERT_EQ(VyxPlugin_GetName(limiter, &name), VyxNativeApiCallResult_success);
    ASSERT_NE(name, nullptr);
    std::free(name);
    VyxPluginParameterHandle* parameters = nullptr;
    int32_t count = -1;
    ASSERT_EQ(VyxPlugin_GetParameters(limiter, &parameters, &count), VyxNativeApiCallResult_success);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = -1;
        ASSERT_EQ(VyxPluginParameter_GetIndex(parameters[i], &index), VyxNativeApiCallResult_success);
        // The position in the list must equal the parameter's own index, so a host may use either
        // one to address it.
        EXPECT_EQ(index, i);
        float low = 0.0f;
        float high = 0.0f;
        ASSERT_EQ(VyxPluginParameter_GetMin(parameters[i], &low), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPluginParameter_GetMax(parameters[i], &high), VyxNativeApiCallResult_success);
        EXPECT_LE(low, high);
    }
    float value = -1.0f;
    float low = 0.0f;
    float high = 0.0f;
    ASSERT_EQ(VyxPluginParameter_GetMin(parameters[0], &low), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPluginParameter_GetMax(parameters[0], &high), VyxNativeApiCallResult_success);
    // The middle of the range lies between both limits, so limiting the value cannot change it and
    // the read must give back what was set.
    const float wanted = (low + high) / 2.0f;
    ASSERT_EQ(VyxPluginParameter_SetValue(parameters[0], wanted), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPluginParameter_GetValue(parameters[0], &value), VyxNativeApiCallResult_success);
    EXPECT_FLOAT_EQ(value, wanted);
    // Only the array is freed. The parameter handles in it are not released here, and neither is
    // the plug-in handle.
    std::free(parameters);
}

TEST_F(ApiStackTest, ATriggeredOneShotReportsStoppedOnceAtItsEndAndIsNotStartedAgain) {
    // A sound effect as the demo content builds it: one page whose main pattern plays
    // a half-second clip once, without a loop.
    Vyx::Fixtures::ContentProjectSpec spec;
    spec.id = "coin";
    spec.uuid = Vyx::Fixtures::nameBasedUuid(7, "project/coin");
    Vyx::Fixtures::ContentPageSpec hit;
    hit.id = "high";
    hit.uuid = Vyx::Fixtures::nameBasedUuid(7, "page/coin/high");
    hit.mainClip = "intro";
    // Without a loop the clip runs out, and that end is what has to bring the playback to state 0
    // with no unselect from the test.
    hit.loops = false;
    spec.pages.push_back(hit);
    const std::string path = Vyx::Fixtures::writeContentProject(m_resources + "/coin", "coin.vyxmodel", "coin.vyxb",
                                                                spec, Vyx::Fixtures::projectClips());
    ASSERT_FALSE(path.empty());
    // The uuid is known from the spec, so the page can be asked for directly, without loading the
    // project and listing its pages.
    const VyxUuid page = VyxUuid::create(hit.uuid);
    _VyxApiPageLocation location{path.c_str(), {}};
    page.copyTo(location.uuid);
    ASSERT_EQ(VyxPlaybackStack_LoadPages(stack, &location, 1), VyxNativeApiCallResult_success);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.pages.empty(); }));
    // One location was requested, so there is one batch with one entry. Its error text is printed
    // if the load failed.
    ASSERT_TRUE(recorder.pages.front().front().success) << recorder.pages.front().front().error;

    VyxPlaybackHandle playback = nullptr;
    ASSERT_EQ(VyxPlaybackStack_CreatePlayback(stack, page.raw(), false, &playback), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPlaybackStack_TriggerPlayback(stack, playback), VyxNativeApiCallResult_success);
    ASSERT_TRUE(pullUntil([&] { return !statesOf(playback).empty() && statesOf(playback).back() == 0; }))
        << "the one-shot never reported stopped";
    EXPECT_GT(loudest, 0.01f) << "the hit reaches the output";
    // Asked to leave as it starts: it plays out as stopping and ends with its clip.
    EXPECT_EQ(withoutStarting(statesOf(playback)), (std::vector<int32_t>{3, 0}));
    EXPECT_FALSE(recorder.states.back().selected) << "an ended one-shot is no longer selected";

    // Half a second more: no second start, and once the blocks rendered ahead of the
    // report (the end of its fade) are out, nothing more heard.
    const size_t reports = recorder.states.size();
    int pulls = 0;
    // Here pullUntil only counts. The predicate runs before each pull and first holds on its 11th
    // call, so 10 blocks, or 100 ms, are pulled to drain what was rendered ahead. The peak is
    // reset only after that, and the next loop pulls 50 blocks, or 500 ms, for the silence check.
    pullUntil([&] { return ++pulls > 10; });
    loudest = 0.0f;
    pulls = 0;
    pullUntil([&] { return ++pulls > 50; });
    EXPECT_EQ(recorder.states.size(), reports);
    EXPECT_LT(loudest, 0.001f);

    // Triggered again, it plays and ends again; then it can be destroyed stopped.
    ASSERT_EQ(VyxPlaybackStack_TriggerPlayback(stack, playback), VyxNativeApiCallResult_success);
    // The recorder still holds the first run, so the second end is the second 0: {3, 0} grows to
    // {3, 0, 3, 0}, perhaps with a 1 before the second 3. Waiting for a last state of 0 would
    // succeed at once on the old report.
    ASSERT_TRUE(pullUntil([&] {
        const std::vector<int32_t> states = statesOf(playback);
        return std::count(states.begin(), states.end(), 0) == 2;
    }));
    ASSERT_EQ(VyxPlaybackStack_DestroyPlayback(stack, &playback), VyxNativeApiCallResult_success);
}

}  // namespace
}  // namespace Vyx::Cre

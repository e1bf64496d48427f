// The plug-in between a real engine, driven through its exported functions, and
// message ports on a Qt event loop, as the application uses it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/vyx_fixture_project.h"
#include "foundation/vyx_log_defines.h"
#include "qt_port_registry.h"
#include "vyx_bridge/vyx_bridge.h"
#include "vyx_engine_api.h"

namespace {

using Vyx::Bridge::Testing::PortMessage;
using Vyx::Bridge::Testing::processEventsUntil;
using Vyx::Bridge::Testing::QtPortRegistry;

// U+00A7 is the two bytes C2 A7 in UTF-8, so four of them and the bracket make 9 bytes. Written as
// escapes, they don't depend on the source file's encoding.
const std::string kMarker = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[";

enum class Kind { project, pages, state };

// One message from a reporting port, with the thread its receiver ran on. The integers in the
// message are addresses of the plug-in's copies, and released records whether the copy was handed
// back.
struct Report {
    Kind kind;
    std::thread::id thread;
    PortMessage message;
    bool released = false;
};

uint64_t handleValue(const void* handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

// Views a posted address as the record it stands for, without any check: T must fit the port's
// kind, and the pointer is good only until the copy is released.
template <typename T>
const T* copyAt(int64_t address) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
}

bool isNil(const uint8_t* uuid) {
    for (int i = 0; i < 16; ++i)
        if (uuid[i] != 0) return false;
    return true;
}

// Runs without the fixture, so this test starts neither platform nor engine and can expect both
// "not initialized" codes.
TEST(VyxBridgeEngineCodes, TraceAndRegistrationPassTheEngineCodesThrough) {
    EXPECT_EQ(VyxBridge_SetTraceOutputCallback(0), VyxNativeApiCallResult_platformNotInitialized);
    EXPECT_EQ(VyxBridge_RegisterReportingCallbacks(0, 1, 2, 3), VyxNativeApiCallResult_engineNotInitialized);
}

// Sets up a two-page project on disk, a platform, an engine with one stack, and ports that collect
// what the plug-in posts. Tests call the engine, turn the loop until enough reports have arrived,
// then read the copies. Whatever a test has not released, TearDown does.
class VyxBridgeEngineIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-bridge-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        const std::string resources = m_root + "/resources";
        std::filesystem::create_directories(resources);
        Vyx::Fixtures::ProjectSpec spec;
        spec.id = "demo";
        spec.pages = 2;
        spec.modulesPerPage = 1;
        m_projectPath = Vyx::Fixtures::writeProject(resources, spec);
        ASSERT_FALSE(m_projectPath.empty());

        ASSERT_EQ(VyxPlatform_Startup(), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlatform_FilesystemHandler_SetResourcesDirectory(resources.c_str()),
                  VyxNativeApiCallResult_success);
        // Registry and messaging interface come before the trace callback, and that before the
        // engine, so that the engine's start-up lines already find an open port.
        m_ports = std::make_unique<QtPortRegistry>();
        ASSERT_TRUE(VyxBridge_InitRuntimeApiDL(QtPortRegistry::runtimeApi()));
        const int64_t tracePort = m_ports->openPort([this](const PortMessage& m) { m_traceLines.push_back(m.text); });
        ASSERT_EQ(VyxBridge_SetTraceOutputCallback(tracePort), VyxNativeApiCallResult_success);

        ASSERT_EQ(VyxEngine_Startup(2, 48000, 1024, &m_engine), VyxNativeApiCallResult_success);
        // Set before the stack is created, because the trace test looks for the severity 3 line
        // which that creation writes.
        ASSERT_EQ(VyxEngine_SetLogLevel(m_engine, 3), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStackFactory_Create(m_engine, false, &m_stack), VyxNativeApiCallResult_success);
        ASSERT_EQ(VyxPlaybackStack_GetCallbackRegistryHandle(m_stack, &m_registry), VyxNativeApiCallResult_success);
        const int64_t projectPort = openReportPort(Kind::project);
        const int64_t pagesPort = openReportPort(Kind::pages);
        const int64_t statePort = openReportPort(Kind::state);
        ASSERT_EQ(VyxBridge_RegisterReportingCallbacks(handleValue(m_registry), projectPort, pagesPort, statePort),
                  VyxNativeApiCallResult_success);
    }

    void TearDown() override {
        // gtest also calls TearDown after a failed assertion in SetUp, so either handle may still
        // be null. The stack goes before its engine, and the ports stay open until the reports of
        // the shutdown have been collected.
        if (m_stack != nullptr) VyxPlaybackStackFactory_Destroy(m_engine, &m_stack);
        if (m_engine != nullptr) VyxEngine_Shutdown(&m_engine);
        VyxPlatform_Shutdown();
        // Whatever is still queued arrives now and goes back like the rest.
        QCoreApplication::processEvents();
        for (Report& report : m_reports) release(report);
        m_ports.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    int64_t openReportPort(Kind kind) {
        // Runs on the loop's thread, so m_reports needs no lock. All kinds share the vector, which
        // makes an index the overall order of arrival.
        return m_ports->openPort([this, kind](const PortMessage& message) {
            m_reports.push_back(Report{kind, std::this_thread::get_id(), message});
        });
    }

    bool waitForReports(size_t count) {
        return processEventsUntil([&] { return m_reports.size() >= count; });
    }

    // Pulls blocks from the engine, as the device would, between turns of the loop.
    bool renderUntilReports(size_t count) {
        // 2 channels of 1024 frames make 2048 samples, matching the block size given to
        // VyxEngine_Startup.
        std::vector<float> block(2 * 1024);
        return processEventsUntil([&] {
            int32_t rendered = 0;
            VyxEngine_GetAudioBuffer(m_engine, 2, 1024, block.data(), &rendered);
            return m_reports.size() >= count;
        });
    }

    static void release(Report& report) {
        // Makes a second call harmless: a test may release a report early, and TearDown still
        // walks over all of them.
        if (report.released) return;
        report.released = true;
        switch (report.kind) {
            case Kind::project: VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(report.message.value)); break;
            case Kind::pages:
                // The message holds [address, count]. The address of the first record hands back
                // the whole array, so it is released once and not once per page.
                VyxBridge_ReleaseLoadPagesResult(static_cast<uint64_t>(report.message.values.at(0)));
                break;
            case Kind::state: VyxBridge_ReleasePlaybackState(static_cast<uint64_t>(report.message.value)); break;
        }
    }

    // Returns the 16-byte ids as copies, because the engine's list belongs to the caller: each
    // record's id and path are freed first, then the array.
    std::vector<std::vector<uint8_t>> loadedPageUuids(const uint8_t* projectUuid) {
        _VyxApiModelId* ids = nullptr;
        int32_t count = 0;
        std::vector<std::vector<uint8_t>> uuids;
        EXPECT_EQ(VyxPlaybackStack_GetLoadedPagesByProject(m_stack, projectUuid, &ids, &count),
                  VyxNativeApiCallResult_success);
        for (int32_t i = 0; i < count; ++i) {
            uuids.emplace_back(ids[i].uuid, ids[i].uuid + 16);
            std::free(ids[i].id);
            std::free(ids[i].path);
        }
        std::free(ids);
        return uuids;
    }

    std::string m_root;
    std::string m_projectPath;
    std::unique_ptr<QtPortRegistry> m_ports;
    std::vector<std::string> m_traceLines;
    std::vector<Report> m_reports;
    VyxEngineHandle m_engine = nullptr;
    VyxPlaybackStackHandle m_stack = nullptr;
    VyxCallbackRegistryHandle m_registry = nullptr;
};

// Expects project, pages and state at indexes 0, 1 and 2. That works across three ports because
// the registry queues all of them to one object.
TEST_F(VyxBridgeEngineIntegration, ProjectPagesAndStateCopiesArriveOnTheGuiThreadInOrder) {
    const std::thread::id guiThread = std::this_thread::get_id();

    ASSERT_EQ(VyxPlaybackStack_LoadProject(m_stack, m_projectPath.c_str()), VyxNativeApiCallResult_success);
    ASSERT_TRUE(waitForReports(1));
    ASSERT_EQ(m_reports[0].kind, Kind::project);
    ASSERT_EQ(m_reports[0].message.type, VyxPortMessage_int64);
    const auto* project = copyAt<_VyxApiLoadProjectResult>(m_reports[0].message.value);
    EXPECT_TRUE(project->success);
    EXPECT_TRUE(project->loaded);
    EXPECT_STREQ(project->projectId, "demo");
    EXPECT_EQ(project->path, m_projectPath);
    EXPECT_EQ(project->error, nullptr);
    ASSERT_FALSE(isNil(project->uuid));
    uint8_t projectUuid[16];
    // Copied out before the release, since the id is still needed to list the pages, create the
    // playback and check the state.
    std::memcpy(projectUuid, project->uuid, 16);
    release(m_reports[0]);

    // Removing pages reports them on the removing thread; the copy still arrives
    // through the loop.
    const auto pageUuids = loadedPageUuids(projectUuid);
    ASSERT_EQ(pageUuids.size(), 2u);
    std::vector<uint8_t> flat;
    // RemovePages takes the ids back to back: 2 pages of 16 bytes give 32 bytes.
    for (const auto& uuid : pageUuids) flat.insert(flat.end(), uuid.begin(), uuid.end());
    ASSERT_EQ(VyxPlaybackStack_RemovePages(m_stack, flat.data(), 2), VyxNativeApiCallResult_success);

    VyxPlaybackHandle playback = nullptr;
    ASSERT_EQ(VyxPlaybackStack_CreatePlayback(m_stack, projectUuid, false, &playback), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPlaybackStack_SelectProject(m_stack, playback), VyxNativeApiCallResult_success);

    // Play states change as the stack renders.
    ASSERT_TRUE(renderUntilReports(3));
    for (const Report& report : m_reports) EXPECT_EQ(report.thread, guiThread);

    ASSERT_EQ(m_reports[1].kind, Kind::pages);
    ASSERT_EQ(m_reports[1].message.type, VyxPortMessage_int64Array);
    // Two values whatever the number of pages: the address and the count, which is 2 here as well.
    ASSERT_EQ(m_reports[1].message.values.size(), 2u);
    ASSERT_EQ(m_reports[1].message.values[1], 2);
    const auto* pages = copyAt<_VyxApiLoadPagesResult>(m_reports[1].message.values[0]);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A removal reports loaded false with success true, and its error is an empty text, where
        // the loaded project's error was null.
        EXPECT_FALSE(pages[i].loaded);
        EXPECT_TRUE(pages[i].success);
        EXPECT_STREQ(pages[i].error, "");
        // Accepts either id, so the test doesn't depend on the order in which the pages are
        // reported.
        EXPECT_TRUE(std::memcmp(pages[i].uuid, pageUuids[0].data(), 16) == 0 ||
                    std::memcmp(pages[i].uuid, pageUuids[1].data(), 16) == 0);
    }
    release(m_reports[1]);

    ASSERT_EQ(m_reports[2].kind, Kind::state);
    const auto* state = copyAt<_VyxApiPlaybackState>(m_reports[2].message.value);
    EXPECT_EQ(std::memcmp(state->uuid, projectUuid, 16), 0);
    EXPECT_TRUE(state->selected);
    EXPECT_EQ(state->playback, playback);
    release(m_reports[2]);

    EXPECT_EQ(VyxPlaybackStack_DestroyPlayback(m_stack, &playback), VyxNativeApiCallResult_success);
}

TEST_F(VyxBridgeEngineIntegration, EngineTraceLinesArriveFormattedOnTheTracePort) {
    // The render worker's own start-up lines come through the trace relay's thread and may
    // arrive after this one: wait for the line that carries this message, wherever it lands.
    const std::string message = "render block late";
    // Matches the end of a line. The size check comes first because the subtraction is unsigned: a
    // 3-character line minus the message's 17 would wrap around.
    const auto carriesMessage = [&](const std::string& line) {
        return line.size() >= message.size() &&
               line.compare(line.size() - message.size(), message.size(), message) == 0;
    };
    VYX_RENDERclient->traces(Vyx::Cre::VyxSeverity::Warning, message);
    ASSERT_TRUE(processEventsUntil(
        [&] { return std::find_if(m_traceLines.begin(), m_traceLines.end(), carriesMessage) != m_traceLines.end(); }));
    // Searched again after the wait, as the vector may have grown and moved while the loop ran.
    const auto own = std::find_if(m_traceLines.begin(), m_traceLines.end(), carriesMessage);
    EXPECT_EQ(*own, "4" + kMarker + "VYX_RENDER]: render block late");
    EXPECT_EQ(std::count_if(m_traceLines.begin(), m_traceLines.end(), carriesMessage), 1);
    // The engine's own lines came the same way.
    const std::string created = "3" + kMarker + "VYX_API]: Created stack linked:0 at:";
    bool sawCreated = false;
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // "at:" is left open.
    for (const std::string& line : m_traceLines) sawCreated = sawCreated || line.rfind(created, 0) == 0;
    EXPECT_TRUE(sawCreated);
}

// The call itself answers success even though the file doesn't exist; the failure shows only in
// the report, which has a path and an error but no project id and a nil uuid.
TEST_F(VyxBridgeEngineIntegration, AFailedLoadByPathCarriesThePathAndTheErrorText) {
    const std::string missing = m_root + "/resources/none/project.vyxmodel";
    ASSERT_EQ(VyxPlaybackStack_LoadProject(m_stack, missing.c_str()), VyxNativeApiCallResult_success);
    ASSERT_TRUE(waitForReports(1));
    ASSERT_EQ(m_reports[0].kind, Kind::project);
    const auto* project = copyAt<_VyxApiLoadProjectResult>(m_reports[0].message.value);
    EXPECT_FALSE(project->success);
    EXPECT_FALSE(project->loaded);
    EXPECT_STREQ(project->projectId, "");
    EXPECT_EQ(project->path, missing);
    ASSERT_NE(project->error, nullptr);
    EXPECT_STRNE(project->error, "");
    EXPECT_TRUE(isNil(project->uuid));
    release(m_reports[0]);
}

// The second registration uses the same handle, so it must replace the fixture's ports and not add
// to them.
TEST_F(VyxBridgeEngineIntegration, RegisteringTheStackAgainSendsLaterReportsToTheNewPortsOnly) {
    std::vector<PortMessage> newProjectReports;
    const int64_t newProjectPort =
        m_ports->openPort([&](const PortMessage& message) { newProjectReports.push_back(message); });
    const int64_t unusedPort = m_ports->openPort([](const PortMessage&) {});
    ASSERT_EQ(VyxBridge_RegisterReportingCallbacks(handleValue(m_registry), newProjectPort, unusedPort, unusedPort),
              VyxNativeApiCallResult_success);

    ASSERT_EQ(VyxPlaybackStack_LoadProject(m_stack, m_projectPath.c_str()), VyxNativeApiCallResult_success);
    ASSERT_TRUE(processEventsUntil([&] { return !newProjectReports.empty(); }));
    // One more turn of the loop gives a stray report to the old ports the chance to arrive before
    // m_reports is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_reports.empty());  // the ports of the first registration
    ASSERT_EQ(newProjectReports.size(), 1u);
    EXPECT_STREQ(copyAt<_VyxApiLoadProjectResult>(newProjectReports[0].value)->projectId, "demo");
    // This report never entered m_reports, so TearDown won't release it and the test has to.
    VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(newProjectReports[0].value));
}

}  // namespace

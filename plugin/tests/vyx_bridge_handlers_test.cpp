/*
 * Calls the engine-facing handlers directly with hand-built records and checks what arrives at a
 * recording post function. A test stores ports in VyxBridgeRuntime, calls a handler, takes a
 * snapshot with messages(), turns the posted address back into a copy and gives that copy to the
 * matching release function. The recorded messages and the refused ports are globals behind one
 * mutex, because one test posts from a second thread; SetUp empties both. The fixture resets the
 * trace port but not the reporting ports, so a new test should choose a registry handle that no
 * other test relies on being unknown.
 */
#include "vyx_bridge_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vyx_bridge/vyx_bridge.h"
#include "vyx_bridge_copies.h"
#include "vyx_bridge_runtime.h"

namespace {

using namespace Vyx::Bridge;

// Records every message as it is posted; ports in m_refused answer false.
struct RecordedMessage {
    int64_t port = 0;
    int32_t type = -1;
    std::string text;
    // For a project or a playback state this is the address of the posted copy, which the test has
    // to release.
    int64_t value = 0;
    // For pages this holds two numbers, the address of the first record and then the record count.
    std::vector<int64_t> values;
};

std::mutex s_mutex;
std::vector<RecordedMessage> s_messages;
std::set<int64_t> s_refused;

// Runs on whichever thread posts. The message only borrows its text and array from locals of the
// calling handler, so both are copied here before returning.
bool recordPost(int64_t port, const VyxPortMessage* message) {
    std::lock_guard lock(s_mutex);
    // Refusing before anything is recorded lets a test take an empty message list as proof that no
    // post was accepted.
    if (s_refused.count(port) != 0) return false;
    RecordedMessage recorded;
    recorded.port = port;
    recorded.type = message->type;
    if (message->type == VyxPortMessage_text) recorded.text = message->value.text;
    if (message->type == VyxPortMessage_int64) recorded.value = message->value.int64Value;
    if (message->type == VyxPortMessage_int64Array)
        recorded.values.assign(message->value.int64Array.values,
                               message->value.int64Array.values + message->value.int64Array.count);
    s_messages.push_back(recorded);
    return true;
}

// Namespace scope keeps the interface alive for the whole test run, longer than any fixture that
// passes its address.
const VyxRuntimeApi kRecordingApi{VYX_RUNTIME_API_VERSION, &recordPost};

class VyxBridgeHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no handler runs without the
        // recording post function.
        ASSERT_TRUE(VyxBridge_InitRuntimeApiDL(&kRecordingApi));
        std::lock_guard lock(s_mutex);
        s_messages.clear();
        s_refused.clear();
    }
    // Port 0 means that no trace port is set. Without this reset, a port left by an earlier test
    // would let the first line of the dropped-trace test through.
    void TearDown() override { VyxBridgeRuntime::setTracePort(0); }

    // Returns a copy taken under the lock, so callers can walk it without holding the mutex. Only
    // the numbers are copied; the addresses in it still refer to the same bridge copies, and each
    // of those is released once.
    static std::vector<RecordedMessage> messages() {
        std::lock_guard lock(s_mutex);
        return s_messages;
    }

    // Addresses travel as signed 64-bit integers; going through uintptr_t brings back the pointer
    // that the handler converted.
    template <typename T>
    static T* copyAt(int64_t address) {
        return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
    }
};

// Makes a handle out of a plain number. That is enough here because the handlers use the handle
// only as a lookup key and do not dereference it.
VyxCallbackRegistryHandle registry(uint64_t value) {
    return reinterpret_cast<VyxCallbackRegistryHandle>(static_cast<uintptr_t>(value));
}

// The record borrows the three texts, so the caller keeps them alive while it is in use. A null
// error gives loaded and success as true, any other error gives both as false, and the uuid bytes
// run from 0xA0 to 0xAF.
_VyxApiLoadProjectResult projectRecord(const char* projectId, const char* path, const char* error) {
    _VyxApiLoadProjectResult record{};
    for (int i = 0; i < 16; ++i) record.uuid[i] = static_cast<uint8_t>(0xA0 + i);
    record.projectId = projectId;
    record.path = path;
    record.loaded = error == nullptr;
    record.success = error == nullptr;
    record.error = error;
    return record;
}

// ---- trace lines ----

TEST_F(VyxBridgeHandlers, TraceLineIsSeverityMarkerChannelAndMessage) {
    const std::string line = formatTraceLine("VYX_RENDER", 4, "buffer underrun");
    EXPECT_EQ(line, "4\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_RENDER]: buffer underrun");
    // A reader that splits at the four section signs gets the severity before them
    // and the bracket, channel, "]: " and message after them.
    const std::string signs = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";
    const size_t at = line.find(signs);
    // The severity 4 is one digit, so the marker starts at index 1.
    ASSERT_EQ(at, 1u);
    EXPECT_EQ(line.substr(0, at), "4");
    EXPECT_EQ(line.substr(at + signs.size()), "[VYX_RENDER]: buffer underrun");
    // Four signs of two bytes and one bracket make 4 * 2 + 1 = 9 bytes.
    EXPECT_EQ(std::strlen("\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7["), 9u);
}

TEST_F(VyxBridgeHandlers, TraceLineBeforeATracePortIsDroppedAndAfterwardsPosted) {
    // No port is set yet, so the handler returns before it formats the line; nothing is queued for
    // later.
    handleTraceOutput("VYX_LOGIC", VyxApiSeverity_Info, "early");
    EXPECT_TRUE(messages().empty());

    VyxBridgeRuntime::setTracePort(41);
    std::string message = "loaded Project playback!";
    handleTraceOutput("VYX_LOGIC", VyxApiSeverity_Info, message.c_str());
    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].port, 41);
    EXPECT_EQ(posted[0].type, VyxPortMessage_text);
    // The leading 3 also pins the number behind VyxApiSeverity_Info, since the line carries the
    // severity as a decimal number.
    EXPECT_EQ(posted[0].text, "3\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_LOGIC]: loaded Project playback!");
}

// ---- load-project results ----

TEST_F(VyxBridgeHandlers, ProjectCopyDuplicatesTextsAndLeavesAnAbsentErrorAbsent) {
    // The three ports differ, so a mix-up of the report kinds would show: 71 is for projects, 72
    // for pages and 73 for playback states.
    VyxBridgeRuntime::setReportingPorts(7, 71, 72, 73);
    std::string projectId = "forest";
    std::string path = "/content/forest/project.vyxmodel";
    const _VyxApiLoadProjectResult record = projectRecord(projectId.c_str(), path.c_str(), nullptr);
    handleLoadProjectResult(registry(7), &record);
    // The engine's texts go away when the callback returns.
    projectId.assign(projectId.size(), 'x');
    // The new text has the old length, so it overwrites the characters that record.path points at.
    // A copy that had kept the pointer would now read a row of x.
    path.assign(path.size(), 'x');

    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].port, 71);
    // The value is recorded only for int64 messages. For another type it would stay 0, and the
    // reads below would go through a null pointer.
    ASSERT_EQ(posted[0].type, VyxPortMessage_int64);
    auto* copy = copyAt<_VyxApiLoadProjectResult>(posted[0].value);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &record);
    EXPECT_EQ(std::memcmp(copy->uuid, record.uuid, 16), 0);
    EXPECT_STREQ(copy->projectId, "forest");
    EXPECT_STREQ(copy->path, "/content/forest/project.vyxmodel");
    EXPECT_TRUE(copy->loaded);
    EXPECT_TRUE(copy->success);
    EXPECT_EQ(copy->error, nullptr);
    // The test stands in for the application here and hands the copy back once; the struct and its
    // texts are freed together.
    VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(posted[0].value));
}

TEST_F(VyxBridgeHandlers, ProjectFailureCopiesTheErrorText) {
    VyxBridgeRuntime::setReportingPorts(8, 81, 82, 83);
    const _VyxApiLoadProjectResult record = projectRecord("", "/nowhere", "project document missing");
    handleLoadProjectResult(registry(8), &record);
    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    auto* copy = copyAt<_VyxApiLoadProjectResult>(posted[0].value);
    // An empty id is present text, so it comes back as an empty string and not as null.
    EXPECT_STREQ(copy->projectId, "");
    EXPECT_STREQ(copy->error, "project document missing");
    // Equal text at another address shows that the error was duplicated rather than shared.
    EXPECT_NE(copy->error, record.error);
    EXPECT_FALSE(copy->success);
    VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(posted[0].value));
}

// ---- load-pages results ----

TEST_F(VyxBridgeHandlers, ThreePagesArePostedAsAddressAndCountAndReleasedWhole) {
    VyxBridgeRuntime::setReportingPorts(9, 91, 92, 93);
    // Only the middle page fails. The other two carry empty but present texts, which must be
    // duplicated as well.
    std::string errors[3] = {"", "page document missing", ""};
    _VyxApiLoadPagesResult records[3]{};
    for (int i = 0; i < 3; ++i) {
        // The first uuid byte numbers the pages 1, 2 and 3, so a change of order would be noticed.
        records[i].uuid[0] = static_cast<uint8_t>(i + 1);
        records[i].loaded = i != 1;
        records[i].success = i != 1;
        records[i].error = errors[i].c_str();
    }
    handleLoadPagesResult(registry(9), records, 3);
    errors[1].assign(errors[1].size(), 'x');

    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].port, 92);
    ASSERT_EQ(posted[0].type, VyxPortMessage_int64Array);
    ASSERT_EQ(posted[0].values.size(), 2u);
    EXPECT_EQ(posted[0].values[1], 3);
    auto* copy = copyAt<_VyxApiLoadPagesResult>(posted[0].values[0]);
    // This count comes from the header in front of the records, not from the posted message. The
    // release relies on the header alone, as it receives only the address.
    EXPECT_EQ(getLoadPagesCount(copy), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy[i].uuid[0], i + 1);
        EXPECT_EQ(copy[i].loaded, i != 1);
        EXPECT_NE(copy[i].error, records[i].error);
    }
    EXPECT_STREQ(copy[0].error, "");
    EXPECT_STREQ(copy[1].error, "page document missing");
    // ASan tells when the release frees less or more than was copied.
    VyxBridge_ReleaseLoadPagesResult(static_cast<uint64_t>(posted[0].values[0]));
}

// Four calls give two messages. One record with a null error and an empty array are both copied,
// while null records with count 2 and a count of -1 make the copy function answer null, so nothing
// is posted.
TEST_F(VyxBridgeHandlers, PagesWithAbsentErrorsAndAnEmptyArrayAreCopiedToo) {
    VyxBridgeRuntime::setReportingPorts(10, 101, 102, 103);
    _VyxApiLoadPagesResult record{};
    record.error = nullptr;
    handleLoadPagesResult(registry(10), &record, 1);
    handleLoadPagesResult(registry(10), nullptr, 0);
    handleLoadPagesResult(registry(10), nullptr, 2);  // no records to read: dropped
    handleLoadPagesResult(registry(10), &record, -1);
    const auto posted = messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].values[1], 1);
    EXPECT_EQ(copyAt<_VyxApiLoadPagesResult>(posted[0].values[0])->error, nullptr);
    // The empty array still has an address of its own, because its block holds the header. It
    // therefore has to be released like the other one.
    EXPECT_EQ(posted[1].values[1], 0);
    for (const RecordedMessage& message : posted)
        VyxBridge_ReleaseLoadPagesResult(static_cast<uint64_t>(message.values[0]));
}

// ---- playback states ----

TEST_F(VyxBridgeHandlers, StateCopyKeepsTheEngineNodeAddress) {
    VyxBridgeRuntime::setReportingPorts(11, 111, 112, 113);
    int node = 0;
    _VyxApiPlaybackState record{};
    record.uuid[15] = 0x5A;
    record.selected = true;
    record.state = 2;
    // The address of a local int serves as the node. The state is copied byte for byte, so the
    // pointer is carried over and what it points at is neither read nor duplicated.
    record.playback = reinterpret_cast<decltype(record.playback)>(&node);
    handlePlaybackState(registry(11), &record);
    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].port, 113);
    auto* copy = copyAt<_VyxApiPlaybackState>(posted[0].value);
    EXPECT_NE(copy, &record);
    // Comparing the whole struct, padding included, works because the copy was made with memcpy
    // over the same size.
    EXPECT_EQ(std::memcmp(copy, &record, sizeof record), 0);
    VyxBridge_ReleasePlaybackState(static_cast<uint64_t>(posted[0].value));
}

// ---- routing ----

TEST_F(VyxBridgeHandlers, EventsOfAnUnregisteredHandleAreDropped) {
    const _VyxApiLoadProjectResult project = projectRecord("p", "", nullptr);
    _VyxApiLoadPagesResult page{};
    page.error = "";
    _VyxApiPlaybackState state{};
    // The handlers look up the port before they copy, so a dropped event allocates nothing and
    // there is nothing to release here.
    handleLoadProjectResult(registry(0xDEAD), &project);
    handleLoadPagesResult(registry(0xDEAD), &page, 1);
    handlePlaybackState(registry(0xDEAD), &state);
    EXPECT_TRUE(messages().empty());
}

TEST_F(VyxBridgeHandlers, RegisteringAHandleAgainSendsLaterEventsToTheNewPortsOnly) {
    VyxBridgeRuntime::setReportingPorts(12, 121, 122, 123);
    // The same handle with new numbers replaces the first set; the ports 121 to 123 must get
    // nothing from here on.
    VyxBridgeRuntime::setReportingPorts(12, 221, 222, 223);
    const _VyxApiLoadProjectResult project = projectRecord("p", "", nullptr);
    _VyxApiLoadPagesResult page{};
    page.error = "";
    _VyxApiPlaybackState state{};
    handleLoadProjectResult(registry(12), &project);
    handleLoadPagesResult(registry(12), &page, 1);
    handlePlaybackState(registry(12), &state);
    const auto posted = messages();
    // Exactly three messages, one for each event, rules out a second delivery to the old ports.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].port, 221);
    EXPECT_EQ(posted[1].port, 222);
    EXPECT_EQ(posted[2].port, 223);
    VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(posted[0].value));
    VyxBridge_ReleaseLoadPagesResult(static_cast<uint64_t>(posted[1].values[0]));
    VyxBridge_ReleasePlaybackState(static_cast<uint64_t>(posted[2].value));
}

TEST_F(VyxBridgeHandlers, StacksRegisterWhileAnotherStackDelivers) {
    // The application registers each new stack on its thread while the engine's
    // threads already report for the stacks before it.
    VyxBridgeRuntime::setReportingPorts(14, 141, 142, 143);
    constexpr size_t kEvents = 5000;
    // Delivers for handle 14 while the main thread adds other handles, so port lookups and
    // registrations overlap. A lookup that failed in between would lose an event and lower the
    // count checked below.
    std::thread engineThread([&] {
        _VyxApiPlaybackState state{};
        for (size_t i = 0; i < kEvents; ++i) handlePlaybackState(registry(14), &state);
    });
    // Adds 2000 handles, 1000 to 2999. The playback-state port equals the handle, so the last line
    // of the test can tell which entry it found.
    for (uint64_t handle = 1000; handle < 3000; ++handle)
        VyxBridgeRuntime::setReportingPorts(handle, 1, 2, static_cast<int64_t>(handle));
    // Joining first makes sure that all 5000 posts are recorded before the snapshot is taken.
    engineThread.join();

    const auto posted = messages();
    EXPECT_EQ(posted.size(), kEvents);
    for (const RecordedMessage& message : posted) {
        EXPECT_EQ(message.port, 143);
        VyxBridge_ReleasePlaybackState(static_cast<uint64_t>(message.value));
    }
    EXPECT_EQ(VyxBridgeRuntime::findPort(2999, VyxReportKind::playbackState), 2999);
}

TEST_F(VyxBridgeHandlers, ACopyThatThePortRefusedIsFreedAtOnce) {
    // Nobody would hand these back; LeakSanitizer reports them if they stay.
    VyxBridgeRuntime::setReportingPorts(13, 131, 132, 133);
    {
        // The inner block gives the mutex back before the handlers run. recordPost locks the same
        // mutex on this thread, and std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(s_mutex);
        s_refused = {131, 132, 133};
    }
    const _VyxApiLoadProjectResult project = projectRecord("p", "/p", "failed");
    // Two pages with one text each, so the release after the refusal has to free both texts and
    // the shared block.
    _VyxApiLoadPagesResult pages[2]{};
    pages[0].error = "a";
    pages[1].error = "b";
    _VyxApiPlaybackState state{};
    handleLoadProjectResult(registry(13), &project);
    handleLoadPagesResult(registry(13), pages, 2);
    handlePlaybackState(registry(13), &state);
    EXPECT_TRUE(messages().empty());
}

TEST_F(VyxBridgeHandlers, ReleasingAddressZeroDoesNothing) {
    // A copy the application still holds must come through untouched, and the
    // releases must not post anything.
    VyxBridgeRuntime::setReportingPorts(7, 71, 72, 73);
    const _VyxApiLoadProjectResult record = projectRecord("forest", "/content/forest/project.vyxmodel", "late");
    handleLoadProjectResult(registry(7), &record);
    // The address is read from element 0 next, so the test must stop here if nothing was posted.
    ASSERT_EQ(messages().size(), 1u);
    const int64_t pending = messages()[0].value;

    // Address 0 becomes a null pointer, which the release functions accept.
    VyxBridge_ReleaseLoadProjectResult(0);
    VyxBridge_ReleaseLoadPagesResult(0);
    VyxBridge_ReleasePlaybackState(0);

    EXPECT_EQ(messages().size(), 1u);
    auto* copy = copyAt<_VyxApiLoadProjectResult>(pending);
    EXPECT_STREQ(copy->projectId, "forest");
    EXPECT_STREQ(copy->path, "/content/forest/project.vyxmodel");
    EXPECT_STREQ(copy->error, "late");
    EXPECT_EQ(std::memcmp(copy->uuid, record.uuid, 16), 0);
    VyxBridge_ReleaseLoadProjectResult(static_cast<uint64_t>(pending));
}

TEST_F(VyxBridgeHandlers, RuntimeInterfaceOfAnotherVersionOrWithoutPostIsRefused) {
    // Each of the two interfaces has one thing wrong, so each condition is tested by itself.
    const VyxRuntimeApi otherVersion{VYX_RUNTIME_API_VERSION + 1, &recordPost};
    const VyxRuntimeApi noPost{VYX_RUNTIME_API_VERSION, nullptr};
    EXPECT_FALSE(VyxBridge_InitRuntimeApiDL(nullptr));
    EXPECT_FALSE(VyxBridge_InitRuntimeApiDL(&otherVersion));
    EXPECT_FALSE(VyxBridge_InitRuntimeApiDL(&noPost));
    // The interface taken before stays in use.
    VyxBridgeRuntime::setTracePort(5);
    // The line can be recorded only if recordPost is still the function in use after the three
    // refusals.
    handleTraceOutput("VYX_API", VyxApiSeverity_Error, "still here");
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace

#pragma once

// The engine's second way of telling an in-process client what its own playback
// manager did: event reports (projects loaded or removed, project playbacks changed)
// and error reports (project loads that failed). The programming interface does not
// reach it. Also the text forms used in trace lines of reports, error events, user
// types, playback identifiers and playback statuses.
//
// Threads and locks: reports are produced on the thread on which the player raises
// the event (load results on the resource worker, playback changes on the render
// worker with the top render's lock held or inside a selecting call). The lock guards
// only the two slots and is not held while a callable runs. Report texts are borrowed
// from the event and valid only during the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/vyx_player_control.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_uuid.h"
#include "model/vyx_base.h"

namespace Vyx::Cre {

enum VyxErrorEvent : int32_t {
    VyxErrorEventLoadedTwice = 2,
    VyxErrorEventUnLoadNotExisting = 3,
    VyxErrorEventModelInvalid = 300
};

struct VyxEventReport {
    // 1 project loaded or project playback changed, 2 project removed.
    int32_t event = 0;
    // A VyxType value.
    int32_t type = 0;
    std::string_view id;
    // Empty for a model of type 0 or less.
    std::string_view combinedId;
    uint64_t value1 = UINT64_MAX;
    uint64_t value2 = UINT64_MAX;
    bool flag = false;

    std::string toString() const;
};

struct VyxErrorReport {
    int32_t event = 0;
    std::string_view description;
    // A VyxType value.
    int32_t type = 0;
    std::string_view id;
    std::string_view text;
    VyxUuid identifier;

    std::string toString() const;
};

std::string errorEventToString(int32_t event);
std::string typeToString(int32_t type);

struct VyxUserPlaybackIdentifier {
    std::string id;
    std::string path;
    VyxUuid identifier;

    std::string toString() const;
};

struct VyxUserPlaybackStatus {
    bool loaded = false;
    bool selected = false;
    uint64_t startPosition = 0;
    uint64_t stopPosition = 0;
    uint64_t currentPosition = 0;

    std::string toString() const;
};

class VyxUserReportI {
public:
    using EventCallback = std::function<void(const VyxEventReport&)>;
    using ErrorCallback = std::function<void(const VyxErrorReport&)>;

    virtual ~VyxUserReportI() = default;
    virtual void registerEventReporting(EventCallback callback) = 0;
    virtual void registerEventReporting(EventCallback callback, int32_t type, const std::string& text) = 0;
    virtual void unRegisterEventReporting(EventCallback callback, int32_t type, const std::string& text) = 0;
    virtual void unRegisterEventReporting() = 0;
    virtual void registerErrorReporting(ErrorCallback callback) = 0;
    virtual void unRegisterErrorReporting() = 0;
};

class VyxPlaybackReportManager {
public:
    class VyxReports;

    class VyxPlaybackHandler : public VyxPlayerControlI::VyxListener {
    public:
        explicit VyxPlaybackHandler(VyxReports& reports) : m_reports(reports) {}

        void playbackLoadProjectLoaded(bool loaded, const std::shared_ptr<VyxBase>& project) override;
        void playbackLoadProjectError(const std::string& projectId, const std::string& error) override;
        void playbackLoadPagesLoaded(bool, const std::vector<std::shared_ptr<VyxPage>>&) override {}
        void playbackLoadPagesError(const VyxFailedPages&) override {}
        void playbackLoadProjectPagesLoaded(bool, const std::string&, const std::shared_ptr<VyxProject>&) override {}
        void playbackLoadProjectPagesError(const std::string&, const std::string&) override {}
        void playbackChanged(const VyxPlaybackI* playback) override;
        void playbackSelectionChanged(const VyxPlaybackI*, bool) override {}

    private:
        VyxReports& m_reports;
    };

    class VyxReports : public VyxUserReportI {
    public:
        VyxReports() : m_handler(*this) {}

        VyxReports(const VyxReports&) = delete;
        VyxReports& operator=(const VyxReports&) = delete;

        void registerEventReporting(EventCallback callback) override;
        // Kept for clients of the interface; does nothing.
        void registerEventReporting(EventCallback, int32_t, const std::string&) override {}
        void unRegisterEventReporting(EventCallback, int32_t, const std::string&) override {}
        void unRegisterEventReporting() override;
        void registerErrorReporting(ErrorCallback callback) override;
        void unRegisterErrorReporting() override;

        void callbackEventReport(const VyxEventReport& report);
        void callbackErrorReport(const VyxErrorReport& report);

        VyxPlaybackHandler& getHandler() { return m_handler; }

    private:
        VyxCriticalSection m_lock;
        ErrorCallback m_error;
        EventCallback m_event;
        VyxPlaybackHandler m_handler;
    };
};

// The client's facade over a report object it does not own; copies share the target.
class VyxUserReport {
public:
    explicit VyxUserReport(VyxUserReportI* target = nullptr) : m_target(target) {}
    ~VyxUserReport() { m_target = nullptr; }
    VyxUserReport(const VyxUserReport&) = default;
    VyxUserReport& operator=(const VyxUserReport&) = default;

    void registerEventReporting(VyxUserReportI::EventCallback callback);
    void registerEventReporting(VyxUserReportI::EventCallback, int32_t, const std::string&) {}
    void unRegisterEventReporting(VyxUserReportI::EventCallback, int32_t, const std::string&) {}
    void unRegisterEventReporting();
    void registerErrorReporting(VyxUserReportI::ErrorCallback callback);
    void unRegisterErrorReporting();

    VyxUserReportI* getTarget() const { return m_target; }

private:
    VyxUserReportI* m_target;
};

}  // namespace Vyx::Cre

/*
 * Turns player callbacks about projects into reports for at most one event callable and one error
 * callable. The handler drops callbacks without a project model, fills a report with views of
 * strings that live on the calling stack, and passes it to the report object, which copies the
 * matching callable under the lock and runs it after release. Registration can go directly to the
 * report object or through the facade, which forwards to its target. The text functions serve
 * traces and keep no state.
 */
#include "control/vyx_playback_report_manager.h"

#include <utility>

#include "control/vyx_user_controls.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "render/vyx_playback.h"
#include "render/vyx_render_state.h"

namespace Vyx::Cre {

namespace {

// The undefined marker prints as "null", so a real position of 0 stays distinguishable as "0".
std::string positionText(uint64_t position) {
    return position == kVyxRenderUndefined ? std::string("null") : std::to_string(position);
}

}  // namespace

// ---- texts ----

std::string VyxEventReport::toString() const {
    // The view is copied into a string because it need not be null-terminated. The combined id,
    // both values and the flag are left out of the text.
    return "VyxEventReport:{" + std::string("id:") + std::string(id) + " ," + "type:" + std::to_string(type) + " ," +
           "event:" + std::to_string(event) + " ," + "}";
}

std::string VyxErrorReport::toString() const {
    return "{" + std::string("event:") + errorEventToString(event) + ", " + "type:" + std::to_string(type) + ", " +
           "id:" + std::string(id) + ", " + "desc:" + std::string(description) + "}";
}

// Codes 0 and 1 share one text, so a failed project load, reported with event 0, reads as
// Undefined. An unlisted code falls back to its number: 7 gives "7".
std::string errorEventToString(int32_t event) {
    switch (event) {
        case 0:
        case 1: return "VyxErrorEvent::Undefined";
        case VyxErrorEventLoadedTwice: return "VyxErrorEvent::LoadedTwice";
        case VyxErrorEventUnLoadNotExisting: return "VyxErrorEvent::UnLoadNotExisting";
        case VyxErrorEventModelInvalid: return "VyxErrorEvent::ModelInvalid";
        default: return std::to_string(event);
    }
}

std::string typeToString(int32_t type) {
    switch (type) {
        case static_cast<int32_t>(VyxType::Project): return "Project";
        case static_cast<int32_t>(VyxType::Page): return "Page";
        case static_cast<int32_t>(VyxType::Module): return "Module";
        case static_cast<int32_t>(VyxType::Pattern): return "Pattern";
        default: return "VyxType::Unknown";
    }
}

// Only the first usable key is printed, in the order uuid, path, id. With none set the result is
// "{Identifier:}".
std::string VyxUserPlaybackIdentifier::toString() const {
    std::string text = "{Identifier:";
    if (identifier.isValid())
        text += " uuid:" + identifier.toString();
    else if (!path.empty())
        text += " path:" + path;
    else if (!id.empty())
        text += " id:" + id;
    return text + "}";
}

std::string VyxUserPlaybackStatus::toString() const {
    return "{" + std::string("PlaybackStatus:") + (loaded ? " ,loaded:true," : " ,loaded:false,") +
           (selected ? " ,selected:true," : " ,selected:false,") + " ,current abs:" + positionText(currentPosition) +
           " ,start abs:" + positionText(startPosition) + " ,stop abs:" + positionText(stopPosition) + "}";
}

// ---- reports ----

void VyxPlaybackReportManager::VyxReports::registerEventReporting(EventCallback callback) {
    // A new registration replaces the earlier one, and an empty callable leaves the slot as
    // unregistering would.
    VyxScopedLock lock(m_lock);
    EventCallback replaced = std::exchange(m_event, std::move(callback));
}

// A report whose callable was already copied can still arrive after this returns, so the client
// must keep what the callable uses alive until then.
void VyxPlaybackReportManager::VyxReports::unRegisterEventReporting() {
    VyxScopedLock lock(m_lock);
    EventCallback replaced = std::exchange(m_event, nullptr);
}

void VyxPlaybackReportManager::VyxReports::registerErrorReporting(ErrorCallback callback) {
    VyxScopedLock lock(m_lock);
    ErrorCallback replaced = std::exchange(m_error, std::move(callback));
}

void VyxPlaybackReportManager::VyxReports::unRegisterErrorReporting() {
    VyxScopedLock lock(m_lock);
    ErrorCallback replaced = std::exchange(m_error, nullptr);
}

void VyxPlaybackReportManager::VyxReports::callbackEventReport(const VyxEventReport& report) {
    EventCallback callback;
    {
        // Working on a copy lets the callable register or unregister from inside its own call, and
        // keeps it alive if another thread replaces the slot meanwhile.
        VyxScopedLock lock(m_lock);
        callback = m_event;
    }
    if (!callback) return;
    VYX_USERclient->traces(VyxSeverity::Info, "callbackEventReport: " + report.toString());
    callback(report);
}

void VyxPlaybackReportManager::VyxReports::callbackErrorReport(const VyxErrorReport& report) {
    ErrorCallback callback;
    {
        VyxScopedLock lock(m_lock);
        callback = m_error;
    }
    if (!callback) return;
    callback(report);
}

// ---- player events to reports ----

namespace {

// The model must not be null; both callers check first.
void reportModel(VyxPlaybackReportManager::VyxReports& reports, int32_t event, const std::shared_ptr<VyxBase>& model) {
    // Both texts need named locals: the report holds only views, which would dangle if they
    // pointed at temporaries.
    const std::string id = model->getId();
    const std::string combined = vyxCombinedId(model);
    VyxEventReport report;
    report.event = event;
    report.type = static_cast<int32_t>(convertToUserType(model->getType()));
    report.id = id;
    report.combinedId = combined;
    reports.callbackEventReport(report);
}

}  // namespace

void VyxPlaybackReportManager::VyxPlaybackHandler::playbackLoadProjectLoaded(bool loaded,
                                                                             const std::shared_ptr<VyxBase>& project) {
    if (!project || project->getType() != VyxBase::Type::Project) return;
    reportModel(m_reports, loaded ? 1 : 2, project);
}

// No model exists after a failed load, so the type is fixed to Project, the requested id fills
// both id and text, and the identifier keeps its default.
void VyxPlaybackReportManager::VyxPlaybackHandler::playbackLoadProjectError(const std::string& projectId,
                                                                            const std::string& error) {
    VyxErrorReport report;
    report.event = 0;
    report.description = error;
    report.type = static_cast<int32_t>(VyxType::Project);
    report.id = projectId;
    report.text = projectId;
    m_reports.callbackErrorReport(report);
}

// Page playbacks are dropped here. A project playback is sent as event 1, the same number as a
// finished load, so a client cannot tell the two apart by the event.
void VyxPlaybackReportManager::VyxPlaybackHandler::playbackChanged(const VyxPlaybackI* playback) {
    if (playback == nullptr) return;
    const std::shared_ptr<VyxBase> model = playback->getModel();
    if (!model || model->getType() != VyxBase::Type::Project) return;
    reportModel(m_reports, 1, model);
}

// ---- facade ----

void VyxUserReport::registerEventReporting(VyxUserReportI::EventCallback callback) {
    // Without a target the call is silently dropped. The target is a plain pointer and must
    // outlive the facade and its copies.
    if (m_target != nullptr) m_target->registerEventReporting(std::move(callback));
}

void VyxUserReport::unRegisterEventReporting() {
    if (m_target != nullptr) m_target->unRegisterEventReporting();
}

void VyxUserReport::registerErrorReporting(VyxUserReportI::ErrorCallback callback) {
    if (m_target != nullptr) m_target->registerErrorReporting(std::move(callback));
}

void VyxUserReport::unRegisterErrorReporting() {
    if (m_target != nullptr) m_target->unRegisterErrorReporting();
}

}  // namespace Vyx::Cre

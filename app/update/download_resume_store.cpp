/*
 * Writes and reads the marker of a confirmed download and decides whether it still fits a new
 * plan. The marker travels as JSON text through PersistentStorage, and decide() compares its
 * hashes with those of the plan. Missing, unreadable or unsuitable data leads to an empty result,
 * which means asking the user again.
 */
#include "update/download_resume_store.h"

#include <algorithm>

#include "services/json_document.h"
#include "services/json_readers.h"
#include "services/logger.h"
#include "services/lw_error.h"

namespace lw {

std::string DownloadResumeMarker::toJson() const {
    OrderedJson json;
    // Set up front so that an empty set is written as [], since fromJson accepts nothing but an
    // array here.
    json["hashes"] = OrderedJson::array();
    for (const std::string& hash : hashes) json["hashes"].push_back(hash);
    json["background"] = background;
    return json.dump();
}

std::optional<DownloadResumeMarker> DownloadResumeMarker::fromJson(const std::string& text) {
    const OrderedJson json = parseJsonDocument(text);
    if (!json.is_object() || !json.contains("hashes") || !json["hashes"].is_array()) return std::nullopt;
    DownloadResumeMarker marker;
    for (const OrderedJson& element : json["hashes"]) {
        // Other elements are skipped without rejecting the marker: ["a", 5, "a"] yields just "a".
        if (element.is_string()) marker.hashes.insert(element.get<std::string>());
    }
    // The type is checked before get<bool>(), which would throw on a value such as "yes".
    marker.background =
        json.contains("background") && json["background"].is_boolean() && json["background"].get<bool>();
    return marker;
}

std::string DownloadResumeMarker::toString() const {
    return "DownloadResumeMarker(" + std::to_string(hashes.size()) +
           " packages, background: " + (background ? "true" : "false") + ")";
}

Task<void> PersistentDownloadResumeStore::save(DownloadResumeMarker marker) {
    co_await m_storage.saveConfirmedDownloadPlan(marker.toJson());
}

Task<std::optional<DownloadResumeMarker>> PersistentDownloadResumeStore::load() {
    const std::optional<std::string> text = co_await m_storage.loadConfirmedDownloadPlan();
    if (!text || text->empty()) co_return std::nullopt;
    try {
        co_return DownloadResumeMarker::fromJson(*text);
    } catch (const OrderedJson::parse_error&) {
        // Broken JSON counts as no marker; other errors go on to the caller.
        co_return std::nullopt;
    }
}

Task<void> PersistentDownloadResumeStore::clear() { co_await m_storage.clearConfirmedDownloadPlan(); }

Task<std::optional<DownloadResumeMarker>> DownloadResumeDecider::decide(std::set<std::string> hashes) {
    // An empty set is contained in every set, so without this return any stored marker would match
    // a plan with no packages.
    if (hashes.empty()) co_return std::nullopt;
    try {
        const std::optional<DownloadResumeMarker> marker = co_await m_store->load();
        if (!marker) co_return std::nullopt;
        // std::includes needs both ranges sorted, which std::set provides. A marker of a, b and c
        // covers a plan of a and b; a marker of a and b does not cover a plan of a and d.
        if (std::includes(marker->hashes.begin(), marker->hashes.end(), hashes.begin(), hashes.end())) {
            co_return marker;
        }
        Logger::instance().info(LogModule::download, "The plan differs from the confirmed one, asking for confirmation",
                                "DownloadResumeDecider");
        // Only a mismatch clears the marker; when load() throws, the stored one stays.
        co_await m_store->clear();
    } catch (const TaskCancelled&) {
        // Cancellation has to pass through, or the handler below would log it as a read error and
        // carry on.
        throw;
    } catch (...) {
        Logger::instance().info(
            LogModule::download,
            "Could not read the confirmed download, asking for confirmation: " + Error(std::current_exception()).text(),
            "DownloadResumeDecider");
    }
    co_return std::nullopt;
}

}  // namespace lw

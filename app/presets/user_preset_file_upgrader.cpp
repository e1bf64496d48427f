/*
 * Brings the .lwpreset documents of one folder to format version 2, one after another. Paths are
 * collected and sorted first; each file is then read and parsed, and either skipped as current or
 * converted, stamped with the version and written back. A failure is counted and logged for that
 * file and the pass goes on, while cancellation ends it. A finished file carries its new version,
 * so a later pass skips it.
 */
#include "presets/user_preset_file_upgrader.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <vector>

#include "model/preset_data.h"
#include "presets/atomic_text_file.h"
#include "presets/preset_json_upgrader.h"
#include "services/ascii_text.h"
#include "services/json_document.h"
#include "services/json_readers.h"
#include "services/logger.h"
#include "services/lw_error.h"

namespace lw {

namespace {

constexpr const char* kUserPresetFileUpgraderPrefix = "UserPresetFileUpgrader";

void userPresetFileUpgraderInfoLine(const std::string& text) {
    Logger::instance().info(LogModule::startup, text, kUserPresetFileUpgraderPrefix);
}

// The work items own copies of their arguments; nothing they touch lives in a coroutine.
QFuture<std::string> readText(const std::filesystem::path& file) {
    return QtConcurrent::run([file] { return PresetDocument::readFile(file); });
}

// Only an integer version of 2 or more counts as current: 2 and 3 are skipped, while 1, 2.0, a
// version given as text and a missing or non-object meta all lead to an upgrade.
bool isCurrent(const OrderedJson& document) {
    auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object()) {
        return false;
    }
    auto version = meta->find("version");
    return version != meta->end() && version->is_number_integer() && version->get<std::int64_t>() >= 2;
}

}  // namespace

std::string UserPresetFileUpgradeResult::toString() const {
    return "upgraded: " + std::to_string(upgraded) + ", skipped: " + std::to_string(skipped) +
           ", failed: " + std::to_string(failed);
}

Task<void> UserPresetFileUpgrader::_writeAtomically(std::filesystem::path file, std::string text) {
    QFuture<void> writing = AtomicTextFile::write(file, text);
    co_await whenFinished(writing);
}

Task<UserPresetFileUpgradeResult> UserPresetFileUpgrader::upgradeDirectory(
    std::filesystem::path folder, std::map<std::int64_t, std::string> translation) {
    UserPresetFileUpgradeResult result;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        userPresetFileUpgraderInfoLine("Preset folder " + folder.string() + " does not exist - nothing to upgrade");
        co_return result;
    }
    // Collecting the paths first keeps the directory listing apart from the writes below, which
    // could change the folder while it is being read. If the listing fails midway, the files found
    // so far are still processed.
    std::vector<std::filesystem::path> files;
    // An entry whose kind cannot be looked up (a link in a loop, or to a name too long) is
    // no document: it must not end the pass for the others.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError) && asciiLowerCased(it->path().extension().string()) == ".lwpreset") {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no defined order; sorting fixes the order of the work and of its log
    // lines.
    std::sort(files.begin(), files.end());

    auto shared = std::make_shared<const std::map<std::int64_t, std::string>>(std::move(translation));
    PresetJsonUpgrader upgrader([shared](std::int64_t aliasId) -> Task<std::optional<std::string>> {
        auto it = shared->find(aliasId);
        co_return it == shared->end() ? std::nullopt : std::optional<std::string>(it->second);
    });

    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        std::optional<Error> failure;
        try {
            const std::string text = co_await whenFinished(readText(file));
            OrderedJson document = parseJsonDocument(text);
            if (!document.is_object()) {
                throw FormatException("The top level of the document is not an object");
            }
            if (isCurrent(document)) {
                ++result.skipped;
                continue;
            }
            auto [upgraded, stats] = co_await upgrader.upgrade(std::move(document));
            OrderedJson meta = OrderedJson::object();
            // An existing meta object keeps its other entries and only its version is set; a
            // missing or non-object one is replaced by a new object.
            if (auto it = upgraded.find("meta"); it != upgraded.end() && it->is_object()) {
                meta = *it;
            }
            meta["version"] = 2;
            upgraded["meta"] = std::move(meta);
            co_await _writeAtomically(file, upgraded.dump());
            // Counted only after the write has finished, so a failed write adds to failed instead.
            // With five files, one already at version 2 and one that does not parse, the result is
            // upgraded 3, skipped 1, failed 1 if the rest succeed.
            ++result.upgraded;
            userPresetFileUpgraderInfoLine("Upgraded \"" + name + "\" to preset format v" + std::to_string(2) + " (" +
                                           stats.toString() + ")");
        } catch (const TaskCancelled&) {
            // Cancellation has to be caught ahead of the general handler, which would count it as
            // a failed file and go on with the next.
            throw;
        } catch (...) {
            failure = Error(std::current_exception());
        }
        if (failure) {
            ++result.failed;
            Logger::instance().warning(LogModule::startup,
                                       "Could not upgrade \"" + name + "\" - file left unchanged: " + failure->text(),
                                       kUserPresetFileUpgraderPrefix);
        }
    }
    userPresetFileUpgraderInfoLine("Preset file upgrade in " + folder.string() + " finished - " + result.toString());
    co_return result;
}

}  // namespace lw

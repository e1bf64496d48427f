#include "content/private_import_journal.h"

#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "content/local_service.h"
#include "presets/atomic_text_file.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/state_file.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// The file behind a path, links resolved; none when nothing is there.
std::optional<fs::path> existingFileBehind(const fs::path& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return resolved;
}

}  // namespace

PrivateImportJournal PrivateImportJournal::parse(std::string_view text) {
    PrivateImportJournal journal;
    if (text.size() > kMaxBytes) {
        journal.unreadable = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        return journal;
    }
    const std::optional<OrderedJson> parsed = parseJsonDocumentIfValid(text);
    if (!parsed || !parsed->is_object()) {
        journal.unreadable = "it is no JSON object";
        return journal;
    }
    const OrderedJson& json = *parsed;
    if (const auto demo = json.find("demoPackages"); demo != json.end()) {
        if (!demo->is_string()) {
            journal.unreadable = "its \"demoPackages\" is no text";
            return journal;
        }
        journal.demoPackages = fs::path(demo->get<std::string>());
    }
    if (const auto candidates = json.find("candidates"); candidates != json.end()) {
        if (!candidates->is_array()) {
            journal.unreadable = "its \"candidates\" is no list";
            return journal;
        }
        if (candidates->size() > kMaxCandidates) {
            journal.unreadable = "it names more than " + std::to_string(kMaxCandidates) + " files";
            return journal;
        }
        for (const OrderedJson& candidate : *candidates) {
            if (!candidate.is_string()) {
                journal.unreadable = "a file it names is no text";
                journal.candidates.clear();
                return journal;
            }
            journal.candidates.emplace_back(candidate.get<std::string>());
        }
    }
    return journal;
}

std::optional<PrivateImportJournal> PrivateImportJournal::readFile(const fs::path& file) {
    // A journal write cut off before its rename: the import it was to record had not begun.
    OwnFiles::removeLeftoverTemporaries(file);
    // Read no further than the bound, never wait on a named pipe, never follow a link: a
    // journal past the bound or anything but a regular file at its name is set aside for the
    // user to look at, and the start imports the folder afresh.
    const StateFileRead read = readStateFile(file, kMaxBytes);
    PrivateImportJournal journal;
    switch (read.outcome) {
        case StateFileRead::Outcome::missing: return std::nullopt;
        case StateFileRead::Outcome::read: return parse(read.text);
        case StateFileRead::Outcome::refused:
            journal.unreadable = read.reason + (read.setAsideAs ? "; it was set aside as " + read.setAsideAs->string()
                                                                : std::string("; it could not be set aside"));
            return journal;
        case StateFileRead::Outcome::failed: break;
    }
    journal.unreadable = read.reason;
    return journal;
}

Task<std::optional<PrivateImportJournal>> PrivateImportJournal::read(fs::path file) {
    QFuture<std::optional<PrivateImportJournal>> reading = QtConcurrent::run([file] { return readFile(file); });
    std::optional<PrivateImportJournal> journal = co_await whenFinished(reading);
    if (journal && journal->unreadable) {
        Logger::instance().warning(LogModule::installer,
                                   "Private import journal unreadable: " + file.string() + ": " + *journal->unreadable);
    }
    co_return journal;
}

Task<void> PrivateImportJournal::write(fs::path file, PrivateImportJournal journal) {
    nlohmann::json json = nlohmann::json::object();
    if (journal.demoPackages) {
        json["demoPackages"] = journal.demoPackages->string();
    }
    json["candidates"] = nlohmann::json::array();
    for (const fs::path& candidate : journal.candidates) {
        json["candidates"].push_back(candidate.string());
    }
    QFuture<void> folderReady = QtConcurrent::run([file] { fs::create_directories(file.parent_path()); });
    co_await whenFinished(folderReady);
    QFuture<void> writing = AtomicTextFile::write(file, json.dump());
    co_await whenFinished(writing);
}

Task<void> PrivateImportJournal::remove(fs::path file) {
    QFuture<void> removing = QtConcurrent::run([file] {
        std::error_code ignored;
        fs::remove(file, ignored);
    });
    co_await whenFinished(removing);
}

PrivateImportResume planPrivateImportResume(const PrivateImportJournal& journal, const fs::path& privateInstallFolder,
                                            const std::optional<fs::path>& ownDemoPackages) {
    PrivateImportResume resume;
    resume.named = journal.candidates.size();
    const auto afresh = [&resume](std::string reason) {
        resume.action = PrivateImportResume::Action::importAfresh;
        resume.reason = std::move(reason);
        resume.candidates.clear();
        return resume;
    };
    if (journal.unreadable) {
        return afresh("it cannot be read: " + *journal.unreadable);
    }
    if (journal.demoPackages) {
        // Only the program's own demo universe is copied: any other folder named here would
        // have its every file copied into the private install folder and imported.
        const fs::path& named = *journal.demoPackages;
        std::error_code error;
        if (!ownDemoPackages) {
            return afresh("its demo universe folder " + named.string() + " is not this program's, which has none");
        }
        if (!fs::equivalent(named, *ownDemoPackages, error) || error) {
            return afresh("its demo universe folder " + named.string() + " is not this program's (" +
                          ownDemoPackages->string() + ")");
        }
        resume.action = PrivateImportResume::Action::importDemoPackages;
        resume.demoPackages = *ownDemoPackages;
        return resume;
    }
    // What a fresh scan takes, by the files behind its paths: a journal path that reaches
    // one of them through a link or a detour still names it, and is imported under the
    // scan's own path.
    std::map<fs::path, fs::path> scanned;
    try {
        for (const fs::path& file : LocalService::candidateFilesIn(privateInstallFolder)) {
            if (const std::optional<fs::path> behind = existingFileBehind(file)) {
                scanned.emplace(*behind, file);
            }
        }
    } catch (const std::exception& error) {
        return afresh(std::string("the private install folder cannot be listed: ") + error.what());
    }
    std::set<fs::path> taken;
    for (const fs::path& candidate : journal.candidates) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(candidate, error);
        if (error || !fs::exists(status)) {
            // Removed since: nothing of it is to be imported.
            continue;
        }
        const std::optional<fs::path> behind = existingFileBehind(candidate);
        if (!behind) {
            // A link that leads nowhere names no file either.
            continue;
        }
        const auto found = scanned.find(*behind);
        if (found == scanned.end()) {
            return afresh("it names " + candidate.string() +
                          ", which a scan of the private install folder does not take");
        }
        if (taken.insert(found->second).second) {
            resume.candidates.push_back(found->second);
        }
    }
    resume.action = resume.candidates.empty() ? PrivateImportResume::Action::nothing
                                              : PrivateImportResume::Action::importCandidates;
    return resume;
}

}  // namespace lw

/*
 * Mirrors preset records into one text document per preset and repairs that mirror at start.
 * Ordinary changes go straight through the file manager. The repair first scans the folder on a
 * pool thread, which removes leftover parts and hands its findings back as plain data. The
 * awaiting coroutine then logs them, compares each document with its record and rewrites those
 * that differ.
 */
#include "presets/document_preset_data_data_provider.h"

#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/logger.h"
#include "services/own_files.h"
#include "services/util.h"

namespace lw {

namespace {

struct PresetFolderContent {
    // Document name -> text.
    std::map<std::string, std::string> documents;
    // Names of the documents a temporary file of which was found (and removed).
    std::set<std::string> cutOff;
    // What the worker found, for the log, which only the UI thread writes: the parts it
    // removed (in the order met) and why documents could not be read.
    std::vector<std::string> removedParts;
    // One message per failed read; the document itself is still listed in documents.
    std::vector<std::string> unreadable;
};

PresetFolderContent readPresetFolderRemovingParts(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    PresetFolderContent content;
    std::error_code error;
    // A missing folder gives empty content rather than an error, so the repair then has nothing to
    // compare.
    if (!fs::is_directory(folder, error)) {
        return content;
    }
    const std::string extension = PresetDocument::fileExtension;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        // This test follows links, so a link to a regular file passes it; that is why the part
        // branch below asks about links separately.
        if (!entry.is_regular_file(error)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        const std::optional<std::string> partOf = OwnFiles::targetOfTemporaryName(name);
        // The size test demands an id before the extension: "abc.lwpreset" has 12 characters
        // against 9 and passes, while a bare ".lwpreset" does not. The caller relies on this when
        // it cuts the extension off.
        if (partOf && partOf->size() > extension.size() && partOf->ends_with(extension)) {
            // Only a regular file is the program's part: a link under such a name stays.
            if (entry.is_symlink(error) || OwnFiles::removeEntry(entry.path())) continue;
            // Reached only when the removal succeeded, so a part that stays on disk is neither
            // logged as removed nor counted as cut off.
            content.removedParts.push_back(name);
            // The document may not exist at all if its very first write was cut off; this name is
            // then the only sign that it is due.
            content.cutOff.insert(*partOf);
        } else if (name.size() > extension.size() && name.ends_with(extension)) {
            // A document that cannot be read (one past the documents' bound among them) shows
            // no record: one whose record exists is written anew from it.
            std::string text;
            try {
                text = PresetDocument::readFile(entry.path());
            } catch (const std::exception& failure) {
                content.unreadable.emplace_back(failure.what());
            }
            content.documents.emplace(name, std::move(text));
        }
    }
    return content;
}

// Compares the text first, which spares the parse when nothing changed. A text that differs but
// parses to an equal preset still counts as in line, so it is not rewritten.
bool documentShowsRecord(const std::string& text, const PresetData& record) {
    if (text == PresetDocument::write(record)) {
        return true;
    }
    try {
        return PresetDocument::read(text) == record;
    } catch (...) {
        // Text that cannot be parsed counts as a mismatch, not as a failure, so one damaged
        // document does not stop the repair.
        return false;
    }
}

}  // namespace

Task<std::vector<std::string>> DocumentPresetDataDataProvider::bringInLineWith(IPresetDataDataProvider& records) {
    const std::filesystem::path folder = m_fileManager->rootDirectory();
    // The folder path is copied into the lambda, so the worker touches neither this object nor the
    // file manager.
    QFuture<PresetFolderContent> reading =
        QtConcurrent::run([folder] { return readPresetFolderRemovingParts(folder); });
    PresetFolderContent content = co_await whenFinished(reading);
    for (const std::string& part : content.removedParts) {
        Logger::instance().info(LogModule::preset, "Removed the part of a cut-off preset document: " + part);
    }
    for (const std::string& reason : content.unreadable) {
        Logger::instance().warning(LogModule::preset, reason);
    }
    // Joins both sources of names; the set keeps a name once when a part lay beside its document.
    std::set<std::string> names = content.cutOff;
    for (const auto& [name, text] : content.documents) {
        names.insert(name);
    }
    const std::size_t extension = std::string(PresetDocument::fileExtension).size();
    std::vector<std::string> written;
    for (const std::string& name : names) {
        // Turns the document name back into the preset id: "abc.lwpreset" is 12 characters, less 9
        // leaves "abc". The subtraction cannot wrap, because the scan admits only names longer
        // than the extension.
        const std::optional<PresetData> record = co_await records.read(name.substr(0, name.size() - extension));
        if (!record) {
            continue;
        }
        const auto document = content.documents.find(name);
        // A name known only from a cut-off part has no entry here and goes on to be written.
        if (document != content.documents.end() && documentShowsRecord(document->second, *record)) {
            continue;
        }
        // A failed write ends the pass with its exception, leaving the later names for another
        // run.
        co_await m_fileManager->writeFile(name, PresetDocument::write(*record));
        Logger::instance().info(LogModule::preset, "Preset document brought in line with the database: " + name);
        written.push_back(name);
    }
    co_return written;
}

DocumentPresetDataDataProvider::DocumentPresetDataDataProvider(std::shared_ptr<IUserPresetFileManager> fileManager)
    : m_fileManager(std::move(fileManager)) {}

// Must stay the inverse of the cut in bringInLineWith, which recovers the id from the name.
std::string DocumentPresetDataDataProvider::fileName(const std::string& id) {
    return id + PresetDocument::fileExtension;
}

Task<void> DocumentPresetDataDataProvider::create(std::string id, PresetData data) {
    co_await m_fileManager->writeFile(fileName(id), PresetDocument::write(data));
}

Task<void> DocumentPresetDataDataProvider::update(std::string id, PresetData data) {
    const std::string name = fileName(id);
    // Without this check, changing a preset that has no document would give it one.
    if (co_await m_fileManager->existsFile(name)) {
        Util::testPausePoint("preset-document-write");
        co_await m_fileManager->writeFile(name, PresetDocument::write(data));
    }
}

Task<void> DocumentPresetDataDataProvider::remove(std::string id) {
    const std::string name = fileName(id);
    if (co_await m_fileManager->existsFile(name)) {
        co_await m_fileManager->deleteFile(name);
    }
}

}  // namespace lw

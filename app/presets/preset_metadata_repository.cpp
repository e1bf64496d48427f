/*
 * Keeps the in-memory preset list in step with two stores, the preset records and the preset
 * documents. Adding, editing and deleting await the stores first and change the list only once
 * these have succeeded, then publish it. The list is a single vector changed in place, so views
 * handed out earlier follow each change. Failures are caught as exception pointers and examined
 * after the handler, where cancellation is always passed on unchanged while other errors are
 * logged, wrapped or turned into an empty result, depending on the method.
 */
#include "presets/preset_metadata_repository.h"

#include <stdexcept>

#include "services/logger.h"
#include "services/lw_error.h"
#include "services/stack_trace.h"

namespace lw {

namespace {

// Identifies the preset in error texts; a preset without a production code shows empty brackets.
std::string failureContext(const Preset& preset) {
    return "Alias=[" + preset.data().aliasProductionCode().value_or("") + "], DisplayName=[" + preset.name() + "]";
}

}  // namespace

PresetMetadataRepository::PresetMetadataRepository(std::shared_ptr<IPresetDataDataProvider> presetStore,
                                                   std::shared_ptr<DocumentPresetDataDataProvider> documentStore)
    : m_presetStore(std::move(presetStore)), m_documentStore(std::move(documentStore)) {}

// The store is read before the list is touched, so a failed read leaves the current list and its
// listeners as they were.
Task<PresetListView> PresetMetadataRepository::loadPresets(Universe universe) {
    const std::vector<PresetData> records = co_await m_presetStore->getAllPresets();
    std::vector<Preset> kept;
    for (const PresetData& record : records) {
        const std::optional<std::string> tag = LWAliasTagGetter(record.tags()).getUniverseTagValue(std::nullopt, false);
        // Both tags must be present. A universe without a tag therefore matches no record and
        // leaves the list empty, rather than collecting the untagged records.
        if (tag && universe.tag() && *tag == *universe.tag()) {
            kept.emplace_back(record, universe);
        }
    }
    *m_presets = std::move(kept);
    // The new content was assigned into the existing vector, not to a new pointer, so views
    // returned by earlier calls show it as well.
    publish();
    co_return m_presets;
}

Task<std::vector<Preset>> PresetMetadataRepository::loadAllPresets() {
    const std::vector<PresetData> records = co_await m_presetStore->getAllPresets();
    co_return std::vector<Preset>(records.begin(), records.end());
}

// This changes state as well as answering: until the next loadPresets, find and deletePreset
// search the presets of all universes, and these entries were built without a universe.
Task<bool> PresetMetadataRepository::exists(std::string id) {
    Logger::instance().error(LogModule::preset, "exists check id:" + id + " (refresh:true)");
    const std::vector<PresetData> records = co_await m_presetStore->getAllPresets();
    *m_presets = std::vector<Preset>(records.begin(), records.end());
    co_return std::any_of(m_presets->begin(), m_presets->end(), [&](const Preset& p) { return p.id() == id; });
}

// Searches only the list in memory, so a stored preset outside the current universe is not found
// after loadPresets. The result is a separate Preset object, not a reference into the list.
Task<std::optional<Preset>> PresetMetadataRepository::find(std::string id) {
    Logger::instance().trace(LogModule::preset, "find by id:{" + id + "}");
    for (const Preset& preset : *m_presets) {
        if (preset.id() == id) {
            co_return preset;
        }
    }
    co_return std::nullopt;
}

Task<std::optional<PresetData>> PresetMetadataRepository::getPresetData(std::string id) {
    std::exception_ptr failure;
    try {
        co_return co_await m_presetStore->read(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation must not look like an absent record, so it is rethrown; any other failure is
    // logged and answered with none.
    if (isCancellation(failure)) {
        std::rethrow_exception(failure);
    }
    Logger::instance().error(LogModule::selectionManager,
                             "getPresetData " + Error(failure).text() + " PresetId=[" + id + "]");
    co_return std::nullopt;
}

// Turns [A, B, C] into [C, A, B] when given C, and inserts a preset whose id is not listed yet.
// The argument must not be an element of the list itself, since the erase would shift or destroy
// it before the insertion; the callers pass their own parameter.
void PresetMetadataRepository::moveToFront(const Preset& preset) {
    std::erase_if(*m_presets, [&](const Preset& p) { return p.id() == preset.id(); });
    m_presets->insert(m_presets->begin(), preset);
}

// Record, document, list and publication follow in this order, so listeners hear of the preset
// only after both stores accepted it. The list is not searched for an equal id, so the id has to
// be new.
Task<void> PresetMetadataRepository::addPreset(Preset preset) {
    std::exception_ptr failure;
    StackTrace stack;
    try {
        co_await m_presetStore->create(preset.id(), preset.data());
        co_await m_documentStore->create(preset.id(), preset.data());
        m_presets->insert(m_presets->begin(), preset);
        Logger::instance().info(LogModule::preset, "Added preset. " + preset.summary());
        publish();
    } catch (...) {
        failure = std::current_exception();
        // Taken inside the handler, so that the wrapped exception thrown further down carries the
        // trace of this place.
        stack = StackTrace::current();
    }
    if (failure) {
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        throw LWWrappedException(Error(failure), stack, {}, failureContext(preset));
    }
}

// The document is written from the record as read back, while the list receives the preset passed
// in, which still holds its universe.
Task<void> PresetMetadataRepository::editPreset(Preset preset) {
    std::exception_ptr failure;
    try {
        co_await m_presetStore->update(preset.id(), preset.data());
        const std::optional<PresetData> stored = co_await m_presetStore->read(preset.id());
        // Without a record to read back there is nothing to write, so the edit fails here, before
        // the document and the list are changed.
        if (!stored) {
            throw std::runtime_error("Preset not found after update: " + preset.id());
        }
        co_await m_documentStore->update(preset.id(), *stored);
        moveToFront(preset);
        publish();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancellation is passed on without a log entry. Other errors are logged and rethrown with
        // their original type, unlike in addPreset, which wraps them.
        if (!isCancellation(failure)) {
            Logger::instance()
                .when("editedPreset")
                .level(Level::error)
                .log(Error(failure).text() + "; " + failureContext(preset));
        }
        std::rethrow_exception(failure);
    }
}

// If the document write fails, the list keeps its order, because the move comes after it.
Task<void> PresetMetadataRepository::editPresetScene(Preset preset) {
    std::exception_ptr failure;
    try {
        co_await m_documentStore->update(preset.id(), preset.data());
        moveToFront(preset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure)) {
            Logger::instance()
                .when("editedPreset")
                .level(Level::error)
                .log(Error(failure).text() + "; " + failureContext(preset));
        }
        std::rethrow_exception(failure);
    }
}

// Works only on presets in the current list: an id that exists in the store but is not listed
// fails before anything is removed.
Task<void> PresetMetadataRepository::deletePreset(std::string id) {
    std::exception_ptr failure;
    try {
        const auto found =
            std::find_if(m_presets->begin(), m_presets->end(), [&](const Preset& p) { return p.id() == id; });
        if (found == m_presets->end()) {
            throw std::out_of_range("No preset with this id in the current list");
        }
        // The iterator is used only before the first co_await, since the list may change while
        // this coroutine is suspended.
        Logger::instance().info(LogModule::preset, "Deleting preset. " + found->summary());
        co_await m_presetStore->remove(id);
        co_await m_documentStore->remove(id);
        // Searches by id again instead of reusing the earlier iterator, which may no longer be
        // valid after the two awaits.
        std::erase_if(*m_presets, [&](const Preset& p) { return p.id() == id; });
        publish();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure)) {
            Logger::instance().error(LogModule::selectionManager,
                                     "deletePreset " + Error(failure).text() + " PresetId=[" + id + "]");
        }
        std::rethrow_exception(failure);
    }
}

// Works on the stores alone; the list in memory is neither changed nor published. Reading all
// records happens outside the per-record handling, so a failure there ends the migration at once.
Task<void> PresetMetadataRepository::migrateWinLoseMusic() {
    const std::vector<PresetData> records = co_await m_presetStore->getAllPresets();
    int migrated = 0;
    int failed = 0;
    for (const PresetData& record : records) {
        // Records that have specials are left as they are, which lets a repeated run pass over
        // them.
        if (!record.specials().empty()) {
            continue;
        }
        const std::string who = record.id().text() + ", " + record.defaultDisplayName();
        Logger::instance().info(LogModule::preset, "Migrating win/lose specials for presetId=[" + who + "]");
        std::exception_ptr failure;
        try {
            PresetData::Changes changes;
            changes.specials = ConstantsGlobal::defaultSpecial();
            const PresetData updated = record.copyWith(std::move(changes));
            co_await m_presetStore->update(updated.id().text(), updated);
            const std::optional<PresetData> stored = co_await m_presetStore->read(updated.id().text());
            if (!stored) {
                throw std::runtime_error("Preset not found after update: " + updated.id().text());
            }
            co_await m_documentStore->update(stored->id().text(), *stored);
            ++migrated;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Cancellation stops the whole run, leaving the records already migrated as they are.
            // Any other failure costs only this record, and the loop goes on.
            if (isCancellation(failure)) {
                std::rethrow_exception(failure);
            }
            Logger::instance().error(LogModule::preset,
                                     "Migration failed for presetId=[" + who + "] -> " + Error(failure).text());
            ++failed;
        }
    }
    // Skipped records appear in neither number: of 10 records, 6 with specials and 1 failing, the
    // line reports migrated=3, failed=1.
    Logger::instance().info(LogModule::preset, "migrateWinLoseMusic finished (migrated=" + std::to_string(migrated) +
                                                   ", failed=" + std::to_string(failed) + ")");
}

}  // namespace lw

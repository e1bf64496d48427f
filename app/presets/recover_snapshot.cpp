/*
 * Converts the stored soundboard session between a record and JSON text, and runs the load, change
 * and save cycles on it. Text from the preference passes a size check, the parser and then the
 * field readers; saving goes the opposite way. The storage layer logs failures and carries on with
 * a default record, while the service above it holds one mutex across each whole cycle. Changes to
 * a record are checked before they touch a field, so a refused change leaves it fit to be written
 * back.
 */
#include "presets/recover_snapshot.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "storage/preferences.h"

namespace lw {

namespace {

// Passed to the JSON readers and type errors as the block a field belongs to.
constexpr const char* kBlock = "snapshot";

// Goes through the JSON writer so that traces show reals as the stored text does: 1.0 gives "1.0",
// where std::to_string would give "1.000000".
std::string number(double value) { return OrderedJson(value).dump(); }

// Leaves the field's initialiser standing when the reader returns nothing, so a text without
// "soundVolume" keeps 0.8. A reader's exception passes through and abandons the whole record.
template <class T>
void readIfPresent(const OrderedJson& json, const char* key, T& field) {
    if (std::optional<T> value = getJsonOptionalField<T>(json, key, kBlock)) {
        field = std::move(*value);
    }
}

// Lenient where readIfPresent is strict: a number, null or missing key gives an empty string, so a
// bad music selection does not cost the rest of the session.
std::string textOnly(const OrderedJson& json, const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Requires the exact alternative, with no conversion between integer and real. The reference
// returned points into the caller's variant and is valid only as long as that is.
template <class T>
const T& valueOf(std::string_view key, const RecoverSnapshot::Value& value, const char* kind) {
    if (const T* typed = std::get_if<T>(&value)) {
        return *typed;
    }
    throw LWException("Snapshot update value for key " + std::string(key) + " is not " + kind);
}

}  // namespace

RecoverSnapshot RecoverSnapshot::fromJson(const OrderedJson& json) {
    // Checked before any key is looked up; a top-level null or list fails here.
    if (!json.is_object()) {
        throw UnexceptedFieldTypeException(kBlock, kBlock, "object", jsonKindName(json));
    }
    RecoverSnapshot snapshot;
    readIfPresent(json, "universeId", snapshot.universeId);
    readIfPresent(json, "presetId", snapshot.presetId);
    readIfPresent(json, "sceneId", snapshot.sceneId);
    readIfPresent(json, "intensity", snapshot.intensity);
    readIfPresent(json, "mood", snapshot.mood);
    readIfPresent(json, "location", snapshot.location);
    readIfPresent(json, "situation", snapshot.situation);
    readIfPresent(json, "soundVolume", snapshot.soundVolume);
    readIfPresent(json, "musicVolume", snapshot.musicVolume);
    readIfPresent(json, "localVolume", snapshot.localVolume);
    readIfPresent(json, "globalVolume", snapshot.globalVolume);
    readIfPresent(json, "mainVolume", snapshot.mainVolume);
    readIfPresent(json, "globalAmbienceIntensity", snapshot.globalAmbienceIntensity);
    snapshot.musicSelection = textOnly(json, "musicSelection");
    snapshot.combatSelection = textOnly(json, "combatSelection");
    // Looked at in place: a copy of the list would cost as much as the list before its
    // length is judged.
    const OrderedJson* globals = detail::findField(json, "globals");
    // A missing or null list leaves `globals` empty.
    if (globals != nullptr && !globals->is_null()) {
        if (!globals->is_array()) {
            throw UnexceptedFieldTypeException("globals", kBlock, "list", jsonKindName(*globals));
        }
        // Counts raw entries, before duplicates and non-texts are skipped: 1024 pass, while 1025
        // copies of one code fail the whole record.
        if (globals->size() > kMaxGlobals) {
            throw LWException("Snapshot globals hold " + std::to_string(globals->size()) + " entries, more than " +
                              std::to_string(kMaxGlobals));
        }
        // Duplicates collapse through a set: a search of the list for each entry would make
        // the read quadratic in the list's length.
        std::unordered_set<std::string_view> seen;
        // The views point into the strings of `json`, which outlives the set. Views into
        // snapshot.globals would not do, since growing that vector can move its strings.
        seen.reserve(globals->size());
        for (const OrderedJson& entry : *globals) {
            // get_ref avoids a temporary string that the stored view would outlive. Entries that
            // are not texts are skipped without an error: ["a", "b", 3, "a"] gives a, b.
            if (entry.is_string() && seen.insert(entry.get_ref<const std::string&>()).second) {
                snapshot.globals.push_back(entry.get<std::string>());
            }
        }
    }
    return snapshot;
}

// Reals are stored as JSON floats, so 1.0 is dumped as "1.0" and not "1", which the strict float
// reading in fromJson would refuse.
OrderedJson RecoverSnapshot::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["universeId"] = universeId;
    json["presetId"] = presetId;
    json["sceneId"] = sceneId;
    json["intensity"] = intensity;
    json["mood"] = mood;
    json["location"] = location;
    json["situation"] = situation;
    json["soundVolume"] = soundVolume;
    json["musicVolume"] = musicVolume;
    json["localVolume"] = localVolume;
    json["globalVolume"] = globalVolume;
    json["mainVolume"] = mainVolume;
    json["globalAmbienceIntensity"] = globalAmbienceIntensity;
    json["musicSelection"] = musicSelection;
    json["combatSelection"] = combatSelection;
    json["globals"] = globals;
    return json;
}

std::string RecoverSnapshot::toString() const {
    std::string globalsText = "{";
    for (std::size_t i = 0; i < globals.size(); ++i) {
        // The separator goes before each code but the first: two codes give "{a, b}", none gives
        // "{}".
        globalsText += (i == 0 ? "" : ", ") + globals[i];
    }
    globalsText += "}";
    return "RecoverSnapshot(universeId: " + universeId + ", presetId: " + presetId + ", sceneId: " + sceneId +
           ", intensity: " + number(intensity) + ", mood: " + std::to_string(mood) +
           ", globalAmbienceIntensity: " + number(globalAmbienceIntensity) + ", globals: " + globalsText +
           ", soundVolume: " + number(soundVolume) + ", musicVolume: " + number(musicVolume) +
           ", localVolume: " + number(localVolume) + ", globalVolume: " + number(globalVolume) +
           ", mainVolume: " + number(mainVolume) + ", situation: " + situation +
           ", location: " + std::to_string(location) + ", musicSelection: " + musicSelection +
           ", combatSelection: " + combatSelection + ")";
}

// Tries the key against the real, integer and text fields in turn; a null pointer means the key is
// not of that kind. valueOf throws before the assignment happens, so a mismatch such as "mood"
// with the real 2.0 leaves the old value.
void RecoverSnapshot::updateValueByKey(std::string_view key, const Value& value) {
    double* real = key == "intensity"                 ? &intensity
                   : key == "globalAmbienceIntensity" ? &globalAmbienceIntensity
                   : key == "soundVolume"             ? &soundVolume
                   : key == "musicVolume"             ? &musicVolume
                   : key == "localVolume"             ? &localVolume
                   : key == "globalVolume"            ? &globalVolume
                   : key == "mainVolume"              ? &mainVolume
                                                      : nullptr;
    if (real != nullptr) {
        *real = valueOf<double>(key, value, "a float");
        return;
    }
    std::int64_t* integer = key == "mood" ? &mood : key == "location" ? &location : nullptr;
    if (integer != nullptr) {
        *integer = valueOf<std::int64_t>(key, value, "an integer");
        return;
    }
    std::string* text = key == "situation"         ? &situation
                        : key == "musicSelection"  ? &musicSelection
                        : key == "combatSelection" ? &combatSelection
                                                   : nullptr;
    if (text != nullptr) {
        *text = valueOf<std::string>(key, value, "a text");
        return;
    }
    // Reached by unknown keys and also by universeId, presetId, sceneId and globals, which cannot
    // be changed one by one through this method.
    throw LWException("Snapshot update value not supported implementation missing!");
}

void RecoverSnapshot::select(const std::string& code, bool selected) {
    auto it = std::find(globals.begin(), globals.end(), code);
    // Selecting a code already listed keeps its place, and removing one that is absent does
    // nothing.
    if (selected && it == globals.end()) {
        if (globals.size() >= kMaxGlobals) {
            // Leaves kMaxGlobals - 1 codes before the new one is added: a list of 1024 loses 1,
            // and one of 1026 loses 3. The size test above keeps the unsigned subtraction from
            // wrapping.
            globals.erase(globals.begin(),
                          globals.begin() + static_cast<std::ptrdiff_t>(globals.size() - kMaxGlobals + 1));
        }
        globals.push_back(code);
    } else if (!selected && it != globals.end()) {
        globals.erase(it);
    }
}

Task<std::optional<std::string>> PreferencesSnapshotPreference::read() {
    // instance() fails with the message of a missing store.
    co_return Preferences::instance().snapshot();
}

Task<void> PreferencesSnapshotPreference::write(std::string text) {
    co_await Preferences::instance().setSnapshot(std::move(text));
}

// The preference must not be null: read and store dereference it without a check.
RecoverStorage::RecoverStorage(std::shared_ptr<ISnapshotPreference> preference) : m_preference(std::move(preference)) {}

Task<RecoverSnapshot> RecoverStorage::read() {
    std::optional<Error> failure;
    try {
        std::optional<std::string> text = co_await m_preference->read();
        // Judged before parsing, so an oversized text costs no document tree. Exactly 262144 bytes
        // are still accepted.
        if (text && text->size() > RecoverSnapshot::kMaxTextBytes) {
            throw LWException("Snapshot text of " + std::to_string(text->size()) + " bytes, more than " +
                              std::to_string(RecoverSnapshot::kMaxTextBytes));
        }
        // No text or an empty one is no failure: it falls through to the default record without a
        // log entry.
        if (text && !text->empty()) {
            co_return RecoverSnapshot::fromJson(parseJsonDocument(*text));
        }
    } catch (const TaskCancelled&) {
        // Cancellation must leave the coroutine; the handler below would otherwise log it and
        // return a default record as if the read had finished.
        throw;
    } catch (...) {
        failure = Error(std::current_exception());
    }
    if (failure) {
        Logger::instance().error(LogModule::doctor, "Reading storage exception:" + failure->text());
    }
    // Also the result after a failure, so a record that follows starts from the defaults and, once
    // written, replaces the unreadable text.
    co_return RecoverSnapshot{};
}

Task<void> RecoverStorage::store(RecoverSnapshot snapshot) {
    std::optional<Error> failure;
    try {
        // Serialising sits inside the try, so its failure is logged like one of the write.
        std::string text = snapshot.toJson().dump();
        // Written only when it reads again: the stored text stays as it was otherwise.
        if (text.size() > RecoverSnapshot::kMaxTextBytes) {
            // The same bound as in read, which would refuse a longer text and so lose the session
            // at the next start.
            throw LWException("Snapshot text of " + std::to_string(text.size()) + " bytes, more than " +
                              std::to_string(RecoverSnapshot::kMaxTextBytes));
        }
        co_await m_preference->write(std::move(text));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = Error(std::current_exception());
    }
    if (failure) {
        Logger::instance().error(LogModule::doctor, "Writing storage exception:" + failure->text());
    }
}

RecoverService::RecoverService() : RecoverService(std::make_shared<PreferencesSnapshotPreference>()) {}

RecoverService::RecoverService(std::shared_ptr<ISnapshotPreference> preference) : m_storage(std::move(preference)) {}

Task<RecoverSnapshot> RecoverService::snapshot() {
    // The lock is a local of the coroutine and is held until the read completes, so a snapshot
    // asked for after a record sees what that record wrote.
    auto turn = co_await m_turn.lock();
    co_return co_await m_storage.read();
}

Task<void> RecoverService::store(RecoverSnapshot snapshot) {
    auto turn = co_await m_turn.lock();
    // Has to come before the move below, which empties the record's strings.
    Logger::instance().trace(LogModule::doctor, "store " + snapshot.toString());
    co_await m_storage.store(std::move(snapshot));
}

// The arguments are taken by value because the coroutine may wait for its turn long after the
// caller's own strings are gone.
Task<void> RecoverService::recordSlider(std::string key, RecoverSnapshot::Value value, std::string fromPreset) {
    std::exception_ptr failure;
    {
        auto turn = co_await m_turn.lock();
        // Uses m_storage directly: the service's own snapshot() and store() would wait for the
        // turn this coroutine already holds.
        RecoverSnapshot snapshot = co_await m_storage.read();
        // Drops only when both ids are known and differ. With no preset given, or none in the
        // stored session, the value is recorded.
        if (!fromPreset.empty() && !snapshot.presetId.empty() && snapshot.presetId != fromPreset) {
            Logger::instance().trace(LogModule::doctor, "record of " + key + " from the board of preset " + fromPreset +
                                                            " dropped: the session stored is of preset " +
                                                            snapshot.presetId);
            co_return;
        }
        try {
            snapshot.updateValueByKey(key, value);
        } catch (const std::exception&) {
            // Only kept here, as the turn is still held; updateValueByKey has left the record as
            // it was read.
            failure = std::current_exception();
        }
        co_await m_storage.store(std::move(snapshot));
    }
    // Outside the block, so the turn is already released when the handler runs.
    if (failure) {
        reportUncaught(failure);
    }
}

// Unlike recordSlider, it has no preset check, and it writes the record back even when the list
// did not change.
Task<void> RecoverService::recordSelection(bool selected, std::string code) {
    auto turn = co_await m_turn.lock();
    RecoverSnapshot snapshot = co_await m_storage.read();
    snapshot.select(code, selected);
    co_await m_storage.store(std::move(snapshot));
}

}  // namespace lw

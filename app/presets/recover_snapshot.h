#pragma once

// The last soundboard state of the game master, kept across runs as one JSON text under
// the preference "snapshot": the selected universe and preset, situation, location slot,
// mood and intensity, the selected global ambiences and their intensity, and the five
// volumes. It is written whole on a selection and value by value while the game master
// plays, and read to seed the soundboard and to offer restoring the last settings.
//
// Every read and write goes through RecoverService, one at a time in the order asked:
// a value record reads, changes and writes back the whole text, so two records that
// overlapped would otherwise let the later write drop the earlier change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/async_mutex.h"
#include "runtime/task.h"
#include "services/json_readers.h"

namespace lw {

class RecoverSnapshot {
public:
    // The snapshot lives in the preferences file, which is the user's: what it holds is
    // read within these bounds, and one past them is dropped as a damaged one is. A preset
    // offers a universe's ambiences, far fewer than this; the text bound keeps the
    // preferences file itself within its own.
    static constexpr std::size_t kMaxGlobals = 1024;
    static constexpr std::size_t kMaxTextBytes = 256 * 1024;

    // A value for updateValueByKey: reals for the volumes and intensities, integers for
    // mood and location, texts for the situation and the music selections.
    using Value = std::variant<double, std::int64_t, std::string>;

    std::string universeId;
    std::string presetId;
    std::string sceneId;
    double intensity = 0.5;
    std::int64_t mood = 1;
    double globalAmbienceIntensity = 1.0;
    std::vector<std::string> globals;  // no duplicates, in the order first added
    double soundVolume = 0.8;
    double musicVolume = 1.0 / 3.0;
    double localVolume = 1.0 / 3.0;
    double globalVolume = 1.0 / 3.0;
    double mainVolume = 1.0;
    std::string situation = "relaxed";
    std::int64_t location = 0;
    std::string musicSelection;
    std::string combatSelection;

    // A missing or null key keeps the new record's value; the music selections take only
    // texts; any other key of the wrong kind (a float key holding an integer literal
    // among them) fails with the JSON readers' error, and so does a `globals` list of more
    // than kMaxGlobals entries.
    static RecoverSnapshot fromJson(const OrderedJson& json);
    // The sixteen keys in their stored order; floats always with a decimal point.
    OrderedJson toJson() const;
    // "RecoverSnapshot(universeId: …, …, combatSelection: …)", fields in declaration order.
    std::string toString() const;

    // Fails with an LWException for an unknown key or a value of the wrong kind, leaving
    // the record unchanged.
    void updateValueByKey(std::string_view key, const Value& value);
    // Adds the code to `globals` (once) or removes it. At kMaxGlobals the oldest code makes
    // room, as the oldest selected ambience does in the selection.
    void select(const std::string& code, bool selected);

    bool operator==(const RecoverSnapshot& other) const = default;
};

// The preference that holds the snapshot's text.
class ISnapshotPreference {
public:
    virtual ~ISnapshotPreference() = default;
    // None when nothing is stored; fails when the preferences store does not exist yet.
    virtual Task<std::optional<std::string>> read() = 0;
    // Completes when the text is written.
    virtual Task<void> write(std::string text) = 0;
};

// The key "snapshot" of the process-wide preferences.
class PreferencesSnapshotPreference : public ISnapshotPreference {
public:
    Task<std::optional<std::string>> read() override;
    Task<void> write(std::string text) override;
};

class RecoverStorage {
public:
    explicit RecoverStorage(std::shared_ptr<ISnapshotPreference> preference);

    // Never fails: nothing stored, an empty text or an unreadable one give a new record;
    // failures are logged.
    Task<RecoverSnapshot> read();
    // Never fails: a failure is logged and the stored text stays as it was.
    Task<void> store(RecoverSnapshot snapshot);

private:
    std::shared_ptr<ISnapshotPreference> m_preference;
};

class RecoverService {
public:
    // Over the process-wide preferences.
    RecoverService();
    explicit RecoverService(std::shared_ptr<ISnapshotPreference> preference);

    Task<RecoverSnapshot> snapshot();
    Task<void> store(RecoverSnapshot snapshot);
    // A failed change (unknown key, wrong kind) still writes the unchanged record back and
    // then goes to the uncaught-error handler; the caller's task completes normally.
    // `fromPreset`, when given, is the preset of the board that records: once another
    // preset's session is stored (a board still going while the next preset is selected),
    // its record would land in the new preset's session, so it is dropped.
    Task<void> recordSlider(std::string key, RecoverSnapshot::Value value, std::string fromPreset = {});
    Task<void> recordSelection(bool selected, std::string code);

    // The preset whose board went while it played, because home gave way to another page or
    // the player was suspended: the board made again for that preset plays on. Held in
    // memory only, and taken once.
    void notePlayingBoardLeft(std::string presetId) { m_playingBoardLeft = std::move(presetId); }
    std::optional<std::string> takePlayingBoardLeft() { return std::exchange(m_playingBoardLeft, std::nullopt); }
    // The copy of the board's preset that is selected in its place (made to hold a scene the
    // board's own factory preset cannot): it is the same preset, so the board that goes for
    // it hands its session on, and the board made for the copy plays on as it played. Held in
    // memory only, and taken by the next board that goes.
    void noteSessionContinuesIn(std::string presetId) { m_sessionContinuesIn = std::move(presetId); }
    std::optional<std::string> takeSessionContinuation() { return std::exchange(m_sessionContinuesIn, std::nullopt); }

private:
    RecoverStorage m_storage;
    std::optional<std::string> m_playingBoardLeft;
    std::optional<std::string> m_sessionContinuesIn;
    // The chain: each operation waits for the one asked before it.
    AsyncMutex m_turn;
};

}  // namespace lw

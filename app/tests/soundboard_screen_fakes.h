/*
 * The holders and the two recorders append lines to one caller-owned log, so a test can check the
 * order of effects across objects as well as their content. They keep a reference to that log, so
 * it has to outlive them. State moves the other way: a test publishes it as an event, and the
 * holder's own handler emits it. The slot repositories answer straight from a public vector and
 * ignore the arguments of their load calls.
 */
#pragma once

// Stand-ins for the soundboard screen's tests: holders that publish what a test gives them
// and log what they receive, usage and message recorders, and location, sound and ambience
// repositories of fixed slots (the soundboard demos fill them with the demo universe).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_repository.h"
#include "screens/soundboard_listeners.h"
#include "services/bloc.h"
#include "services/usage_tracker.h"
#include "soundboard/global.h"
#include "soundboard/local.h"
#include "soundboard/sound.h"

namespace lw::test {

using Log = std::vector<std::string>;

// Stands in for one holder: it publishes whatever state the test gives it and writes every
// event it receives into the shared log as "<holder> <- <event>".
template <class State>
class FakeHolder : public Bloc<State> {
public:
    // The event that carries a state into the holder; its handler writes nothing to the log, so
    // published states never mix with the recorded events.
    struct Publish {
        State state;
    };

    FakeHolder(std::string name, State initial, Log& log)
        : Bloc<State>(std::move(initial)), m_name(std::move(name)), m_log(log) {
        // The base class depends on State, so the call needs `this->` for the name to be found and
        // `template` for the `<` to open an argument list.
        this->template on<Publish>([](const Publish& p, typename Bloc<State>::Emit& emit) -> Task<void> {
            emit(p.state);
            co_return;
        });
    }

    // Queues the state as an event instead of setting it, so tests let the handlers run (settle)
    // before they read the result.
    void publish(State state) { this->add(Publish{std::move(state)}); }

    // Registers a handler that logs events of type E and emits nothing, so the holder's state
    // stays as it was. Without a detail function the line ends at the label; a holder "Loader"
    // with label "Reload" and detail "x" logs "Loader <- Reload(x)". Returning the holder lets
    // registrations be chained.
    template <class E>
    FakeHolder& records(std::string label, std::function<std::string(const E&)> detail = {}) {
        // Label and detail are captured by value because the handler runs long after this call's
        // arguments are gone.
        this->template on<E>([this, label, detail](const E& event, typename Bloc<State>::Emit&) -> Task<void> {
            m_log.push_back(m_name + " <- " + label + (detail ? "(" + detail(event) + ")" : ""));
            co_return;
        });
        return *this;
    }

private:
    std::string m_name;
    Log& m_log;
};

class RecordingUsage : public UsageApplicationBase {
public:
    explicit RecordingUsage(Log& log) : m_log(log) {}
    void report(UsageEvent event, const UsageData& data) override {
        // Data is optional: with it the line reads like "usage LocationSelected harbour (APC:
        // LOC-H)", without it the line ends after the event name, with no trailing space.
        m_log.push_back("usage " + std::string(usageEventName(event)) + (data ? " " + data->text() : ""));
    }

private:
    Log& m_log;
};

// The two kinds of message get different prefixes, so a test can tell from the log which way a
// text was shown.
class RecordingMessages : public ISoundboardMessages {
public:
    explicit RecordingMessages(Log& log) : m_log(log) {}
    void showSnackBar(const std::string& text) override { m_log.push_back("snack bar " + text); }
    void showEditModeError(const std::string& text) override { m_log.push_back("Edit mode error " + text); }

private:
    Log& m_log;
};

class SlotLocals : public ILocationAssetMetadataRepository {
public:
    // Filled directly by the test; entries must not be null, since the slot lookup dereferences
    // each one it passes.
    std::vector<LocalPtr> all;
    const std::vector<LocalPtr>& locals() const override { return all; }
    // Matches the slot index stored in the location, not its position in the vector. With
    // locations at slots 0 and 2, index 2 gives the second entry and index 5 gives null. If two
    // share a slot, the first wins.
    LocalPtr localAtButtonLocation(std::int64_t index) const override {
        for (const LocalPtr& local : all) {
            if (local->buttonIndex() == index) return local;
        }
        return nullptr;
    }
    // The requested configurations are ignored; the caller gets a copy of the whole vector, which
    // stays filled for later calls.
    Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig>) override { co_return all; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
    // Reports success without touching any page, so callers carry on as after a real reload.
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}
};

// A sound repository of fixed slots; empty, it stands for a preset without sounds.
class SlotSounds : public ISoundAssetMetadataRepository {
public:
    std::vector<SoundPtr> all;
    const std::vector<SoundPtr>& sounds() const override { return all; }
    // Same rule as for locations: the first sound whose own button index matches, or null for a
    // free slot.
    SoundPtr soundAtButtonLocation(std::int64_t index) const override {
        for (const SoundPtr& sound : all) {
            if (sound->buttonIndex() == index) return sound;
        }
        return nullptr;
    }
    Task<std::vector<SoundPtr>> loadSounds(std::vector<SoundConfig>) override { co_return all; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}
};
using NoSounds = SlotSounds;

// The ambiences of a universe; empty, a universe without any.
class SlotGlobals : public IGlobalAssetMetadataRepository {
public:
    std::vector<GlobalPtr> all;
    const std::vector<GlobalPtr>& globals() const override { return all; }
    // The argument does not filter: whichever universe is asked for, the result is the whole
    // vector.
    Task<std::vector<GlobalPtr>> loadGlobals(std::string) override { co_return all; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}
};
using NoGlobals = SlotGlobals;

// Answers every lookup with an empty list, whatever the arguments, and refreshing changes nothing.
class NoMusicMaps : public ILocSitMusicRepository {
public:
    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string, std::string) override {
        co_return std::vector<LocSitMusicMap>{};
    }
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override { co_return std::vector<LocSitMusicMap>{}; }
    Task<void> refresh() override { co_return; }
};

}  // namespace lw::test

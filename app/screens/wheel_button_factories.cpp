/*
 * Builds the sector buttons for locations, situations and sounds and keeps them in step with the
 * app's state holders. A mapper turns the slot index into a wheel direction, then createButton
 * makes the button and hangs a binding on it that owns the playback cubit and the stream
 * subscriptions. A refresh lambda reads the current state and writes it to the button; it runs
 * once at creation and again when a stream it listens to emits. Input travels the other way,
 * through onPressed and onLongPress, to the selection holders or the slot editor. These lambdas
 * capture the factory itself, so the factory and the holders behind m_h must outlive the buttons.
 */
#include "screens/wheel_button_factories.h"

#include <QObject>

#include <array>
#include <vector>

#include "screens/slot_edit_screen.h"
#include "services/contracts.h"
#include "soundboard/playback_controls_cubits.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"

namespace lw {

namespace {

using Direction = const SectorDirectionInfo& (*)();

// The table holds functions, so a lookup calls just the one direction asked for. The range check
// comes before the cast because a negative index would become a huge size_t.
const SectorDirectionInfo& fromTable(const std::vector<Direction>& table, int index) {
    Contracts::require(index >= 0 && index < static_cast<int>(table.size()), "wheel slot index out of range");
    return table.at(static_cast<std::size_t>(index))();
}

// What a built button owns besides its widget: its playback state holder and the
// subscriptions that keep it current. It goes with the button.
class WheelButtonBinding : public QObject {
public:
    // The button is the QObject parent, so Qt deletes the binding with it. The object name is what
    // playbackStateOf searches for.
    explicit WheelButtonBinding(QWidget* button) : QObject(button) { setObjectName(kName); }
    ~WheelButtonBinding() override {
        // The listeners are dropped before the cubit closes, because their callbacks write to the
        // button, which is itself being destroyed when Qt deletes this child.
        subscriptions.clear();
        if (playbackState) {
            playbackState->close();
        }
    }
    static constexpr const char* kName = "wheel_button_binding";

    // Null until createButton fills it. The refresh and lookup listeners keep the raw pointer, so
    // the cubit must not be replaced while they are subscribed.
    std::unique_ptr<PlaybackStateCubit> playbackState;
    std::vector<Subscription> subscriptions;
};

QWidget* centerCircleButton(const QString& icon, const QString& key, std::function<void()> onTap) {
    // With the legacy palette the circle button keeps its own default fill.
    std::optional<QColor> fill;
    if (!MainColors::useOldColorPalette) {
        fill = QColor::fromRgba(MainColors::dark);
    }
    auto* button = new CircleButton(
        KitContent::icon(icon, 24, QColor::fromRgba(MainColors::light2)),
        [onTap = std::move(onTap)] {
            // Calling an empty std::function would throw, so a button without a callback ignores
            // the tap.
            if (onTap) onTap();
        },
        32, 48, fill);
    button->setObjectName(key);
    return button;
}

// The sector of the slot open in the slot editor is tinted and its label lit.
template <class Button>
void followEditedSlot(Button* button, WheelButtonBinding& binding) {
    // The current slot is applied by hand before listening, so a button built while the editor is
    // already open is tinted without waiting for the next change.
    EditedSlotNotifier& edited = SlotEditPanel::editedSlot();
    button->setEditedSlot(edited.state());
    binding.subscriptions.push_back(edited.stream().listen(
        button, [button](const std::optional<WheelSlot>& slot) { button->setEditedSlot(slot); }));
}

}  // namespace

const SectorDirectionInfo& LocalButtonMapper::map(int index) const {
    using namespace WheelSectorDirection;
    // Clockwise from north, with outer and inner sectors alternating: index 0 is outerNorth, index
    // 3 is innerSouthEast. The order decides where a stored slot index appears on the wheel.
    static const std::vector<Direction> table = {outerNorth, innerNorthEast, outerEast, innerSouthEast,
                                                 outerSouth, innerSouthWest, outerWest, innerNorthWest};
    return fromTable(table, index);
}

const SectorDirectionInfo& SituationButtonMapper::map(int index) const {
    using namespace WheelSectorDirection;
    // Three slots with no east: 0 is north, 1 is west, 2 is south, and index 3 fails the range
    // check.
    static const std::vector<Direction> table = {centerNorth, centerWest, centerSouth};
    return fromTable(table, index);
}

const SectorDirectionInfo& SoundButtonMapper::map(int index) const {
    using namespace WheelSectorDirection;
    // The first four slots are the centre sectors; the eight after them repeat the location order
    // shifted by four, so sound slot 6 lies at outerEast like location slot 2. createButton relies
    // on the same split at 4.
    static const std::vector<Direction> table = {centerSoundNorth, centerSoundEast, centerSoundSouth, centerSoundWest,
                                                 outerNorth,       innerNorthEast,  outerEast,        innerSouthEast,
                                                 outerSouth,       innerSouthWest,  outerWest,        innerNorthWest};
    return fromTable(table, index);
}

QString wheelLabelOf(const LocalPtr& local) {
    // An empty slot gives a null QString, and the alias is read just for a location that exists.
    if (!local) {
        return {};
    }
    return QString::fromStdString(local->alias().model().name());
}

QString wheelLabelOf(const SoundPtr& sound) {
    if (!sound) {
        return {};
    }
    return QString::fromStdString(sound->alias().model().name());
}

PlaybackStateCubit* playbackStateOf(const QWidget* button) {
    // Gives null for a null button and for a widget that carries no binding. The binding is found
    // by name among the direct children, so no other child may use that name.
    auto* binding = button
                        ? button->findChild<WheelButtonBinding*>(WheelButtonBinding::kName, Qt::FindDirectChildrenOnly)
                        : nullptr;
    return binding ? binding->playbackState.get() : nullptr;
}

// --- locations ---------------------------------------------------------------------------

void LocalButtonFactory::handleLocalButtonPressed(const LocalPtr& local) {
    // An empty slot has nothing to select, so the tap ends here.
    if (!local) {
        return;
    }
    m_h.localSelection.add(LocalSelectionDecisivelySelected(local));
}

void LocalButtonFactory::handleLocalButtonLongPress(const LocalPtr& local) {
    if (!local) {
        return;
    }
    // Differs from a plain tap in the event alone: the same location is sent as an indecisive
    // selection.
    m_h.localSelection.add(LocalSelectionIndecisivelySelected(local));
}

WheelSectorButton* LocalButtonFactory::createButton(int index, const QString& key) {
    const WheelSlot slot{PanelType::main, index};
    auto* button = new SoundboardLocalButton(m_mapper.map(index), slot);
    button->setObjectName(key);
    auto* binding = new WheelButtonBinding(button);
    // Resolves the location from the slot index on each call instead of keeping one, so a later
    // call finds what the slot holds by then. Without a musicPlaybackForLocal callback there is no
    // playback.
    const auto lookup = [this, index] {
        return m_h.musicPlaybackForLocal ? m_h.musicPlaybackForLocal(m_h.locations.localAtButtonLocation(index))
                                         : nullptr;
    };
    binding->playbackState = std::make_unique<PlaybackStateCubit>(lookup());
    PlaybackStateCubit* playback = binding->playbackState.get();

    // What the button shows follows the location holder, the selected slot, the situation
    // and the playback; the edit mode decides which location the slot shows and what a
    // tap does.
    auto refresh = [this, button, index, playback] {
        const bool editing = m_h.editMode.state().isEditMode;
        const LocalPtr local =
            editing ? m_h.editMode.getLocalAtPositionIndex(index) : m_h.locations.localAtButtonLocation(index);
        const LocalSelectionStatePtr& selection = m_h.localSelection.state();
        // While a selection is indecisive both of its ends are marked: with local A and next B,
        // the slots of A and B both show it. The null checks come first because the selection is
        // dereferenced after them.
        const bool indecisive = !editing && local && selection && selection->isIndecisive() &&
                                (selection->local == local || selection->next == local);
        button->setLocal(local ? std::optional<QString>(wheelLabelOf(local)) : std::nullopt);
        button->setHasCurrentSituation(m_h.situation.state() != nullptr);
        button->setInEditMode(editing);
        button->setSelected(!editing && local && m_h.localButton.state() == index);
        button->setIndecisive(indecisive);
        // Edit mode only masks the playback on the button. The cubit keeps its state, so the
        // refresh on leaving edit mode brings the real one back.
        button->setPlaybackState(editing ? VyxPlaybackState::stopped : playback->state());
        if (editing) {
            // Opens the editor for an empty slot too, since no location is checked here.
            button->onPressed = [this, index] {
                if (m_h.openSlotEditor) m_h.openSlotEditor({PanelType::main, index});
            };
            button->onLongPress = button->onPressed;
        } else {
            // The handlers keep the location this refresh found, so a tap acts on the one being
            // shown; the next refresh replaces them.
            button->onPressed = [this, local] { handleLocalButtonPressed(local); };
            button->onLongPress = [this, local] { handleLocalButtonLongPress(local); };
        }
    };
    // Fills the button before any listener exists. The listeners below ignore the emitted value,
    // as refresh reads all the holders afresh.
    refresh();
    binding->subscriptions.push_back(playback->stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.localSelection.stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.localButton.stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.situation.stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.editMode.stream().listen(button, [refresh](const auto&) { refresh(); }));
    followEditedSlot(button, *binding);
    // A new music selection may have started music for this slot.
    binding->subscriptions.push_back(m_h.musicSelection.stream().listen(
        button, [playback, lookup](const auto&) { playback->setPlayback(lookup()); }));
    return button;
}

QWidget* LocalButtonFactory::createCenterButton() {
    // The button gets its own copy of the callback, so assigning another openMusicList later does
    // not reach a centre button already built.
    return centerCircleButton(QStringLiteral("music_note"), QStringLiteral("music_list_button_key"), m_h.openMusicList);
}

// --- situations --------------------------------------------------------------------------

WheelSectorButton* SituationButtonFactory::createButton(int index, const QString& key) {
    // May be null: the button then has an empty name and no playback. This value serves the first
    // name and the playback lookup, while the tap and the rename listener ask again by index.
    const SituationRef situation = m_h.situations.situationAtButtonIndex(index);
    auto* button = new SoundboardSituationButton(m_mapper.map(index),
                                                 QString::fromStdString(situation ? situation->displayName() : ""));
    button->setObjectName(key);
    auto* binding = new WheelButtonBinding(button);
    const auto lookup = [this, situation]() -> std::shared_ptr<VyxPlayback> {
        return situation && m_h.musicPlaybackForSituation ? m_h.musicPlaybackForSituation(*situation) : nullptr;
    };
    binding->playbackState = std::make_unique<PlaybackStateCubit>(lookup());
    PlaybackStateCubit* playback = binding->playbackState.get();
    auto refresh = [this, button, index, playback] {
        button->setSelected(m_h.situationButton.state() == index);
        button->setPlaybackState(playback->state());
        // While editing the situations look disabled and ignore input.
        button->setIgnored(m_h.editMode.state().isEditMode);
    };
    // Set once, outside refresh, because it does not change with edit mode; setIgnored keeps input
    // away then. The situation is selected before the index, whose stream makes the situation
    // buttons redraw their selection.
    button->onPressed = [this, index] {
        const SituationRef chosen = m_h.situations.situationAtButtonIndex(index);
        m_h.situation.select(chosen);
        m_h.situationButton.select(index);
    };
    refresh();
    binding->subscriptions.push_back(playback->stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(
        m_h.situationButton.stream().listen(button, [refresh](const auto&) { refresh(); }));
    // A preset's own names for the situations replace the default ones.
    binding->subscriptions.push_back(m_h.situations.revisionStream().listen(button, [this, button, index](int) {
        const SituationRef named = m_h.situations.situationAtButtonIndex(index);
        button->setDisplayName(QString::fromStdString(named ? named->displayName() : ""));
    }));
    binding->subscriptions.push_back(m_h.editMode.stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.musicSelection.stream().listen(
        button, [playback, lookup](const auto&) { playback->setPlayback(lookup()); }));
    return button;
}

// --- sounds ------------------------------------------------------------------------------

WheelSectorButton* SoundButtonFactory::createButton(int index, const QString& key) {
    const WheelSlot slot{PanelType::sound, index};
    // The flag is true for the four centre sectors of the mapper's table: slot 3 has it, slot 4 at
    // outerNorth does not.
    auto* button = new SoundboardSoundButton(m_mapper.map(index), slot, index < 4);
    button->setObjectName(key);
    auto* binding = new WheelButtonBinding(button);
    const auto lookup = [this, index]() -> std::shared_ptr<VyxPlayback> {
        // Playbacks are indexed by sound slot, so the list needs an entry, possibly null, for each
        // slot that gets a button; at() throws for a missing one.
        return m_h.soundPlaybacks.state().playbacks.at(static_cast<std::size_t>(index));
    };
    binding->playbackState = std::make_unique<PlaybackStateCubit>(lookup());
    PlaybackStateCubit* playback = binding->playbackState.get();
    auto refresh = [this, button, index, playback] {
        const bool editing = m_h.editMode.state().isEditMode;
        const SoundPtr sound =
            editing ? m_h.editMode.getSoundAtPositionIndex(index) : m_h.sounds.soundAtButtonLocation(index);
        button->setSound(sound ? std::optional<QString>(wheelLabelOf(sound)) : std::nullopt);
        // Unlike a location button, a sound button goes on showing its playback in edit mode.
        button->setPlaybackState(playback->state());
        if (editing) {
            button->onPressed = [this, index] {
                if (m_h.openSlotEditor) m_h.openSlotEditor({PanelType::sound, index});
            };
        } else {
            // Keeps whether a sound was there, not the sound itself, because the event names the
            // slot by index. Pressing an empty slot does nothing.
            button->onPressed = [this, index, present = sound != nullptr] {
                if (present) m_h.soundSelection.add(SoundSelectionSoundButtonPressed(index));
            };
        }
    };
    refresh();
    binding->subscriptions.push_back(playback->stream().listen(button, [refresh](const auto&) { refresh(); }));
    binding->subscriptions.push_back(m_h.editMode.stream().listen(button, [refresh](const auto&) { refresh(); }));
    // Swaps the playback inside the cubit instead of calling refresh; the button hears of it
    // through the cubit's own stream.
    binding->subscriptions.push_back(m_h.soundPlaybacks.stream().listen(
        button, [playback, lookup](const auto&) { playback->setPlayback(lookup()); }));
    followEditedSlot(button, *binding);
    return button;
}

QWidget* SoundButtonFactory::createCenterButton() {
    return centerCircleButton(QStringLiteral("search"), QStringLiteral("sound_list_button_key"), m_h.openSoundList);
}

}  // namespace lw

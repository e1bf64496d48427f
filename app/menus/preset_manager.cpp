/*
 * Shows the presets of the selected universe by category and lets the user load, copy, rename,
 * delete and share them. User actions become events for the state holders; the holders' streams
 * answer, and each answer runs rebuild(), which derives the whole view from the current states.
 * What is selected in the list is kept apart from what the soundboard plays, and leaving in
 * landscape puts the playing preset back. Operations that wait for an answer are coroutines that
 * hold the shared Core, so they can finish after the screen is gone.
 */
#include "menus/preset_manager.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

#include "menus/menu_routes.h"
#include "runtime/task.h"
#include "screens/create_preset_dialog.h"
#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"

namespace lw {

// Works on single UTF-16 units: "Bass/Drop: 1" becomes "Bass_Drop_ 1", and a character outside the
// basic plane becomes two underscores. Dots and separators are replaced as well, so the name can
// neither climb out of a folder nor bring its own extension.
QString safePresetFileName(const QString& displayName) {
    QString safe;
    safe.reserve(displayName.size());
    for (const QChar c : displayName) {
        const bool kept =
            c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_');
        safe.append(kept ? c : QLatin1Char('_'));
    }
    // File systems limit a name to 255 bytes; the extension still has to fit.
    safe.truncate(120);
    // Reached for an empty name or one made of blanks; a name of nothing but symbols has become
    // underscores by now and is kept.
    if (safe.trimmed().isEmpty()) {
        return QStringLiteral("preset");
    }
    return safe;
}

std::filesystem::path writeSharedPresetCopy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                            const QString& displayName) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The error-code overload does not throw, so a folder that cannot be examined is reported like
    // a missing one.
    if (!fs::is_directory(folder, error)) {
        throw std::runtime_error("The folder " + folder.string() + " does not exist");
    }
    const fs::path target = folder / (safePresetFileName(displayName) + QStringLiteral(".lwpreset")).toStdString();
    // A second check on the name: separators were already replaced, and this would stop the copy
    // if the cleaning rule ever let one through.
    if (target.parent_path() != folder) {
        throw std::runtime_error("The shared file would leave the folder " + folder.string());
    }
    // A returned text means failure. It is turned into an exception so that the caller handles
    // every problem of the copy in one place.
    if (const std::optional<std::string> failure = OwnFiles::copyOver(source, target)) {
        throw std::runtime_error("Copying " + source.string() + " to " + target.string() + " failed: " + *failure);
    }
    return target;
}

namespace {

void presetManagerTrace(const std::string& text) {
    Logger::instance().atClass("ScenePresetScreen").level(Level::trace).log(text);
}

template <class S, class P>
const S* as(const P& state) {
    // Null when the state is of another kind. The pointer is borrowed from `state` and must not
    // outlive it. A dynamic cast matches base classes too, so a test for the loaded state does not
    // by itself rule out the selected one.
    return dynamic_cast<const S*>(state.get());
}

// The first value of `stream` that passes `test`, or the holder's current value when
// `current` yields one after `send` ran; none when nothing came within `limit`. The
// listener is in place before `send`, so an answer given at once is not missed.
template <class T>
Task<std::optional<T>> answerWithin(Stream<T>& stream, std::function<bool(const T&)> test, std::function<void()> send,
                                    std::function<std::optional<T>()> current, Microseconds limit) {
    // Copies of the completer share one result: the listener and the timer complete their copies
    // while the coroutine awaits this one. Whichever comes first wins, and the isCompleted checks
    // keep the later ones from completing it twice. `stream` is a reference held across the wait,
    // so the caller has to keep its owner alive.
    Completer<std::optional<T>> done;
    Subscription subscription = stream.listen([done, test](const T& value) mutable {
        if (!done.isCompleted() && test(value)) done.complete(value);
    });
    if (send) send();
    // Asked after `send`, because a holder that already is in the wanted state may have nothing
    // new to emit.
    if (current && !done.isCompleted()) {
        if (std::optional<T> now = current()) done.complete(std::move(now));
    }
    // The timer and the subscription are locals of the coroutine, so both last until the wait is
    // over.
    Timer timer;
    timer.start(limit, [done]() mutable {
        if (!done.isCompleted()) done.complete(std::nullopt);
    });
    co_return co_await done;
}

bool presetManagerHasTag(const Preset& preset, LWAliasTag key, const std::string& value) {
    return preset.data().tags().containsValue(LWTagQueryInput(key), value);
}

MyIconButton* headerButton(KitContent content, const QString& key, std::function<void()> onTap) {
    auto* button = new MyIconButton(std::move(content), std::move(onTap));
    button->setObjectName(key);
    return button;
}

}  // namespace

// The part of the screen that its long operations need. The static flows take it as a shared
// pointer by value and refer to nothing in the widget, so a delete or rename that is still waiting
// survives the closing of the screen.
struct ScenePresetScreen::Core {
    PresetManagerHolders holders;
    PresetManagerOptions options;
    // The preset the soundboard plays, as far as this screen knows. It is read from the selection
    // holder at construction and replaced after a delete or rename of that preset has been
    // answered. Selecting another row in the list does not change it.
    std::optional<Preset> loaded;
    // Where messages appear. It is a weak pointer because a flow may end after the window was
    // destroyed; the failure is then still logged.
    QPointer<QWidget> window;

    void showFailure(const QString& text) const {
        Logger::instance().warning(LogModule::preset, "Preset manager: " + text.toStdString());
        if (window) showMenuMessage(window, text);
    }

    // Waits for a selected state that passes `test`: the current one when it passes after
    // `send` ran, else the first that follows; none when none came in time.
    static Task<std::optional<Preset>> waitForSelected(std::shared_ptr<Core> core,
                                                       std::function<bool(const PresetStatePtr&)> test,
                                                       std::function<void()> send, QString failure) {
        // Every value lives in a named local: temporaries inside a co_await expression are
        // not destroyed reliably by every compiler.
        std::shared_ptr<PresetBloc> bloc = core->holders.presets;
        // Takes its own copy of `test`, which is why the original can be moved into answerWithin
        // below.
        std::function<std::optional<PresetStatePtr>()> current = [bloc, test]() -> std::optional<PresetStatePtr> {
            if (test(bloc->state())) return bloc->state();
            return std::nullopt;
        };
        Task<std::optional<PresetStatePtr>> waiting = answerWithin<PresetStatePtr>(
            bloc->stream(), std::move(test), std::move(send), std::move(current), core->options.holderAnswer);
        std::optional<PresetStatePtr> answer = co_await std::move(waiting);
        // A timeout is reported here, so callers just leave their state as it was when they get
        // none.
        if (!answer) {
            core->showFailure(failure);
            co_return std::nullopt;
        }
        // The cast is dereferenced without a check, so a `test` passed to this method must accept
        // nothing but selected states. Both callers' tests do so.
        co_return as<PresetSelectedState>(*answer)->preset;
    }

    static Task<std::optional<Preset>> waitForOtherPresetSelected(std::shared_ptr<Core> core, std::string id,
                                                                  std::function<void()> send) {
        // With "a" deleted, a state that still selects "a" is passed over and one that selects "b"
        // ends the wait. If the list already had "b" selected while "a" was playing, the current
        // state answers at once.
        std::function<bool(const PresetStatePtr&)> other = [id](const PresetStatePtr& state) {
            const auto* selected = as<PresetSelectedState>(state);
            return selected != nullptr && selected->preset.id() != id;
        };
        return waitForSelected(std::move(core), std::move(other), std::move(send),
                               QStringLiteral("The presets did not answer in time; the soundboard keeps its preset."));
    }

    static Task<std::optional<Preset>> waitForRenamed(std::shared_ptr<Core> core, std::string id, std::string name,
                                                      std::function<void()> send) {
        // Both the id and the new name have to match: the state from before the rename has the
        // right id but still the old name, and must not end the wait.
        std::function<bool(const PresetStatePtr&)> renamed = [id, name](const PresetStatePtr& state) {
            const auto* selected = as<PresetSelectedState>(state);
            return selected != nullptr && selected->preset.id() == id && selected->preset.name() == name;
        };
        return waitForSelected(std::move(core), std::move(renamed), std::move(send),
                               QStringLiteral("Renaming the preset did not finish in time."));
    }

    static Task<void> deleteFlow(std::shared_ptr<Core> core, Preset preset) {
        presetManagerTrace("onDelete displayName:" + preset.name() + " presetId:" + preset.id());
        UsageTracker::instance().report(UsageEvent::PresetDeleted);
        // Decided before the event is sent, because the answer to it may already change the
        // states.
        const bool wasLoaded = core->loaded && core->loaded->id() == preset.id();
        const std::string id = preset.id();
        auto send = [core, id] { core->holders.presets->add(PresetDeletedEvent(id)); };
        // A preset that is not playing can go without a follow-up, since the soundboard does not
        // depend on it.
        if (!wasLoaded) {
            send();
            co_return;
        }
        Task<std::optional<Preset>> waiting = waitForOtherPresetSelected(core, id, send);
        std::optional<Preset> other = co_await std::move(waiting);
        // The soundboard must not stay on a deleted preset, so it is handed the one the holder
        // selected instead. Without an answer it keeps what it has, and `loaded` stays in step
        // with that.
        if (other) {
            core->holders.selection->add(SelectionManagerSelectEvent(other->universe(), *other, false));
            core->loaded = other;
        }
    }

    static Task<void> renameFlow(std::shared_ptr<Core> core, Universe universe, Preset preset, QString newName) {
        const std::string name = newName.toStdString();
        presetManagerTrace("onRename displayName:" + preset.name() + " presetId:" + preset.id());
        UsageTracker::instance().report(
            UsageEvent::PresetRenamed,
            std::make_shared<UsageTrackerData>("Old name: " + preset.name() + ", New name: " + name));
        const std::string id = preset.id();
        auto send = [core, universe, id, name] { core->holders.presets->add(PresetRenamedEvent(universe, id, name)); };
        // The selection holder needs the new version only when it is playing this preset;
        // otherwise the event alone is enough.
        if (!(core->loaded && core->loaded->id() == id)) {
            send();
            co_return;
        }
        Task<std::optional<Preset>> waiting = waitForRenamed(core, id, name, send);
        std::optional<Preset> renamed = co_await std::move(waiting);
        // The selection holder and `loaded` each keep their own copy of the preset, so both are
        // given the renamed one. After a timeout both still carry the old name.
        if (renamed) {
            core->holders.selection->add(SelectionManagerSelectEvent(renamed->universe(), *renamed, true));
            core->loaded = renamed;
        }
    }

    // Copies the preset's stored file to a folder the user picks. It ends without a message when
    // there is no file store, when the preset has no file there or when no folder was chosen; a
    // failed copy is shown.
    static Task<void> shareFlow(std::shared_ptr<Core> core, Preset preset) {
        if (!core->holders.presetFiles) co_return;
        const std::string fileName = preset.id() + ".lwpreset";
        Task<bool> existing = core->holders.presetFiles->existsFile(fileName);
        const bool exists = co_await std::move(existing);
        if (!exists) co_return;
        const std::filesystem::path source = core->holders.presetFiles->getFile(fileName);
        std::optional<std::filesystem::path> folder;
        // A chooser given in the options replaces the system's folder dialog.
        if (core->options.chooseShareFolder) {
            folder = core->options.chooseShareFolder(core->window);
        } else {
            const QString chosen =
                QFileDialog::getExistingDirectory(core->window, QStringLiteral("Share preset to"),
                                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
            // Qt returns an empty string when the dialog is cancelled, which leaves `folder`
            // unset.
            if (!chosen.isEmpty()) folder = chosen.toStdString();
        }
        if (!folder) co_return;
        // The task is started detached, so nobody above would handle an exception; it becomes a
        // message here.
        try {
            writeSharedPresetCopy(source, *folder, QString::fromStdString(preset.name()));
        } catch (const std::exception& error) {
            core->showFailure(QStringLiteral("Could not share the preset: ") + QString::fromUtf8(error.what()));
        }
    }
};

ScenePresetScreen::ScenePresetScreen(PresetManagerHolders holders, std::function<void()> onLoaded,
                                     PresetManagerOptions options, QWidget* parent)
    : QWidget(parent), m_core(std::make_shared<Core>()), m_onLoaded(std::move(onLoaded)) {
    presetManagerTrace("initState");
    setObjectName(QStringLiteral("scene_preset_screen"));
    setFocusPolicy(Qt::StrongFocus);
    m_core->holders = std::move(holders);
    m_core->options = std::move(options);
    // `holders` has been moved from by now, so everything below reads the stored copy.
    const PresetManagerHolders& h = m_core->holders;
    // A preset counts as selected at the start only together with a universe; without one the list
    // is not shown at all.
    if (as<UniverseSelectedState>(h.universes->state()) != nullptr) {
        if (const auto* selected = as<PresetSelectedState>(h.presets->state())) m_selected = selected->preset;
    }
    if (const auto* playing = as<SelectionManagerSelectedState>(h.selection->state())) m_core->loaded = playing->preset;

    m_header = new QWidget(this);
    auto* title = kitText(QStringLiteral("Presets"), 20, 700, MainColors::ultraLight);
    title->setParent(m_header);
    title->setObjectName(QStringLiteral("presets_title"));
    const QColor iconColor = QColor::fromRgba(MainColors::ultraLight);
    std::vector<QWidget*> left;
    left.push_back(headerButton(KitContent::image(listIconImage(ListIcon::close, 24, iconColor), QSizeF(24, 24)),
                                QStringLiteral("menu_presets_close_button_key"), [this] { onExit().detach(); }));
    // This button makes the left group one or two buttons long, which is why the count is recorded
    // below.
    if (Util::isDeveloper()) {
        left.push_back(headerButton(KitContent::icon(QStringLiteral("delete_sweep"), 26, iconColor),
                                    QStringLiteral("menu_presets_delete_all_user_presets_button_key"),
                                    [this] { showDeleteAllPresetsDialog().detach(); }));
    }
    std::vector<QWidget*> right = {
        headerButton(KitContent::icon(QStringLiteral("content_copy"), 24, iconColor),
                     QStringLiteral("menu_presets_add_empty_button_key"),
                     [this] { showCreatePresetDialog(false).detach(); }),
        headerButton(KitContent::image(listIconImage(ListIcon::plus, 24, iconColor), QSizeF(24, 24)),
                     QStringLiteral("menu_presets_add_button_key"), [this] { showCreatePresetDialog(true).detach(); })};
    // The order matters: resizeEvent walks the header's children in the order they were added and
    // tells left from right by position alone.
    for (QWidget* w : left) w->setParent(m_header);
    for (QWidget* w : right) w->setParent(m_header);
    m_header->setProperty("leftCount", static_cast<int>(left.size()));

    m_noUniverse = kitText(QStringLiteral("No universe selected."), 16, 400, MainColors::light1);
    m_noUniverse->setParent(this);
    m_loading = new LoadingIndicator(this);
    m_list = new ExpansionList({}, h.presets, this);
    m_loadRow = new QWidget(this);

    // m_selected is updated before rebuild() because the row highlight and the button label are
    // computed from it. A state without a selected preset leaves the last one in place, so the
    // highlight does not vanish while presets are being loaded.
    m_presetSubscription = h.presets->stream().listen(this, [this](const PresetStatePtr& state) {
        if (const auto* selected = as<PresetSelectedState>(state)) {
            presetManagerTrace("PresetSelectedState received");
            m_selected = selected->preset;
        }
        rebuild();
    });
    m_universeSubscription = h.universes->stream().listen(this, [this](const UniverseStatePtr&) { rebuild(); });
    m_categorySubscription = h.categories->stream().listen(this, [this](const CategoryStatePtr&) { rebuild(); });
    // Comes last because it uses the list, the indicator and the button row made above. It also
    // creates the Load button for the first time.
    rebuild();
    presetManagerTrace("initState end");
}

ScenePresetScreen::~ScenePresetScreen() = default;

const std::optional<Preset>& ScenePresetScreen::loadedPreset() const { return m_core->loaded; }

Task<RouteResult> ScenePresetScreen::show(const QWidget* context, ScenePresetScreen* screen) {
    // Taken from `context`, since the screen itself is not inside that window yet.
    screen->m_core->window = context->window();
    // Escape wherever the keyboard focus is, and in landscape a tap beside the dialog, leave
    // as the screen decides: in landscape through the exit that shows the playing preset again.
    QPointer<ScenePresetScreen> target = screen;
    auto back = [target] {
        if (target) target->requestBack();
    };
    // Landscape leaves free space around a panel at most 560 wide, so a tap there is handed to
    // `back`. In portrait the screen fills the window, so there is no barrier to tap and no
    // backdrop to blur.
    if (Responsive::isLandscape(Responsive::windowSize(context))) {
        return showMenuRoute(context, screen, MenuRoute::tall(560), true, 6, back, back);
    }
    return showMenuRoute(context, screen, MenuRoute::fill, false, 0, {}, back);
}

bool ScenePresetScreen::isSelected(const Preset& preset) const { return m_selected && m_selected->id() == preset.id(); }

bool ScenePresetScreen::selectionChanged() const {
    // Compares ids, so a renamed preset still counts as the same one. An unknown side counts as
    // changed: with nothing playing the button says "Load".
    return !m_core->loaded || !m_selected || m_selected->id() != m_core->loaded->id();
}

QString ScenePresetScreen::loadLabel() const {
    return selectionChanged() ? QStringLiteral("Load") : QStringLiteral("Reload");
}

QString ScenePresetScreen::listRegionState() const {
    // Asks isHidden rather than isVisible, so the answer is right even while the screen itself is
    // not shown.
    if (!m_noUniverse->isHidden()) return QStringLiteral("none");
    if (!m_loading->isHidden()) return QStringLiteral("loading");
    return QStringLiteral("list");
}

// Builds one row for each category in the holder's order, filled with the presets that carry both
// the universe's tag and the category's. A category without presets still gets its row. Besides
// building rows it may send a select event, so it is not a pure query.
std::vector<ExpansionListItemViewModel> ScenePresetScreen::getPresetsAsList() {
    const PresetManagerHolders& h = m_core->holders;
    const auto* universes = as<UniverseSelectedState>(h.universes->state());
    const auto* categories = as<CategoryLoadedState>(h.categories->state());
    const auto* presets = as<PresetLoadedState>(h.presets->state());
    if (universes == nullptr || categories == nullptr || presets == nullptr || presets->presets == nullptr) {
        return {};
    }
    const std::vector<Preset>& all = *presets->presets;
    const std::string universeTag = universes->selected.tag().value_or("");
    std::vector<Preset> ofUniverse;
    for (const Preset& preset : all) {
        if (presetManagerHasTag(preset, LWAliasTag::universe, universeTag)) ofUniverse.push_back(preset);
    }
    // After a change of universe the selected preset belongs to the old one, so the first preset
    // of the new universe is selected instead. The answer comes back through the preset stream and
    // rebuilds the list; by then m_selected is in `ofUniverse` and no further event is sent.
    if (!ofUniverse.empty() && std::none_of(ofUniverse.begin(), ofUniverse.end(),
                                            [this](const Preset& preset) { return isSelected(preset); })) {
        h.presets->add(PresetSelectEvent(ofUniverse.front()));
    }
    const Universe universe = universes->selected;
    // The list's rows keep the callbacks below, and each checks this weak pointer before it calls
    // the screen. The preset and universe are captured as copies, so a callback does not depend on
    // the holder's list staying the same.
    QPointer<ScenePresetScreen> self = this;
    std::vector<ExpansionListItemViewModel> rows;
    for (std::size_t i = 0; i < categories->categories.size(); ++i) {
        const std::string& category = categories->categories[i].name;
        ExpansionListItemViewModel row;
        row.title = QString::fromStdString(category);
        row.key = getMenuPresetsCategoryButtonKey(static_cast<int>(i));
        // Depends on all presets, not on this category's: once there is any preset, empty
        // categories are expanded too.
        row.isExpanded = !all.empty();
        int j = 0;
        for (const Preset& preset : ofUniverse) {
            if (!presetManagerHasTag(preset, LWAliasTag::category, category)) continue;
            SubExpansionListItemViewModel item;
            item.title = QString::fromStdString(preset.name());
            // The key is numbered before the sort below, in the holder's order. If the holder
            // gives "Zed" and then "Alpha", "Zed" gets 0 and "Alpha" gets 1, although "Alpha" is
            // shown first.
            item.key = getMenuPresetsCategoryPresetButtonKey(j++);
            item.isFactory = preset.isFactory();
            item.isSelected = isSelected(preset);
            item.onRename = [self, universe, preset](const QString& name) {
                if (self) self->onRename(universe, preset, name).detach();
            };
            item.onDelete = [self, preset] {
                if (self) self->showDeletePresetDialog(preset).detach();
            };
            item.onSelect = [self, preset] {
                if (self) self->onSelect(preset);
            };
            item.onShare = [self, preset] {
                if (self) self->share(preset).detach();
            };
            row.items.push_back(std::move(item));
        }
        // Ignores case, so "Alto" comes before "bass". Titles that differ only in case keep the
        // holder's order and do not swap places between rebuilds.
        std::stable_sort(row.items.begin(), row.items.end(),
                         [](const auto& a, const auto& b) { return a.title.toLower() < b.title.toLower(); });
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ScenePresetScreen::universeWithoutPresets() const {
    const auto* loaded = as<PresetLoadedState>(m_core->holders.presets->state());
    // The selected state has to be excluded explicitly, since the same state object may pass both
    // casts. A missing list counts as an empty one.
    return loaded != nullptr && as<PresetSelectedState>(m_core->holders.presets->state()) == nullptr &&
           (loaded->presets == nullptr || loaded->presets->empty());
}

// Brings the widgets in line with the three holders' current states. It takes nothing from the
// event that caused it, so it can run at any time and any number of times.
void ScenePresetScreen::rebuild() {
    const PresetManagerHolders& h = m_core->holders;
    const bool universe = as<UniverseSelectedState>(h.universes->state()) != nullptr;
    // A universe without presets stops at the loaded state, where nothing will ever be
    // selected: its list, without a preset in any category (and without categories before
    // any preset was ever selected), is what there is to show.
    const bool ready = (as<PresetSelectedState>(h.presets->state()) != nullptr &&
                        as<CategoryLoadedState>(h.categories->state()) != nullptr) ||
                       universeWithoutPresets();
    // The three conditions exclude one another and cover every case, so exactly one of the widgets
    // is shown. They share one rectangle, so this has to stay true.
    m_noUniverse->setVisible(!universe);
    m_loading->setVisible(universe && !ready);
    m_list->setVisible(universe && ready);
    // The rows are built only for a visible list, which also keeps the automatic selection in
    // getPresetsAsList from running while a holder is not ready.
    if (universe && ready) {
        m_list->setViewModels(getPresetsAsList());
    }
    // The label is fixed when the button is built, so switching between "Load" and "Reload" needs
    // a new button. With the same label the old one stays and keeps its state.
    if (m_loadButton == nullptr || m_loadButton->text() != loadLabel()) {
        delete m_loadButton;
        m_loadButton = new GradientElevatedButton(
            loadLabel(), [this] { load(); }, false, m_loadRow);
        m_loadButton->setObjectName(QStringLiteral("menu_presets_load_button_key"));
        // Qt keeps a child hidden when it is added to a parent that is already visible, so the new
        // button is shown explicitly.
        m_loadButton->show();
        // Gives the new button its place, as no real resize follows. The handler does not use its
        // event, so null is accepted.
        resizeEvent(nullptr);
    }
}

void ScenePresetScreen::onSelect(const Preset& preset) {
    presetManagerTrace("onSelect displayName:" + preset.name() + " presetId:" + preset.id());
    // Sends the event and changes nothing itself: the highlight moves when the selected state
    // arrives. The soundboard keeps playing its preset until load().
    m_core->holders.presets->add(PresetSelectEvent(preset));
}

void ScenePresetScreen::onLoadSelected() {
    presetManagerTrace("onLoadSelected");
    // Reads the holder rather than m_selected, which may still hold an earlier preset while the
    // holder has none selected. In that case nothing is loaded.
    const auto* selected = as<PresetSelectedState>(m_core->holders.presets->state());
    if (selected == nullptr) {
        return;
    }
    presetManagerTrace("onLoadSelected displayName:" + selected->preset.name());
    UsageTracker::instance().report(UsageEvent::PresetLoad,
                                    std::make_shared<UsageTrackerData>(selected->preset.name()));
    m_core->holders.selection->add(SelectionManagerSelectEvent(selected->universe, selected->preset, false));
}

void ScenePresetScreen::load() {
    onLoadSelected();
    closeScreen();
    if (m_onLoaded) m_onLoaded();
}

void ScenePresetScreen::closeScreen() {
    m_closed = true;
    closeRouteOf(this);
}

// Leaves the screen after making the holders show the playing preset again, undoing any browsing
// in the list. The universe and the preset each get the full answer time, so the exit can take up
// to twice that limit before it gives up and closes anyway.
Task<void> ScenePresetScreen::onExit() {
    // A second Escape or a tap beside the panel during the wait must not start another exit. The
    // flag is not cleared, because each path from here ends in closing.
    if (m_exitInProgress) {
        co_return;
    }
    m_exitInProgress = true;
    // The widget may be destroyed during a wait. After the first co_await the code uses this copy
    // of the core and the weak `self`, not the members.
    std::shared_ptr<Core> core = m_core;
    QPointer<ScenePresetScreen> self = this;
    // Nothing was playing, so there is no selection to restore.
    if (!core->loaded) {
        closeScreen();
        co_return;
    }
    // A copy, because a delete or rename still under way may replace `core->loaded` during the
    // waits.
    const Preset loaded = *core->loaded;
    const Universe universe = loaded.universe();
    const std::string universeId = universe.id().text();
    // The universe has to be back before the preset. While another universe is selected,
    // getPresetsAsList finds the restored preset missing from its list and selects that universe's
    // first one instead.
    std::function<bool(const UniverseStatePtr&)> universeShown = [universeId](const UniverseStatePtr& state) {
        const auto* selected = as<UniverseSelectedState>(state);
        return selected != nullptr && selected->selected.id().text() == universeId;
    };
    std::function<void()> selectUniverse = [core, universe] {
        core->holders.universes->add(UniverseSelectEvent(universe));
    };
    // No `current` is passed, so the answer has to arrive through the stream, and a matching state
    // from before the event does not count.
    Task<std::optional<UniverseStatePtr>> universeWait =
        answerWithin<UniverseStatePtr>(core->holders.universes->stream(), std::move(universeShown),
                                       std::move(selectUniverse), {}, core->options.holderAnswer);
    std::optional<UniverseStatePtr> universeAnswer = co_await std::move(universeWait);
    std::optional<PresetStatePtr> presetAnswer;
    // Without its universe the preset is not requested at all, and the exit goes straight to the
    // failure message.
    if (universeAnswer) {
        const std::string presetId = loaded.id();
        std::function<bool(const PresetStatePtr&)> presetShown = [presetId](const PresetStatePtr& state) {
            const auto* selected = as<PresetSelectedState>(state);
            return selected != nullptr && selected->preset.id() == presetId;
        };
        std::function<void()> selectPreset = [core, loaded] { core->holders.presets->add(PresetSelectEvent(loaded)); };
        Task<std::optional<PresetStatePtr>> presetWait =
            answerWithin<PresetStatePtr>(core->holders.presets->stream(), std::move(presetShown),
                                         std::move(selectPreset), {}, core->options.holderAnswer);
        presetAnswer = co_await std::move(presetWait);
    }
    // The message is shown on the window and not on the screen, so it stays readable after the
    // close that follows.
    if (!universeAnswer || !presetAnswer) {
        core->showFailure(
            QStringLiteral("Could not show the playing preset again: the presets did not answer in time."));
    }
    if (self) self->closeScreen();
}

void ScenePresetScreen::requestBack() {
    // Landscape restores the playing preset first. Portrait closes at once and leaves the list's
    // selection as it is.
    if (Responsive::isLandscape(Responsive::windowSize(this))) {
        onExit().detach();
    } else {
        closeScreen();
    }
}

// The returned task holds the core and its own copy of the preset, not the screen, so it may be
// detached. The same goes for onRename and share below.
Task<void> ScenePresetScreen::onDelete(Preset preset) { return Core::deleteFlow(m_core, std::move(preset)); }

Task<void> ScenePresetScreen::onRename(Universe universe, Preset preset, QString newName) {
    return Core::renameFlow(m_core, std::move(universe), std::move(preset), std::move(newName));
}

Task<void> ScenePresetScreen::share(Preset preset) {
    // Set by show(); a screen that was placed some other way falls back to its own window.
    if (!m_core->window) m_core->window = window();
    return Core::shareFlow(m_core, std::move(preset));
}

namespace {

// The universe of the selected state while a preset is selected too; the callbacks act
// only then.
std::optional<Universe> creationUniverse(const PresetManagerHolders& h) {
    const auto* universes = as<UniverseSelectedState>(h.universes->state());
    if (universes == nullptr || as<PresetSelectedState>(h.presets->state()) == nullptr) return std::nullopt;
    return universes->selected;
}

}  // namespace

// The universe passed in is ignored here and in the three handlers below. They act on the one
// selected at the moment of confirming, and do nothing when no universe or no preset is selected
// then.
void ScenePresetScreen::onCreateCopy(const Universe&, const QString& newPresetName) {
    if (auto universe = creationUniverse(m_core->holders)) {
        m_core->holders.presets->add(PresetCreatedEvent(*universe, newPresetName.toStdString()));
    }
}

void ScenePresetScreen::onCreateEmpty(const Universe&, const QString& newPresetName) {
    if (auto universe = creationUniverse(m_core->holders)) {
        m_core->holders.presets->add(PresetCreatedEmptyEvent(*universe, newPresetName.toStdString()));
    }
}

// Here `target` is the existing preset that is replaced, while `newPresetName` is the name the
// user entered.
void ScenePresetScreen::onOverwriteCopy(const Universe&, const QString& newPresetName, const Preset& target) {
    if (auto universe = creationUniverse(m_core->holders)) {
        m_core->holders.presets->add(PresetOverwriteEvent(*universe, newPresetName.toStdString(), target));
    }
}

void ScenePresetScreen::onOverwriteEmpty(const Universe&, const QString& newPresetName, const Preset& target) {
    if (auto universe = creationUniverse(m_core->holders)) {
        m_core->holders.presets->add(PresetOverwriteWithEmptyEvent(*universe, newPresetName.toStdString(), target));
    }
}

Task<RouteResult> ScenePresetScreen::showCreatePresetDialog(bool empty) {
    QPointer<ScenePresetScreen> self = this;
    // A copy starts from the selected preset's name; an empty preset, or a copy with nothing
    // selected, starts with a blank field.
    const QString seed = !empty && m_selected ? QString::fromStdString(m_selected->name()) : QString();
    // `empty` is fixed when the dialog opens and picks the handler on confirming. The weak pointer
    // covers a dialog that is confirmed after the screen has gone.
    CreatePresetAction create = [self, empty](const Universe& universe, const QString& name) {
        if (!self) return;
        empty ? self->onCreateEmpty(universe, name) : self->onCreateCopy(universe, name);
    };
    OverwritePresetAction overwrite = [self, empty](const Universe& universe, const QString& name,
                                                    const Preset& target) {
        if (!self) return;
        empty ? self->onOverwriteEmpty(universe, name, target) : self->onOverwriteCopy(universe, name, target);
    };
    auto* dialog = new CreatePresetScreen(empty ? QStringLiteral("Create EMPTY Preset") : QStringLiteral("Create COPY"),
                                          seed, m_core->holders.presets, m_core->holders.universes, std::move(create),
                                          std::move(overwrite), PopupWidth::of(this));
    return CreatePresetScreen::show(this, dialog);
}

void ScenePresetScreen::confirmDelete(const Preset& preset, std::size_t listedPresets) {
    // The last remaining preset is refused. The count covers all listed presets, not just those of
    // this universe, and dates from the opening of the dialog.
    if (listedPresets == 1) {
        if (!m_core->window) m_core->window = window();
        showMenuMessage(m_core->window, QStringLiteral("Could not delete last preset"));
        return;
    }
    // Detached, so the dialog can close while the flow still waits for the replacement preset.
    onDelete(preset).detach();
}

void ScenePresetScreen::deleteAllUserPresets() {
    const auto* loaded = as<PresetLoadedState>(m_core->holders.presets->state());
    if (loaded == nullptr) return;
    // Each deletion takes its preset out of the repository's list, which the state shows,
    // and may replace the state itself: the ids are taken before the first one is sent.
    std::vector<std::string> doomed;
    for (const Preset& preset : *loaded->presets) {
        // Factory presets are kept, so of three presets with one from the factory two ids are
        // collected.
        if (!preset.isFactory()) doomed.push_back(preset.id());
    }
    for (std::string& id : doomed) {
        m_core->holders.presets->add(PresetDeletedEvent(std::move(id)));
    }
}

namespace {

QWidget* confirmationActions(const QString& action, std::function<void()> onAction, std::function<void()> onCancel,
                             const QString& actionKey) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* cancel = new RoundTextButton(QStringLiteral("Cancel"), std::move(onCancel));
    // Derived from the confirm button's key, for example "delete_preset_confirm_key_cancel", so
    // that both buttons can be found by name.
    cancel->setObjectName(actionKey + QStringLiteral("_cancel"));
    auto* confirm = new GradientElevatedButton(action, std::move(onAction));
    confirm->setObjectName(actionKey);
    // This stretch and the one after the buttons keep the pair in the middle of the row.
    layout->addStretch();
    layout->addWidget(cancel);
    layout->addWidget(confirm);
    layout->addStretch();
    return row;
}

}  // namespace

Task<RouteResult> ScenePresetScreen::showDeletePresetDialog(const Preset& preset) {
    const auto* loaded = as<PresetLoadedState>(m_core->holders.presets->state());
    // Counted now and carried into the confirm callback, so confirmDelete judges by what was
    // listed when the user asked. It is 0 when the presets are not loaded, which does not count as
    // the last one.
    const std::size_t listed = loaded != nullptr ? loaded->presets->size() : 0;
    QPointer<ScenePresetScreen> self = this;
    // The buttons are built before the dialog they close, so they share a slot that is filled in
    // once the dialog exists. Capturing a plain weak pointer would copy it while still null, and
    // the buttons would then close nothing. The pointer inside the slot is weak, so a dialog that
    // is already gone is skipped.
    auto dialogRef = std::make_shared<QPointer<QWidget>>();
    QWidget* actions = confirmationActions(
        QStringLiteral("Delete"),
        [self, preset, listed, dialogRef] {
            // The dialog closes afterwards in either case, also when confirmDelete refuses and
            // shows its message on the window.
            if (self) self->confirmDelete(preset, listed);
            if (*dialogRef) closeDialogOf(*dialogRef);
        },
        [dialogRef] {
            if (*dialogRef) closeDialogOf(*dialogRef);
        },
        QStringLiteral("delete_preset_confirm_key"));
    auto* dialog =
        new AttentionDialog(AttentionDialog::contentText(QStringLiteral("Do you want to delete this preset?")), actions,
                            QStringLiteral("Are you sure?"), true);
    *dialogRef = dialog;
    return showKitDialog(this, dialog, true);
}

Task<RouteResult> ScenePresetScreen::showDeleteAllPresetsDialog() {
    QPointer<ScenePresetScreen> self = this;
    // The same shared slot as in showDeletePresetDialog, filled in after the dialog is made.
    auto dialogRef = std::make_shared<QPointer<QWidget>>();
    QWidget* actions = confirmationActions(
        QStringLiteral("Delete All"),
        [self, dialogRef] {
            // No last-preset check here: the factory presets are left alone by
            // deleteAllUserPresets.
            if (self) self->deleteAllUserPresets();
            if (*dialogRef) closeDialogOf(*dialogRef);
        },
        [dialogRef] {
            if (*dialogRef) closeDialogOf(*dialogRef);
        },
        QStringLiteral("delete_all_presets_confirm_key"));
    auto* dialog =
        new AttentionDialog(AttentionDialog::contentText(QStringLiteral("Do you want to delete all user presets?")),
                            actions, QStringLiteral("Are you sure?"), true);
    *dialogRef = dialog;
    return showKitDialog(this, dialog, true);
}

void ScenePresetScreen::resizeEvent(QResizeEvent*) {
    const int w = width();
    const int headerHeight = 100;
    const int loadHeight = 84;
    m_header->setGeometry(0, 0, w, headerHeight);
    // The children come in the order they were added: the title, the left buttons, then the right
    // ones. The title is picked out by its name and is not counted, so the first `leftCount` of
    // the others belong on the left.
    const auto children = m_header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const int leftCount = m_header->property("leftCount").toInt();
    int left = 16;
    int right = w - 16;
    int buttonIndex = 0;
    std::vector<QWidget*> rights;
    for (QWidget* child : children) {
        if (child->objectName() == QStringLiteral("presets_title")) {
            child->setGeometry(0, 12, w, 32);
            continue;
        }
        if (buttonIndex++ < leftCount) {
            child->setGeometry(left, 50, 44, 44);
            left += 48;
        } else {
            rights.push_back(child);
        }
    }
    // The right group is placed from the edge inwards, starting with its last button, so it keeps
    // its reading order. At a width of 600 the last button lands at 540 and the one before it at
    // 492.
    for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
        right -= 44;
        (*it)->setGeometry(right, 50, 44, 44);
        right -= 4;
    }
    // What remains between the header and the button row, with 12 pixels free on each side: a 600
    // by 700 screen gives 576 by 516. The maximum with 0 covers a window lower than the two bars
    // together.
    const QRect region(12, headerHeight, w - 24, std::max(0, height() - headerHeight - loadHeight));
    m_noUniverse->setGeometry(region);
    m_loading->setGeometry(region);
    m_list->setGeometry(region);
    m_loadRow->setGeometry(0, height() - loadHeight, w, loadHeight);
    // A resize may come before the first rebuild() has made the button. At a width of 600 it is
    // 260 wide and starts at 170; at 300 it shrinks to 252.
    if (m_loadButton != nullptr) {
        const int bw = std::min(260, w - 48);
        m_loadButton->setGeometry((w - bw) / 2, (loadHeight - 48) / 2, bw, 48);
    }
}

void ScenePresetScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Follows the same orientation test as show(): the landscape panel floats over the backdrop
    // and gets round corners and an outline, while in portrait the screen fills the window with
    // square corners. The test is repeated on each paint, so the frame follows a change of
    // orientation.
    const bool framed = Responsive::isLandscape(Responsive::windowSize(this));
    panel.addRoundedRect(QRectF(rect()), framed ? 16 : 0, framed ? 16 : 0);
    p.fillPath(panel, QColor::fromRgba(MainColors::dark));
    if (framed) {
        p.setPen(QPen(withOpacity(MainColors::light1, 0.25), 1));
        p.drawPath(panel);
    }
}

}  // namespace lw

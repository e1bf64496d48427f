/*
 * Shows the scenes of the selected preset as a scrolling list, with a header above and, for
 * developers, a toolbar below. What it draws comes from the scene holder's state and the view
 * settings: each notice from either makes rebuild() replace the whole body. User actions change no
 * widget data; they add events to the holder, and the result appears with its next state. Dialog
 * flows are coroutines, which must read the state again after a wait. A drag starts in the
 * selected row, which passes its pointer positions to the editor; the editor moves a picture of
 * the row, shifts the row's slot in the layout and at the end reports the move as an event.
 */
#include "screens/scene_list_editor.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "presets/selection_manager_bloc.h"
#include "runtime/bounded_wait.h"
#include "screens/create_preset_dialog.h"
#include "screens/list_icons.h"
#include "screens/list_views.h"
#include "screens/name_field.h"
#include "screens/scene_details_config.h"
#include "screens/scene_details_view.h"
#include "screens/scene_dialogs.h"
#include "services/logger.h"
#include "soundboard/local.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/scroll_shadow_indicator.h"
#include "uikit/side_panel.h"

namespace lw {

namespace {

// A null child stands for a stretch: the header passes exit, null, title, null, create, which
// pushes the buttons to the two ends and keeps the title between them.
QWidget* hBox(std::vector<QWidget*> children, int spacing, QMargins margins = {}) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        if (child == nullptr) {
            layout->addStretch();
        } else {
            layout->addWidget(child);
        }
    }
    return row;
}

// A scene list action: a 24 by 24 picture in a 28 by 28 button.
MyIconButton* actionButton(ListIcon icon, const QString& key, std::function<void()> onTap) {
    auto* button = new MyIconButton(
        KitContent::image(listIconImage(icon, 24, QColor::fromRgba(MainColors::light2)), QSizeF(24, 24)),
        std::move(onTap));
    button->setObjectName(key);
    button->setFixedSize(28, 28);
    return button;
}

QString sceneName(const SceneConfigRef& scene) { return QString::fromStdString(scene->name()); }

}  // namespace

SceneListEditor::SceneListEditor(Context context, QWidget* parent) : QWidget(parent), m_context(std::move(context)) {
    // Reads m_context, because the parameter has already been moved from.
    m_sceneService = std::make_unique<SceneConfigService>(m_context.soundboard, m_context.situations);
    // Fills in a default so that afterPresetEvent() can call selectPreset without testing it.
    // Without a selection manager the default does nothing.
    if (!m_context.selectPreset) {
        m_context.selectPreset = [manager = m_context.selectionManager](const Universe& universe,
                                                                        const Preset& preset) {
            if (manager) manager->add(SelectionManagerSelectEvent(universe, preset, true));
        };
    }
    // The name is read once here; the header and the dialog for a preset copy both use this
    // reading. In any other state of the manager the name is left as it was.
    if (m_context.selectionManager) {
        if (const auto* selected =
                dynamic_cast<const SelectionManagerSelectedState*>(m_context.selectionManager->state().get())) {
            m_presetName = QString::fromStdString(selected->preset.name());
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must exist before the first rebuild(), which adds the body to it. That first
    // build is called directly below and does not wait for a notice.
    m_sceneSubscription = m_context.sceneBloc->stream().listen([this](const SceneStatePtr&) { rebuild(); });
    if (m_context.config) {
        m_configSubscription = m_context.config->addListener([this] { rebuild(); });
    }
    rebuild();
}

SceneListEditor::~SceneListEditor() = default;

// Null while the holder is in any state without a scene list. The raw pointer does not keep the
// state alive, so it must not be carried across a co_await; handleCreateScene() asks for it again
// after its waits.
const SceneLoadedState* SceneListEditor::loadedState() const {
    return dynamic_cast<const SceneLoadedState*>(m_context.sceneBloc->state().get());
}

// Empty both before the list is loaded and when the loaded state names no preset; callers then
// treat the preset as not being a factory one. The result is a copy, so it outlives a change of
// state.
std::optional<Preset> SceneListEditor::listPreset() const {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr || !state->preset) return std::nullopt;
    return Preset(*state->preset);
}

// A scene is broken when the button slot it was saved with holds no location. A hasLocationAt
// function in the context takes precedence over the repository; with neither of them every scene
// counts as broken.
bool SceneListEditor::isSceneBroken(const SceneConfig& scene) const {
    const std::int64_t slot = scene.parameters().buttonIndex();
    if (m_context.hasLocationAt) return !m_context.hasLocationAt(slot);
    return !m_context.locations || !m_context.locations->localAtButtonLocation(slot);
}

// Applies the toolbar's filters and keeps the order of the whole list. The two kinds of filter
// combine with "and", the moods among themselves with "or": broken, dark and bright together leave
// the broken scenes that are either dark or bright.
std::vector<SceneConfigRef> SceneListEditor::shownScenes() const {
    std::vector<SceneConfigRef> shown;
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) return shown;
    const SceneDetailsConfig* c = m_context.config.get();
    // With no mood switched on the mood is not looked at. As soon as one is on, a scene whose mood
    // is none of the three words drops out too.
    const bool anyMood = c && (c->filterMoodDark() || c->filterMoodNeutral() || c->filterMoodBright());
    for (const SceneConfigRef& scene : state->scenes) {
        // This filter keeps the broken scenes and hides the others.
        if (c && c->filterBroken() && !isSceneBroken(*scene)) continue;
        if (anyMood) {
            const std::string& mood = scene->parameters().mood();
            const bool pass = (c->filterMoodDark() && mood == "dark") ||
                              (c->filterMoodNeutral() && mood == "neutral") ||
                              (c->filterMoodBright() && mood == "bright");
            if (!pass) continue;
        }
        shown.push_back(scene);
    }
    return shown;
}

std::vector<SceneRow*> SceneListEditor::rows() const { return m_rows; }

void SceneListEditor::rebuild() {
    // A new state keeps the list where the user scrolled it: a row dropped after the list
    // scrolled stays in sight.
    const int keptOffset = scrollOffset();
    // The drag has to end before the rows go, because its picture is a child of the old viewport.
    // A state that arrives in the middle of a drag therefore drops it without reporting a move.
    cancelDrag();
    m_rows.clear();
    // A tap on a button inside the old body can lead here, so that body is hidden now and deleted
    // once control is back in the event loop; deleting it at once could destroy the button while
    // it is still handling its tap.
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout()->addWidget(m_body);
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) {
        column->addWidget(new LoadingIndicator);
        // While the list is loading, a null m_scroll makes scrollOffset() read 0 and startDrag()
        // refuse.
        m_scroll = nullptr;
        update();
        return;
    }
    // The header and the rows lie on the list popups' see-through background; the
    // developer toolbar below it.
    auto* listArea = new QWidget;
    auto* listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(buildSceneViewHeader());
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("reorderable_list_view"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    auto* list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    const auto* selected = dynamic_cast<const SceneSelectedState*>(state);
    const std::optional<Preset> preset = listPreset();
    const bool factory = preset && preset->isFactory();
    const std::vector<SceneConfigRef> shown = shownScenes();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool isSelected = selected != nullptr && selected->selectedScene->id() == shown[i]->id();
        // The index counts the shown rows, not the whole list; handleSceneReorder() translates it
        // when a drag ends.
        m_rowsLayout->addWidget(buildSceneItem(shown[i], static_cast<int>(i), isSelected, factory));
    }
    // Holds a short list at the top. It comes after the rows, so a row's index in this layout
    // equals its place among the rows, which the drag code relies on.
    m_rowsLayout->addStretch();
    m_scroll->setWidget(list);
    KineticScroll::enable(m_scroll);
    // The scroll area makes its widget fill its background, which marks it opaque: what
    // lies under the list (the see-through background) would then never be drawn.
    list->setAutoFillBackground(false);
    listColumn->addWidget(new ScrollShadowIndicator(m_scroll), 1);
    // The background's function holds its own reference to the settings and reads them at each
    // call, so it does not depend on the editor.
    std::shared_ptr<SceneDetailsConfig> config = m_context.config;
    column->addWidget(
        new SeeThroughListBackground(
            listArea,
            [config] {
                if (!config) return SeeThroughOptions{};
                return SeeThroughOptions{config->isTransparent(), config->blurEnabled(), config->blurSigma()};
            }),
        1);
    if (m_context.developer) {
        column->addWidget(buildToolbar());
    }
    // The scroll bar has no range until the new rows are laid out, and a value set before that
    // would be cut to 0; hence show and activate come first. If the list has become shorter, the
    // bar limits the old offset to its new end.
    if (isVisible() && keptOffset > 0) {
        m_body->show();
        layout()->activate();
        m_scroll->verticalScrollBar()->setValue(keptOffset);
    }
    // Whether the editor paints its own background depends on the state and the settings, both of
    // which may have just changed.
    update();
}

QWidget* SceneListEditor::buildSceneViewHeader() {
    auto* header = new ListTopArea;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    // The orientation is read while the header is being built and picks both the picture and its
    // size: a 22 pixel arrow in landscape, a 24 pixel cross otherwise.
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    auto* exit = new CircleButton(
        KitContent::image(listIconImage(landscape ? ListIcon::arrowRight : ListIcon::close, landscape ? 22 : 24,
                                        QColor::fromRgba(MainColors::light2)),
                          landscape ? QSizeF(22, 22) : QSizeF(24, 24)),
        [this] { SidePanelRoute::close(this); }, 32);
    exit->setObjectName(QStringLiteral("exit_scene_button_key"));
    auto* create = new CircleButton(
        KitContent::image(listIconImage(ListIcon::plus, 24, QColor::fromRgba(MainColors::light2)), QSizeF(24, 24)),
        [this] { spawn(m_lifetime, [this] { return handleCreateScene(); }); }, 32);
    create->setObjectName(QStringLiteral("create_scene_button_key"));
    column->addWidget(
        hBox({exit, nullptr, kitText(QStringLiteral("Scenes List"), 18, 700, MainColors::light3), nullptr, create}, 0));
    const std::optional<Preset> preset = listPreset();
    // A missing preset is labelled as a user preset.
    const bool factory = preset && preset->isFactory();
    column->addWidget(hBox({nullptr, kitText(m_presetName, 14, 500, MainColors::light3),
                            kitText(factory ? QStringLiteral("(Factory Preset)") : QStringLiteral("(User Preset)"), 14,
                                    400, factory ? MainColors::light1 : MainColors::light2),
                            nullptr},
                           8));
    return header;
}

// Besides returning the row it appends it to m_rows, so the calls must come in list order;
// placeDragged() adds up heights in that order.
QWidget* SceneListEditor::buildSceneItem(const SceneConfigRef& scene, int position, bool selected, bool factory) {
    auto* track = new QWidget;
    auto* text = new QVBoxLayout(track);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(kitText(sceneName(scene), 12, 400, MainColors::light3, Qt::AlignLeft | Qt::AlignVCenter));
    if (m_context.config && m_context.config->showDetails()) {
        text->addWidget(new SceneDetailsView(scene, SceneDetailsView::Sources{m_context.config, m_context.locations,
                                                                              m_context.globals, m_context.files}));
    }
    QWidget* content = track;
    // The actions appear just on the selected row, and not in a factory preset, whose scenes
    // cannot be edited. Each handler holds its own reference to the scene, so the flow it starts
    // does not depend on this row, which the next rebuild() replaces.
    if (selected && !factory) {
        const QString id = QString::fromStdString(scene->id().text());
        auto* edit = actionButton(ListIcon::editCircle, QStringLiteral("edit_scene_button_key"), [this, scene] {
            spawn(m_lifetime, [this, scene] { return handleRenameScene(scene); });
        });
        auto* overwrite =
            actionButton(ListIcon::saveAs, QStringLiteral("override_scene_button_key_%1_%2").arg(id, sceneName(scene)),
                         [this, scene] { spawn(m_lifetime, [this, scene] { return handleOverwriteScene(scene); }); });
        auto* remove = actionButton(ListIcon::cancelCircle, QStringLiteral("delete_scene_button_key"), [this, scene] {
            spawn(m_lifetime, [this, scene] { return handleDeleteScene(scene); });
        });
        content = hBox({track, edit, overwrite, remove}, 5);
        // The text column takes all spare width, which puts the three buttons at the right edge.
        static_cast<QHBoxLayout*>(content->layout())->setStretch(0, 1);
    }
    auto* row = new SceneRow(this, scene, position, selected, content);
    m_rows.push_back(row);
    return row;
}

// Each button shows its setting by its colour and is made anew with the settings' next notice.
// Without settings the bar stays empty, since there would be nothing for the buttons to switch.
QWidget* SceneListEditor::buildToolbar() {
    SceneDetailsConfig* c = m_context.config.get();
    auto* bar = new QWidget;
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(MainColors::dark));
    bar->setPalette(palette);
    const auto tool = [](ListIcon icon, const QString& tip, bool lit, std::function<void()> press) {
        auto* button = new MyIconButton(
            KitContent::image(listIconImage(icon, 24, QColor::fromRgba(lit ? MainColors::light3 : MainColors::light1)),
                              QSizeF(24, 24)),
            std::move(press));
        button->setToolTip(tip);
        button->setObjectName(tip);
        return button;
    };
    if (c == nullptr) return bar;
    // These two values are captured by the buttons below, which set the opposite of what was read
    // here. That stays right because a change of the settings rebuilds the toolbar with fresh
    // values.
    const bool showDetails = c->showDetails();
    const bool filterBroken = c->filterBroken();
    auto* mood = hBox({tool(ListIcon::moon, QStringLiteral("Toggle filter mood dark"), c->filterMoodDark(),
                            [c] { c->toggleMoodDark(); }),
                       tool(ListIcon::twilight, QStringLiteral("Toggle filter mood neutral"), c->filterMoodNeutral(),
                            [c] { c->toggleMoodNeutral(); }),
                       tool(ListIcon::sun, QStringLiteral("Toggle filter mood bright"), c->filterMoodBright(),
                            [c] { c->toggleMoodBright(); })},
                      0);
    mood->setObjectName(QStringLiteral("MoodFilterWidget"));
    auto* row = hBox({tool(ListIcon::gear, QStringLiteral("Configure scenes list view"), false,
                           [this] { spawn(m_lifetime, [this] { return showDetailsSettingsDialog(); }); }),
                      tool(ListIcon::opacity, QStringLiteral("Toggle visibility of scene view"), c->isTransparent(),
                           [c] { c->toggleTransparency(); }),
                      tool(ListIcon::eye, QStringLiteral("Toggle detail scene view"), showDetails,
                           [c, showDetails] { c->setShowDetails(!showDetails); }),
                      tool(ListIcon::brokenImage, QStringLiteral("Toggle filter scenes with no location assigned"),
                           filterBroken, [c, filterBroken] { c->setFilterBroken(!filterBroken); }),
                      mood},
                     0, QMargins(24, 16, 24, 16));
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    return bar;
}

void SceneListEditor::paintEvent(QPaintEvent*) {
    const SceneDetailsConfig* c = m_context.config.get();
    // While the list is loading, or is set to be transparent or blurred, nothing is painted here,
    // so what lies behind the editor can show through; otherwise the dark fill covers it.
    const bool seeThrough = loadedState() == nullptr || (c && (c->isTransparent() || c->blurEnabled()));
    if (!seeThrough) {
        QPainter(this).fillRect(rect(), QColor::fromRgba(MainColors::dark));
    }
}

void SceneListEditor::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// Lets the service make a scene from the current board and keeps nothing but its parameters. They
// are returned by value because that scene is a temporary.
Parameters SceneListEditor::getCurrentParameters() const { return m_sceneService->createScene().parameters(); }

// Both indices refer to the filtered list, and newIndex is a gap counted with the dragged row
// still in place, from 0 to the number of rows. The holder knows the whole list, so both are
// translated. With A B C D E of which B and D show, dragging B below D arrives as 0 and 2 and
// leaves as 1 and 4; dragging D above B arrives as 1 and 0 and leaves as 3 and 1.
void SceneListEditor::handleSceneReorder(int oldIndex, int newIndex) {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) return;
    const std::vector<SceneConfigRef> shown = shownScenes();
    // An empty list leaves here too, so shown.back() below has a row to return.
    if (oldIndex < 0 || oldIndex >= static_cast<int>(shown.size())) return;
    const auto wholeIndexOf = [&](const SceneConfigRef& scene) {
        for (std::size_t i = 0; i < state->scenes.size(); ++i) {
            if (state->scenes[i]->id() == scene->id()) return static_cast<int>(i);
        }
        return -1;
    };
    const int wholeOld = wholeIndexOf(shown[static_cast<std::size_t>(oldIndex)]);
    if (wholeOld < 0) return;
    // A drop below the last shown row lands right after that row in the whole list; any
    // other drop lands before the shown row it was dropped on.
    const int wholeNew = newIndex >= static_cast<int>(shown.size())
                             ? wholeIndexOf(shown.back()) + 1
                             : wholeIndexOf(shown[static_cast<std::size_t>(std::max(0, newIndex))]);
    m_context.sceneBloc->add(SceneReordered(state->scenes[static_cast<std::size_t>(wholeOld)], wholeOld, wholeNew));
}

// The result tells how the dialog was closed, not whether the copy succeeded. The copy's outcome
// arrives through m_pendingCopy, which is set when the dialog starts the copy.
Task<RouteResult> SceneListEditor::showCreatePresetDialog() {
    QPointer<SceneListEditor> self(this);
    // The copy runs in a flow of its own; the dialog closes as soon as it has started it.
    const auto startCopy = [self](const Universe& universe, const QString& name,
                                  std::optional<Preset> presetToOverwrite) {
        if (!self) return;
        // Each copy gets a completer of its own, so a flow waiting for an earlier copy cannot be
        // woken by this one.
        auto pending = std::make_shared<Completer<std::optional<Preset>>>();
        self->m_pendingCopy = pending;
        const std::string newName = name.toStdString();
        spawn(self->m_lifetime, [self, pending, universe, newName, presetToOverwrite] {
            return self->runCopy(pending, universe, newName, presetToOverwrite);
        });
    };
    // The dialog has one callback for a new preset and one for replacing an existing one; both end
    // in startCopy, where an absent preset means a new one.
    auto* dialog = new CreatePresetScreen(
        QStringLiteral("Create preset"), m_presetName, m_context.presetBloc, m_context.universeBloc,
        [startCopy](const Universe& universe, const QString& name) { startCopy(universe, name, std::nullopt); },
        [startCopy](const Universe& universe, const QString& name, const Preset& presetToOverwrite) {
            startCopy(universe, name, presetToOverwrite);
        },
        PopupWidth::of(this));
    return CreatePresetScreen::show(this, dialog);
}

// Takes its arguments by value, since the coroutine outlives the callback that starts it.
Task<void> SceneListEditor::runCopy(std::shared_ptr<Completer<std::optional<Preset>>> pending, Universe universe,
                                    std::string newName, std::optional<Preset> presetToOverride) {
    // Each wait on its own statement: a co_await inside a conditional expression is not
    // compiled reliably.
    std::optional<Preset> copy;
    if (presetToOverride) {
        copy = co_await overwriteOfSelectedPresetCopy(universe, newName, *presetToOverride);
    } else {
        copy = co_await createCopyOfSelectedPresetCopy(universe, newName);
    }
    // Reached with an empty result as well, so handleCreateScene(), which waits on this completer,
    // goes on and can stop there.
    pending->complete(std::move(copy));
}

// In a user preset this goes straight to the name dialog. In a factory preset it first asks, has
// the preset copied, and waits until the holder shows the copy's scenes; a "no", a closed dialog
// or a failed copy ends the flow before a scene is named.
Task<void> SceneListEditor::handleCreateScene() {
    const std::optional<Preset> preset = listPreset();
    if (loadedState() == nullptr) co_return;
    // Taken before the first dialog, so the scene stores the settings at the moment of the tap,
    // whatever the selection of a copy changes afterwards.
    const Parameters parameters = getCurrentParameters();
    if (preset && preset->isFactory()) {
        // The buttons' functions pop through a guarded pointer, because the navigator may be gone
        // by the time one is pressed.
        OverlayNavigator* navigator = &OverlayNavigator::of(this);
        QPointer<OverlayNavigator> guard(navigator);
        auto* question = AttentionDialog::interrogative(
            AttentionDialog::contentText(QStringLiteral("You cannot create/edit scenes in a factory preset.\n"
                                                        "Do you want to create a copy of the current preset ?")),
            [guard] {
                if (guard) guard->pop(false);
            },
            [guard] {
                if (guard) guard->pop(true);
            });
        const RouteResult answer = co_await showKitDialog(this, question, true);
        // Closing the question without an answer counts as "no".
        if (!answer || !answer->toBool()) co_return;
        // Cleared so that a completer left over from an earlier attempt is not taken for the copy
        // this dialog starts.
        m_pendingCopy.reset();
        const RouteResult created = co_await showCreatePresetDialog();
        if (!created || !created->toBool() || !m_pendingCopy) co_return;
        // The copy is stored and selected in the background; a scene named before the
        // scene holder follows the copy would land in the factory preset.
        std::shared_ptr<Completer<std::optional<Preset>>> pending = m_pendingCopy;
        // The local reference keeps the completer alive even if m_pendingCopy is replaced during
        // the wait.
        const std::optional<Preset> copy = co_await *pending;
        // No message here: a selection that timed out has already been reported by
        // waitForPresetSelection().
        if (!copy) co_return;
        if (!co_await waitForScenesOf(copy->id())) {
            co_await showFailure(QStringLiteral("The copy of the preset could not be loaded. Please try again."));
            co_return;
        }
    }
    // The earlier state may have been replaced during the waits, and the clash check needs the
    // scenes of the preset that is current now.
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) co_return;
    // Selecting the copy of a factory preset makes the board, and this list with it, anew
    // while the dialog may still show: the named scene goes to the scene holder all the same.
    auto* dialog = new CreateSceneDialog(
        QStringLiteral("CREATE SCENE"), QStringLiteral("Name of the new scene"),
        [scenes = m_context.sceneBloc, parameters](const QString& name) {
            // Id and time are made when "Save" is pressed, while the parameters date from the tap
            // that opened the flow.
            auto scene = std::make_shared<const SceneConfig>(UuidValue::generateTimeBased(), name.toStdString(), 0,
                                                             parameters, DateTime::now());
            scenes->add(SceneCreated(scene));
        },
        state->scenes);
    co_await showKitDialog(this, dialog, true);
}

// True once the holder's scenes belong to the preset with this id, false when the time limit
// passes first. The caller shows the message.
Task<bool> SceneListEditor::waitForScenesOf(std::string presetId) {
    const auto holds = [presetId](const SceneStatePtr& state) {
        const auto* loaded = dynamic_cast<const SceneLoadedState*>(state.get());
        return loaded != nullptr && loaded->preset && loaded->preset->id().text() == presetId;
    };
    // The holder may have got there already, and the stream might then bring nothing more to wait
    // for.
    if (holds(m_context.sceneBloc->state())) co_return true;
    try {
        co_await firstWhereWithin<SceneStatePtr>(m_context.sceneBloc->stream(), holds, m_context.presetSelectionLimit,
                                                 "scene list of the preset copy");
    } catch (const WaitTimedOut&) {
        // A timeout alone becomes false; any other exception goes on to the caller.
        co_return false;
    }
    co_return true;
}

// Watches the stream for a selected preset of this name and does not look at the current state.
// Callers must therefore start it before they add the event that leads to the selection.
Task<std::optional<Preset>> SceneListEditor::waitForPresetSelection(std::string name) {
    const auto test = [name](const PresetStatePtr& state) {
        const auto* selected = dynamic_cast<const PresetSelectedState*>(state.get());
        return selected != nullptr && selected->preset.name() == name;
    };
    try {
        Task<PresetStatePtr> wait = firstWhereWithin<PresetStatePtr>(
            m_context.presetBloc->stream(), test, m_context.presetSelectionLimit, "selection of preset " + name);
        const PresetStatePtr state = co_await wait;
        // The test has let through nothing but a selected state, so the cast needs no check.
        co_return static_cast<const PresetSelectedState*>(state.get())->preset;
    } catch (const WaitTimedOut&) {
        Logger::instance().warning(LogModule::scene, "The preset '" + name + "' was not selected in time");
    }
    // Stands after the handler because C++ does not allow co_await inside a catch block. The empty
    // result follows once the user has closed the message, so the flow waiting for the copy ends
    // after that.
    co_await showFailure(QStringLiteral("The copy of the preset could not be created. Please try again."));
    co_return std::nullopt;
}

// Second half of both copy operations: waits for the preset that the event brings about, then
// selects it together with its universe. An empty result is passed on and selects nothing.
Task<std::optional<Preset>> SceneListEditor::afterPresetEvent(Task<std::optional<Preset>> wait, Universe universe) {
    std::optional<Preset> preset = co_await wait;
    if (preset) {
        m_context.selectPreset(universe, *preset);
    }
    co_return preset;
}

Task<std::optional<Preset>> SceneListEditor::createCopyOfSelectedPresetCopy(Universe universe,
                                                                            std::string newPresetName) {
    // The wait listens before the event goes out: the holder may select the copy at once.
    Task<std::optional<Preset>> wait = waitForPresetSelection(newPresetName);
    // The event must carry the same name the wait tests for; the name is all that ties the two
    // together.
    m_context.presetBloc->add(PresetCreatedEvent(universe, newPresetName));
    co_return co_await afterPresetEvent(std::move(wait), universe);
}

Task<std::optional<Preset>> SceneListEditor::overwriteOfSelectedPresetCopy(Universe universe, std::string newPresetName,
                                                                           Preset presetToOverwrite) {
    // The wait comes first here for the same reason as in createCopyOfSelectedPresetCopy().
    Task<std::optional<Preset>> wait = waitForPresetSelection(newPresetName);
    m_context.presetBloc->add(PresetOverwriteEvent(universe, newPresetName, presetToOverwrite));
    co_return co_await afterPresetEvent(std::move(wait), universe);
}

// Finishes when the dialog is closed, so a caller that awaits it stays put until the user has seen
// the message.
Task<void> SceneListEditor::showFailure(QString text) {
    OverlayNavigator* navigator = &OverlayNavigator::of(this);
    QPointer<OverlayNavigator> guard(navigator);
    auto* ok = new GradientElevatedButton(QStringLiteral("OK"), [guard] {
        if (guard) guard->pop(true);
    });
    auto* dialog = new AttentionDialog(AttentionDialog::contentText(text), ok, std::nullopt, true);
    co_await showKitDialog(this, dialog, true);
}

// The dialog gets its own copy of the scene list and checks names against that, leaving out the
// scene being renamed. A later state does not change an open dialog.
Task<void> SceneListEditor::handleRenameScene(SceneConfigRef scene) {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) co_return;
    QPointer<SceneListEditor> self(this);
    auto* dialog = new SceneRenameDialog(
        QStringLiteral("RENAME SCENE"), QStringLiteral("Rename “%1”").arg(sceneName(scene)),
        [self, scene](const QString& name) {
            if (!self) return;
            // The name is the one change handed to copyWith(); the overwrite flow fills in the
            // parameters as well.
            self->m_context.sceneBloc->add(SceneEdited(std::make_shared<const SceneConfig>(
                scene->copyWith(SceneConfig::Changes{std::nullopt, name.toStdString(), std::nullopt}))));
        },
        state->scenes, scene);
    co_await showKitDialog(this, dialog, true);
}

Task<void> SceneListEditor::handleOverwriteScene(SceneConfigRef scene) {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) co_return;
    QPointer<SceneListEditor> self(this);
    auto* dialog = new EditOverrideDialog(
        QStringLiteral("OVERWRITE SCENE"),
        QStringLiteral("Do you want to overwrite the scene\n“%1” with the current settings?").arg(sceneName(scene)),
        [self, scene](const QString& name) {
            if (!self) return;
            // The settings are read when "Save" is pressed, not when the dialog opens. That takes
            // the editor itself, so nothing is stored if it has gone, whereas the create flow can
            // do without it.
            self->m_context.sceneBloc->add(SceneEdited(std::make_shared<const SceneConfig>(scene->copyWith(
                SceneConfig::Changes{std::nullopt, name.toStdString(), self->getCurrentParameters()}))));
        },
        state->scenes, scene);
    co_await showKitDialog(this, dialog, true);
}

// Needs no scene list, as there is no name to check, and so does not ask for the loaded state.
Task<void> SceneListEditor::handleDeleteScene(SceneConfigRef scene) {
    QPointer<SceneListEditor> self(this);
    auto* dialog = new SceneDeleteDialog(QStringLiteral("Do you want to delete the scene “%1”?").arg(sceneName(scene)),
                                         [self, scene] {
                                             if (self) self->m_context.sceneBloc->add(SceneDeleted(scene));
                                         });
    co_await showKitDialog(this, dialog, true);
}

Task<void> SceneListEditor::showDetailsSettingsDialog() {
    if (!m_context.config) co_return;
    co_await showKitDialog(this, new SceneDetailsSettingsDialog(m_context.config), true);
}

namespace {

// Within this distance of the list's top or bottom edge the dragged row scrolls the list,
// the faster the nearer it is, up to the speed below.
constexpr double kAutoScrollEdge = 48;
// In logical pixels per millisecond, reached at the very edge: a 16 ms tick there moves the list
// by 0.8 * 16 = 12.8, rounded to 13 pixels.
constexpr double kAutoScrollPxPerMs = 0.8;

// The lifted row: the row as the list draws it (its name, its selected highlight) on the
// list's own dark face, so that it reads as the row over whatever rows it passes. A plain
// grab would paint the widget's window colour under it, which is the toolkit's light grey.
QPixmap liftedRowPicture(QWidget* row) {
    // The picture is made in device pixels and then told its ratio, so it stays sharp while
    // painting goes on in the row's own units: a 300 by 60 row at ratio 2 gives 600 by 120 pixels.
    const qreal ratio = row->devicePixelRatioF();
    QPixmap picture((QSizeF(row->size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor::fromRgba(MainColors::dark));
    QPainter painter(&picture);
    // Leaves out the window background, so the dark fill stays under the row's own painting and
    // its children.
    row->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // A hairline above and below sets the lifted row apart from the rows it lies over.
    painter.setPen(QPen(withOpacity(MainColors::ultraLight, 0.25), 1));
    // A line one unit wide is centred on its coordinate, so the half unit keeps it wholly inside
    // the picture at both edges.
    painter.drawLine(QPointF(0, 0.5), QPointF(row->width(), 0.5));
    painter.drawLine(QPointF(0, row->height() - 0.5), QPointF(row->width(), row->height() - 0.5));
    return picture;
}

}  // namespace

const QWidget* SceneListEditor::dragProxy() const { return m_dragProxy; }

// During a drag the row's slot already stands where it would land, so its index in the layout is
// the answer; without a lifted row it is -1.
int SceneListEditor::dropIndex() const {
    if (!m_dragged || !m_dragged->isLifted()) return -1;
    return m_rowsLayout->indexOf(m_dragged);
}

int SceneListEditor::scrollOffset() const { return m_scroll ? m_scroll->verticalScrollBar()->value() : 0; }

// Expects the point where the button went down, not where the pointer is now, so that the picture
// hangs from the spot that was grabbed; the row follows up with the current position.
void SceneListEditor::startDrag(SceneRow* row, QPointF globalPoint) {
    if (m_scroll == nullptr) return;
    m_dragged = row;
    QWidget* viewport = m_scroll->viewport();
    m_grabOffset = row->mapFromGlobal(globalPoint).y();
    // A child of the viewport, not of the list, so it stays under the pointer while the rows
    // scroll beneath it.
    m_dragProxy = new QLabel(viewport);
    m_dragProxy->setObjectName(QStringLiteral("scene_drag_proxy"));
    m_dragProxy->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must come before setLifted(), which makes the row's content invisible; a picture taken
    // afterwards would show the empty slot.
    m_dragProxy->setPixmap(liftedRowPicture(row));
    m_dragProxy->resize(row->size());
    m_dragProxy->show();
    m_dragProxy->raise();
    row->setLifted(true);
    dragTo(globalPoint);
}

void SceneListEditor::dragTo(QPointF globalPoint) {
    if (!m_dragged || m_dragProxy == nullptr) return;
    // Kept because autoScroll() has to place the row again while the pointer stands still and
    // sends no events.
    m_dragPoint = globalPoint;
    placeDragged();
    const double y = m_scroll->viewport()->mapFromGlobal(globalPoint).y();
    const double height = m_scroll->viewport()->height();
    // In a viewport 600 high the zones are y below 48 and y above 552. A pointer outside the
    // viewport counts as near the edge as well.
    const bool nearEdge = y < kAutoScrollEdge || y > height - kAutoScrollEdge;
    if (nearEdge && !m_autoScroll.isActive()) {
        // Set when the timer starts, so the first tick does not count the time since an earlier
        // scroll. A timer already running is left alone; restarting it with every move could keep
        // it from firing.
        m_lastScrollTick = timeSource().now();
        m_autoScroll.startPeriodic(std::chrono::milliseconds(16), [this] { autoScroll(); });
    } else if (!nearEdge) {
        m_autoScroll.cancel();
    }
}

// Moves the picture to the pointer and the row's slot to the place where a drop would land. Called
// for each pointer move and after each scroll step, since either one changes the place in the
// list.
void SceneListEditor::placeDragged() {
    QWidget* viewport = m_scroll->viewport();
    const double pointer = viewport->mapFromGlobal(m_dragPoint).y();
    // Keeps the picture within the viewport. The inner max() holds the upper bound at 0 when the
    // row is taller than the viewport, because std::clamp requires that the bounds are not
    // reversed.
    const double top = std::clamp(pointer - m_grabOffset, 0.0,
                                  std::max(0.0, static_cast<double>(viewport->height() - m_dragProxy->height())));
    m_dragProxy->move(m_dragged->mapTo(viewport, QPoint(0, 0)).x(), static_cast<int>(std::lround(top)));
    // The landing place among the other rows: after every row whose middle lies above the
    // dragged row's top, counted as if the dragged row were taken out of the list.
    const double contentTop = top + scrollOffset();
    int landing = 0;
    double y = 0;
    // m_rows keeps the order of the last build, so moving the slot does not disturb the count.
    // With rows A B C D of 60 each and A dragged to top 100, the middles of B, C and D lie at 30,
    // 90 and 150: two are above, so A lands at 2, between C and D.
    for (SceneRow* row : m_rows) {
        if (row == m_dragged) continue;
        if (y + row->height() / 2.0 < contentTop) ++landing;
        y += row->height();
    }
    // The layout is left alone until the place changes. After the removal the indices count just
    // the other rows, exactly as landing does.
    if (m_rowsLayout->indexOf(m_dragged) != landing) {
        m_rowsLayout->removeWidget(m_dragged);
        m_rowsLayout->insertWidget(landing, m_dragged);
        // Applies the new order at once and not with a later event, so positions read next are up
        // to date.
        m_rowsLayout->activate();
    }
}

void SceneListEditor::autoScroll() {
    // The drag may have ended, or the list may have gone back to loading, since the last tick.
    if (!m_dragged || m_scroll == nullptr) {
        m_autoScroll.cancel();
        return;
    }
    const SteadyTime now = timeSource().now();
    // The step follows the time that has really passed, so a late tick scrolls further and the
    // speed stays the same.
    const double elapsed = std::chrono::duration<double, std::milli>(now - m_lastScrollTick).count();
    m_lastScrollTick = now;
    const double y = m_scroll->viewport()->mapFromGlobal(m_dragPoint).y();
    const double height = m_scroll->viewport()->height();
    // Runs from -1 at the top edge to 1 at the bottom edge and is 0 between the zones; a pointer
    // beyond an edge counts as being on it. At y = 12 it is -(48 - 12) / 48 = -0.75, which over 16
    // ms scrolls by -9.6, rounded to -10.
    double depth = 0;
    if (y < kAutoScrollEdge) {
        depth = -(kAutoScrollEdge - std::max(0.0, y)) / kAutoScrollEdge;
    } else if (y > height - kAutoScrollEdge) {
        depth = (std::min(height, y) - (height - kAutoScrollEdge)) / kAutoScrollEdge;
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + static_cast<int>(std::lround(depth * kAutoScrollPxPerMs * elapsed)));
    // Standing still is not enough to stop: just inside a zone a step can round to 0 in the middle
    // of the list, and the timer must go on. It stops at an end of the list, or when the pointer
    // has left the zones.
    if (depth == 0 || (bar->value() == before && (bar->value() == bar->minimum() || bar->value() == bar->maximum()))) {
        m_autoScroll.cancel();
    }
    // The rows have moved under a still pointer, so the landing place may be another one now.
    placeDragged();
}

void SceneListEditor::endDrag(QPointF globalPoint) {
    if (!m_dragged) return;
    // The release can come at a point no move event has reported, so the slot is brought there
    // before its index is read.
    dragTo(globalPoint);
    const int old = m_dragged->position();
    // Read before cancelDrag(), which forgets the row. This index counts without the dragged row:
    // moving the first row behind the third gives 2 and is reported as 3, while moving the fourth
    // up to second place gives 1 and is reported as 1.
    const int landing = m_rowsLayout->indexOf(m_dragged);
    cancelDrag();
    // Counted before the dragged row is taken out, as a reorderable list reports it. A row
    // dropped where it started is reported too: every finished drag is.
    handleSceneReorder(old, landing > old ? landing + 1 : landing);
}

// Also called by rebuild() when nothing is being dragged; each step then finds nothing to undo.
// The row stays in the slot the drag gave it, and the next rebuild() sets the order from the
// state.
void SceneListEditor::cancelDrag() {
    m_autoScroll.cancel();
    if (m_dragProxy != nullptr) {
        m_dragProxy->hide();
        m_dragProxy->deleteLater();
        m_dragProxy = nullptr;
    }
    if (m_dragged) m_dragged->setLifted(false);
    m_dragged = nullptr;
}

SceneRow::SceneRow(SceneListEditor* editor, SceneConfigRef scene, int position, bool selected, QWidget* content)
    : m_editor(editor), m_scene(std::move(scene)), m_position(position), m_selected(selected), m_content(content) {
    // Id and name together tell the row apart even when two scenes share a name.
    setObjectName(QString::fromStdString(m_scene->id().text() + "_" + m_scene->name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 15, 20, 15);
    layout->addWidget(content);
    // The selected row is lifted and reordered by a drag; any other row's drag scrolls the list.
    if (m_selected) KineticScroll::keepOwnDrag(this);
}

// Asks the holder to select the scene; the highlight does not change here but comes with the
// rebuild() that the new state sets off.
void SceneRow::tap() { m_editor->m_context.sceneBloc->add(SceneSelected(m_scene, true)); }

void SceneRow::setLifted(bool lifted) {
    // A repeated call would otherwise replace the effect for nothing.
    if (lifted == m_lifted) return;
    m_lifted = lifted;
    if (lifted) {
        // Keeps the row's size, so the slot is exactly as tall as what lands in it.
        auto* effect = new QGraphicsOpacityEffect(m_content);
        effect->setOpacity(0);
        m_content->setGraphicsEffect(effect);
    } else {
        // The widget owns its effect, and setting null deletes it, which makes the content visible
        // again.
        m_content->setGraphicsEffect(nullptr);
    }
    update();
}

void SceneRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The lifted row draws just the dashed outline of its slot and no highlight, since the moving
    // picture already carries that.
    if (m_lifted) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(MainColors::ultraLight, 0.5), 1, Qt::DashLine));
        painter.setBrush(withOpacity(0xFFFFFFFF, 0.08));
        painter.drawRoundedRect(QRectF(rect()).adjusted(8.5, 3.5, -8.5, -3.5), 6, 6);
        return;
    }
    // An unselected row paints nothing, so the list's background shows through it.
    if (!m_selected) return;
    QLinearGradient g(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    g.setColorAt(0, withOpacity(0xFFFFFFFF, 0.2));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), g);
}

void SceneRow::mousePressEvent(QMouseEvent* event) {
    // Neither a tap nor a reordering drag but with the primary button.
    if (!m_tap.press(event)) {
        // Hands the press on to the parent widgets and leaves the row's own drag flags untouched.
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    // Kept in global coordinates, because the row itself changes place during a drag and local
    // ones would shift with it.
    m_pressPoint = event->globalPosition();
    event->accept();
}

void SceneRow::mouseMoveEvent(QMouseEvent* event) {
    // Only the selected row drags; it lifts once the pointer has moved past the threshold.
    if (!m_pressed || !m_selected) return;
    // The distance is the sum of both axes: 4 across and 3 down make 7 and lift the row, while
    // exactly 6 does not yet. Smaller movements leave the press to be judged as a tap.
    if (!m_dragging && (event->globalPosition() - m_pressPoint).manhattanLength() > 6) {
        m_dragging = true;
        // Starts from the press point; the call below then brings the picture to the current
        // position within the same event.
        m_editor->startDrag(this, m_pressPoint);
    }
    if (m_dragging) {
        m_editor->dragTo(event->globalPosition());
    }
}

void SceneRow::mouseReleaseEvent(QMouseEvent* event) {
    // Another button let go leaves the primary button's press or drag as it is.
    if (event->button() != Qt::LeftButton) return;
    // The flags are cleared before endDrag(), whose event can lead to this row being replaced.
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (wasDragging) {
        m_editor->endDrag(event->globalPosition());
        // A finished drag must not select the scene as a tap would.
        return;
    }
    if (m_tap.release(event, this)) {
        tap();
    }
}

}  // namespace lw

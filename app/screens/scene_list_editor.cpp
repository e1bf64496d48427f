#include "screens/scene_list_editor.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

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
#include "uikit/responsive.h"
#include "uikit/scroll_shadow_indicator.h"
#include "uikit/side_panel.h"

namespace lw {

namespace {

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
    m_sceneService = std::make_unique<SceneConfigService>(m_context.soundboard, m_context.situations);
    if (!m_context.selectPreset) {
        m_context.selectPreset = [manager = m_context.selectionManager](const Universe& universe,
                                                                        const Preset& preset) {
            if (manager) manager->add(SelectionManagerSelectEvent(universe, preset, true));
        };
    }
    if (m_context.selectionManager) {
        if (const auto* selected =
                dynamic_cast<const SelectionManagerSelectedState*>(m_context.selectionManager->state().get())) {
            m_presetName = QString::fromStdString(selected->preset.name());
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sceneSubscription = m_context.sceneBloc->stream().listen([this](const SceneStatePtr&) { rebuild(); });
    if (m_context.config) {
        m_configSubscription = m_context.config->addListener([this] { rebuild(); });
    }
    rebuild();
}

SceneListEditor::~SceneListEditor() = default;

const SceneLoadedState* SceneListEditor::loadedState() const {
    return dynamic_cast<const SceneLoadedState*>(m_context.sceneBloc->state().get());
}

std::optional<Preset> SceneListEditor::listPreset() const {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr || !state->preset) return std::nullopt;
    return Preset(*state->preset);
}

bool SceneListEditor::isSceneBroken(const SceneConfig& scene) const {
    const std::int64_t slot = scene.parameters().buttonIndex();
    if (m_context.hasLocationAt) return !m_context.hasLocationAt(slot);
    return !m_context.locations || !m_context.locations->localAtButtonLocation(slot);
}

std::vector<SceneConfigRef> SceneListEditor::shownScenes() const {
    std::vector<SceneConfigRef> shown;
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) return shown;
    const SceneDetailsConfig* c = m_context.config.get();
    const bool anyMood = c && (c->filterMoodDark() || c->filterMoodNeutral() || c->filterMoodBright());
    for (const SceneConfigRef& scene : state->scenes) {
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
    m_rows.clear();
    m_dragged = nullptr;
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
        m_rowsLayout->addWidget(buildSceneItem(shown[i], static_cast<int>(i), isSelected, factory));
    }
    m_rowsLayout->addStretch();
    m_scroll->setWidget(list);
    // The scroll area makes its widget fill its background, which marks it opaque: what
    // lies under the list (the see-through background) would then never be drawn.
    list->setAutoFillBackground(false);
    listColumn->addWidget(new ScrollShadowIndicator(m_scroll), 1);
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
    update();
}

QWidget* SceneListEditor::buildSceneViewHeader() {
    auto* header = new ListTopArea;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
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
    const bool factory = preset && preset->isFactory();
    column->addWidget(hBox({nullptr, kitText(m_presetName, 14, 500, MainColors::light3),
                            kitText(factory ? QStringLiteral("(Factory Preset)") : QStringLiteral("(User Preset)"), 14,
                                    400, factory ? MainColors::light1 : MainColors::light2),
                            nullptr},
                           8));
    return header;
}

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
        static_cast<QHBoxLayout*>(content->layout())->setStretch(0, 1);
    }
    auto* row = new SceneRow(this, scene, position, selected, content);
    m_rows.push_back(row);
    return row;
}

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
    const bool seeThrough = loadedState() == nullptr || (c && (c->isTransparent() || c->blurEnabled()));
    if (!seeThrough) {
        QPainter(this).fillRect(rect(), QColor::fromRgba(MainColors::dark));
    }
}

void SceneListEditor::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

Parameters SceneListEditor::getCurrentParameters() const { return m_sceneService->createScene().parameters(); }

void SceneListEditor::handleSceneReorder(int oldIndex, int newIndex) {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) return;
    const std::vector<SceneConfigRef> shown = shownScenes();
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

Task<RouteResult> SceneListEditor::showCreatePresetDialog() {
    QPointer<SceneListEditor> self(this);
    // The copy runs in a flow of its own; the dialog closes as soon as it has started it.
    const auto startCopy = [self](const Universe& universe, const QString& name,
                                  std::optional<Preset> presetToOverwrite) {
        if (!self) return;
        auto pending = std::make_shared<Completer<std::optional<Preset>>>();
        self->m_pendingCopy = pending;
        const std::string newName = name.toStdString();
        spawn(self->m_lifetime, [self, pending, universe, newName, presetToOverwrite] {
            return self->runCopy(pending, universe, newName, presetToOverwrite);
        });
    };
    auto* dialog = new CreatePresetScreen(
        QStringLiteral("Create preset"), m_presetName, m_context.presetBloc, m_context.universeBloc,
        [startCopy](const Universe& universe, const QString& name) { startCopy(universe, name, std::nullopt); },
        [startCopy](const Universe& universe, const QString& name, const Preset& presetToOverwrite) {
            startCopy(universe, name, presetToOverwrite);
        },
        PopupWidth::of(this));
    return CreatePresetScreen::show(this, dialog);
}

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
    pending->complete(std::move(copy));
}

Task<void> SceneListEditor::handleCreateScene() {
    const std::optional<Preset> preset = listPreset();
    if (loadedState() == nullptr) co_return;
    const Parameters parameters = getCurrentParameters();
    if (preset && preset->isFactory()) {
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
        if (!answer || !answer->toBool()) co_return;
        m_pendingCopy.reset();
        const RouteResult created = co_await showCreatePresetDialog();
        if (!created || !created->toBool() || !m_pendingCopy) co_return;
        // The copy is stored and selected in the background; a scene named before the
        // scene holder follows the copy would land in the factory preset.
        std::shared_ptr<Completer<std::optional<Preset>>> pending = m_pendingCopy;
        const std::optional<Preset> copy = co_await *pending;
        if (!copy) co_return;
        if (!co_await waitForScenesOf(copy->id())) {
            co_await showFailure(QStringLiteral("The copy of the preset could not be loaded. Please try again."));
            co_return;
        }
    }
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) co_return;
    // Selecting the copy of a factory preset makes the board, and this list with it, anew
    // while the dialog may still show: the named scene goes to the scene holder all the same.
    auto* dialog = new CreateSceneDialog(
        QStringLiteral("CREATE SCENE"), QStringLiteral("Name of the new scene"),
        [scenes = m_context.sceneBloc, parameters](const QString& name) {
            auto scene = std::make_shared<const SceneConfig>(UuidValue::generateTimeBased(), name.toStdString(), 0,
                                                             parameters, DateTime::now());
            scenes->add(SceneCreated(scene));
        },
        state->scenes);
    co_await showKitDialog(this, dialog, true);
}

Task<bool> SceneListEditor::waitForScenesOf(std::string presetId) {
    const auto holds = [presetId](const SceneStatePtr& state) {
        const auto* loaded = dynamic_cast<const SceneLoadedState*>(state.get());
        return loaded != nullptr && loaded->preset && loaded->preset->id().text() == presetId;
    };
    if (holds(m_context.sceneBloc->state())) co_return true;
    try {
        co_await firstWhereWithin<SceneStatePtr>(m_context.sceneBloc->stream(), holds, m_context.presetSelectionLimit,
                                                 "scene list of the preset copy");
    } catch (const WaitTimedOut&) {
        co_return false;
    }
    co_return true;
}

Task<std::optional<Preset>> SceneListEditor::waitForPresetSelection(std::string name) {
    const auto test = [name](const PresetStatePtr& state) {
        const auto* selected = dynamic_cast<const PresetSelectedState*>(state.get());
        return selected != nullptr && selected->preset.name() == name;
    };
    try {
        Task<PresetStatePtr> wait = firstWhereWithin<PresetStatePtr>(
            m_context.presetBloc->stream(), test, m_context.presetSelectionLimit, "selection of preset " + name);
        const PresetStatePtr state = co_await wait;
        co_return static_cast<const PresetSelectedState*>(state.get())->preset;
    } catch (const WaitTimedOut&) {
        Logger::instance().warning(LogModule::scene, "The preset '" + name + "' was not selected in time");
    }
    co_await showFailure(QStringLiteral("The copy of the preset could not be created. Please try again."));
    co_return std::nullopt;
}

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
    m_context.presetBloc->add(PresetCreatedEvent(universe, newPresetName));
    co_return co_await afterPresetEvent(std::move(wait), universe);
}

Task<std::optional<Preset>> SceneListEditor::overwriteOfSelectedPresetCopy(Universe universe, std::string newPresetName,
                                                                           Preset presetToOverwrite) {
    Task<std::optional<Preset>> wait = waitForPresetSelection(newPresetName);
    m_context.presetBloc->add(PresetOverwriteEvent(universe, newPresetName, presetToOverwrite));
    co_return co_await afterPresetEvent(std::move(wait), universe);
}

Task<void> SceneListEditor::showFailure(QString text) {
    OverlayNavigator* navigator = &OverlayNavigator::of(this);
    QPointer<OverlayNavigator> guard(navigator);
    auto* ok = new GradientElevatedButton(QStringLiteral("OK"), [guard] {
        if (guard) guard->pop(true);
    });
    auto* dialog = new AttentionDialog(AttentionDialog::contentText(text), ok, std::nullopt, true);
    co_await showKitDialog(this, dialog, true);
}

Task<void> SceneListEditor::handleRenameScene(SceneConfigRef scene) {
    const SceneLoadedState* state = loadedState();
    if (state == nullptr) co_return;
    QPointer<SceneListEditor> self(this);
    auto* dialog = new SceneRenameDialog(
        QStringLiteral("RENAME SCENE"), QStringLiteral("Rename “%1”").arg(sceneName(scene)),
        [self, scene](const QString& name) {
            if (!self) return;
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
            self->m_context.sceneBloc->add(SceneEdited(std::make_shared<const SceneConfig>(scene->copyWith(
                SceneConfig::Changes{std::nullopt, name.toStdString(), self->getCurrentParameters()}))));
        },
        state->scenes, scene);
    co_await showKitDialog(this, dialog, true);
}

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

void SceneListEditor::startDrag(SceneRow* row) { m_dragged = row; }

void SceneListEditor::dragTo(double) {}

void SceneListEditor::endDrag(double y) {
    if (!m_dragged) return;
    const int old = m_dragged->position();
    m_dragged = nullptr;
    int target = 0;
    for (SceneRow* row : m_rows) {
        const QPoint centre = row->mapTo(this, QPoint(0, row->height() / 2));
        if (centre.y() < y) ++target;
    }
    // A drop where the drag started is reported too: the holder keeps the scene in its place
    // and stores the list as it stores every finished drag.
    handleSceneReorder(old, target);
}

SceneRow::SceneRow(SceneListEditor* editor, SceneConfigRef scene, int position, bool selected, QWidget* content)
    : m_editor(editor), m_scene(std::move(scene)), m_position(position), m_selected(selected) {
    setObjectName(QString::fromStdString(m_scene->id().text() + "_" + m_scene->name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 15, 20, 15);
    layout->addWidget(content);
}

void SceneRow::tap() { m_editor->m_context.sceneBloc->add(SceneSelected(m_scene, true)); }

void SceneRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter painter(this);
    QLinearGradient g(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    g.setColorAt(0, withOpacity(0xFFFFFFFF, 0.2));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), g);
}

void SceneRow::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    m_dragging = false;
    m_pressPoint = event->position();
    // Only the selected row drags, and it starts on press.
    if (m_selected) {
        m_editor->startDrag(this);
    }
    event->accept();
}

void SceneRow::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && m_selected && (event->position() - m_pressPoint).manhattanLength() > 6) {
        m_dragging = true;
        m_editor->dragTo(mapTo(m_editor, event->position().toPoint()).y());
    }
}

void SceneRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (wasDragging) {
        m_editor->endDrag(mapTo(m_editor, event->position().toPoint()).y());
        return;
    }
    m_editor->m_dragged = nullptr;
    if (rect().contains(event->position().toPoint())) {
        tap();
    }
}

}  // namespace lw

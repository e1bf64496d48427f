/*
 * Builds the soundboard page in three layers: a screen that owns what outlives a preset change,
 * such as edit mode and the pager, a scaffold with the app bar, drawer, background and messages,
 * and a body with the holders and views of one preset. States of the selection manager and the
 * asset loader lead to rebuildContent(), which keeps the body, makes a new one or shows the
 * loading indicator. A body makes its holders first, then the listeners between them, then the
 * views, and takes them down views first. A body that goes must pass through leave(), which
 * silences it and may note that its session should play on.
 */
#include "screens/soundboard_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "screens/app_bar_buttons.h"
#include "screens/edit_mode_screen.h"
#include "screens/edit_mode_slot_target.h"
#include "screens/list_screens.h"
#include "screens/list_views.h"
#include "screens/playback_controls.h"
#include "screens/save_new_preset_dialog.h"
#include "screens/scene_list_editor.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_side_panels.h"
#include "services/logger.h"
#include "services/usage_tracker.h"
#include "soundboard/global.h"
#include "soundboard/music.h"
#include "soundboard/playback_smoothers.h"
#include "uikit/app_lifecycle_observer.h"
#include "uikit/app_theme.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/file_image.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/raised_buttons.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"

namespace lw {

namespace {

// The fade of the stop button, for a board that goes while it plays.
constexpr std::uint32_t kSoundboardBodyStopFadeMs = 1000;

// A guarded pointer, so it turns null by itself when the scaffold is deleted. It holds the
// scaffold made last.
QPointer<SoundboardScaffold>& scaffoldSlot() {
    static QPointer<SoundboardScaffold> slot;
    return slot;
}

// The drawer beside the wheel; the main menu fills it.
class SoundboardDrawer : public QWidget {
public:
    explicit SoundboardDrawer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("soundboard_drawer"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(MainColors::bottomDrawerColor));
    }
};

// Edit mode's dialogs while the application gives none: the screen's own, over the screen,
// with the save-as dialog answering to edit mode when the preset holder is the real one.
std::shared_ptr<IEditModeScreen> screenEditModeDialogs(SoundboardScreen* screen,
                                                       const std::shared_ptr<Bloc<PresetStatePtr>>& preset) {
    // This runs while the screen's own members are still being made, so edit mode does not exist
    // yet. The callback below may reach for editMode() only because it runs much later, on the
    // dialog's answer.
    auto dialogs = std::make_shared<EditModeScreenContext>(screen);
    if (auto presets = std::dynamic_pointer_cast<PresetBloc>(preset)) {
        QPointer<SoundboardScreen> alive(screen);
        // The callback shares ownership of the preset holder, but only watches the screen: holding
        // the screen from its own edit mode would tie the two together.
        dialogs->saveNewPresetDialog = [presets, alive](QWidget* shown, EditModeBloc&, std::string presetName) {
            auto* dialog = new SaveNewPresetDialog(
                QString::fromStdString(presetName), presets,
                [alive](const QString& name, const std::optional<Preset>& presetToOverride) {
                    // The answer goes to the edit mode of the screen that asked, while it lives.
                    if (alive) alive->editMode().add(EditModeNewPresetSaved(name.toStdString(), presetToOverride));
                });
            showKitDialog(shown, dialog, true).detach();
        };
    }
    return dialogs;
}

// The display options of the list backgrounds, from the scene details settings.
SeeThroughOptionsSource listOptions(const std::shared_ptr<SceneDetailsConfig>& config) {
    // An empty source stands for no settings at all. Otherwise the settings are read on every
    // call, so a list that asks again sees the values of that moment.
    if (!config) return {};
    return [config] { return SeeThroughOptions{config->isTransparent(), config->blurEnabled(), config->blurSigma()}; };
}

// The global ambience sheet lies blurred over the window, as the lists do, while the list
// background is see-through.
std::function<QWidget*(QWidget*)> sheetBackground(std::shared_ptr<SceneDetailsConfig> config) {
    return [config](QWidget* content) -> QWidget* {
        auto options = [config] {
            return SeeThroughOptions{config->isTransparent(), config->blurEnabled(), config->blurSigma()};
        };
        // Asked each time a sheet wants its background, so switching the option takes effect with
        // the next sheet. Null means no special background.
        if (!SeeThroughListBackground::isEnabled(options())) {
            return nullptr;
        }
        return new SeeThroughListBackground(content, options);
    };
}

}  // namespace

SoundboardScaffold* soundboardScaffoldKey() { return scaffoldSlot().data(); }

// --- SoundboardScreen --------------------------------------------------------------------

SoundboardScreen::SoundboardScreen(SoundboardEnvironment environment, QWidget* parent)
    : QWidget(parent),
      m_env(std::move(environment)),
      m_pageView(std::make_unique<PageViewCubit>()),
      m_editMode(std::make_shared<EditModeBloc>(
          m_env.aliases,
          EditModeContext{m_env.editModeScreen ? m_env.editModeScreen : screenEditModeDialogs(this, m_env.preset),
                          m_env.preset, m_env.selectionManager, m_env.skin},
          m_env.sceneRepository ? m_env.sceneRepository : std::make_shared<SceneRepository>(nullptr))),
      m_soundPlaybacks(std::make_shared<SoundPlaybackSelectionCubit>()),
      m_playingSounds(std::make_shared<CurrentPlayingSoundListCubit>()),
      m_musicInfoDisplay(std::make_unique<MusicInfoDisplayBloc>()) {
    setObjectName(QStringLiteral("soundboard_screen"));
    // The home screen looks at the queue of errors waiting to be shown on every build.
    if (m_env.exceptions) {
        // Done here once, before any body exists; later refreshes come from the like button's
        // listener through the callback that createHolders() hands over.
        m_env.exceptions->refresh();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made after the members above because its constructor already reads the edit mode, the music
    // info display and the environment, and may build a whole body at once.
    m_scaffold = new SoundboardScaffold(*this);
    QPointer<SoundboardScreen> self(this);
    // The observer takes the scaffold as its content, which is why the destructor deletes only the
    // observer. The task checks `self` because it may be run when the screen is already gone.
    m_lifecycle = new AppLifecycleObserver(m_scaffold, [self]() -> Task<void> {
        if (self) self->onDetached();
        co_return;
    });
    layout->addWidget(m_lifecycle);
    if (m_env.sceneDetails) {
        // This hook is static and serves every sheet of the application, not only those of this
        // screen, so the destructor has to empty it again.
        CustomBottomSheet::seeThroughBackground = sheetBackground(m_env.sceneDetails);
    }
}

SoundboardScreen::~SoundboardScreen() {
    if (m_env.sceneDetails) {
        CustomBottomSheet::seeThroughBackground = {};
    }
    // The body's holders and the pager read the screen's holders: they go first.
    delete m_lifecycle;
    // The scaffold went with the observer. Both pointers are cleared so that body() answers null
    // from here on.
    m_lifecycle = nullptr;
    m_scaffold = nullptr;
    m_pageView->close();
    m_editMode->close();
}

// Null while the loading indicator is shown as well as during teardown, so callers have to check
// it.
SoundboardBody* SoundboardScreen::body() const { return m_scaffold ? m_scaffold->body() : nullptr; }

// The live configuration wins over the fixed one from the environment. A body asks once when it is
// made, so a later change reaches only the next body.
AppPlaybackConfig SoundboardScreen::playbackConfig() const {
    return m_env.configurations ? m_env.configurations->current().playback() : m_env.config;
}

TargetCurves SoundboardScreen::targetCurves() const {
    return m_env.configurations ? m_env.configurations->current().targetCurves() : m_env.targetCurves;
}

void SoundboardScreen::onDetached() {
    Logger::instance().info(LogModule::general, "Exiting Lorewell...");
    // A failing device stop is only logged: an exception leaving this block would keep the
    // shutdown event below from reaching the audio service.
    try {
        if (m_env.stopAudioDevice) {
            m_env.stopAudioDevice();
        }
    } catch (...) {
        Logger::instance().warning(LogModule::vyx,
                                   "Audio device stop on detached failed: " + Error(std::current_exception()).text());
    }
    if (m_env.audioService) {
        m_env.audioService->add(AudioServiceShutdown());
    }
}

// --- SoundboardScaffold ------------------------------------------------------------------

SoundboardScaffold::SoundboardScaffold(SoundboardScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    setObjectName(QStringLiteral("soundboard_scaffold"));
    setFocusPolicy(Qt::StrongFocus);
    // The painted background covers the whole scaffold: a repaint of a small part of it (the
    // glow's every frame) then leaves the screens and the window under it alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A newer scaffold takes the slot over from an older one that may still exist; the destructor
    // therefore clears it only if it still points to itself.
    scaffoldSlot() = this;
    const SoundboardEnvironment& env = m_screen.environment();

    m_content = new QWidget(this);
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("soundboard_app_bar"));

    auto* menu = new RoundRaisedButton(
        KitContent::icon(QStringLiteral("menu"), 24, QColor::fromRgba(MainColors::light2)),
        KitContent::icon(QStringLiteral("menu"), 24, QColor::fromRgba(MainColors::light2)),
        [this] {
            UsageTracker::instance().report(UsageEvent::DrawerMenu);
            // The drawer slides over the wheels: lists and the slot editor beside them go first.
            SoundboardSidePanels::closeAll();
            openDrawer();
        },
        std::nullopt, RoundDirect::right);
    menu->setObjectName(QStringLiteral("hamburger_menu_button_key"));
    // The wrapper starts with the current edit mode and follows its stream from then on. While a
    // preset is edited the menu button takes no input.
    m_menuButton = new IgnoreMock(menu, m_screen.editMode().state().isEditMode, m_appBar);
    m_subscriptions.push_back(m_screen.editMode().stream().listen(this, [this](const EditModeState& state) {
        static_cast<IgnoreMock*>(m_menuButton)->setIgnore(state.isEditMode);
    }));

    const QImage logo(QString::fromLatin1(kLogoButtonPicture));
    auto* logoButton = new RoundRaisedButton(
        KitContent::image(logo, QSizeF(32, 32)), KitContent::image(logo, QSizeF(32, 32)),
        [this] {
            UsageTracker::instance().report(UsageEvent::LogoButton);
            RedirectDialog::show(this).detach();
        },
        std::nullopt, RoundDirect::left, m_appBar);
    logoButton->setObjectName(QStringLiteral("logo_button"));
    m_logoButton = logoButton;

    m_drawer = new SoundboardDrawer(this);

    // Has to come after the app bar, its two buttons, the content area and the drawer: it ends in
    // layoutChildren(), which uses all of them unchecked. It also has to come before
    // rebuildContent(), whose layout needs the middle widget.
    rebuildMiddle();
    if (env.appBarMiddle.watch) {
        for (Subscription& subscription : env.appBarMiddle.watch(this, [this] { rebuildMiddle(); })) {
            m_subscriptions.push_back(std::move(subscription));
        }
    }

    if (env.selectionManager) {
        // The selection manager and the loader publish independently and in no fixed order. Both
        // therefore lead to the same method, which ignores the state passed along and reads the
        // current state of each.
        m_subscriptions.push_back(
            env.selectionManager->stream().listen(this, [this](const auto&) { rebuildContent(); }));
    }
    if (env.assetMetadata) {
        m_subscriptions.push_back(env.assetMetadata->stream().listen(this, [this](const auto&) { rebuildContent(); }));
    }
    if (env.skin) {
        m_subscriptions.push_back(env.skin->stream().listen(this, [this](const auto&) { refreshSkin(); }));
    }
    // The skin goes first, so the background and the logo are in place before a body is built.
    refreshSkin();
    rebuildContent();
}

SoundboardScaffold::~SoundboardScaffold() {
    // Cancelled first, so that no state published while the board goes can call rebuildContent()
    // on a scaffold that is being destroyed.
    m_subscriptions.clear();
    // Home gives way to another page (the content update) and is made again afterwards.
    if (m_body) m_body->leave(true);
    // The body's destructor calls leave(false) as well, but only the first call counts. Deleting
    // before the leave(true) above would lose the note that the session plays on.
    delete m_body;
    m_body = nullptr;
    if (scaffoldSlot() == this) {
        scaffoldSlot() = nullptr;
    }
}

double SoundboardScaffold::appBarHeight(const QSizeF& window) { return Responsive::isTablet(window) ? 72 : 54; }

// Brings the content in line with the selection and the loader: a body when a preset is selected
// and its assets are loaded, the indicator otherwise. It can be called at any time and as often as
// states arrive, because it works from the current states and leaves a fitting body in place.
void SoundboardScaffold::rebuildContent() {
    const SoundboardEnvironment& env = m_screen.environment();
    // The display must not sleep while the soundboard is shown.
    if (env.keepAwake) {
        env.keepAwake->enable();
    }
    // Held for the whole method, since `selected` points into this state.
    const SelectionManagerStatePtr selection = env.selectionManager ? env.selectionManager->state() : nullptr;
    const auto* selected = dynamic_cast<const SelectionManagerSelectedState*>(selection.get());
    const std::optional<AssetMetadataState::Kind> loader = env.assetMetadata && env.assetMetadata->state()
                                                               ? std::optional(env.assetMetadata->state()->kind)
                                                               : std::nullopt;
    // A load that starts while a board is up is for the next selection, although the manager still
    // publishes the old one. Example: with A selected, loading remembers A and takes the board
    // down; loaded with A still published keeps the indicator; once B is published the memory is
    // cleared and B gets its board.
    if (selected && loader == AssetMetadataState::Kind::loading && m_body) {
        m_selectionBeingReplaced = selection;
    } else if (m_selectionBeingReplaced != selection) {
        // The selection manager has published what it selected, or its failure.
        m_selectionBeingReplaced.reset();
    }
    // Loaded for the selection that comes next: the indicator stays until it is published.
    const bool loaded = loader == AssetMetadataState::Kind::loaded && !(selected && m_selectionBeingReplaced);
    // A scaffold made while a selection was being replaced did not see the load begin: the
    // loader's loaded state can bring a board back for the selection going away. A board
    // of another preset then goes, and the new one is made from what was recorded for the new
    // selection, so that the board plays what the session snapshot holds.
    if (selected && loaded && m_body && m_body->preset().id() != selected->preset.id()) {
        // Raising the number makes a read still under way in buildBodyFromRecorded() come back too
        // late, so it cannot build a board for the selection that just went.
        ++m_bodyGeneration;
        // The preset leaves for another one, so its own session is not noted for playing on.
        m_body->leave(false);
        delete m_body;
        m_body = nullptr;
    }
    if (selected && loaded) {
        if (m_body) {
            // The preset id is known to match here, as a body of another preset was deleted above.
            // The holders and the music go on; only the preset and snapshot are renewed.
            m_body->setSelection(selected->preset, selected->snapshot);
        } else if (env.recover) {
            // The selected state carries the snapshot of the moment of selection; a board made
            // again later (home shown again after another page) must show what the game master
            // chose since, which is recorded value by value.
            buildBodyFromRecorded(env.selectionManager->state(), ++m_bodyGeneration).detach();
        } else {
            // Without a recovery service there are no recorded values, so the snapshot from the
            // moment of selection is all there is, and the body can be built at once.
            buildBody(selected->preset, selected->snapshot);
        }
    } else {
        // Also raised when there is no body: a read may still be pending, and its board must not
        // appear in place of the indicator.
        ++m_bodyGeneration;
        if (m_body) {
            // Suspending unloads the resources (the loader goes back to its initial state)
            // before the selection manager says so: that player comes back with the same
            // selection. A new selection loads anew and starts its board stopped.
            const bool unloaded = env.assetMetadata && env.assetMetadata->state() &&
                                  env.assetMetadata->state()->kind == AssetMetadataState::Kind::initial;
            const bool suspended = env.selectionManager && dynamic_cast<const SelectionManagerSuspendedState*>(
                                                               env.selectionManager->state().get()) != nullptr;
            // Called ahead of the delete because the destructor would pass false, and a board that
            // only pauses for a suspension would then come back silent.
            m_body->leave(unloaded || suspended);
        }
        // Replacing the body closes every holder it made; the next body makes them afresh.
        delete m_body;
        m_body = nullptr;
        // One indicator serves for as long as no body is there; buildBody() removes it.
        if (!m_loading) {
            m_loading = new LoadingIndicator(m_content);
            m_loading->show();
        }
    }
    layoutChildren();
}

// The selection is passed by value, so the coroutine keeps that state alive across the wait and
// can later compare it with the manager's current one. The number tells whether rebuildContent()
// changed its mind in between.
Task<void> SoundboardScaffold::buildBodyFromRecorded(SelectionManagerStatePtr selection, std::uint64_t generation) {
    QPointer<SoundboardScaffold> self(this);
    const std::shared_ptr<RecoverService> recover = m_screen.environment().recover;
    RecoverSnapshot recorded = co_await recover->snapshot();
    // Anything may have happened during the wait. The scaffold is tested first because the other
    // two tests read its members; an existing body or a newer number means that this read is no
    // longer wanted.
    if (!self || self->m_body || generation != self->m_bodyGeneration) co_return;
    const SoundboardEnvironment& env = self->m_screen.environment();
    // Only the state that asked for the read: a selection made meanwhile builds its own body.
    if (env.selectionManager->state() != selection) co_return;
    const auto* selected = dynamic_cast<const SelectionManagerSelectedState*>(selection.get());
    if (selected == nullptr) co_return;
    // The recorded values are used only if they belong to the same preset and universe. A
    // selection that names no universe accepts any recorded one, so preset "p1" without a universe
    // matches a record of "p1" in universe "u2". Otherwise the selection's own snapshot is used.
    const bool sameSelection =
        recorded.presetId == selected->preset.id() &&
        (selected->snapshot.universeId.empty() || recorded.universeId == selected->snapshot.universeId);
    self->buildBody(selected->preset, sameSelection ? recorded : selected->snapshot);
    // The session that the last board left playing plays on in the board made again for it.
    const std::optional<std::string> leftPlaying = recover->takePlayingBoardLeft();
    // leave() of an earlier board noted this id. Playing starts only after buildBody(), because
    // the listeners of the new body react to later states only and would miss a playing state
    // published before they were attached. An absent note never equals the preset's id.
    if (sameSelection && leftPlaying == selected->preset.id() && env.audioService) {
        env.audioService->add(AudioServicePlay());
    }
}

void SoundboardScaffold::buildBody(const Preset& preset, const RecoverSnapshot& snapshot) {
    // Deleting null does nothing, so this also works when no indicator was up, as when a board
    // directly replaces another.
    delete m_loading;
    m_loading = nullptr;
    m_body = new SoundboardBody(m_screen, *this, preset, snapshot, m_content);
    m_body->show();
    // The new body has no geometry yet; the layout gives it the whole content area.
    layoutChildren();
}

void SoundboardScaffold::rebuildMiddle() {
    const AppBarMiddleSource& source = m_screen.environment().appBarMiddle;
    const AppBarMiddle kind = source.current ? source.current() : AppBarMiddle::musicInfo;
    // The same kind keeps its widget, so a repeated notice does not start the music info band
    // over.
    if (m_middle && m_middleKind == kind) {
        return;
    }
    delete m_middle;
    m_middle = nullptr;
    m_middleKind = kind;
    switch (kind) {
        case AppBarMiddle::quitDemoButton:
            if (source.quitDemoButton) {
                m_middle = source.quitDemoButton();
            }
            break;
        case AppBarMiddle::storeButton:
            // A skin holder that is not a SkinBloc, or none at all, arrives at the button as null.
            m_middle = new StoreButton(dynamic_cast<SkinBloc*>(m_screen.environment().skin.get()));
            break;
        case AppBarMiddle::musicInfo: break;
    }
    if (!m_middle) {
        // Reached for the music info itself and for a kind whose factory gave no widget. The kind
        // is set to what is really shown, so a later call that still asks for the other widget
        // does not match and tries again.
        m_middleKind = AppBarMiddle::musicInfo;
        // Its band starts again at offset 0 whenever it comes back.
        m_middle = new MusicInfoDisplay(m_screen.musicInfoDisplay(), m_screen.editMode());
        m_middle->setObjectName(QStringLiteral("music_info_display"));
    }
    // Qt hides a widget when it gets a new parent, so it has to be shown again afterwards.
    m_middle->setParent(m_appBar);
    m_middle->show();
    layoutChildren();
}

void SoundboardScaffold::refreshSkin() {
    // Everything starts from the plain look, so a state without a skin also clears what the last
    // skin left behind.
    m_background = QImage();
    m_backgroundOpacity = 1.0;
    QImage icon;
    const SoundboardEnvironment& env = m_screen.environment();
    if (env.skin) {
        const SkinStatePtr& state = env.skin->state();
        const Skin* skin = nullptr;
        // Two kinds of state carry a skin for the background, the selected one and the new
        // default; with any other kind the plain gradient remains.
        const auto* selected = dynamic_cast<const SkinSelectedState*>(state.get());
        if (selected) {
            skin = &selected->skin;
        } else if (const auto* d = dynamic_cast<const NewDefaultSkinState*>(state.get())) {
            skin = &d->skin;
        }
        if (skin) {
            m_background = readFileImage(skin->backgroundImage());
            m_backgroundOpacity = skin->backgroundOpacity();
        }
        // Only a selected skin lends the logo button its icon.
        if (selected && selected->skin.iconImage()) {
            icon = readFileImage(*selected->skin.iconImage());
        }
    }
    // A skin without an icon and an icon that cannot be read both end in a null image, and the
    // built-in picture takes over.
    m_logo = icon.isNull() ? QImage(QString::fromLatin1(kLogoButtonPicture)) : icon;
    const KitContent logo = KitContent::image(m_logo, QSizeF(32, 32));
    static_cast<RoundRaisedButton*>(m_logoButton)->setContent(logo, logo);
    // No need to drop the painted background here: the image's cache key and the opacity are part
    // of its key, so the next paint notices the new skin.
    update();
}

// Draws the background from a pixmap that is painted once and kept. Only a change of its key
// paints it anew, so frequent repaints cost one pixmap copy instead of a gradient and a scaled
// image.
void SoundboardScaffold::paintEvent(QPaintEvent*) {
    const double ratio = devicePixelRatioF();
    const QRgb base = MainColors::useOldColorPalette ? MainColors::dark : 0xFF45444B;
    // Holds everything the picture depends on. Whatever the drawing below comes to use has to be
    // added here too, or the old picture stays on screen after a change.
    const PaintedBackground key{size(),
                                ratio,
                                base,
                                MainColors::soundboardBackground2,
                                MainColors::soundboardBackground1,
                                m_background.cacheKey(),
                                m_backgroundOpacity};
    if (m_painted.isNull() || !(key == m_paintedKey)) {
        // Sized in device pixels: 800 by 600 at a ratio of 1.5 makes a pixmap of 1200 by 900. The
        // ratio set on it lets the painting go on in the widget's own units.
        m_painted = QPixmap((QSizeF(size()) * ratio).toSize());
        m_painted.setDevicePixelRatio(ratio);
        QPainter painter(&m_painted);
        const QRectF area = rect();
        painter.fillRect(area, QColor::fromRgba(base));
        // The base colour lies under the gradient and fills the whole area, as a widget that
        // declares its paint opaque has to cover every pixel itself.
        painter.fillRect(area, GradientColors::background(area));
        if (!m_background.isNull()) {
            painter.setOpacity(m_backgroundOpacity);
            // Covering the area, centred.
            const QSizeF scaled = QSizeF(m_background.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            // An image of 400 by 400 on an area of 800 by 600 grows to 800 by 800 and starts at y
            // = 300 - 400 = -100, so 100 units are cut off above and below. The opacity set before
            // applies to this image only, not to the gradient under it.
            painter.drawImage(QRectF(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
                              m_background);
        }
        m_paintedKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), m_painted);
}

void SoundboardScaffold::resizeEvent(QResizeEvent*) { layoutChildren(); }

// Places every child by hand, as the scaffold has no layout object. It runs on each resize and
// after any child was exchanged. The middle widget and the fixed children have to exist; the body,
// the indicator and the message may be missing.
void SoundboardScaffold::layoutChildren() {
    const QSizeF window = Responsive::windowSize(this);
    const double barHeight = appBarHeight(window);
    const double side = Responsive::isTablet(window) ? 132 : 56;
    m_appBar->setGeometry(0, 0, width(), static_cast<int>(barHeight));
    m_menuButton->setGeometry(0, 0, static_cast<int>(side), static_cast<int>(barHeight));
    m_logoButton->setGeometry(static_cast<int>(width() - side), 0, static_cast<int>(side), static_cast<int>(barHeight));
    const double middle = SoundboardLayout::centerColumnWidth(window);
    if (m_middleKind == AppBarMiddle::quitDemoButton) {
        // Centred at its own size.
        const QSize room(static_cast<int>(middle), static_cast<int>(barHeight));
        // The button's wish is cut to the room it has: a hint of 500 by 40 in a room of 300 by 54
        // becomes 300 by 40. A widget without a valid hint gets the whole room.
        const QSize hint = m_middle->sizeHint().isValid() ? m_middle->sizeHint().boundedTo(room) : room;
        m_middle->setGeometry((width() - hint.width()) / 2, static_cast<int>((barHeight - hint.height()) / 2),
                              hint.width(), hint.height());
    } else {
        m_middle->setGeometry(static_cast<int>((width() - middle) / 2), 0, static_cast<int>(middle),
                              static_cast<int>(barHeight));
    }
    // The content starts below the app bar; the background reaches behind it.
    m_content->setGeometry(0, static_cast<int>(barHeight), width(), static_cast<int>(height() - barHeight));
    // Either pointer may be null. They lie inside the content widget, hence its own rectangle and
    // no offset for the app bar.
    for (QWidget* child : {static_cast<QWidget*>(m_body), m_loading}) {
        if (child) {
            child->setGeometry(m_content->rect());
        }
    }
    // Four fifths of a narrow window, at most 304: a width of 360 gives 288, while 400 would give
    // 320 and is held at 304.
    m_drawer->setGeometry(0, 0, std::min(304, width() * 4 / 5), height());
    // The order of these calls is the stacking order: the app bar above the content, the drawer
    // above the bar, and a message above both.
    m_appBar->raise();
    m_drawer->raise();
    if (m_message) {
        m_message->raise();
    }
}

// While the application's main menu is shown it stands in for the drawer, so callers need not know
// which of the two is in use.
QWidget* SoundboardScaffold::drawer() const { return isMainMenuShown() ? m_mainMenu.data() : m_drawer; }

bool SoundboardScaffold::isMainMenuShown() const {
    // The menu's widget can be deleted from elsewhere, which turns this guarded pointer null. A
    // widget that still exists counts as shown only while its route is active.
    if (!m_mainMenu) {
        return false;
    }
    const OverlayRoute* route = OverlayNavigator::routeOf(m_mainMenu);
    return route != nullptr && route->isActive();
}

bool SoundboardScaffold::isDrawerOpen() const { return isMainMenuShown() || m_drawer->isVisible(); }

void SoundboardScaffold::openDrawer() {
    const SoundboardEnvironment& env = m_screen.environment();
    if (env.openMainMenu) {
        // A second press while the menu is up must not open another one on top of it.
        if (!isMainMenuShown()) {
            m_mainMenu = env.openMainMenu(this, m_screen.editModePtr());
        }
        return;
    }
    m_drawer->show();
    m_drawer->raise();
    // The key handler of the scaffold closes the drawer, and it gets the Back and Escape keys only
    // if the focus is here or on a child that passes them on.
    setFocus();
}

void SoundboardScaffold::closeDrawer() {
    if (isMainMenuShown()) {
        OverlayRoute* route = OverlayNavigator::routeOf(m_mainMenu);
        // The route is not null here, since isMainMenuShown() has just found it active.
        route->navigator()->removeRoute(route);
    }
    // Forgotten at once, so that the menu counts as closed even if its widget lives on for a
    // moment.
    m_mainMenu = nullptr;
    m_drawer->hide();
}

// Returns whether the back step was used up. False means there was nothing to close, and the
// caller should treat the key as its own.
bool SoundboardScaffold::handleBack() {
    if (!isDrawerOpen()) {
        return false;
    }
    closeDrawer();
    return true;
}

void SoundboardScaffold::keyPressEvent(QKeyEvent* event) {
    // With the drawer closed handleBack() gives false, so the event goes on to QWidget, which
    // ignores it and lets the parent have it.
    if ((event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) && handleBack()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SoundboardScaffold::showSnackBar(const std::string& text) {
    m_lastMessage = QString::fromStdString(text);
    // A new message replaces the last one at once; there is no queue. The old bar may already be
    // hidden but still exists until this point.
    delete m_message;
    auto* bar = kitText(m_lastMessage, 14, 400, appTheme().snackBarText);
    bar->setParent(this);
    bar->setObjectName(QStringLiteral("soundboard_snack_bar"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(appTheme().snackBarBackground));
    bar->setPalette(palette);
    bar->setGeometry(0, height() - 48, width(), 48);
    bar->show();
    m_message = bar;
    // The timer watches its own bar. When a second message comes after three seconds, the first
    // timer finds its bar deleted and leaves the newer message to run its full four seconds.
    QPointer<QWidget> shown = bar;
    QTimer::singleShot(4000, this, [shown] {
        if (shown) shown->hide();
    });
}

void SoundboardScaffold::showEditModeError(const std::string& text) {
    m_lastMessage = QString::fromStdString(text);
    auto* dialog = new AttentionDialog(AttentionDialog::contentText(m_lastMessage), new QWidget,
                                       QStringLiteral("Edit mode error"));
    showKitDialog(this, dialog, true).detach();
}

// --- SoundboardBody ----------------------------------------------------------------------

SoundboardBody::SoundboardBody(SoundboardScreen& screen, ISoundboardMessages& messages, Preset preset,
                               RecoverSnapshot snapshot, QWidget* parent)
    : QWidget(parent),
      m_screen(screen),
      m_messages(messages),
      m_preset(std::move(preset)),
      m_snapshot(std::move(snapshot)) {
    setObjectName(QStringLiteral("soundboard_body"));
    // First of all, because the views below take references to the holders. The environment's
    // repositories, situations, selection manager, audio service and preset holder are used
    // unchecked while a body is made, so they have to be set; scenes, skin, recovery and universes
    // may be missing.
    createHolders();
    const SoundboardEnvironment& env = m_screen.environment();
    m_playbackRow = new QWidget(this);
    m_playbackRow->setObjectName(QStringLiteral("playback_controls_row"));
    auto* row =
        new PlaybackControlsView(PlaybackControlsView::Holders{*m_playbackControls, *env.audioService, *m_favorite,
                                                               *m_repeatMode, env.skin ? &env.skin->stream() : nullptr},
                                 &SoundboardLayout::centerColumnWidth, m_playbackRow);
    // Dimmed and deaf while a preset is edited, as the landscape centre column is.
    auto* rowMock = new IgnoreMock(row, m_screen.editMode().state().isEditMode);
    rowMock->setObjectName(QStringLiteral("playback_controls_row_mock"));
    // The subscription is kept in a member so that the destructor can cancel it before the row is
    // deleted.
    m_editModeWatch = m_screen.editMode().stream().listen(
        rowMock, [rowMock](const EditModeState& state) { rowMock->setIgnore(state.isEditMode); });
    auto* rowLayout = new QVBoxLayout(m_playbackRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(rowMock);

    // A preset may name its own panels; an empty name falls back to the standard title.
    const QString locationsTitle = QString::fromStdString(
        m_preset.data().locsitPanelName().empty() ? "Locations" : m_preset.data().locsitPanelName());
    const QString soundsTitle =
        QString::fromStdString(m_preset.data().soundPanelName().empty() ? "Sounds" : m_preset.data().soundPanelName());
    // The last callbacks let the container fetch the wheel's holders and the scene editor when it
    // needs them. They use this body, which is sound only because the destructor deletes the
    // container before any holder.
    m_container = new SoundboardControlPanelContainerView(ControlPanelHolders{m_screen.editMode(),
                                                                              *m_playbackControls,
                                                                              *env.audioService,
                                                                              *m_favorite,
                                                                              *m_repeatMode,
                                                                              *m_local,
                                                                              *m_situation,
                                                                              *m_global,
                                                                              *m_volume,
                                                                              *m_combat,
                                                                              *env.preset,
                                                                              m_screen.pageView(),
                                                                              env.repositories->globals(),
                                                                              env.skin.get(),
                                                                              env.recover,
                                                                              &m_sceneParameters,
                                                                              env.universes.get(),
                                                                              locationsTitle,
                                                                              soundsTitle,
                                                                              [this] { return wheelHolders(); },
                                                                              [this] { return buildSceneListEditor(); },
                                                                              env.files,
                                                                              listOptions(env.sceneDetails)},
                                                          this);
    m_container->show();
    layoutChildren();
}

// Silences the board and decides whether its session plays on later. It works once: the first
// caller sets `comingBack`, and the call from the destructor then does nothing, so whoever knows
// that the board returns has to call it before the delete.
void SoundboardBody::leave(bool comingBack) {
    if (m_left) return;
    m_left = true;
    // The holders forget their playbacks without stopping them when they close: what this
    // board started must not go on playing under a board made later, or under another page.
    const SoundboardEnvironment& env = m_screen.environment();
    if (env.repositories) {
        for (const std::shared_ptr<VyxPagePlayback>& playback : env.repositories->allPlaybacks()) {
            // Each playback still valid fades out over 1000 ms. It goes over all playbacks of the
            // repositories, so it does not matter which holder started them.
            if (playback->valid()) playback->unSelectInstant(kSoundboardBodyStopFadeMs);
        }
    }
    // Read before the pause is sent, because afterwards the service may no longer say that it was
    // playing.
    const bool playing = env.audioService && env.audioService->state() &&
                         env.audioService->state()->kind == AudioServiceState::Kind::playing;
    // The id of a preset that is to take over this session, noted by the callback in
    // buildSceneListEditor() before it selects the copy.
    const std::optional<std::string> continuation = env.recover ? env.recover->takeSessionContinuation() : std::nullopt;
    if (playing) {
        env.audioService->add(AudioServicePause());
        // A returning board notes its own preset and wins over a continuation; otherwise the
        // continuation's id is noted, if there is one. buildBodyFromRecorded() takes the note and
        // resumes only for that preset. A board that was not playing leaves no note.
        if (env.recover && comingBack) {
            env.recover->notePlayingBoardLeft(m_preset.id());
        } else if (env.recover && continuation) {
            env.recover->notePlayingBoardLeft(*continuation);
        }
    }
}

SoundboardBody::~SoundboardBody() {
    // Takes effect only if nobody called it before, and then without a return.
    leave(false);
    // The wiring and the buttons go before the holders they listen to.
    m_editModeWatch.cancel();
    m_listeners.reset();
    // Deleted by hand because Qt would delete the child widgets only in the base class destructor,
    // after the members of this class, and so the holders these views refer to, are gone.
    delete m_container;
    m_container = nullptr;
    delete m_playbackRow;
    m_playbackRow = nullptr;
    // The callback writes to the scene parameters of this body, so it has to end before they do.
    m_sceneSubscription.cancel();
    // The order follows who reads whom. The combat holder, for example, listens to the situation's
    // stream and is closed before the situation.
    m_playbackControls->close();
    m_combat->close();
    m_volume->close();
    m_soundSelection->close();
    m_musicSelection->close();
    m_favorite->close();
    m_localButton->close();
    m_situationButton->close();
    m_situation->close();
    m_includeOther->close();
    m_global->close();
    m_local->close();
}

// Makes the holders in the order of their needs: the repositories, the starting situation and
// location, the holders that take them, then the music, and last the listeners that tie them
// together. Moving a line up can hand a holder something that does not exist yet.
void SoundboardBody::createHolders() {
    const SoundboardEnvironment& env = m_screen.environment();
    const SituationRepository& situations = *env.situations;
    const auto& facade = env.repositories;
    // Read once, so that every holder of this body plays by the same configuration.
    const AppPlaybackConfig config = m_screen.playbackConfig();
    const TargetCurves targetCurves = m_screen.targetCurves();
    // These pointers share ownership of the facade but point to one of its parts. A holder that
    // keeps one thereby keeps the whole facade alive.
    std::shared_ptr<ILocationAssetMetadataRepository> locations(facade, &facade->locations());
    std::shared_ptr<IGlobalAssetMetadataRepository> globals(facade, &facade->globals());
    std::shared_ptr<ISoundAssetMetadataRepository> sounds(facade, &facade->sounds());
    std::shared_ptr<IMusicAssetMetadataRepository> music(facade, facade->music());

    if (env.scenes) {
        // The gate decides which scene states apply and answers null for the rest. A scene's
        // parameters go into one shared holder, and the holders below that receive its address
        // pick up their part there.
        m_sceneSubscription = env.scenes->stream().listen([this](const SceneStatePtr& state) {
            if (const SceneConfigRef scene = m_sceneGate.sceneToApply(state)) {
                m_sceneParameters.add(scene->parameters());
            }
        });
    }

    SituationRef situation = situations.situationWithId(m_snapshot.situation);
    // A situation unknown to the repository falls back to relaxed. The code below uses `situation`
    // without a check and relies on this.
    if (!situation) {
        situation = situations.situation(SituationId::relaxed);
    }
    // May be null when the snapshot names no known location; the uses below allow for that.
    const LocalPtr local = locations->localAtButtonLocation(m_snapshot.location);

    LocalSelectionStatePtr initial = LocalSelectionBloc::initialStateFromSnapshot(m_snapshot, *locations, situations);
    // The environment's factory goes first, so a test can put its own in place; the same holds for
    // the ambience and music factories below.
    const auto localsFactory = env.localsFactory ? env.localsFactory : std::make_shared<LocalsPlaybackFactory>();
    // Its own level smoother: intensity and mood move the locations' layers while they play.
    m_local = std::make_unique<LocalSelectionBloc>(initial, locations, localsFactory, config, &m_sceneParameters,
                                                   targetCurves, std::make_shared<PlaybackLevelsSmoother>());
    if (env.audioService) {
        // Sent from here because the listeners are not attached yet and will not react to the
        // starting state. Without it the now-playing item would go on showing the board before
        // this one.
        env.audioService->add(
            mvpInfoFor(local ? std::optional<std::string>(local->alias().model().name()) : std::nullopt,
                       local ? std::optional<std::string>(local->alias().model().aliasProductionCode()) : std::nullopt,
                       situation->displayName(), situation->id()));
    }
    const auto globalsFactory = env.globalsFactory ? env.globalsFactory : std::make_shared<GlobalsPlaybackFactory>();
    m_global = std::make_unique<GlobalSelectionBloc>(globals, globalsFactory, config, env.recover, m_snapshot,
                                                     &m_sceneParameters, targetCurves);
    m_situation = std::make_unique<SituationCubit>(situation, situations, &m_sceneParameters);
    // The button and the situation holder start from the same situation, so they agree before any
    // change.
    m_situationButton = std::make_unique<SituationButtonCubit>(situations.buttonIndexForSituation(*situation),
                                                               situations, &m_sceneParameters);
    // -1 stands for no selected location, also when the snapshot names a button to which no
    // location belongs.
    m_localButton = std::make_unique<LocalButtonCubit>(local ? m_snapshot.location : -1, &m_sceneParameters);
    m_repeatMode = std::make_unique<MusicRepeatModeCubit>(MusicRepeatMode::playlist);
    // The like button and the universe filter are reset by the listeners, not by
    // subscriptions of their own.
    m_favorite = std::make_unique<FavoriteCubit>(nullptr);
    m_musicSelection = std::make_shared<MusicSelectionCubit>();
    m_soundSelection =
        std::make_shared<SoundSelectionBloc>(m_screen.soundPlaybacksPtr(), m_screen.playingSoundsPtr(), sounds);
    // Shared, unlike most holders here, because the previews made by newPreview() take it too.
    m_volume = std::make_shared<VolumeControlsBloc>(config, m_snapshot, &m_sceneParameters);
    // Starts with the current situation and then follows its stream.
    m_combat = std::make_unique<CombatBloc>(m_situation->state(), &m_situation->stream());
    m_includeOther = std::make_shared<IncludeOtherUniversesCubit>(nullptr);

    // The music state holder: a pager rebuilt after a preset change opens on the page
    // last shown.
    m_screen.pageView().pageReload();
    m_playlist = std::make_shared<MusicPlaylistService>(env.aliases, env.locSitMusic);
    // Without a configured limit two pieces of music are allowed at a time. The pipeline below
    // takes the number once and keeps it for the life of this body.
    const std::int64_t maxMusic = config.maxAmount().music.value_or(2);
    auto pipeline = std::make_shared<MusicPlaybackCommandPipeline>(static_cast<int>(maxMusic));
    const auto musicFactory = env.musicFactory ? env.musicFactory : std::make_shared<MusicPlaybackFactory>();
    m_musicService = std::make_shared<MusicPlaybackService>(pipeline, m_musicSelection, music,
                                                            std::make_shared<PlaybackLevelsSmoother>(), musicFactory);
    PlaybackControlsDependencies deps;
    deps.aliases = env.aliases;
    deps.playbacks = facade;
    deps.playlist = m_playlist;
    deps.music = m_musicService;
    deps.config = config;
    deps.targetCurves = targetCurves;
    deps.recoverService = env.recover;
    deps.snapshot = m_snapshot;
    // A plain pointer into the scene holder, null if there is none.
    deps.scenes = env.scenes ? &env.scenes->stream() : nullptr;
    // The music starts from the same snapshot, situation and repeat mode as the other holders, so
    // their first states fit together without an event.
    m_playbackControls = std::make_shared<PlaybackControlsBloc>(
        PlaybackControlsBloc::initialState(m_snapshot, *locations, m_situation->state(), m_repeatMode->state()),
        std::move(deps));

    // Made last: it takes references to almost all the holders above, and nothing they did while
    // being set up is passed on as a change.
    m_listeners = std::make_unique<SoundboardListeners>(SoundboardListenerHolders{*m_local,
                                                                                  *m_situation,
                                                                                  *m_combat,
                                                                                  *env.selectionManager,
                                                                                  m_screen.editMode(),
                                                                                  *env.audioService,
                                                                                  *m_playbackControls,
                                                                                  *m_global,
                                                                                  *m_volume,
                                                                                  m_screen.musicInfoDisplay(),
                                                                                  *env.preset,
                                                                                  *m_repeatMode,
                                                                                  *m_favorite,
                                                                                  *m_musicSelection,
                                                                                  *m_localButton,
                                                                                  *m_includeOther,
                                                                                  *locations,
                                                                                  env.recover,
                                                                                  m_messages,
                                                                                  [exceptions = env.exceptions] {
                                                                                      // The queue may be missing. The callback holds its
                                                                                      // own share of it, so it does not depend on the
                                                                                      // environment.
                                                                                      if (exceptions)
                                                                                          exceptions->refresh();
                                                                                  }},
                                                        m_preset, m_snapshot);
}

void SoundboardBody::setSelection(Preset preset, RecoverSnapshot snapshot) {
    m_preset = std::move(preset);
    m_snapshot = std::move(snapshot);
    // The listeners keep copies of their own. Without this call they would go on recording under
    // the former preset id and reporting the former snapshot.
    m_listeners->setSelection(m_preset, m_snapshot);
}

// Bundles references to the holders for the wheel's buttons. They are good for the life of this
// body only, so whoever receives them must not outlive it.
WheelButtonHolders SoundboardBody::wheelHolders() {
    const SoundboardEnvironment& env = m_screen.environment();
    PlaybackControlsBloc* controls = m_playbackControls.get();
    return WheelButtonHolders{*m_local,
                              *m_localButton,
                              *m_situation,
                              *m_situationButton,
                              *m_musicSelection,
                              *m_soundSelection,
                              m_screen.soundPlaybacks(),
                              m_screen.editMode(),
                              env.repositories->locations(),
                              env.repositories->sounds(),
                              *env.situations,
                              [controls](const LocalPtr& local) -> std::shared_ptr<VyxPlayback> {
                                  // The bare pointer will do because the wheel sits in the
                                  // container, which is deleted before the playback controls.
                                  return controls->playbackForMusicByLocal(local);
                              },
                              [controls](const Situation& situation) -> std::shared_ptr<VyxPlayback> {
                                  return controls->playbackForMusicBySituation(situation);
                              },
                              [this](WheelSlot slot) { openSlotEditor(slot); },
                              [this] { openMusicList(); },
                              [this] { openSoundList(); }};
}

QWidget* SoundboardBody::controlPanel() const { return m_container->panel(); }

bool SoundboardBody::showsLandscape() const { return m_container->showsLandscape(); }

void SoundboardBody::resizeEvent(QResizeEvent*) { layoutChildren(); }

void SoundboardBody::layoutChildren() {
    // The container swaps its layouts on its own resize; the row follows the same bound.
    if (Responsive::isLandscape(Responsive::windowSize(this))) {
        // In landscape the container takes the whole area, and its centre column has the controls,
        // so the row on top goes.
        m_playbackRow->hide();
        m_container->setGeometry(rect());
        return;
    }
    const double row = ResponsiveBuilder::wouldUseSmall(Responsive::windowSize(this).toSize()) ? 76 : 104;
    m_playbackRow->setGeometry(0, 0, width(), static_cast<int>(row));
    m_playbackRow->show();
    // The container gets what the row leaves: of a height of 700 on a small window, 76 go to the
    // row and 624 to the container.
    m_container->setGeometry(0, static_cast<int>(row), width(), static_cast<int>(height() - row));
}

namespace {

// Keeps a subscription for as long as the object it hangs on.
class SubscriptionHolder : public QObject {
public:
    // Being a child of the owner, it is deleted together with it, and the subscription member goes
    // at the same time.
    explicit SubscriptionHolder(QObject* owner) : QObject(owner) {}
    Subscription subscription;
};

// What a new scene captures, read from the body's holders when it is created.
class BodySoundboardState : public ISoundboardStateProvider {
public:
    BodySoundboardState(SoundboardBody& body, SoundboardControlPanelContainerView& panel,
                        const IGlobalAssetMetadataRepository& globals)
        : m_body(&body), m_panel(&panel), m_globals(globals) {}
    // The body or the panel may go while the scene editor is still open. From then on the getters
    // answer with neutral values: location -1, no situation, mood 1 and intensity 0.5.
    std::int64_t locationButtonIndex() const override { return alive() ? m_body->localButton().state() : -1; }
    SituationRef currentSituation() const override { return alive() ? m_body->situation().state() : nullptr; }
    std::int64_t moodIndex() const override { return alive() ? m_panel->mood().state() : 1; }
    double intensity() const override { return alive() ? m_panel->intensity().state() : 0.5; }
    std::vector<std::string> globalAmbienceProductionCodes() const override {
        std::vector<std::string> codes;
        // Lists every ambience of the repository, playing or not; isGlobalAmbienceSelected() tells
        // which of them are on.
        for (const GlobalPtr& global : m_globals.globals()) codes.push_back(global->aliasProductionCode());
        return codes;
    }
    bool isGlobalAmbienceSelected(const std::string& code) const override {
        // A holder without a state counts as having nothing selected.
        if (!alive() || !m_body->globalSelection().state()) return false;
        for (const GlobalPtr& global : m_body->globalSelection().state()->selectedGlobals) {
            if (global->aliasProductionCode() == code) return true;
        }
        return false;
    }
    double globalAmbienceIntensity() const override {
        return alive() && m_body->globalSelection().state() ? m_body->globalSelection().state()->intensity : 0.5;
    }
    TriangleVolumes triangleVolumes() const override {
        if (!alive() || !m_body->volumeControls().state()) return {};
        const auto& volumes = *m_body->volumeControls().state();
        // The order is music, location, ambience, and has to match the fields of TriangleVolumes.
        return {volumes.musicVolume, volumes.localVolume, volumes.globalVolume};
    }
    std::optional<SceneMusic> musicForSituation(const Situation& situation) const override {
        // No board, no music selection and no music for this situation all give nullopt, so the
        // scene then stores no music for it.
        if (!alive() || !m_body->musicSelection().state()) return std::nullopt;
        const MusicPtr music = m_body->musicSelection().state()->musicForSituation(situation);
        if (!music) return std::nullopt;
        return SceneMusic{music->alias().model().name(), music->alias().model().aliasProductionCode()};
    }

private:
    // Both are needed: mood and intensity come from the panel, the rest from the body. One of them
    // can be deleted before the other.
    bool alive() const { return !m_body.isNull() && !m_panel.isNull(); }
    QPointer<SoundboardBody> m_body;
    QPointer<SoundboardControlPanelContainerView> m_panel;
    // A plain reference, not guarded like the two above: the repository has to outlive this
    // object.
    const IGlobalAssetMetadataRepository& m_globals;
};

// The background is drawn anew when the options change.
SeeThroughOptionsSource seeThroughOptions(const std::shared_ptr<SceneDetailsConfig>& config) {
    return listOptions(config);
}

// Hangs a subscription on the background itself, so that it ends when the list is closed and no
// one has to cancel it. The guarded pointer covers a notice that arrives while the background
// goes.
void followOptions(const std::shared_ptr<SceneDetailsConfig>& config, SeeThroughListBackground* background) {
    if (!config || !background) return;
    auto* keeper = new SubscriptionHolder(background);
    QPointer<SeeThroughListBackground> shown = background;
    keeper->subscription = config->addListener([shown] {
        if (shown) shown->refresh();
    });
}

}  // namespace

// Takes a function instead of a widget, so the side panels decide when the list is made.
void SoundboardBody::present(std::function<QWidget*()> builder, SidePanelSide side) {
    SoundboardSidePanels::present(this, std::move(builder), side).detach();
}

// Each call makes a preview with a player of its own. All of them share the volume holder of this
// body, so a preview follows the board's volumes.
std::shared_ptr<AudioPreviewBloc> SoundboardBody::newPreview(AudioPreviewKind kind) {
    return std::make_shared<AudioPreviewBloc>(AudioPreviewState::init(), m_screen.environment().files, kind, m_volume,
                                              createPreviewPlayer());
}

void SoundboardBody::openSlotEditor(WheelSlot slot) {
    const SoundboardEnvironment& env = m_screen.environment();
    // Without the universes or the aliases there is nothing to choose from, so the editor does not
    // open. The two lists below hold to the same rule.
    if (!env.universes || !env.aliases) return;
    const bool sound = slot.panel == PanelType::sound;
    SlotEditDependencies deps{env.aliases, env.universes,
                              std::make_shared<EditModeSlotEditTarget>(m_screen.editModePtr()), m_includeOther};
    QPointer<SoundboardBody> self = this;
    auto builder = [self, deps, slot, sound]() -> QWidget* {
        // The panel may call the builder when the body has already gone; it still has to get a
        // widget, so it gets an empty one.
        if (!self) return new QWidget;
        auto preview = self->newPreview(sound ? AudioPreviewKind::sound : AudioPreviewKind::location);
        return sound ? static_cast<QWidget*>(SlotEditScreen::sound(slot.index, deps, preview))
                     : static_cast<QWidget*>(SlotEditScreen::local(slot.index, deps, preview));
    };
    if (Responsive::isLandscape(Responsive::windowSize(this))) {
        // In landscape the editor opens as a panel, for sounds on the left and for locations on
        // the right. The panel gets the builder itself, while in portrait the dialog gets a widget
        // that is built at once.
        SlotEditPanel::open(this, builder, sound ? SidePanelSide::left : SidePanelSide::right, slot);
    } else {
        SoundboardSidePanels::openDialog(this, builder()).detach();
    }
}

void SoundboardBody::openMusicList() {
    const SoundboardEnvironment& env = m_screen.environment();
    if (!env.universes || !env.aliases) return;
    // Shares ownership of the playback controls and the music selection, so an open list keeps
    // both of them alive.
    auto holders = std::make_shared<PlaybackMusicListHolders>(m_playbackControls, m_musicSelection);
    auto aliases = env.aliases;
    auto universes = env.universes;
    auto config = env.sceneDetails;
    // The builder captures shared pointers and not `this`, so unlike the slot editor's it needs no
    // check that the body still lives.
    present(
        [aliases, universes, holders, config]() -> QWidget* {
            auto* list = new MusicListScreen(aliases, universes, holders, seeThroughOptions(config));
            // The list only reads its options through a source; this is what makes it draw its
            // background anew when a setting changes while it is open.
            followOptions(config, list->frame()->background());
            return list;
        },
        SidePanelSide::left);
}

void SoundboardBody::openSoundList() {
    const SoundboardEnvironment& env = m_screen.environment();
    if (!env.universes || !env.aliases) return;
    auto aliases = env.aliases;
    auto universes = env.universes;
    auto config = env.sceneDetails;
    // Local copies again, so that the builder holds the selection, the playing sounds and the
    // universe filter itself instead of reaching back into the body.
    auto selection = m_soundSelection;
    auto playing = m_screen.playingSoundsPtr();
    auto includeOthers = m_includeOther;
    present(
        [aliases, universes, config, selection, playing, includeOthers]() -> QWidget* {
            auto* list =
                new SoundListScreen(selection, aliases, universes, playing, includeOthers, seeThroughOptions(config));
            followOptions(config, list->frame()->background());
            return list;
        },
        SidePanelSide::right);
}

QWidget* SoundboardBody::buildSceneListEditor() {
    const SoundboardEnvironment& env = m_screen.environment();
    SceneListEditor::Context context;
    // The editor needs the full holders and not just their state streams. If either cast fails the
    // pointer is null, and the check at the end shows a plain text instead.
    context.sceneBloc = std::dynamic_pointer_cast<SceneBloc>(env.scenes);
    context.presetBloc = std::dynamic_pointer_cast<PresetBloc>(env.preset);
    context.universeBloc = env.universes;
    context.selectionManager = env.selectionManagerBloc;
    if (env.selectionManagerBloc) {
        // The copy of this board's preset takes over its session from the stored snapshot.
        context.selectPreset = [manager = env.selectionManagerBloc, recover = env.recover](const Universe& universe,
                                                                                           const Preset& preset) {
            // Noted before the selection is sent, because selecting makes this board leave, and
            // leave() asks for the note at that point. The other way round, a playing session
            // could end with the old board.
            if (recover) recover->noteSessionContinuesIn(preset.id());
            manager->add(SelectionManagerSelectEvent(universe, preset, true));
        };
    }
    // The editor always gets a configuration; without stored settings it is one that has no
    // storage behind it.
    context.config = env.sceneDetails ? env.sceneDetails : std::make_shared<SceneDetailsConfig>(nullptr);
    context.soundboard = std::make_shared<BodySoundboardState>(*this, *m_container, env.repositories->globals());
    context.situations = env.situations;
    const auto& facade = env.repositories;
    // Shares ownership of the facade, as in createHolders(), so the repositories stay alive for as
    // long as the editor does.
    context.locations = std::shared_ptr<const ILocationAssetMetadataRepository>(facade, &facade->locations());
    context.globals = std::shared_ptr<const IGlobalAssetMetadataRepository>(facade, &facade->globals());
    context.files = env.files;
    // Read once for this editor; without the callback the developer mode is off.
    context.developer = env.isDeveloper ? env.isDeveloper() : false;
    if (!context.sceneBloc || !context.presetBloc) {
        // Without the real scene and preset holders there is nothing to edit.
        return kitText(QStringLiteral("No scenes"), 16, 500, MainColors::light2);
    }
    return new SceneListEditor(std::move(context));
}

}  // namespace lw

/*
 * Shows the buttons around the wheel from the states of their holders and turns taps into events,
 * a side panel or a dialog. The edit mode followers throw their content away and build it anew for
 * each state, so a pointer to a content widget is good only until the next one. Their constructors
 * end with follow(), which builds for the present state and then listens. A tap returns a future
 * that tells the button how long to stay pushed in: finished at once for plain events, finished
 * with the route for panels and dialogs. The combat button keeps its widgets instead and slides,
 * dims or lets input through.
 */
#include "screens/panel_buttons.h"

#include <QFutureInterface>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <charconv>

#include "screens/soundboard_side_panels.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/popup.h"
#include "uikit/transitions.h"

namespace lw {

namespace {

constexpr double kIconSize = 32;

// A future that ends with the task, so a button stays pushed in while what it opened is
// shown.
QFuture<void> futureOf(Task<RouteResult> task) {
    // Shared with the coroutine below, which outlives this call and finishes the future when the
    // route ends.
    auto interface = std::make_shared<QFutureInterface<void>>();
    interface->reportStarted();
    QFuture<void> future = interface->future();
    // The task and the interface are passed as parameters, not captured: a coroutine keeps its
    // parameters in its own frame, while captures would die with this temporary lambda at the end
    // of the statement.
    [](Task<RouteResult> shown, std::shared_ptr<QFutureInterface<void>> done) -> Task<void> {
        try {
            co_await std::move(shown);
        } catch (const TaskCancelled&) {
            // Cancelling has to finish the future too, or the button would stay pushed in; the
            // exception then goes on so that the coroutine still ends as cancelled.
            done->reportFinished();
            throw;
        } catch (...) {
        }
        // Reached after a normal end and after any other exception, which is swallowed above
        // because the button only needs to know that the route is over.
        done->reportFinished();
    }(std::move(task), interface)
                                                                                     .detach();
    return future;
}

// Runs the action before returning, so the future is already finished and the button has nothing
// to wait for.
QFuture<void> tapped(const std::function<void()>& action) {
    action();
    return QtFuture::makeReadyFuture();
}

void panelButtonsReportUsage(UsageEvent event) { UsageTracker::instance().report(event, nullptr); }

}  // namespace

VolumeIndicatorOverlay::VolumeIndicatorOverlay(VolumeControlsBloc& volumes, SkinBloc* skins, double size,
                                               QWidget* parent)
    : QWidget(parent), m_volumes(volumes), m_skins(skins), m_size(size) {
    // The watches only ask for a repaint; the paint reads the volumes and the skin from the
    // holders itself, so no copy can go stale.
    m_volumeWatch = m_volumes.stream().listen(this, [this](const auto&) { update(); });
    if (m_skins != nullptr) {
        m_skinWatch = m_skins->stream().listen(this, [this](const auto&) { update(); });
    }
    // The overlay lies on the mixer button's face, and the taps have to reach that button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPointF VolumeIndicatorOverlay::dotCenter(double music, double local, double global) {
    // Equal ambience volumes and music at 0.5 give the middle, (16, 16). Music at 1 raises the dot
    // to y = 8 and at 0 lowers it to 24; global 1 with local 0 moves it right to x = 24, the
    // reverse left to 8.
    return QPointF(16 + (global - local) * 8, 16 + (0.5 - music) * 16);
}

std::optional<QRgb> VolumeIndicatorOverlay::hexColor(const std::string& text) {
    std::string digits = text;
    if (const auto hash = digits.find('#'); hash != std::string::npos) {
        digits.erase(hash, 1);
    }
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    // The number has to use up the whole text: "12xy" parses as far as "12", but stop is then
    // short of end and the text is refused.
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    // "#7F7BFF" parses to 0x7F7BFF, and adding the alpha gives 0xFF7F7BFF.
    return static_cast<QRgb>((value + 0xFF000000ULL) & 0xFFFFFFFFULL);
}

QRgb VolumeIndicatorOverlay::dotColor(const SkinStatePtr& state) {
    // A null state fails this cast as well and so ends at the default colour.
    if (const auto* selected = dynamic_cast<const SkinSelectedState*>(state.get())) {
        if (!selected->skin.colors().empty()) {
            // A colour text that is no hexadecimal number keeps the default dot.
            return hexColor(selected->skin.colors().front().color2).value_or(kDefaultDotColor);
        }
    }
    return kDefaultDotColor;
}

QPointF VolumeIndicatorOverlay::currentDotCenter() const {
    const VolumeControlsState& s = *m_volumes.state();
    return dotCenter(s.musicVolume, s.localVolume, s.globalVolume);
}

QRgb VolumeIndicatorOverlay::currentDotColor() const {
    return m_skins != nullptr ? dotColor(m_skins->state()) : kDefaultDotColor;
}

QSize VolumeIndicatorOverlay::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void VolumeIndicatorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon and the dot share one 32 × 32 square, centred in the widget.
    const QPointF origin((width() - 32) / 2.0, (height() - 32) / 2.0);
    KitContent::icon(QStringLiteral("change_history"), kIconSize, QColor::fromRgba(AccentColors::icon))
        .paint(painter, QRectF(origin, QSizeF(32, 32)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(currentDotColor()));
    // The dot's position counts from the shared square, hence the added origin; drawEllipse takes
    // radii, so the diameter of 6 is halved.
    painter.drawEllipse(origin + currentDotCenter(), kDotDiameter / 2, kDotDiameter / 2);
}

EditModeFollower::EditModeFollower(Bloc<EditModeState>& editMode, QWidget* parent)
    : QWidget(parent), m_editMode(editMode) {}

// Must be called from the subclass's constructor, after its members are set: rebuild() is pure
// virtual in this class and reads those members. Building before listening gives the widget
// content even if no state ever arrives.
void EditModeFollower::follow() {
    rebuild(m_editMode.state());
    m_watch = m_editMode.stream().listen(this, [this](const EditModeState& state) { rebuild(state); });
}

void EditModeFollower::setContent(QWidget* content) {
    if (m_content) {
        // A tap on the old content may be what led here, so it is deleted once control is back in
        // the event loop. Hiding it keeps it off the screen until then.
        m_content->deleteLater();
        m_content->hide();
    }
    m_content = content;
    if (content != nullptr) {
        // setParent() hides a widget, which is why show() comes after it.
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    updateGeometry();
}

QSize EditModeFollower::sizeHint() const {
    // A plain spacer has no size hint, (-1, -1), but a minimum width of 48; expanding one by the
    // other gives 48 by 0. Without content the follower asks for no room.
    return m_content ? m_content->sizeHint().expandedTo(m_content->minimumSize()) : QSize(0, 0);
}

void EditModeFollower::resizeEvent(QResizeEvent*) {
    if (m_content) {
        m_content->setGeometry(rect());
    }
}

SoundboardCancelEditButton::SoundboardCancelEditButton(Bloc<EditModeState>& editMode, QWidget* parent)
    : EditModeFollower(editMode, parent) {
    follow();
}

void SoundboardCancelEditButton::rebuild(const EditModeState& state) {
    if (!state.isEditMode) {
        setContent(nullptr);
        return;
    }
    // This button exists only in edit mode and the edit button's "edit" face only outside it, so
    // the same EditModeSet() can serve both.
    auto* button = new PopupButton(KitContent::icon(QStringLiteral("highlight_off"), kIconSize, Qt::white),
                                   [this] { return tapped([this] { m_editMode.add(EditModeSet()); }); });
    button->setObjectName(QStringLiteral("cancel_edit_mode_button_key"));
    setContent(button);
}

SoundboardEditModeButton::SoundboardEditModeButton(Bloc<EditModeState>& editMode, QWidget* parent)
    : EditModeFollower(editMode, parent) {
    follow();
}

// Three faces: "edit" outside edit mode, "save" once the edited preset differs, and "empty" in
// between, when there is nothing to save yet.
void SoundboardEditModeButton::rebuild(const EditModeState& state) {
    if (!state.isEditMode) {
        m_face = "edit";
        auto* button = new PopupButton(KitContent::icon(QStringLiteral("edit"), kIconSize, Qt::white),
                                       [this] { return tapped([this] { m_editMode.add(EditModeSet()); }); });
        button->setObjectName(QStringLiteral("edit_mode_button_key"));
        setContent(button);
    } else if (state.isDirty()) {
        m_face = "save";
        auto* button = new PopupButton(KitContent::icon(QStringLiteral("save"), kIconSize, Qt::white),
                                       [this] { return tapped([this] { m_editMode.add(EditModeSavePressed()); }); });
        button->setObjectName(QStringLiteral("save_edit_mode_button_key"));
        setContent(button);
    } else {
        m_face = "empty";
        auto* space = new QWidget;
        // Keeps a button's width in place while there is nothing to press.
        space->setFixedWidth(48);
        setContent(space);
    }
}

SoundboardSceneListButton::SoundboardSceneListButton(Bloc<EditModeState>& editMode, PanelBuilder sceneListEditor,
                                                     QWidget* parent)
    : EditModeFollower(editMode, parent), m_sceneListEditor(std::move(sceneListEditor)) {
    follow();
}

Task<RouteResult> SoundboardSceneListButton::openScenes() {
    panelButtonsReportUsage(UsageEvent::ScenesList);
    return SoundboardSidePanels::present(this, m_sceneListEditor, SidePanelSide::right);
}

void SoundboardSceneListButton::rebuild(const EditModeState& state) {
    auto* button = new PopupButton(KitContent::icon(QStringLiteral("menu_book"), kIconSize, Qt::white),
                                   [this] { return futureOf(openScenes()); });
    button->setObjectName(QStringLiteral("scene_button_key"));
    // The button is built in edit mode too, but wrapped so that it is dimmed and ignores taps.
    setContent(new IgnoreMock(button, state.isEditMode));
}

SoundboardVolumeMixerButton::SoundboardVolumeMixerButton(Bloc<EditModeState>& editMode, VolumeControlsBloc& volumes,
                                                         SkinBloc* skins, PanelBuilder mixerScreen, QWidget* parent,
                                                         std::function<bool(const QWidget*)> recordsUsage)
    : EditModeFollower(editMode, parent),
      m_volumes(volumes),
      m_skins(skins),
      m_mixerScreen(std::move(mixerScreen)),
      m_recordsUsage(std::move(recordsUsage)) {
    // Comes last because rebuild() hands m_volumes and m_skins to the overlay.
    follow();
}

Task<RouteResult> SoundboardVolumeMixerButton::openMixer() {
    // The question is put at each tap, before the dialog opens; without a function the tap counts.
    if (!m_recordsUsage || m_recordsUsage(this)) {
        panelButtonsReportUsage(UsageEvent::VolumeControl);
    }
    QWidget* mixer = m_mixerScreen ? m_mixerScreen() : new QWidget;
    return showKitDialog(this, mixer, true);
}

void SoundboardVolumeMixerButton::rebuild(const EditModeState& state) {
    // The face has no content of its own, since the overlay draws the icon. As the button's child,
    // the overlay and its watches go away with the button at the next rebuild.
    auto* button = new PopupButton(KitContent(), [this] { return futureOf(openMixer()); });
    button->setObjectName(QStringLiteral("volume_mixer_button_key"));
    auto* overlay = new VolumeIndicatorOverlay(m_volumes, m_skins, kIconSize, button);
    // In 48 by 64 a centred square of 32 would start at (8, 16), one pixel lower than the overlay
    // does.
    button->setMinimumSize(QSize(48, 64));
    // Raised by one pixel over the face's centre.
    overlay->setGeometry(8, 15, 32, 32);
    setContent(new IgnoreMock(button, state.isEditMode));
}

SoundboardCombatButton::SoundboardCombatButton(Bloc<EditModeState>& editMode, CombatBloc& combat,
                                               Bloc<PresetStatePtr>& presets, SwitchCubit& combatSwitch,
                                               QWidget* parent)
    : QWidget(parent), m_editMode(editMode), m_combat(combat), m_presets(presets), m_switch(combatSwitch) {
    m_toggle = new TweenButton(
        m_switch, [this] { onSelected([](const Preset& p) { return p.winCombat(); }); },
        [this] { onSelected([](const Preset& p) { return p.loseCombat(); }); });
    m_dim = new IgnoreMock(m_toggle, m_editMode.state().isEditMode);
    // The slide and the dimming each put an opacity filter on the widget they wrap, so
    // they wrap different widgets.
    auto* holder = new QWidget;
    m_dim->setParent(holder);
    holder->setMinimumSize(m_dim->sizeHint());
    auto* fill = new QVBoxLayout(holder);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_dim);
    m_slide = new SlideVisibilityTransistor(holder, isShownNow(), this);
    m_combatWatch = m_combat.stream().listen(this, [this](const CombatStatePtr& state) {
        // The win or lose choice belongs to one combat, so the switch goes back before the new
        // state is shown.
        if (state->kind == CombatState::Kind::unPlayable || state->kind == CombatState::Kind::stop) {
            m_switch.reset();
        }
        follow();
    });
    m_editWatch = m_editMode.stream().listen(this, [this](const EditModeState&) { follow(); });
    setAttribute(Qt::WA_TransparentForMouseEvents, !isShownNow());
}

// A stopped combat still shows the toggle; only the initial and unplayable states slide it away.
// The switch has no default, so a compiler can point out a kind added later, and the last return
// covers a value outside the enum.
bool SoundboardCombatButton::isShownNow() const {
    switch (m_combat.state()->kind) {
        case CombatState::Kind::playable:
        case CombatState::Kind::playing:
        case CombatState::Kind::stop: return true;
        case CombatState::Kind::initial:
        case CombatState::Kind::unPlayable: return false;
    }
    return false;
}

void SoundboardCombatButton::follow() {
    const bool shown = isShownNow();
    m_slide->setShown(shown);
    // Slid away, the empty corner lets taps through to the wheel under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    m_dim->setIgnore(m_editMode.state().isEditMode);
}

// Does nothing without a selected preset, and nothing when the preset has no such config or the
// config's code is empty, so the combat holder gets no empty code.
void SoundboardCombatButton::onSelected(const std::function<SpecialConfigRef(const Preset&)>& pick) {
    const auto* selected = dynamic_cast<const PresetSelectedState*>(m_presets.state().get());
    if (selected == nullptr) {
        return;
    }
    const SpecialConfigRef special = pick(selected->preset);
    if (special && !special->aliasProductionCode().empty()) {
        m_combat.add(CombatButtonTapped(special->aliasProductionCode()));
    }
}

// The corner keeps the toggle's whole size while it is slid away: the layouts place their
// corners once, and a box sized for the hidden toggle would cut the shown one off.
QSize SoundboardCombatButton::sizeHint() const { return m_dim->sizeHint(); }

// This widget has no layout, so the slide is fitted to it by hand.
void SoundboardCombatButton::resizeEvent(QResizeEvent*) { m_slide->setGeometry(rect()); }

}  // namespace lw

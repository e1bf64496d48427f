/*
 * Builds the developer menu and the tools it opens, plus a dialog that sends the log. What the app
 * supplies comes through one shared set of optional hooks, devToolsServices(), with a fallback or
 * a quiet no-op at many places where a hook is unset. Screens that show changing data keep it in
 * members and redraw by clearing their rows and adding them again. Async work is either spawned on
 * the screen's m_lifetime or runs without an owner; the ownerless kind holds a QPointer and must
 * test it after each wait before touching a widget.
 */
#include "devtools/dev_screens.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "bridge/vyx_engine.h"
#include "content/asset_rows.h"
#include "devtools/database_dumper.h"
#include "devtools/internal_values.h"
#include "devtools/music_map_export.h"
#include "devtools/value_editors.h"
#include "model/configuration_asset.h"
#include "runtime/dispatcher.h"
#include "screens/slider_views.h"
#include "services/build_info.h"
#include "services/contracts.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "services/shutdown.h"
#include "services/stack_trace.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/playlist.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"
#include "uikit/thin_scroll_bar.h"
#include "uikit/url_opener.h"

namespace lw {

namespace {

const QColor kGreen(0x4C, 0xC3, 0x5A);
const QColor kOrange(0xF0, 0x9A, 0x3E);
const QColor kRed(0xE5, 0x4B, 0x4B);

// A vault handed in through the hooks wins over the registered one, so a caller can point the
// tools at another database. The lookup happens on each call, so a vault set later is picked up by
// the next use.
std::shared_ptr<Vault> vault() {
    DevToolsServices& s = devToolsServices();
    if (s.vault) return s.vault;
    return ServiceLocator::instance().get<Vault>();
}

// Works like vault(): the injected storage if there is one, otherwise the process-wide instance.
// The result is a reference, so the injected object has to outlive every task that holds it across
// a wait.
PersistentStorage& storage() {
    DevToolsServices& s = devToolsServices();
    return s.storage ? *s.storage : PersistentStorage::instance();
}

// Without the hook the text is dropped silently. Callers therefore use it for notices alone and
// never to carry a result that the code depends on.
void snackBar(const QWidget* context, const QString& text) {
    if (devToolsServices().showSnackBar) {
        devToolsServices().showSnackBar(context, text);
    }
}

// Errors that an action does not handle go where every uncaught error goes: the
// exception handler's guarded zone.
template <class F>
void guarded(const Lifetime& owner, F&& makeTask) {
    spawn(owner, std::forward<F>(makeTask));
}

// The same for an action that no screen owns: it runs to its end whatever closes.
template <class F>
void guardedToTheEnd(F&& makeTask) {
    // The scope has to stand before makeTask is called, because the coroutine is created inside
    // that call. With the owner cleared there, the closing of the widget that started the action
    // does not end the task.
    OwnerScope scope(nullptr);
    std::forward<F>(makeTask)().detach();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// The menu's row that switches the backend environment.
constexpr std::size_t kEnvironmentRow = 4;

// What a row shows of a failure: the message the game master can read. The type and its
// fields (a package's path) are in the log's line for the failure.
std::string failureMessage(const Error& error) {
    // The narrower type is asked first and each branch returns at once. An error that is neither
    // kind still gives a line, through its general text.
    if (const auto* install = error.as<ContentInstallException>()) return install->message();
    if (const auto* failure = error.as<LWException>()) return failure->message();
    return error.text();
}

DevTextRow* textRow(const QString& title, const QString& subtitle = {}, QColor color = QColor(0xFF, 0xFF, 0xFF),
                    int weight = 500) {
    DevTextStyle style;
    style.titleColor = color;
    style.titleWeight = weight;
    return new DevTextRow(title, subtitle, style);
}

// A row with round icon buttons at its right.
QWidget* devScreensActionRow(DevTextRow* row, std::vector<std::pair<QString, std::function<void()>>> actions) {
    // The row takes stretch 1 and so all the spare width, while the buttons keep their size at the
    // right edge. The actions are moved into the buttons, so the vector is taken by value and is
    // spent after the loop.
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(0);
    layout->addWidget(row, 1);
    for (auto& [icon, action] : actions) {
        auto* button = new CircleButton(KitContent::icon(icon, 22, QColor::fromRgba(MainColors::light2)),
                                        std::move(action), 40, 44);
        // The object name is derived from the icon, so "edit" gives "edit_button". Two actions
        // with the same icon in one row would share a name and could not be told apart by it.
        button->setObjectName(icon + QStringLiteral("_button"));
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    return line;
}

void copyToClipboard(const QWidget* context, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    snackBar(context, QStringLiteral("Copied to clipboard"));
}

// The log send runs to its end when its dialog is closed meanwhile; the dialog only shows it.
const Lifetime& sends() {
    // A function-local static lasts until the program ends, so a task spawned on this lifetime is
    // not tied to any dialog. Code run by such a task must check its screen before touching it.
    static Lifetime lifetime;
    return lifetime;
}

std::string fileNameOf(const LocalCandidatePtr& candidate) { return candidate->path.filename().string(); }

}  // namespace

// One instance is created on first use and shared by every tool. It is handed out by reference, so
// a hook set by the app is seen by the next read, while screens that copied a value earlier keep
// their copy.
DevToolsServices& devToolsServices() {
    static DevToolsServices services;
    return services;
}

namespace {

// Escape closes a tool as a tap outside it does, whichever of its widgets holds the focus:
// the key travels up to the tool from there.
class EscapeClosesTool : public QObject {
public:
    // The filter is a child of the tool and dies with it, which is why callers create it with new
    // and keep no pointer. It watches the tool itself, so it sees Escape when the tool has the
    // focus or when a focused child left the key unaccepted.
    explicit EscapeClosesTool(QWidget* tool) : QObject(tool), m_tool(tool) { tool->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is tested before the cast, since only key events may be read as QKeyEvent.
        // Returning false lets every other event go on to the tool as usual.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
            return false;
        }
        // The route is looked up from the tool at the time of the key press, so the tool's own
        // route is closed and not merely whichever one is on top. The answer of popRoute decides
        // whether the key counts as handled.
        return OverlayNavigator::of(m_tool).popRoute(OverlayNavigator::routeOf(m_tool));
    }

private:
    QWidget* m_tool;
};

// The margin a whole-screen tool leaves, where a tap closes it.
constexpr int kWholeScreenMarginX = 40;
constexpr int kWholeScreenMarginY = 24;

}  // namespace

namespace {

// The box a tool takes in a window of `window`'s size.
QSize devToolSize(const QSize& window, DevToolSize fit) {
    // The whole-screen box loses the margin on both sides: a 1000 by 700 window gives 920 by 652.
    // The lower bound of 0 keeps a window smaller than the two margins from producing a negative
    // size.
    if (fit == DevToolSize::wholeScreen) {
        return {std::max(0, window.width() - 2 * kWholeScreenMarginX),
                std::max(0, window.height() - 2 * kWholeScreenMarginY)};
    }
    // Sixty percent of the window, but at least 375 and never more than the window itself. A width
    // of 1000 gives 600, a width of 500 gives 375 because 300 is too little, and a width of 300
    // gives 300.
    const int width = std::min(window.width(), std::max(375, static_cast<int>(window.width() * 0.6)));
    // Windows narrower than 600 give the tool their full height, so a 500 by 800 window leaves
    // 800. From 600 on a tenth is left free: 1000 by 800 gives 720.
    const int height = window.width() < 600 ? window.height() : static_cast<int>(window.height() * 0.9);
    return {width, height};
}

// A tool's dialog: its box is worked out from the window each time the window changes
// size, so a tool opened in a wide window is not cut when the window narrows.
class DevToolRoute : public DialogRoute {
public:
    DevToolRoute(QWidget* screen, DevToolSize fit) : DialogRoute(screen, kitOptions()), m_fit(fit) {}

protected:
    void layoutContent() override {
        // A layout pass may come when the route holds no content, so the null test must precede
        // any use of the screen.
        QWidget* screen = content();
        if (screen == nullptr) {
            return;
        }
        // The size is that of the route, read anew at each layout pass. The bound repeats the
        // limit for both axes, so the centring below cannot yield a negative offset.
        const QSize box = devToolSize(size(), m_fit).boundedTo(size());
        screen->setGeometry((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height());
    }

private:
    // This is static because the constructor calls it while building the base class, before m_fit
    // or any other member of this class exists.
    static Options kitOptions() {
        Options options;
        options.barrierDismissible = true;
        options.backdropBlurSigma = PopupDialogLayout::kBackdropBlurSigma;
        return options;
    }
    DevToolSize m_fit;
};

}  // namespace

// The caller passes a freshly made screen and gets no result back: the route's task is detached.
// Focus is set after the push so that keys, Escape among them, reach the tool and not the screen
// below it.
void showDevTool(const QWidget* context, QWidget* screen, DevToolSize fit) {
    new EscapeClosesTool(screen);
    OverlayNavigator::of(context).push(new DevToolRoute(screen, fit)).detach();
    screen->setFocus(Qt::OtherFocusReason);
}

// Differs from showDevTool in that it uses the kit's dialog, which sizes itself, and hands the
// route's task to the caller. The caller has to await or detach that task.
Task<RouteResult> showClosingOnEscape(const QWidget* context, QWidget* screen) {
    new EscapeClosesTool(screen);
    // The push shows the route at once; the tool takes the keys from then on.
    Task<RouteResult> shown = showKitDialog(context, screen, true);
    screen->setFocus(Qt::OtherFocusReason);
    return shown;
}

// ---------------------------------------------------------------------------------------
// Developer menu

std::vector<QString> DevMenu::rowLabels() {
    // The order of these labels is a contract: the constructor pairs them with its actions by
    // index, and kEnvironmentRow points at the fifth one. "Staging" stands in when no hook names
    // the next environment.
    const QString next =
        devToolsServices().nextEnvironmentName ? devToolsServices().nextEnvironmentName() : QStringLiteral("Staging");
    return {"Build Information",
            "Internal Values",
            "Settings",
            "Show Log",
            "Switch to Vorn " + next,
            "Private Install",
            "Delete all private Assets",
            "Vault Database",
            "Alias Production Code Audit",
            "Exception menu",
            "Play Music",
            "Download LWMAP",
            "Dump databases to log",
            "Reset Banner",
            "Perform Integrity Health Check",
            "Disable Developer menu"};
}

// Each row is a label from rowLabels() and the action at the same index. Tools open as routes
// above the menu, which stays underneath, so closing a tool returns to it.
DevMenu::DevMenu(std::function<void()> goToPreviousScreen, QWidget* parent)
    : DevScreenFrame(
          QString(), [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent),
      m_goToPreviousScreen(std::move(goToPreviousScreen)) {
    setObjectName(QStringLiteral("dev_menu"));
    const std::vector<QString> labels = rowLabels();
    // There must be as many actions as labels and in the same order, since the loop below indexes
    // both with one counter. Long actions run without an owner and get a QPointer, so they finish
    // even if the menu is closed; disabling the menu is bound to m_lifetime instead.
    const std::vector<std::function<void()>> actions = {
        [this] { BuildScreen::show(this).detach(); },
        [this] { showDevTool(this, new LWInternalValuesScreen); },
        [this] { showDevTool(this, new DevSettingsScreen); },
        [] { urlOpener().open(QUrl(q("file://" + Logger::logPath())), true); },
        [this] {
            if (!devToolsServices().switchEnvironment) return;
            // The name is read before the switch. Afterwards the hook would name the environment
            // that follows the new one, and the dialog would announce the wrong one.
            const QString name = devToolsServices().nextEnvironmentName();
            devToolsServices().switchEnvironment();
            showRestartDialog("Just changed to <span style=\"font-family:'Poppins ExtraBold'; font-weight:800\"> " +
                              name.toHtmlEscaped() +
                              " </span>Vorn Environment.<br>To apply the change, the app needs to restart.");
        },
        [this] { showDevTool(this, new PrivateInstallScreen); },
        [this] { guardedToTheEnd([self = QPointer<DevMenu>(this)] { return deleteAllPrivateAssets(self); }); },
        [this] { showDevTool(this, new VaultInformationScreen); },
        [this] { showDevTool(this, new AliasProductionCodeAuditScreen); },
        [this] { showDevTool(this, new ExceptionScreen); },
        [this] {
            if (!devToolsServices().makeMusicPlayer) return;
            // Without an engine the player cannot be made: the failure is reported like
            // any other and the tool does not appear.
            try {
                showDevTool(this, new PlayMusicScreen(devToolsServices().makeMusicPlayer()));
            } catch (...) {
                // The exception is caught here so that it does not travel out of the button's
                // callback into the toolkit's event dispatch. It is reported, and the menu stays
                // usable.
                reportUncaught(std::current_exception());
            }
        },
        [this] { guardedToTheEnd([self = QPointer<DevMenu>(this)] { return downloadCsv(self); }); },
        [this] { guardedToTheEnd([host = QPointer<QWidget>(window())] { return dumpDatabases(host); }); },
        [this] { guardedToTheEnd([self = QPointer<DevMenu>(this)] { return resetBanner(self); }); },
        [this] { guardedToTheEnd([host = QPointer<QWidget>(window())] { return integrityCheck(host); }); },
        [this] { guarded(m_lifetime, [this] { return disableDeveloperMenu(); }); },
    };
    for (std::size_t i = 0; i < labels.size(); ++i) {
        RoundTextButton* button = addButton(labels[i], actions[i]);
        // The button at index 4 is kept because its label names the next environment and must be
        // rewritten when the environment changes.
        if (i == kEnvironmentRow) m_environmentButton = button;
    }
    // The watch starts after the loop, once m_environmentButton is set, as its callback uses that
    // pointer without a test. The handle is kept in a member so that the watch lasts as long as
    // the menu.
    if (devToolsServices().watchEnvironment) {
        m_environmentStates = devToolsServices().watchEnvironment(
            this, [this] { m_environmentButton->setText(rowLabels()[kEnvironmentRow]); });
    }
}

// The button goes to the frame's column, and the pointer returned is for relabelling it, not for
// deleting it.
RoundTextButton* DevMenu::addButton(const QString& label, std::function<void()> action) {
    auto* button = new RoundTextButton(label, std::move(action));
    addRow(button, Qt::AlignHCenter);
    return button;
}

// The text is shown as rich text, so callers must escape whatever they insert; the environment
// switch does so with toHtmlEscaped. One button closes the dialog and the other ends the app,
// which is how the change takes effect.
void DevMenu::showRestartDialog(const QString& html) {
    auto* text = AttentionDialog::contentText(html);
    text->setTextFormat(Qt::RichText);
    // The dialog's callback can run after the menu is gone, so it holds a QPointer and does
    // nothing once that is null.
    QPointer<DevMenu> self(this);
    AttentionDialog* dialog = AttentionDialog::shop(
        text,
        [self] {
            if (self) OverlayNavigator::of(self).pop();
        },
        [] { Util::killApp().detach(); });
    showKitDialog(this, dialog, false).detach();
}

Task<void> DevMenu::deleteAllPrivateAssets(QPointer<DevMenu> self) {
    // Both button callbacks capture a copy of this completer, and the check after the dialog reads
    // the original. The three share one answer, which is what lets a button press reach the
    // waiting task.
    Completer<bool> answer;
    auto* text = AttentionDialog::contentText(
        "Delete ALL privately installed assets?\n\nRemoves every private alias, its asset variant and the files "
        "below the private content folder. Overridden public VORN content comes back with the next content update.");
    if (!self) co_return;
    AttentionDialog* dialog = AttentionDialog::interrogative(
        text,
        [self, answer]() mutable {
            // The answer is completed before the route is popped. Popping ends the wait on the
            // dialog, and the task that resumes then must find the answer already there.
            answer.complete(false);
            if (self) OverlayNavigator::of(self).pop();
        },
        [self, answer]() mutable {
            answer.complete(true);
            if (self) OverlayNavigator::of(self).pop();
        });
    Task<RouteResult> shown = showKitDialog(self, dialog, true);
    co_await shown;
    // Escape or a tap outside closes the dialog without completing the answer. That case is tested
    // first and counts as a no; waiting for the answer then would never end.
    if (!answer.isCompleted() || !co_await answer) {
        co_return;
    }
    if (devToolsServices().deleteAllPrivateAssets) {
        co_await devToolsServices().deleteAllPrivateAssets();
    }
    Logger::instance().info(LogModule::aliasService, "Dev menu: deleted all private assets");
}

Task<void> DevMenu::downloadCsv(QPointer<DevMenu> self) {
    // No downloads folder means there is nowhere to write, and the task ends without a message.
    const std::optional<std::filesystem::path> folder = MusicMapExport::downloadsFolder();
    if (!folder) {
        co_return;
    }
    std::filesystem::path path;
    try {
        // The export runs synchronously inside the try, so any exception from reading the vault or
        // writing the file lands in the handler below. The path is needed afterwards for the
        // dialog and is therefore declared outside.
        path = MusicMapExport::write(*vault(), *folder, timeSource().wallNow());
    } catch (...) {
        // A write that fails is reported, and the menu goes on as it was.
        LWExceptionHandler::instance().reportError(Error(std::current_exception()), "LWMAP export failed");
        co_return;
    }
    auto* title = new DialogTitle(QStringLiteral("LWMAP downloaded"));
    auto* text = AttentionDialog::contentText("Data save in:\n" + q(path.string()));
    // The file is already written at this point. If the menu was closed meanwhile, only the notice
    // is left out.
    if (!self) co_return;
    auto* ok = new GradientElevatedButton(QStringLiteral("OK"), [self] {
        if (self) OverlayNavigator::of(self).pop();
    });
    auto* dialog = new PopupDialogLayout(title, {text, dialogGap(16), ok});
    co_await showKitDialog(self, dialog, true);
}

Task<void> DevMenu::dumpDatabases(QPointer<QWidget> host) {
    // The dumper is a temporary, which is valid because temporaries in an awaited expression live
    // until the whole expression has finished, waits included.
    co_await DatabaseDumper(vault()).dump();
    // The host is the window and not the menu, so the message still appears when the menu was
    // closed during the dump. The pointer is null once the window itself is gone.
    if (host) snackBar(host, QStringLiteral("Databases dumped to logfile"));
}

Task<void> DevMenu::resetBanner(QPointer<DevMenu> self) {
    // The trace is written before the reset, so the press is on record even when the reset fails
    // with an exception and the lines below are not reached.
    Logger::instance().trace(LogModule::banner, "onPress Reset Marketing Banner");
    if (devToolsServices().resetBanners) {
        co_await devToolsServices().resetBanners();
    }
    // The reset may take a while and the menu may be closed by then. The banners are reset all the
    // same; only the restart dialog needs a living menu.
    if (!self) co_return;
    self->showRestartDialog(
        QStringLiteral("Marketing Banner settings resetted.<br>To apply the change, the app needs to restart."));
}

Task<void> DevMenu::integrityCheck(QPointer<QWidget> host) {
    // This text is what the user sees when no check is wired up. With the hook set, the whole
    // verdict is replaced, its text and its remedies alike.
    IntegrityVerdict verdict("Check Results EMPTY: no checks registered?");
    if (devToolsServices().runIntegrityCheck) {
        verdict = co_await devToolsServices().runIntegrityCheck();
    }
    // The verdict is shown before the remedies run, so the user does not wait for them. The
    // remedies do not depend on the window and run even if it has been closed.
    if (host) snackBar(host, q(verdict.text));
    // The remedies' outcome is only logged.
    if (verdict.remedies) co_await verdict.remedies();
}

Task<void> DevMenu::disableDeveloperMenu() {
    // The flag in memory changes first and takes effect at once; the stored one follows, so that
    // the menu stays off after a restart. The menu closes only once the save has finished.
    GlobalData::instance().general.setDevMenuEnabled(false);
    co_await storage().saveDevMenuState(false);
    // The callback is copied out because closing the route can destroy this menu along with its
    // members. After the pop the code works with the local copy alone.
    std::function<void()> previous = m_goToPreviousScreen;
    OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this));
    if (previous) previous();
}

// ---------------------------------------------------------------------------------------
// Developer settings

DevSettingsScreen::DevSettingsScreen(QWidget* parent)
    : DevScreenFrame(
          QStringLiteral("Dev Settings"),
          [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent) {
    setObjectName(QStringLiteral("dev_settings_screen"));
    // These three values have a live counterpart that can be read at once. The other two settings
    // come from storage, which is why no switch is shown until loadFromStorage has run.
    m_values.alternativeFormula8 = useAlternativeFormula8.load();
    m_values.forceStandardLayout = ResponsiveBuilder::forceStandardLayout();
    m_values.preferPrivateAssets = GlobalData::instance().general.preferPrivateAssets();
    // m_loaded is still false here, so this call shows the loading indicator. The real rows come
    // from the rebuild at the end of loadFromStorage.
    rebuild();
    spawn(m_lifetime, [this] { return loadFromStorage(); });
}

Task<void> DevSettingsScreen::loadFromStorage() {
    PersistentStorage& store = storage();
    // The five values are gathered in a local and assigned together after the last wait. A rebuild
    // that happens in between, for example through a resize, never sees a half-loaded mixture.
    Values loaded;
    loaded.alternativeFormula8 = co_await store.loadUseAlternativeFormula8();
    loaded.forceStandardLayout = co_await store.loadForceStandardLayout();
    loaded.showCompactSliders = co_await store.loadShowCompactSliders();
    loaded.enablePulsatingPlayButton = co_await store.loadEnablePulsatingPlayButton();
    loaded.preferPrivateAssets = co_await store.loadPreferPrivateAssets();
    m_values = loaded;
    // The stored values are also applied to the running program, so that what the switches show
    // and what the app does agree, even if the two had drifted apart.
    useAlternativeFormula8 = loaded.alternativeFormula8;
    ResponsiveBuilder::setForceStandardLayout(loaded.forceStandardLayout);
    GlobalData::instance().general.setPreferPrivateAssets(loaded.preferPrivateAssets);
    if (devToolsServices().setCompactSliders) devToolsServices().setCompactSliders(loaded.showCompactSliders);
    if (devToolsServices().setPulsatingPlayButton) {
        devToolsServices().setPulsatingPlayButton(loaded.enablePulsatingPlayButton);
    }
    // The flag must be set before the rebuild, which otherwise would put up the loading indicator
    // again.
    m_loaded = true;
    rebuild();
}

// The member pointer names the setting, and with it one function serves every switch: it selects
// the value to store, the switch to move and the branch that applies it. A new setting needs a
// branch here, or it would change on screen without being saved.
Task<void> DevSettingsScreen::set(bool Values::*field, bool value) {
    m_values.*field = value;
    PersistentStorage& store = storage();
    DevToolsServices& s = devToolsServices();
    // The switch moves before anything is awaited, so it answers the press at once and does not
    // wait for storage.
    showValue(field);
    if (field == &Values::alternativeFormula8) {
        // In each branch the live value changes before the save is awaited. The effect is thus
        // visible immediately, and what a slow save delays is just its lasting beyond this run.
        useAlternativeFormula8 = value;
        co_await store.saveUseAlternativeFormula8(value);
    } else if (field == &Values::forceStandardLayout) {
        ResponsiveBuilder::setForceStandardLayout(value);
        co_await store.saveForceStandardLayout(value);
    } else if (field == &Values::showCompactSliders) {
        if (s.setCompactSliders) s.setCompactSliders(value);
        co_await store.saveShowCompactSliders(value);
    } else if (field == &Values::enablePulsatingPlayButton) {
        if (s.setPulsatingPlayButton) s.setPulsatingPlayButton(value);
        co_await store.saveEnablePulsatingPlayButton(value);
    } else if (field == &Values::preferPrivateAssets) {
        GlobalData::instance().general.setPreferPrivateAssets(value);
        co_await store.savePreferPrivateAssets(value);
        // The maps are marked after the preference is stored, so a sync set off by the marking
        // finds the new value in storage.
        if (s.markPublicLWMapsDirty) co_await s.markPublicLWMapsDirty();
    }
}

std::vector<DevSwitchTile*> DevSettingsScreen::tiles() const {
    std::vector<DevSwitchTile*> found;
    // From the column, not by visibility: a row added by a rebuild stays hidden until the
    // toolkit's queued show has run, so a switch pressed a moment ago would find no rows.
    // The kit's widgets carry no meta-object of their own, so the search goes by type.
    for (QWidget* row : rows()) {
        // The cast gives null for headings and the loading indicator, which are rows too, and
        // those are skipped.
        if (auto* tile = dynamic_cast<DevSwitchTile*>(row)) found.push_back(tile);
    }
    return found;
}

void DevSettingsScreen::resizeEvent(QResizeEvent* event) {
    DevScreenFrame::resizeEvent(event);
    // The window decides and not this dialog, because the setting concerns the soundboard's layout
    // in that window. The base class has laid out the frame by then.
    const bool small = ResponsiveBuilder::wouldUseSmall(window()->size());
    // Rows are rebuilt only when the window crosses the small limit. Rebuilding on each resize
    // step would throw away the switches while one of them may be in use.
    if (small != m_small) {
        m_small = small;
        rebuild();
    }
}

// Creates the switch with the current value and ties its press to set(). The title is only for
// display; the member pointer is what identifies the setting.
DevSwitchTile* DevSettingsScreen::tile(const QString& title, const QString& description, bool Values::*field) {
    auto* made = new DevSwitchTile(title, description, m_values.*field, [this, field](bool value) {
        spawn(m_lifetime, [=, this] { return set(field, value); });
    });
    // The list links a setting to the switch that shows it, and showValue relies on it. An entry
    // holds a bare pointer, so it must be dropped whenever its row is removed.
    m_tiles.emplace_back(field, made);
    return made;
}

// Kept in a method of its own because two places add this row: a full rebuild, and showValue when
// Force Standard Layout is turned off.
DevSwitchTile* DevSettingsScreen::compactSlidersTile() {
    return tile(QStringLiteral("Compact Sliders"),
                QStringLiteral("Show intensity/mood/volume sliders directly below the wheel instead of in "
                               "the drawer. Sliders are displayed in a compact layout to keep the wheel "
                               "larger."),
                &Values::showCompactSliders);
}

// A changed value slides its own switch; only Force Standard Layout changes the rows, by
// taking Compact Sliders away or bringing it back below it.
void DevSettingsScreen::showValue(bool Values::*field) {
    DevSwitchTile* compact = nullptr;
    // One pass does two things: it sets the changed switch and notes whether the Compact Sliders
    // row exists at the moment.
    for (const auto& [shown, row] : m_tiles) {
        if (shown == field) row->setValue(m_values.*field);
        if (shown == &Values::showCompactSliders) compact = row;
    }
    // Outside the small layout neither of the two layout rows is shown, so there is nothing to add
    // or take away.
    if (field != &Values::forceStandardLayout || !m_small) return;
    if (m_values.forceStandardLayout && compact) {
        // The entry leaves m_tiles before its row is removed. The other way round, or without this
        // step, a later showValue would call into a deleted switch.
        std::erase_if(m_tiles, [compact](const auto& entry) { return entry.second == compact; });
        removeRow(compact);
    } else if (!m_values.forceStandardLayout && !compact) {
        // The row is appended at the end of the column. That puts it right below Force Standard
        // Layout, because the Layout section is the last one; a section added after it would break
        // this.
        addRow(compactSlidersTile());
    }
}

void DevSettingsScreen::rebuild() {
    // The rows and the list of switches are emptied together, since the list points into the rows.
    clearRows();
    m_tiles.clear();
    if (!m_loaded) {
        addRow(new LoadingIndicator, Qt::AlignHCenter);
        return;
    }
    // The lambda hides the method of the same name, so the call inside needs the explicit this->.
    const auto tile = [this](const QString& title, const QString& description, bool Values::*field) {
        return this->tile(title, description, field);
    };
    addRow(devHeading(QStringLiteral("Formulas")));
    addRow(tile(QStringLiteral("Alternative Formula 8"),
                QStringLiteral("M * (1.02 - lo) / (1 + 10 * exp(25 * d * s - 30 * s * i)) + M * lo\n"
                               "(Off: trailing term is \"+ lo\" instead of \"+ M * lo\")"),
                &Values::alternativeFormula8));
    addRow(devHeading(QStringLiteral("Soundboard")));
    addRow(tile(QStringLiteral("Pulsating Play Button"),
                QStringLiteral("Show the pulsating colored glow around the play button while audio is playing."),
                &Values::enablePulsatingPlayButton));
    addRow(devHeading(QStringLiteral("Content")));
    addRow(tile(QStringLiteral("Prefer Private Assets"),
                QStringLiteral("Privately installed assets override VORN content with the same alias production "
                               "code; the content sync leaves them alone. When off, the next content sync deletes "
                               "colliding private assets, re-downloads the public ones and ignores private lwmaps "
                               "entirely (their files stay installed for when the switch comes back on)."),
                &Values::preferPrivateAssets));
    // The section appears in small windows only. It must stay the last one for the row that
    // showValue appends.
    if (m_small) {
        addRow(devHeading(QStringLiteral("Layout")));
        addRow(tile(QStringLiteral("Force Standard Layout"),
                    QStringLiteral("Use the standard soundboard layout instead of the small layout on this device."),
                    &Values::forceStandardLayout));
        // Compact Sliders belongs to the small layout. With the standard layout forced it has no
        // effect there, and the row is left out.
        if (!m_values.forceStandardLayout) addRow(compactSlidersTile());
    }
}

// ---------------------------------------------------------------------------------------
// Exception test and build information

std::vector<QString> ExceptionScreen::buttonLabels() {
    // These labels are paired by index with the actions in the constructor, so a new test has to
    // be put at the same place in both lists.
    return {"Throw LWException",
            "Throw Assertion",
            "Engine: Create a failed loading",
            "Report error call",
            "Report 5 consecutive error calls",
            "Toolkit error",
            "Severe error (throw, non-dev)"};
}

ExceptionScreen::ExceptionScreen(QWidget* parent)
    : DevScreenFrame(
          QString(), [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent) {
    setObjectName(QStringLiteral("exception_screen"));
    // Each action takes a different road into error handling: reported directly as uncaught,
    // raised from the dispatcher's queue, thrown inside a spawned task, passed to the handler with
    // a stack, or raised during painting. That lets each road be tried separately.
    const std::vector<std::function<void()>> actions = {
        [] { reportUncaught(std::make_exception_ptr(LWException("This is a test, showing the dev error dialog."))); },
        [] { Dispatcher::instance().post([] { Contracts::assert_(false, "This is a test assertion.", true); }); },
        [this] { spawn(m_lifetime, [this] { return engineFailedLoading(); }); },
        [] {
            LWExceptionHandler::instance().reportError(Error("This is a test, showing the user severe error dialog."),
                                                       {}, StackTrace::current());
        },
        [] {
            // The pauses hold the interface on purpose: the reports arrive 400 ms apart.
            for (int k = 1; k <= 5; ++k) {
                // The reports are numbered "(1/5)" to "(5/5)", so the log and any dialog show
                // which of them came through.
                LWExceptionHandler::instance().reportError(
                    Error("This is the consecutive excepton test (" + std::to_string(k) + "/5)"), {},
                    StackTrace::current());
                // The wait also follows the last report, so the press blocks the interface for
                // five times 400 ms, two seconds in all.
                QThread::msleep(400);
            }
        },
        [this] {
            // The press just leaves a mark and asks for a repaint. The error is reported from
            // paintEvent, where a failed build would show up.
            m_failNextBuild = true;
            update();
        },
        [] {
            reportUncaught(std::make_exception_ptr(
                LWSevereErrorException("This is a test, showing the user severe error dialog.")));
        },
    };
    const std::vector<QString> labels = buttonLabels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        addRow(new RoundTextButton(labels[i], actions[i]), Qt::AlignHCenter);
    }
}

void ExceptionScreen::paintEvent(QPaintEvent* event) {
    if (m_failNextBuild) {
        // The mark is cleared before the report. Otherwise the repaint requested below would
        // report the same error again without end.
        m_failNextBuild = false;
        // The failed build reaches the handler the way the toolkit reports one that failed in
        // its event dispatch. Thrown from here it would leave the painter and the window's
        // backing store half-done, so it is handed over instead; the picture after it is whole.
        LWExceptionHandler::instance().reportToolkitError(Error(std::string("This is a GUI error test")),
                                                          StackTrace::current());
        // This pass returns without drawing, so another one is requested to bring the picture
        // back.
        update();
        return;
    }
    DevScreenFrame::paintEvent(event);
}

Task<void> ExceptionScreen::engineFailedLoading() {
    VyxPlaybackStackPtr stack = requirePlaybackStack(PlaybackStackNames::music);
    // The project name is a made-up one for provoking a failure. Nothing is caught here, so the
    // exception leaves through the task that the button spawned.
    co_await stack->loadProject("blabla.vyxmodel");
}

namespace {

constexpr int kTableSidePadding = 16;

// The hook's answer may be empty, which stands for no information. Without the hook the provider
// is asked directly, and the task finishes without a wait.
Task<std::optional<TextMap>> requestBuildInfo() {
    if (devToolsServices().buildInfo) {
        co_return co_await devToolsServices().buildInfo();
    }
    co_return BuildInfoProvider::instance().getBuildInfo();
}

// The table scrolls inside the popup once it is taller than the window allows.
class BuildInfoScroll : public QScrollArea {
public:
    explicit BuildInfoScroll(BuildInfoTable* table) : m_table(table) {
        // setWidget takes ownership of the table and turns its background fill on, so the line
        // that turns the fill off has to come after it.
        setWidget(table);
        // The scroll area fills what it holds with the palette's window colour.
        table->setAutoFillBackground(false);
        setWidgetResizable(true);
        useThinScrollBars(this);
        KineticScroll::enable(this);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // A layout asks for a height that depends on the width only if the size policy says so.
        // Overriding the two functions below is not enough by itself.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The height asked for is the table's own, capped at the window's height less 160 and at
        // least one standard row. In a window 600 high the cap is 440, and a taller table scrolls;
        // in one 170 high the cap would be 10, so the one-row minimum applies.
        const int room = static_cast<int>(Responsive::windowSize(this).height()) - 160;
        return std::max(BuildInfoTable::kStandardRowHeight, std::min(m_table->heightForWidth(width), room));
    }
    BuildInfoTable* table() const { return m_table; }

private:
    BuildInfoTable* m_table;
};

}  // namespace

// The table paints its entries itself and has no child widgets. The size policy makes layouts ask
// heightForWidth, whose answer follows from the number of entries and the window's width.
BuildInfoTable::BuildInfoTable(TextMap entries, QWidget* parent) : QWidget(parent), m_entries(std::move(entries)) {
    setObjectName(QStringLiteral("build_information_table"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The limit itself counts as wide: 374 gives the narrow row height and 375 the standard one.
int BuildInfoTable::rowHeightFor(double windowWidth) {
    return windowWidth < 375 ? kNarrowRowHeight : kStandardRowHeight;
}

// The window's width decides and not the table's, so all the geometry functions agree on one row
// height whatever width the popup gives the table.
int BuildInfoTable::rowHeight() const { return rowHeightFor(Responsive::windowSize(this).width()); }

// The width is ignored, because rows have a fixed height and long texts are cut at the row's edge
// instead of making the row grow.
int BuildInfoTable::heightForWidth(int) const { return static_cast<int>(m_entries.size()) * rowHeight(); }

QSize BuildInfoTable::sizeHint() const { return QSize(320, heightForWidth(320)); }

// The key takes two fifths of the width between the side paddings. For a table 332 wide the inner
// width is 300, so the key starts at 16 and is 120 wide.
QRect BuildInfoTable::keyRect(int index) const {
    const int inner = std::max(0, width() - 2 * kTableSidePadding);
    return QRect(kTableSidePadding, index * rowHeight(), inner * 2 / 5, rowHeight());
}

// The value takes what the key leaves, after a gap of 12. In the example of a 332 wide table it
// starts at 148 and is 168 wide, so it ends at 316, again 16 from the edge. The width never goes
// below 0 in a very narrow table.
QRect BuildInfoTable::valueRect(int index) const {
    const int inner = std::max(0, width() - 2 * kTableSidePadding);
    const int keyWidth = inner * 2 / 5;
    return QRect(kTableSidePadding + keyWidth + 12, index * rowHeight(), std::max(0, inner - keyWidth - 12),
                 rowHeight());
}

void BuildInfoTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont keyFont = kitFont(13, 600);
    const QFont valueFont = kitFont(13, 400);
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        // The dividing line belongs to the top of a row, so the first row gets none and the table
        // has no line at its upper edge.
        if (i > 0) {
            painter.fillRect(QRect(0, i * rowHeight(), width(), 1), QColor::fromRgba(MainColors::middle2));
        }
        // Wrapped text can be taller than its row, and the clip keeps it from running into the
        // neighbours.
        painter.setClipRect(QRect(0, i * rowHeight(), width(), rowHeight()));
        painter.setFont(keyFont);
        painter.setPen(QColor::fromRgba(MainColors::light3));
        painter.drawText(keyRect(i), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, q(m_entries[i].first));
        painter.setFont(valueFont);
        painter.setPen(QColor::fromRgba(MainColors::ultraLight));
        painter.drawText(valueRect(i), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                         q(m_entries[i].second));
        // The clip must be lifted again, since the next row's dividing line lies outside this
        // row's rectangle and would not be drawn.
        painter.setClipping(false);
    }
}

// Shows a loading indicator until load() has the answer, then either a text or the table. The task
// is bound to m_lifetime, because it writes to the screen after its wait.
BuildScreen::BuildScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("build_screen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_loading = new LoadingIndicator;
    column->addWidget(m_loading);
    spawn(m_lifetime, [this] { return load(); });
}

Task<void> BuildScreen::load() {
    const std::optional<TextMap> info = co_await requestBuildInfo();
    showAnswer(info);
}

void BuildScreen::showAnswer(const std::optional<TextMap>& info) {
    // Deleting a widget also takes it out of its layout, so no separate removal is needed. The
    // pointer is cleared right after, which makes a second delete harmless.
    delete m_loading;
    m_loading = nullptr;
    if (!info) {
        m_text = devCentredText(QString::fromLatin1(kNoBuildInfo));
        layout()->addWidget(m_text);
    } else {
        m_popup = new PopupDialogLayout(new DialogTitle(QStringLiteral("Build Information"), std::nullopt, true, 18),
                                        {new BuildInfoScroll(new BuildInfoTable(*info))}, QMarginsF(0, 0, 0, 16));
        // The cast holds because the popup was given exactly one item, the scroll area made in the
        // statement above. Putting another item in front of it would break this line.
        m_table = static_cast<BuildInfoScroll*>(m_popup->items().front())->table();
        layout()->addWidget(m_popup);
    }
    // The content changed its size after the dialog was laid out, so the surrounding layout has to
    // be told to measure again.
    updateGeometry();
}

// Empty while loading and also when the table is shown; only the message for missing information
// is a text.
QString BuildScreen::shownText() const { return m_text ? m_text->title() : QString(); }

Task<RouteResult> BuildScreen::show(const QWidget* context) { return showClosingOnEscape(context, new BuildScreen); }

// ---------------------------------------------------------------------------------------
// Log package

SendEngineLogScreen::SendEngineLogScreen(std::shared_ptr<EngineLogSender> sender, QWidget* parent)
    : QWidget(parent), m_sender(sender ? std::move(sender) : std::make_shared<EngineLogSender>()) {
    // The dialog animates a typed text while the send runs in a separate task. That task owns a
    // share of the sender and has a guarded pointer to the dialog, so either may end first.
    setObjectName(QStringLiteral("send_engine_log_screen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_text = devCentredText(QString());
    auto* dialog =
        new PopupDialogLayout(new DialogTitle(QStringLiteral("Send Lorewell Log"), std::nullopt, true), {m_text});
    column->addWidget(dialog);
    m_timer.setInterval(200);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
    // The first step is drawn at once; otherwise the dialog would stay blank for the timer's first
    // 200 ms.
    tick();
    // The task belongs to sends() and not to this screen. It is given all it needs as arguments
    // and must not use this, since the screen may be gone before the send is over.
    spawn(sends(), [sender = m_sender, self = QPointer<SendEngineLogScreen>(this)] { return send(sender, self); });
}

void SendEngineLogScreen::tick() {
    static const QString text = QStringLiteral("Sending the log...");
    // The text has 18 characters, so a cycle is 18 + 8 + 5 = 31 steps, or 6.2 seconds at 200 ms
    // each.
    const int cycle = static_cast<int>(text.size()) + 8 + 5;  // the text, the blinking cursor, 1 s pause
    const int step = m_step++ % cycle;
    // The step doubles as the number of characters shown until the text is complete; from step 18
    // on it stays at the full length.
    const int shown = std::min<int>(step, static_cast<int>(text.size()));
    // The cursor stands while typing, steps 0 to 18, then blinks on the even steps up to 25: on at
    // 20, 22 and 24. Steps 26 to 30 show no cursor, which is the pause.
    const bool cursor = step <= text.size() || (step < text.size() + 8 && step % 2 == 0);
    m_text->setTitle(text.left(shown) + (cursor ? QStringLiteral("_") : QString()));
}

QString SendEngineLogScreen::shownText() const { return m_text->title(); }

Task<void> SendEngineLogScreen::send(std::shared_ptr<EngineLogSender> sender, QPointer<SendEngineLogScreen> screen) {
    const std::string result = co_await sender->send();
    // The log is sent whether or not the dialog is still open; the rest merely shows the outcome.
    if (!screen) {
        co_return;
    }
    screen->m_sending = false;
    // The timer is stopped before the outcome is written, since a later tick would replace it with
    // the animated text.
    screen->m_timer.stop();
    // An empty status means that the sender had nothing to object, and its result is reported as
    // sent. Otherwise the status itself is the message.
    screen->m_outcome = sender->status().empty() ? q(result) + " is sent!" : q(sender->status());
    screen->m_text->setTitle(screen->m_outcome);
}

// ---------------------------------------------------------------------------------------
// Internal values

DevDatePicker::DevDatePicker(QDate initial, std::function<void(QDate)> onPicked, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    // The toolkit's calendar in the palette of the developer screens and the kit's font.
    QPalette palette = m_calendar->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(MainColors::middle1));
    palette.setColor(QPalette::Base, QColor::fromRgba(MainColors::dark));
    palette.setColor(QPalette::AlternateBase, QColor::fromRgba(MainColors::middle2));
    palette.setColor(QPalette::Button, QColor::fromRgba(MainColors::middle2));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, QColor::fromRgba(MainColors::light3));
    }
    // The disabled colour is set separately, because the loop above gave every colour group the
    // lighter text. Days outside the permitted range would otherwise look selectable.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(MainColors::light1));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(AccentColors::color1));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgba(MainColors::ultraLight));
    m_calendar->setPalette(palette);
    m_calendar->setFont(kitFont(13, 400));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QTextCharFormat days;
    days.setForeground(QColor::fromRgba(MainColors::light3));
    // The calendar paints weekends in red by default. Giving both days the normal text colour
    // removes that.
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) m_calendar->setWeekdayTextFormat(day, days);
    QTextCharFormat header;
    header.setForeground(QColor::fromRgba(MainColors::light1));
    header.setBackground(QColor::fromRgba(MainColors::middle1));
    m_calendar->setHeaderTextFormat(header);
    const InternalValues::DateRange range = InternalValues::datePickerRange(timeSource().wallNow());
    // The range is set before the selected date, because the calendar keeps its selection within
    // the range in force at that time.
    m_calendar->setDateRange(range.first, range.last);
    m_calendar->setSelectedDate(initial);
    column->addWidget(m_calendar);
    // This signal comes on a double click or the Enter key. A single click only moves the
    // selection, so the user can look around without choosing.
    QObject::connect(m_calendar, &QCalendarWidget::activated, this,
                     [onPicked = std::move(onPicked)](QDate date) { onPicked(date); });
}

// The base class is built before m_provider, so the title is read from the parameter while it
// still holds the provider. The move into the member happens afterwards.
LWSimpleMapDevScreen::LWSimpleMapDevScreen(std::shared_ptr<LWSimpleMapDevDataProvider> provider, QWidget* parent)
    : DevScreenFrame(provider ? q(provider->getTitle()) : QString(), {}, parent), m_provider(std::move(provider)) {
    setObjectName(QStringLiteral("simple_map_dev_screen"));
    addRow(new LoadingIndicator, Qt::AlignHCenter);
    if (m_provider) {
        spawn(m_lifetime, [this] { return rebuildData(); });
    }
}

Task<void> LWSimpleMapDevScreen::rebuildData() {
    LWDevDataItems items;
    // A flag carries the failure out of the handler, so that both outcomes pass through the same
    // clearing of the rows.
    bool failed = false;
    try {
        items = co_await m_provider->getItems();
    } catch (...) {
        failed = true;
    }
    // The old rows stay visible while the provider is asked and go only when the answer is there.
    // A refresh after an edit therefore does not flash empty.
    clearRows();
    if (failed) {
        addRow(devCentredText(QStringLiteral("Error loading data")));
        co_return;
    }
    // Sorting gives the rows a fixed order, so an edited value reappears at the same place after
    // the refresh.
    m_items = InternalValues::sortedByKey(std::move(items));
    if (m_items.empty()) {
        addRow(devCentredText(QStringLiteral("Data empty")));
        co_return;
    }
    for (const auto& [key, value] : m_items) {
        DevTextRow* row = textRow(q(key), q(InternalValues::valueText(value)));
        // The callbacks hold copies of the key, value and text and do not refer into m_items,
        // which the next refresh replaces.
        row->setOnTap([this, text = InternalValues::valueText(value)] { copyToClipboard(this, q(text)); });
        addRow(devScreensActionRow(row, {{QStringLiteral("edit"), [this, key, value] { showEditor(key, value); }},
                                         {QStringLiteral("delete"), [this, key] { showRemove(key); }}}));
    }
}

// The removal is started by the dialog's answer and not here. The key is copied into the callback,
// as the caller's reference does not last that long.
void LWSimpleMapDevScreen::showRemove(const std::string& key) {
    QPointer<LWSimpleMapDevScreen> self(this);
    auto* dialog = new DevRemoveDialog(key, [self, key](bool remove) {
        if (!self) return;
        // The dialog is closed first, on either answer. The row disappears later, when removeValue
        // has finished and the list is read again.
        OverlayNavigator::of(self).pop();
        if (remove) guarded(self->m_lifetime, [self, key] { return self->removeValue(key); });
    });
    showKitDialog(this, dialog, true).detach();
}

void LWSimpleMapDevScreen::showEditor(const std::string& key, const LWDevDataValue& value) {
    // The stored kind of the value chooses the editor: a date and time gets the calendar, and
    // everything else goes to editValue with its text dialog.
    if (const auto* time = std::get_if<QDateTime>(&value)) {
        QPointer<LWSimpleMapDevScreen> self(this);
        const QDateTime current = *time;
        auto* picker = new DevDatePicker(current.date(), [self, key, current](QDate picked) {
            if (!self) return;
            OverlayNavigator::of(self).pop();
            // The picker answers the day's local midnight: that differs from the value's
            // time of day even on the value's own day.
            const QDateTime chosen(picked, QTime(0, 0));
            if (chosen != current) {
                spawn(self->m_lifetime, [self, key, chosen] { return self->changeValue(key, LWDevDataValue(chosen)); });
            }
        });
        showKitDialog(this, picker, true).detach();
        return;
    }
    guarded(m_lifetime, [this, key, value] { return editValue(key, value); });
}

// The key and value are taken by value, since a coroutine outlives the call that started it and
// references to the caller's data would dangle after the first wait.
Task<void> LWSimpleMapDevScreen::editValue(std::string key, LWDevDataValue value) {
    QPointer<LWSimpleMapDevScreen> self(this);
    const std::optional<std::string> answer = co_await showValuePicker(this, value, key);
    // No answer means that the dialog was closed without a choice, and nothing is written.
    if (!self || !answer) co_return;
    // A text is written only when it changed; any other kind always, its answer being text.
    if (std::holds_alternative<std::string>(value) && std::get<std::string>(value) == *answer) co_return;
    // The old value supplies the type and the answer the content, so a number stays a number. If
    // the text does not fit that type the result is empty and the stored value is left as it is.
    std::optional<LWDevDataValue> converted = InternalValues::convertByType(value, *answer);
    if (!converted) co_return;
    co_await changeValue(key, std::move(*converted));
}

Task<void> LWSimpleMapDevScreen::changeValue(std::string key, LWDevDataValue value) {
    QPointer<LWSimpleMapDevScreen> self(this);
    co_await m_provider->changeValue(key, value);
    snackBar(self, q("Value updated. " + key + "=" + InternalValues::valueText(value)));
    // The list is read again from the provider instead of changing the one row, so the screen
    // shows what was really stored.
    co_await rebuildData();
}

Task<void> LWSimpleMapDevScreen::removeValue(std::string key) {
    QPointer<LWSimpleMapDevScreen> self(this);
    co_await m_provider->removeValue(key);
    snackBar(self, q("Key:" + key + " removed."));
    // Reading everything again also covers the removal of the last entry, which leads to the text
    // for an empty list.
    co_await rebuildData();
}

InternalValuesScreen::InternalValuesScreen(QWidget* parent)
    : DevScreenFrame(QStringLiteral("Information"), {}, parent) {
    setObjectName(QStringLiteral("internal_values_tab"));
    DevToolsServices& s = devToolsServices();
    m_aliases = s.aliases;
    // The history is copied when the screen is made. Tracks played while it is open do not appear,
    // and the indexes used in rebuild stay in step with the loaded names.
    m_history = s.musicHistory ? s.musicHistory() : musicHistory();
    if (s.watchCurrentUser) {
        QPointer<InternalValuesScreen> self(this);
        // A change of user refreshes the user rows alone, so the rest of the page is neither
        // loaded nor built again. The handle is a member and keeps the watch going.
        m_userWatch = s.watchCurrentUser(this, [self] {
            if (self) self->rebuildUserRows();
        });
    }
    rebuild();
    // The task runs without an owner, so the screen may be destroyed during the load. loadAndShow
    // protects itself with a QPointer and hands over copies of what it needs.
    loadAndShow().detach();
}

Task<std::optional<InternalValuesScreen::Loaded>> InternalValuesScreen::loadData(
    std::shared_ptr<IAliasRepository> aliases, std::vector<std::string> history) {
    // This takes all its input as arguments and touches no widget, so it can go on running after
    // the screen that asked for it has closed.
    Loaded loaded;
    loaded.deviceId = DeviceIdStorage::instance().deviceId().value_or("Unknown Device ID");
    loaded.historyNames = co_await InternalValues::musicHistoryNames(std::move(aliases), std::move(history));
    co_return loaded;
}

Task<void> InternalValuesScreen::loadAndShow() {
    QPointer<InternalValuesScreen> self(this);
    std::optional<Loaded> loaded;
    // The outcome starts as failed and is changed only after the load has returned. Any exception
    // on the way leaves it at that, and the error text is shown.
    Load outcome = Load::failed;
    try {
        loaded = co_await loadData(m_aliases, m_history);
        outcome = loaded ? Load::loaded : Load::missing;
    } catch (const TaskCancelled&) {
        // Cancellation is how a task is ended and not a failed load, so it is passed on before the
        // general handler could log it as an error.
        throw;
    } catch (...) {
        Logger::instance().error(LogModule::general,
                                 "Internal values not loaded: " + Error(std::current_exception()).text());
    }
    // Members are used from here on, and always through self, since the screen may have gone
    // during the wait.
    if (!self) co_return;
    self->m_load = outcome;
    if (loaded) {
        self->m_deviceId = std::move(loaded->deviceId);
        self->m_historyNames = std::move(loaded->historyNames);
    }
    self->rebuild();
}

void InternalValuesScreen::rebuildUserRows() {
    // The user watch can report before the load is done, when the container for these rows does
    // not exist yet. The later rebuild fills it then.
    if (!m_userRows) return;
    auto* column = static_cast<QVBoxLayout*>(m_userRows->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater removes the widget only when control is back in the event loop, so it is
            // hidden at once. A direct delete could destroy a row whose own callback led here.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller. Deleting the item does not
        // delete its widget, which is handled above.
        delete item;
    }
    DevToolsServices& s = devToolsServices();
    const std::optional<DevToolsServices::UserFacts> user = s.currentUser ? s.currentUser() : std::nullopt;
    if (!user) {
        column->addWidget(devCentredText(QStringLiteral("No user information available")));
        return;
    }
    // A tap copies the given text, which need not be the text on display.
    const auto copying = [this](DevTextRow* row, QString text) {
        row->setOnTap([this, text] { copyToClipboard(this, text); });
        return row;
    };
    column->addWidget(copying(textRow(QStringLiteral("Device ID"), q(m_deviceId)), q(m_deviceId)));
    const QString status = user->anonymous ? QStringLiteral("Anonymous") : QStringLiteral("Logged in");
    column->addWidget(copying(textRow(QStringLiteral("Logging Status"), status), status));
    // The row shows the name and the address joined by a slash, but a tap copies only the address.
    column->addWidget(
        copying(textRow(QStringLiteral("Username / Email"), q(user->userName + "/" + user->email)), q(user->email)));
    QString lines;
    // The lines are joined into one subtitle; the test for an empty string keeps a line break from
    // standing in front of the first.
    for (const std::string& line :
         InternalValues::freeDiskSpaceLines(s.systemFreeDiskSpaceMB ? s.systemFreeDiskSpaceMB() : std::nullopt)) {
        lines += (lines.isEmpty() ? "" : "\n") + q(line);
    }
    column->addWidget(devScreensActionRow(textRow(QStringLiteral("Free Disk Space"), lines),
                                          {{QStringLiteral("edit"), [this] { showDiskSpaceOverride(); }}}));
}

void InternalValuesScreen::rebuild() {
    clearRows();
    // clearRows has just removed the container, so the pointer must not keep its old value. The
    // early returns below leave it null, which rebuildUserRows checks for.
    m_userRows = nullptr;
    switch (m_load) {
        case Load::loading: addRow(new LoadingIndicator, Qt::AlignHCenter); return;
        case Load::failed: addRow(devCentredText(QStringLiteral("Error loading information"))); return;
        case Load::missing: addRow(devCentredText(QStringLiteral("No information found"))); return;
        case Load::loaded: break;
    }
    DevToolsServices& s = devToolsServices();
    addRow(devHeading(QStringLiteral("User Information")));
    // The user rows get a container of their own, so that they can be replaced later without
    // disturbing the rows around them.
    m_userRows = new QWidget;
    m_userRows->setObjectName(QStringLiteral("internal_values_user_rows"));
    auto* userColumn = new QVBoxLayout(m_userRows);
    userColumn->setContentsMargins(0, 0, 0, 0);
    userColumn->setSpacing(8);
    addRow(m_userRows);
    rebuildUserRows();
    addRow(devHeading(QStringLiteral("App Directory")));
    for (const auto& [title, path] :
         {std::pair{QStringLiteral("Content Path"), GlobalData::instance().filePaths.contentPath},
          std::pair{QStringLiteral("Database Path"), GlobalData::instance().filePaths.databasePath}}) {
        DevTextRow* row = textRow(title, q(path));
        row->setOnTap([this, text = q(path)] { copyToClipboard(this, text); });
        addRow(row);
    }
    addRow(devHeading(QStringLiteral("Playlist Information")));
    addRow(textRow(QStringLiteral("Playlist Size"), QString::number(appPlaylistLength)));
    addRow(textRow(QStringLiteral("RepeatBlocker Size"), QString::number(appMusicHistoryLength)));
    addRow(devHeading(QStringLiteral("RepeatBlocker History")));
    // The codes and their names are matched by index. If no names were loaded an empty list is
    // passed, and the lookup has to cope with an index beyond its end.
    for (std::size_t i = 0; i < m_history.size(); ++i) {
        addRow(textRow(q(m_history[i]),
                       q(InternalValues::musicHistoryName(m_historyNames.value_or(std::vector<std::string>{}), i))));
    }
    addRow(devHeading(QStringLiteral("Cloud libraries")));
    const GlobalCloud& cloud = GlobalData::instance().cloud;
    const std::pair<const char*, bool> libraries[] = {{"Auth", cloud.auth},
                                                      {"Core", cloud.core},
                                                      {"Storage", cloud.storage},
                                                      {"CrashReports", cloud.crashReports},
                                                      {"Analytics", cloud.analytics}};
    for (const auto& [name, on] : libraries) {
        addRow(textRow(name, on ? "true" : "false"));
    }
    addRow(devHeading(QStringLiteral("Dev Startup Info")));
    // The hook makes a new widget on each rebuild, as the previous one was removed with the other
    // rows.
    if (s.makeContentUpdateLog) addRow(s.makeContentUpdateLog());
    addRow(devHeading(QStringLiteral("Database Summary")));
    // The program's own database unless a caller handed one in: the summary belongs to
    // every run, not only to the ones that inject a vault.
    std::shared_ptr<Vault> database = devToolsServices().vault;
    // The registration is asked about first, so that without any database the summary is simply
    // missing from the page.
    if (!database && ServiceLocator::instance().isRegistered<Vault>())
        database = ServiceLocator::instance().get<Vault>();
    if (database) {
        // The hook is copied into the callback, which runs each time the summary needs the user.
        // An empty user name is not passed on, so the widget can tell it from a real one.
        auto currentUser = s.currentUser;
        addRow(new DatabaseSummaryWidget(database, [currentUser]() -> Task<DatabaseSummaryWidget::CurrentUser> {
            DatabaseSummaryWidget::CurrentUser user;
            if (const auto facts = currentUser ? currentUser() : std::nullopt) {
                if (!facts->userName.empty()) user.name = facts->userName;
                user.email = facts->email;
            }
            co_return user;
        }));
    }
}

void InternalValuesScreen::showDiskSpaceOverride() {
    QPointer<InternalValuesScreen> self(this);
    auto* dialog = new DevDiskSpaceOverrideDialog(InternalValues::freeDiskSpaceOverride(),
                                                  [self](std::optional<std::string> text) {
                                                      if (!self) return;
                                                      // The dialog is closed before anything else, and so
                                                      // on cancelling as well.
                                                      OverlayNavigator::of(self).pop();
                                                      // This tests whether there was an answer at all. An
                                                      // empty text is an answer too and goes on to be
                                                      // applied.
                                                      if (!text) return;
                                                      InternalValues::applyFreeDiskSpaceOverrideText(*text);
                                                      // The whole page is rebuilt, so the disk space row
                                                      // shows the value that now holds.
                                                      self->rebuild();
                                                  });
    showKitDialog(this, dialog, true).detach();
}

LWInternalValuesScreen::LWInternalValuesScreen(QWidget* parent)
    : DevScreenFrame(
          QStringLiteral("Internals Values"),
          [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent) {
    setObjectName(QStringLiteral("internal_values_screen"));
    // The three tabs swipe like every page view of the kit.
    m_pages = new KitPageView(
        &m_controller,
        {new InternalValuesScreen, new LWSimpleMapDevScreen(devToolsServices().preferences),
         new LWSimpleMapDevScreen(devToolsServices().persistentData)},
        [this](int) { update(); }, this);
    // The icons stand in the order of the pages above, since a tab's index is also its page
    // number.
    const char* icons[] = {"engineering", "person", "storage"};
    for (int i = 0; i < 3; ++i) {
        auto* tab = new CircleButton(
            KitContent::icon(QString::fromLatin1(icons[i]), 24, QColor::fromRgba(MainColors::light3)),
            [this, i] { showPage(i); }, 40, 48, std::nullopt, this);
        m_tabs.push_back(tab);
    }
    showPage(0);
}

// Tabs and the constructor both come through here, so the controller remains the one place that
// knows the current page. The repaint is needed because the marking of the tab is drawn by this
// screen.
void LWInternalValuesScreen::showPage(int index) {
    m_controller.jumpToPage(index);
    m_pages->kineticPager()->settle();
    update();
}

int LWInternalValuesScreen::currentPage() const { return m_controller.currentPage(); }

void LWInternalValuesScreen::resizeEvent(QResizeEvent* event) {
    DevScreenFrame::resizeEvent(event);
    // Each tab is centred in a third of the width. At 600 a third is 200, so the 48 wide buttons
    // start at 76, 276 and 476.
    const int tabWidth = width() / 3;
    for (int i = 0; i < 3; ++i) {
        m_tabs[i]->setGeometry(i * tabWidth + (tabWidth - 48) / 2, kTitleBarHeight, 48, 48);
    }
    // The pages begin 52 below the title bar, which leaves a gap of 4 under the 48 high tabs. The
    // height is kept from going negative in a very low window.
    m_pages->setGeometry(0, kTitleBarHeight + 52, width(), std::max(0, height() - kTitleBarHeight - 52));
}

// ---------------------------------------------------------------------------------------
// Database views

DevTreeView::DevTreeView(QString title, DatabaseViews::TreeNode root, QWidget* parent)
    : DevScreenFrame(std::move(title), {}, parent), m_root(std::move(root)) {
    rebuild();
}

void DevTreeView::setRoot(DatabaseViews::TreeNode root) {
    m_root = std::move(root);
    // Open nodes are remembered by their position, such as "/0/2". In a new tree the same path
    // means another node, so the set has to be emptied.
    m_open.clear();
    rebuild();
}

void DevTreeView::toggle(const std::string& path) {
    // erase returns 0 when the path was not in the set, which means that the node was closed and
    // is to be opened. Paths below a closed node stay in the set, so reopening it brings back its
    // open branches.
    if (!m_open.erase(path)) m_open.insert(path);
    rebuild();
}

std::vector<DevTextRow*> DevTreeView::visibleRows() const { return m_rows; }

void DevTreeView::rebuild() {
    clearRows();
    // m_rows points at the same widgets that clearRows has just removed, so it must be emptied
    // before new ones are added.
    m_rows.clear();
    for (std::size_t i = 0; i < m_root.children.size(); ++i) {
        // The root itself gets no row. Its children form the top level with the paths "/0", "/1"
        // and so on.
        addNode(m_root.children[i], "/" + std::to_string(i), 0);
    }
}

void DevTreeView::addNode(const DatabaseViews::TreeNode& node, const std::string& path, int depth) {
    DevTextStyle style;
    // A node with a value is shown as a light "key: value" line, and one without as a bold
    // heading.
    style.titleSize = node.value ? 13 : 14;
    style.titleWeight = node.value ? 400 : 700;
    DevTextRow* row = new DevTextRow(node.value ? q(node.key + ": " + *node.value) : q(node.key), {}, style);
    row->setIndent(24 * depth);
    // Only nodes with children get an arrow and react to a tap; a leaf has nothing to open.
    if (!node.children.empty()) {
        const bool open = m_open.contains(path);
        row->setLeadingIcon(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                            QColor::fromRgba(MainColors::light1));
        row->setOnTap([this, path] { toggle(path); });
    }
    addRow(row);
    m_rows.push_back(row);
    // Children are built only below open nodes, so a large table costs no more rows than are
    // visible. The third child of the first node gets the path "/0/2" and an indent one step of 24
    // deeper.
    if (m_open.contains(path)) {
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            addNode(node.children[i], path + "/" + std::to_string(i), depth + 1);
        }
    }
}

namespace {

DatabaseViews::TreeNode fetchTree(const std::string& table, const std::set<std::string>& wheel, std::string& error,
                                  bool& empty) {
    // Reading and tree building share one try, so a broken record is reported like a failed query.
    // The caller must look at error first, because empty is set only when the query succeeded.
    try {
        const std::vector<OrderedJson> records = DatabaseViews::fetchTableData(*vault(), table, wheel);
        empty = records.empty();
        return DatabaseViews::buildTree(table, records);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return DatabaseViews::TreeNode{"/", std::nullopt, {}};
}

}  // namespace

DataDisplayScreen::DataDisplayScreen(std::string tableName, std::set<std::string> wheelLocations, QWidget* parent)
    : DevTreeView(q(tableName), DatabaseViews::TreeNode{"/", std::nullopt, {}}, parent) {
    setObjectName(QStringLiteral("data_display_screen"));
    // The table is read while the screen is being made, so its contents are ready when it appears.
    // One of three things follows: the error text, a note that there is no data, or the tree.
    std::string error;
    bool empty = false;
    DatabaseViews::TreeNode root = fetchTree(tableName, wheelLocations, error, empty);
    if (!error.empty()) {
        clearRows();
        addRow(devCentredText(q("Error: " + error)));
    } else if (empty) {
        clearRows();
        addRow(devCentredText(QStringLiteral("No data found")));
    } else {
        setRoot(std::move(root));
    }
}

VaultInformationScreen::VaultInformationScreen(QWidget* parent)
    : DevScreenFrame(
          QStringLiteral("Vault Database"),
          [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent) {
    setObjectName(QStringLiteral("vault_information_screen"));
    // Returns the action for a button with its own copy of the table name. The screen is made at
    // the press, so each opening reads the table anew.
    const auto open = [this](std::string table) {
        return [this, table] { showDevTool(this, new DataDisplayScreen(table), DevToolSize::wholeScreen); };
    };
    addRow(new RoundTextButton(QStringLiteral("Aliases"), open("AliasSchema")), Qt::AlignHCenter);
    addRow(new RoundTextButton(QStringLiteral("LocSits"), open("LocSitMusicMapSchema")), Qt::AlignHCenter);
    // The wheel's locations are those of the preset selected when the button is pressed.
    m_wheelButton = new RoundTextButton(QStringLiteral("LocSits Wheel"), [this] {
        if (std::optional<std::set<std::string>> wheel = selectedWheelLocations()) {
            showDevTool(this, new DataDisplayScreen("LocSitWheel", std::move(*wheel)), DevToolSize::wholeScreen);
        }
    });
    m_wheelButton->setObjectName(QStringLiteral("loc_sits_wheel_button"));
    addRow(m_wheelButton, Qt::AlignHCenter);
    // The first call sets the button's state before the screen is shown; the watch below changes
    // it from then on. Both use the same method, so the rule stands in one place.
    showWheelButton();
    if (devToolsServices().watchPresets) {
        m_presetStates = devToolsServices().watchPresets(this, [this] { showWheelButton(); });
    }
    // The left text is for the button, and the right one is the table name passed to the query.
    // Renaming a button must not touch the latter.
    const std::pair<const char*, const char*> tables[] = {
        {"Local Assets", "LocalAssetSchema"},   {"Music Assets", "MusicAssetSchema"},
        {"Global Assets", "GlobalAssetSchema"}, {"Sound Assets", "SoundAssetSchema"},
        {"Presets", "PresetDataSchema"},        {"Configurations", "ConfigurationSchema"},
        {"Skin Assets", "SkinAssetSchema"},     {"User(s)", "UserSchema"}};
    for (const auto& [label, table] : tables) {
        addRow(new RoundTextButton(QString::fromLatin1(label), open(table)), Qt::AlignHCenter);
    }
    addRow(new RoundTextButton(QStringLiteral("Load UserPresets"),
                               [this] {
                                   if (devToolsServices().loadUserPresets) devToolsServices().loadUserPresets();
                                   // Two routes are closed in turn: this tool and the menu beneath
                                   // it, so the user is back in the app with the presets loading.
                                   OverlayNavigator::of(this).pop();
                                   OverlayNavigator::of(this).pop();
                               }),
           Qt::AlignHCenter);
    addRow(new RoundTextButton(
               QStringLiteral("Reset Database"),
               [this] {
                   auto* title = new DialogTitle(QStringLiteral("Database Reset"));
                   auto* text = AttentionDialog::contentText(
                       "Are you sure you want to delete the Database ?\nThe database is rebuild at "
                       "the next start of Lorewell.");
                   auto* row = new QWidget;
                   auto* buttons = new QHBoxLayout(row);
                   // The dialog is a route of its own and can outlast this screen, so its Cancel
                   // button holds a guarded pointer.
                   QPointer<VaultInformationScreen> self(this);
                   buttons->addWidget(new RoundTextButton(QStringLiteral("Cancel"), [self] {
                       if (self) OverlayNavigator::of(self).pop();
                   }));
                   buttons->addWidget(
                       new RoundTextButton(QStringLiteral("Delete"), [] { Util::deleteDatabase().detach(); }));
                   showKitDialog(this, new PopupDialogLayout(title, {text, dialogGap(12), row}), true).detach();
               }),
           Qt::AlignHCenter);
}

// No value means that there is no selected preset to take locations from. That is different from
// an empty set, which is a preset without locations and still shows the button.
std::optional<std::set<std::string>> VaultInformationScreen::selectedWheelLocations() {
    const DevToolsServices& s = devToolsServices();
    return s.selectedPresetLocations ? s.selectedPresetLocations() : std::nullopt;
}

void VaultInformationScreen::showWheelButton() { m_wheelButton->setVisible(selectedWheelLocations().has_value()); }

// ---------------------------------------------------------------------------------------
// Alias production code audit

AliasProductionCodeAuditScreen::AliasProductionCodeAuditScreen(QWidget* parent)
    : AliasProductionCodeAuditScreen(AliasAudit::run(*vault()), parent) {}

// Takes a finished result, so the page can be shown without a database; the other constructor runs
// the audit on the vault and passes its result on. The page does not change after it is built.
AliasProductionCodeAuditScreen::AliasProductionCodeAuditScreen(AliasAuditResult result, QWidget* parent)
    : DevScreenFrame(
          QStringLiteral("Alias Production Code Audit"),
          [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent),
      m_result(std::move(result)) {
    setObjectName(QStringLiteral("alias_audit_screen"));
    build();
}

void AliasProductionCodeAuditScreen::build() {
    const AliasAuditResult& r = m_result;
    const QString total = QString::number(r.total);
    // The verdict comes from the audit's own isClean(), and the sections below give the details in
    // either case.
    m_summary = r.isClean() ? textRow("All " + total +
                                          " aliases have a unique aliasProductionCode. Ready for "
                                          "production-code keying.",
                                      {}, kGreen, 600)
                            : textRow(total + " aliases checked. Issues found - see sections below.", {}, kOrange, 600);
    addRow(m_summary);
    const auto entry = [](const AliasSchema& alias, const QString& second) {
        DevTextStyle style;
        style.titleSize = 13;
        return static_cast<QWidget*>(new DevTextRow(q(alias.aliasProductionCode + ": " + alias.name), second, style));
    };
    // The count is passed separately from the rows and appears in the title; at zero the section
    // turns green. Empty sections are listed too, which shows that the check was made.
    const auto section = [this](const QString& title, std::size_t count, std::vector<QWidget*> rows) {
        auto* s = new DevExpandableSection(title + " (" + QString::number(count) + ")", count == 0 ? kGreen : kOrange,
                                           std::move(rows));
        m_sections.push_back(s);
        addRow(s);
    };
    // One row is made for each code, with the aliases that share it as lines below. The section's
    // count is thus the number of codes: two codes with three aliases each give 2, not 6.
    const auto groups = [&](const AliasGroups& map) {
        std::vector<QWidget*> rows;
        for (const auto& [code, aliases] : map) {
            QString lines;
            for (const AliasSchema& alias : aliases) {
                lines += (lines.isEmpty() ? "" : "\n") + q(alias.aliasProductionCode + ": " + alias.name);
            }
            DevTextStyle style;
            style.titleSize = 13;
            rows.push_back(new DevTextRow(q(code), lines, style));
        }
        return rows;
    };
    std::vector<QWidget*> missing;
    for (const AliasSchema& alias : r.missing)
        missing.push_back(entry(alias, q("AVPC: " + alias.assetVariantProductionCode)));
    section(QStringLiteral("Missing aliasProductionCode"), r.missing.size(), missing);
    section(QStringLiteral("Duplicate aliasProductionCode"), r.duplicatesByAliasProductionCode.size(),
            groups(r.duplicatesByAliasProductionCode));
    std::vector<QWidget*> mismatches;
    for (const AliasSchema& alias : r.mismatches) {
        // Both codes are quoted, so that an empty one or a stray space can be seen.
        mismatches.push_back(entry(
            alias, q("column: \"" + alias.aliasProductionCode + "\", tag: \"" + AliasAudit::tagCode(alias) + "\"")));
    }
    section(QStringLiteral("Stored column differs from tag list"), r.mismatches.size(), mismatches);
    section(QStringLiteral("Duplicate assetVariantProductionCode"), r.duplicatesByAssetVariantProductionCode.size(),
            groups(r.duplicatesByAssetVariantProductionCode));
}

// ---------------------------------------------------------------------------------------
// Music player

PlayMusicScreen::PlayMusicScreen(std::shared_ptr<PlayMusicController> controller, QWidget* parent)
    : DevScreenFrame(QStringLiteral("Select Music"), {}, parent), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("play_music_screen"));
    m_combat = new GradientSwitch(
        false,
        [this] {
            // The new value is worked out from the switch and given to the controller first. The
            // switch is then set from here, as its callback carries no value of its own.
            const bool value = !m_combat->value();
            m_controller->setCombat(value);
            m_combat->setValue(value);
        },
        this);
    // Without the hook the panel gets a null stream, which it accepts; its sliders then simply do
    // not follow the scenes.
    Stream<SceneStatePtr>* scenes = devToolsServices().sceneStates ? devToolsServices().sceneStates() : nullptr;
    m_controls =
        new DevMenuControlPanelContainerView([this](int mood) { m_controller->updateMood(mood); },
                                             [this](double v) { m_controller->updateIntensity(v); }, scenes, this);
    // Listening starts before loadMusic is spawned, so the change that brings the loaded list is
    // not missed. Each change redraws the whole list, including the play and pause icons.
    m_changes = m_controller->changes().listen([this](const int&) { rebuild(); });
    rebuild();
    spawn(m_lifetime, [this] { return m_controller->loadMusic(); });
}

void PlayMusicScreen::rebuild() {
    clearRows();
    m_rows.clear();
    // An empty list is taken as still loading. It is filled by the change that the controller
    // reports later.
    if (m_controller->musicAliases().empty()) {
        addRow(new LoadingIndicator, Qt::AlignHCenter);
    }
    for (const MusicAlias& alias : m_controller->musicAliases()) {
        const std::string code = alias.model().aliasProductionCode();
        DevTextRow* row = textRow(q(alias.model().name()));
        // The selection is optional, so it is tested before it is read. At most the rows with the
        // selected code show the pause icon, and the tap then goes to the same playOrPause.
        const bool playing = m_controller->selectedCode() && *m_controller->selectedCode() == code;
        row->setTrailingIcon(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                             QColor::fromRgba(MainColors::light3));
        row->setOnTap([this, code] { spawn(m_lifetime, [this, code] { return m_controller->playOrPause(code); }); });
        addRow(row);
        m_rows.push_back(row);
    }
}

PlayMusicScreen::~PlayMusicScreen() {
    // The panels listen to the holders the container owns: the container goes as a whole.
    delete m_controls;
    m_controls = nullptr;
}

bool PlayMusicScreen::event(QEvent* event) {
    // The control panel changes its height when the window crosses the small size.
    if (event->type() == QEvent::LayoutRequest) {
        // The placing code is run again, because the panel's height comes from its size hint,
        // which has just changed. The handler works from the current sizes and does not need the
        // event here.
        resizeEvent(nullptr);
        return true;
    }
    return DevScreenFrame::event(event);
}

void PlayMusicScreen::resizeEvent(QResizeEvent* event) {
    DevScreenFrame::resizeEvent(event);
    // The switch measures 44 by 24, so this leaves 16 to the right edge and centres it in the
    // title bar.
    m_combat->move(width() - 16 - 44, (kTitleBarHeight - 24) / 2);
    // The panel gets the height it asks for, but at most half of the screen, so the list stays
    // reachable. With a height of 800 and a hint of 500 it gets 400.
    const int panelHeight = std::min(m_controls->sizeHint().height(), height() / 2);
    m_controls->setGeometry(0, height() - panelHeight, width(), panelHeight);
    // The frame's body lies in a viewport whose parent is the scroll area, hence the two steps up.
    // Both are tested, and the area is shortened so that the last rows are not hidden behind the
    // panel.
    if (QWidget* scroll = body()->parentWidget() ? body()->parentWidget()->parentWidget() : nullptr) {
        scroll->setGeometry(0, kTitleBarHeight, width(), std::max(0, height() - kTitleBarHeight - panelHeight));
    }
}

void PlayMusicScreen::paintEvent(QPaintEvent* event) {
    DevScreenFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(kitFont(14, 500));
    painter.setPen(QColor::fromRgba(MainColors::light3));
    // The label is drawn and not a widget. It ends 70 from the right edge, while the switch starts
    // at 60, which leaves a gap of 10 between them.
    painter.drawText(QRect(width() - 16 - 44 - 90, 0, 80, kTitleBarHeight), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("Combat"));
}

// ---------------------------------------------------------------------------------------
// Private install

PrivateInstallScreen::PrivateInstallScreen(QWidget* parent)
    : DevScreenFrame(
          QStringLiteral("Private Install"),
          [this] { OverlayNavigator::of(this).popRoute(OverlayNavigator::routeOf(this)); }, parent) {
    setObjectName(QStringLiteral("private_install_screen"));
    DevToolsServices& s = devToolsServices();
    if (s.localInstall) {
        // The current state is read at once, because an installation may already be under way when
        // the screen opens. The stream then delivers each later state.
        m_state = s.localInstall->state();
        m_subscription = s.localInstall->stream().listen([this](const LocalInstallStatePtr& state) {
            m_state = state;
            rebuild();
        });
    }
    rebuild();
    // The scan starts right away, so a page opened at rest lists the files without a press. Rescan
    // runs the same task.
    spawn(m_lifetime, [this] { return scanForZips(); });
}

void PrivateInstallScreen::showState(const LocalInstallStatePtr& state) {
    m_state = state;
    rebuild();
}

Task<void> PrivateInstallScreen::scanForZips() {
    // While this flag is set, rebuild shows the scanning text and nothing else, whatever the
    // installation's phase. It has to be cleared before the final rebuild.
    m_scanning = true;
    rebuild();
    DevToolsServices& s = devToolsServices();
    if (s.privateInstallFolder) m_folder = (co_await s.privateInstallFolder()).string();
    if (s.privateInstallCandidates) m_candidates = co_await s.privateInstallCandidates();
    m_scanning = false;
    rebuild();
}

Task<void> PrivateInstallScreen::finish() {
    DevToolsServices& s = devToolsServices();
    // The hook is copied into a local before the waits, so the call after the screen has closed
    // does not depend on anything that went with it.
    std::function<void()> startUpdateRun = s.startUpdateRun;
    QPointer<PrivateInstallScreen> self(this);
    // The event is sent before the aliases are reloaded, so the installer leaves the completed
    // state first. The update run starts last, after the reload and the closing.
    if (s.localInstall) s.localInstall->add(LocalFinishInstallationEvent());
    if (s.reloadAliases) co_await s.reloadAliases();
    if (self) {
        OverlayNavigator::of(self).popRoute(OverlayNavigator::routeOf(self));
        if (startUpdateRun) startUpdateRun();
    }
}

void PrivateInstallScreen::rebuild() {
    clearRows();
    if (m_scanning) {
        addRow(devCentredText(QStringLiteral("Scanning for zip files ...")));
        return;
    }
    // Without an installer there is no state, and the page behaves as if idle: it lists the files
    // it found.
    const InstallPhase phase = m_state ? m_state->phase() : InstallPhase::idle;
    const LocalInstallTasks tasks = m_state ? m_state->localTasks : LocalInstallTasks{};
    // The buttons capture this shared pointer, so the installer stays alive for as long as a
    // button can still send it an event.
    std::shared_ptr<LocalInstallBloc> holder = devToolsServices().localInstall;
    const auto buttons = [](std::vector<QWidget*> widgets) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setAlignment(Qt::AlignHCenter);
        for (QWidget* w : widgets) layout->addWidget(w);
        return row;
    };
    if (phase == InstallPhase::progress) {
        std::size_t finished = 0;
        std::optional<std::string> started;
        for (const auto& [candidate, task] : tasks) {
            // A failed file counts as finished as well, since the run goes on to the next one. The
            // failures are listed when the phase changes.
            if (std::holds_alternative<LocalInstallCompleted>(task) ||
                std::holds_alternative<LocalInstallFailed>(task)) {
                ++finished;
            }
            // Only the first started file is named, even if several are under way.
            if (!started && std::holds_alternative<LocalInstallStarted>(task)) started = fileNameOf(candidate);
        }
        // The number shown is that of the file being worked on. With two of five finished it reads
        // "Installing 3 of 5" and the bar stands at 0.4.
        addRow(devCentredText("Installing " + QString::number(finished + 1) + " of " + QString::number(tasks.size())));
        // Without tasks the bar gets no value, which also avoids a division by zero.
        addRow(new DevProgressBar(tasks.empty() ? std::nullopt
                                                : std::optional<double>(static_cast<double>(finished) / tasks.size())));
        if (started) addRow(devCentredText(q(*started), QColor::fromRgba(MainColors::light1)));
        return;
    }
    if (phase == InstallPhase::failed) {
        std::vector<std::pair<std::string, std::string>> failed;
        for (const auto& [candidate, task] : tasks) {
            if (const auto* f = std::get_if<LocalInstallFailed>(&task))
                failed.emplace_back(fileNameOf(candidate), failureMessage(f->error));
        }
        addRow(textRow(QString::number(failed.size()) + " installation(s) failed:", {}, kOrange, 600));
        for (const auto& [name, error] : failed) {
            // The reason is shown only while the developer menu is enabled; otherwise the row
            // gives just the file name.
            DevTextRow* row = textRow(q(name), GlobalData::instance().general.devMenuEnabled() ? q(error) : QString());
            row->setLeadingIcon(QStringLiteral("error"), kRed);
            addRow(row);
        }
        // Retry and Skip only send an event. The page changes when the installer answers with a
        // new state through the stream.
        addRow(buttons({new RoundTextButton(QStringLiteral("Retry"),
                                            [holder] {
                                                if (holder) holder->add(LocalRetryInstallationsEvent());
                                            }),
                        new RoundTextButton(QStringLiteral("Skip"), [holder] {
                            if (holder) holder->add(LocalSkipInstallationsEvent());
                        })}));
        return;
    }
    if (phase == InstallPhase::completed) {
        addRow(textRow(QString::number(tasks.size()) + " file(s) installed as private content.", {}, kGreen, 600));
        // m_state is not null here, because the completed phase can come only from a state;
        // without one the phase is idle.
        const std::vector<AliasModel>& models = m_state->installedAliasModels;
        addRow(textRow(models.empty() ? QStringLiteral("No assets were installed.")
                                      : QString::number(models.size()) + " asset(s) installed:"));
        for (const AliasModel& model : models) {
            QWidget* entry = assetRow(
                new AliasModelWidget(model),
                rowLook(QStringLiteral("check_circle"), kGreen, std::nullopt, QStringLiteral("Installed"), kGreen));
            entry->setObjectName(QStringLiteral("private_install_installed_entry"));
            addRow(entry);
        }
        // Done runs finish(), which closes the page. Unlike the buttons for a failed run it needs
        // this screen, so its task is bound to m_lifetime.
        addRow(buttons(
            {new RoundTextButton(QStringLiteral("Done"), [this] { spawn(m_lifetime, [this] { return finish(); }); })}));
        return;
    }
    addRow(textRow(
        QStringLiteral("Zip files (and loose .lwalias files) in this folder are installed as private content:")));
    DevTextStyle small;
    small.titleSize = 12;
    small.titleWeight = 300;
    small.titleColor = QColor::fromRgba(MainColors::light2);
    auto* folder = new DevTextRow(q(m_folder), {}, small);
    folder->setObjectName(QStringLiteral("private_install_folder"));
    // The path can be selected, so that it can be copied into a file manager.
    folder->setSelectable(true);
    addRow(folder);
    addRow(textRow(m_candidates.empty() ? QStringLiteral("No zip or .lwalias files found.")
                                        : QString::number(m_candidates.size()) + " file(s) found:"));
    for (const LocalCandidatePtr& candidate : m_candidates) {
        addRow(textRow(q(fileNameOf(candidate)), {}, QColor::fromRgba(MainColors::light2), 400));
    }
    // The button keeps its own copy of the list, so a press installs exactly the files that were
    // on display, whatever a later scan puts into the member.
    std::vector<LocalCandidatePtr> candidates = m_candidates;
    auto* install = new RoundTextButtonV2(
        "Install " + QString::number(candidates.size()) + " file(s)",
        [holder, candidates] {
            if (holder) holder->add(LocalStartInstallationEvent(candidates));
        },
        candidates.empty());
    addRow(buttons({install, new RoundTextButton(QStringLiteral("Rescan"),
                                                 [this] { spawn(m_lifetime, [this] { return scanForZips(); }); })}));
}

}  // namespace lw

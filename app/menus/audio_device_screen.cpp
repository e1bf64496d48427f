/*
 * Lets the user pick the audio output and asks for a restart afterwards. The screen keeps no
 * choice of its own: a row's callback sends an event to the bloc, and onState rebuilds the body
 * from each state that comes back. When the state turns to pending while the screen is open, a
 * prompt appears over it; the answer closes the screen and, for "Close", ends the application. The
 * AudioDeviceRules functions only turn devices and selections into texts and flags.
 */
#include "menus/audio_device_screen.h"

#include <QLabel>
#include <QPointer>

#include "menus/menu_parts.h"
#include "services/shutdown.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"

namespace lw {

namespace AudioDeviceRules {

QString rowLabel(const VyxAudioDeviceInfo& device) {
    return QString::fromStdString(device.name) + (device.isDefault ? QStringLiteral(" (default)") : QString());
}

bool isSelected(const VyxAudioDeviceInfo& device, const SelectedAudioDevice& selected) {
    // Devices are compared by their id bytes, so two with the same name stay apart.
    return selected.device && selected.device->idBytes == device.idBytes;
}

// A missing stored device does not count as the default: this row stays unmarked, and
// missingNotice names the device instead.
bool systemDefaultSelected(const SelectedAudioDevice& selected) { return !selected.device && !selected.missing; }

QString missingNotice(const SelectedAudioDevice& selected) {
    if (!selected.missing) return QString();
    const QString name = selected.savedName && !selected.savedName->empty()
                             ? QString::fromStdString(*selected.savedName)
                             : QStringLiteral("Previously selected device");
    return QStringLiteral("Previously selected: ") + name + QStringLiteral(" (unavailable)");
}

QString restartText(const std::optional<std::string>& deviceName) {
    // Without a name, or with an empty one, the text speaks of the system default.
    const QString name =
        deviceName && !deviceName->empty() ? QString::fromStdString(*deviceName) : QStringLiteral("the system default");
    return QStringLiteral("Audio output is set to ") + name +
           QStringLiteral(
               ". Lorewell needs to restart for the change to take effect. Please press \"Close\" and "
               "restart the app");
}

}  // namespace AudioDeviceRules

AudioDeviceScreen::AudioDeviceScreen(AudioDeviceScreenContext context, QWidget* parent)
    : PopupDialogLayout(new DialogTitle(QStringLiteral("Audio Output"), std::nullopt, true), {new MenuColumn(4)},
                        QMarginsF(24, 0, 24, 16), parent),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("audio_device_screen"));
    // The cast relies on the MenuColumn being the one content item handed to the base class above.
    m_body = static_cast<MenuColumn*>(items().front());
    if (m_context.bloc) {
        QPointer<AudioDeviceScreen> self(this);
        // Listening starts before the load event is added, so the states it leads to are not
        // missed.
        m_subscription = m_context.bloc->stream().listen(this, [self](const AudioDeviceStatePtr& state) {
            if (self) self->onState(state, true);
        });
        // The prompt belongs to a choice made on this screen: a choice of an earlier
        // opening leaves the holder pending until the load below, and asks nothing again.
        onState(m_context.bloc->state(), false);
        // Each opening lists the devices again.
        m_context.bloc->add(AudioDeviceLoad());
    }
}

Task<RouteResult> AudioDeviceScreen::show(const QWidget* context, AudioDeviceScreenContext screenContext) {
    return showKitDialog(context, new AudioDeviceScreen(std::move(screenContext)), true);
}

std::vector<RadioRow*> AudioDeviceScreen::rows() const {
    std::vector<RadioRow*> rows;
    for (RadioRow* row : descendantsOf<RadioRow>(m_body)) {
        // isHidden() is about the row itself and not its ancestors, so rows count even while the
        // screen is not visible.
        if (!row->isHidden()) rows.push_back(row);
    }
    return rows;
}

QString AudioDeviceScreen::bodyText() const {
    QStringList texts;
    for (auto* label : m_body->findChildren<QLabel*>()) {
        if (!label->isHidden()) texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

void AudioDeviceScreen::onState(const AudioDeviceStatePtr& state, bool changed) {
    m_body->clear();
    // The row callbacks hold the bloc pointer and not the screen, so the bloc has to outlive the
    // rows.
    Bloc<AudioDeviceStatePtr>* bloc = m_context.bloc;
    if (const auto* loaded = dynamic_cast<const AudioDeviceLoadedState*>(state.get())) {
        if (loaded->devices.empty()) {
            m_body->add(
                kitText(QStringLiteral("Device selection is not supported on this platform.\nThe system default "
                                       "output will be used."),
                        16, 400, MainColors::ultraLight));
        } else {
            m_body->add(new RadioRow(QStringLiteral("System default"),
                                     AudioDeviceRules::systemDefaultSelected(loaded->selected),
                                     [bloc] { bloc->add(AudioDeviceSelect(std::nullopt)); }));
            for (const VyxAudioDeviceInfo& device : loaded->devices) {
                // The device is copied into the callback, since the list it comes from belongs to
                // a state that the next one replaces.
                m_body->add(new RadioRow(AudioDeviceRules::rowLabel(device),
                                         AudioDeviceRules::isSelected(device, loaded->selected),
                                         [bloc, device] { bloc->add(AudioDeviceSelect(device)); }));
            }
            const QString notice = AudioDeviceRules::missingNotice(loaded->selected);
            if (!notice.isEmpty()) m_body->add(kitText(notice, 14, 400, MainColors::light2));
        }
    } else if (const auto* pending = dynamic_cast<const AudioDeviceSelectionPendingState*>(state.get())) {
        // The body has just been cleared and stays empty in this state, behind the prompt if one
        // is shown.
        if (changed) showRestartPrompt(pending->deviceName);
    } else {
        m_body->add(new LoadingIndicator);
    }
    refreshPopup(this);
}

void AudioDeviceScreen::showRestartPrompt(const std::optional<std::string>& name) {
    QPointer<AudioDeviceScreen> self(this);
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto shutDown = m_context.shutDown;
    auto* later = new RoundTextButton(QStringLiteral("Later"), [navigator] {
        if (navigator) navigator->pop(QVariant(false));
    });
    later->setObjectName(QStringLiteral("audio_restart_later_button"));
    auto* close = new GradientElevatedButton(QStringLiteral("Close"), [navigator] {
        if (navigator) navigator->pop(QVariant(true));
    });
    close->setObjectName(QStringLiteral("audio_restart_close_button"));
    auto* prompt = new PopupDialogLayout(new DialogTitle(QStringLiteral("Restart required")),
                                         {kitText(AudioDeviceRules::restartText(name), 16, 400, MainColors::ultraLight),
                                          dialogGap(24), menuButtonRow({later, close}), dialogGap(8)});
    m_prompt = prompt;
    // The lambda captures nothing: parameters are kept in the coroutine's frame, whereas captures
    // would go with the temporary lambda at the end of this statement, long before the prompt is
    // answered.
    [](QPointer<AudioDeviceScreen> self, Task<RouteResult> shown, std::function<void()> shutDown) -> Task<void> {
        const RouteResult result = co_await std::move(shown);
        if (self) {
            // Either answer also closes the screen itself, provided its route still exists and is
            // active.
            if (OverlayRoute* route = OverlayNavigator::routeOf(self); route && route->isActive()) {
                route->navigator()->popRoute(route);
            }
        }
        // A prompt closed without a result counts as "Later"; only true ends the application.
        if (result && result->toBool()) {
            if (shutDown) {
                shutDown();
            } else {
                Util::shutDown().detach();
            }
        }
    }(self, showKitDialog(this, prompt, false), shutDown)
                                                                                                         .detach();
}

}  // namespace lw

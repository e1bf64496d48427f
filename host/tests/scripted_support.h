#pragma once

// What the scripted host's drivers share: finding the shown widgets by their object names
// or accessible names, pressing them with synthetic mouse events as a person would, and
// reading what SDL's disk driver has captured. Header-only: the scripted host links the
// host's core and never the App, so nothing here may call into the App library.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>
#include <numbers>
#include <vector>

namespace lw::scripted {

// The newest log file of the App's log folder (the folder "logs" of its XDG state folder),
// where it writes one per start.
inline QString newestLog() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        state.startsWith(QLatin1Char('/')) ? state : QDir::homePath() + QStringLiteral("/.local/state");
    QDir logs(base + QStringLiteral("/lorewell/logs"));
    const QFileInfoList files = logs.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

// Shown on screen: the widget and all its parents are visible.
inline bool isShown(const QWidget* widget) { return widget != nullptr && widget->isVisible(); }

// The shown widgets of that object name below `root`, in creation order.
inline std::vector<QWidget*> shownNamed(const QWidget& root, const QString& name) {
    std::vector<QWidget*> found;
    for (QWidget* widget : root.findChildren<QWidget*>(name)) {
        if (isShown(widget)) {
            found.push_back(widget);
        }
    }
    return found;
}

// The last made shown widget of that name: dialogs open above what was there before.
inline QWidget* visibleNamed(const QWidget& root, const QString& name) {
    const std::vector<QWidget*> found = shownNamed(root, name);
    return found.empty() ? nullptr : found.back();
}

// The last made shown widget whose accessible name is `text` (the kit's buttons carry their
// label there).
inline QWidget* visibleWithAccessibleName(const QWidget& root, const QString& text) {
    QWidget* last = nullptr;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (isShown(widget) && widget->accessibleName() == text) {
            last = widget;
        }
    }
    return last;
}

// The last made shown label or text field that shows exactly `text` (a list row's name).
inline QWidget* visibleShowing(const QWidget& root, const QString& text) {
    QWidget* last = nullptr;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!isShown(widget)) continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* field = qobject_cast<const QLineEdit*>(widget);
        if ((label != nullptr && label->text() == text) || (field != nullptr && field->text() == text)) {
            last = widget;
        }
    }
    return last;
}

// A press and release at `at` in `target`'s coordinates, delivered as the window system
// would: to the topmost widget at that point that takes mouse events, so a dialog or a
// sheet over the target gets the click instead.
inline void clickAt(QWidget* target, QPointF at) {
    QWidget* window = target->window();
    const QPointF inWindow = target->mapTo(window, at);
    QWidget* receiver = window->childAt(inWindow.toPoint());
    if (receiver == nullptr) {
        receiver = target;
    }
    const QPointF local = receiver->mapFrom(window, inWindow);
    const QPointF global = window->mapToGlobal(inWindow);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &release);
}

inline void click(QWidget* target) { clickAt(target, QRectF(target->rect()).center()); }

// The direction of a wheel sector's middle, in degrees clockwise from 12 o'clock, read
// from the last part of its key ("..._north_east_key"); the situations' three sectors of
// the centre lie at 0, 120 and 240 degrees. Negative when the key names no direction.
inline double sectorDirection(const QString& key) {
    static const std::pair<const char*, double> kSituations[] = {{"situation_button_relaxed_key", 0},
                                                                 {"situation_button_suspense_key", 120},
                                                                 {"situation_button_action_key", 240}};
    for (const auto& [name, degrees] : kSituations) {
        if (key == QLatin1String(name)) {
            return degrees;
        }
    }
    static const std::pair<const char*, double> kDirections[] = {
        {"_north_east_key", 45}, {"_south_east_key", 135}, {"_south_west_key", 225}, {"_north_west_key", 315},
        {"_north_key", 0},       {"_east_key", 90},        {"_south_key", 180},      {"_west_key", 270}};
    for (const auto& [suffix, degrees] : kDirections) {
        if (key.endsWith(QLatin1String(suffix))) {
            return degrees;
        }
    }
    return -1;
}

// A wheel's sector widgets each cover a square centred on the wheel and the wheel finds
// the sector under a press by its slice. The ring's squares reach to the ring's outer edge,
// the centre's to its inner edge: a press at 0.39 of a ring square's side (0.36 of a centre
// square's) from the middle, along the sector's direction, lands inside its slice and clear
// of the wheel's centre button.
inline bool clickSector(QWidget* sector) {
    const double degrees = sectorDirection(sector->objectName());
    if (degrees < 0 || sector->parentWidget() == nullptr) {
        return false;
    }
    const bool inCentre = sector->objectName().startsWith(QLatin1String("situation_button_")) ||
                          sector->objectName().startsWith(QLatin1String("sound_button_inner_"));
    const double radius = (inCentre ? 0.36 : 0.39) * sector->width();
    const double angle = degrees * std::numbers::pi / 180.0;
    const QPointF centre = QRectF(sector->geometry()).center();
    clickAt(sector->parentWidget(), centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle)));
    return true;
}

// The kit's sliders leave room for the thumb at both ends; a press at a fraction of the
// remaining width sets that value (a press beyond an end sets the end's value).
inline constexpr double kSliderThumbRoom = 12;

inline void pressSliderAt(QWidget* slider, double fraction) {
    const double left = kSliderThumbRoom;
    const double width = std::max(1.0, slider->width() - 2 * kSliderThumbRoom);
    const QPointF at(left + fraction * width, slider->height() / 2.0);
    clickAt(slider, at);
}

// SDL's disk driver captures stereo 32-bit float frames at 48 kHz.
inline constexpr int kCaptureChannels = 2;
inline constexpr int kCaptureRate = 48000;

// Seconds of sound the disk driver has written so far.
inline double capturedSeconds() {
    const QString raw = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    return raw.isEmpty() ? 0.0 : static_cast<double>(QFileInfo(raw).size()) / (kCaptureChannels * 4.0 * kCaptureRate);
}

// The disk driver's raw frames as a WAV file of the same frames.
inline bool writeWav(const QString& raw, const QString& wav, int channels = kCaptureChannels, int rate = kCaptureRate) {
    QFile in(raw);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray data = in.readAll();
    // A frame the driver was still writing is left out.
    data.truncate(data.size() - data.size() % (channels * 4));
    QFile out(wav);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    auto u32 = [&out](quint32 v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](quint16 v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF");
    u32(static_cast<quint32>(36 + data.size()));
    out.write("WAVEfmt ");
    u32(16);
    u16(3);  // IEEE float
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * channels * 4));
    u16(static_cast<quint16>(channels * 4));
    u16(32);
    out.write("data");
    u32(static_cast<quint32>(data.size()));
    out.write(data);
    return true;
}

}  // namespace lw::scripted

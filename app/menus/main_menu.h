#pragma once

// The main menu: the drawer beside the soundboard from which every screen outside the
// soundboard is reached. It holds no data; it follows the application-wide holders and
// opens the screens as dialogs over itself.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "backend/selected_environment_key_data_provider.h"
#include "backend/user_bloc.h"
#include "catalogue/universe_bloc.h"
#include "menus/menu_hooks.h"
#include "presets/selection_manager_bloc.h"
#include "presets/skin_bloc.h"
#include "runtime/reactive.h"
#include "uikit/kit_animation.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

namespace lw {

// A picture control with hover and press feedback: a light veil while hovered, a dark
// one while pressed, an optional drop shadow and a slight shrink while pressed. Without
// an action it is disabled and shows none of that.
class PressablePicture : public QWidget {
public:
    using Painter = std::function<void(QPainter& painter, const QRectF& box)>;
    PressablePicture(Painter child, std::function<void()> onTap, double borderRadius, bool showShadow,
                     QWidget* parent = nullptr);

    bool isEnabledControl() const { return static_cast<bool>(m_onTap); }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    // The veil drawn over the child now (alpha 0 when none).
    QColor veil() const;
    double scale() const;
    // The shadow below the child now, which the control draws only with `showShadow`.
    double shadowOffset() const;
    double shadowBlur() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the veil, the shadow and the scale stand at; a change of hover or press runs
    // from the look shown towards the look of the new flags.
    struct Look {
        QColor veil;
        double shadowOffset;
        double shadowBlur;
        double scale;
    };
    Look targetLook() const;
    Look shownLook() const;
    void animate();

    Painter m_child;
    std::function<void()> m_onTap;
    double m_radius;
    bool m_showShadow;
    bool m_hovered = false;
    bool m_pressed = false;
    TapTracker m_tap;
    KitAnimation m_animation{std::chrono::milliseconds(110)};
    Look m_from{};
    Look m_to{};
};

// A picture that covers its height at an alignment, darkened towards the bottom, with a
// centred label at the bottom.
class PictureButton : public PressablePicture {
public:
    PictureButton(QImage image, QString label, std::function<void()> onTap, double height, QPointF imageAlignment,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QImage& picture() const { return m_picture; }

private:
    double m_height;
    QImage m_picture;
};

struct MainMenuDependencies {
    std::shared_ptr<IMenuContentUpdate> update;
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<SelectionManagerBloc> selection;
    std::shared_ptr<SkinBloc> skins;
    // May be absent: the button then reads "Login".
    std::shared_ptr<UserBloc> user;
    std::function<bool()> demoEnabled;
    // The selected backend environment, asked again at every build; may be absent: production.
    std::function<EnvironmentKey()> selectedEnvironment;
    // Call `changed` on every state of demo mode, and on every change of the selected backend
    // environment, for as long as the subscription lives; may be absent.
    std::function<Subscription(QObject* context, std::function<void()> changed)> watchDemoMode;
    std::function<Subscription(QObject* context, std::function<void()> changed)> watchEnvironment;
    // The menu's own screens, built by their wiring.
    std::function<void(const QWidget* context)> openUniverse;
    std::function<void(const QWidget* context, std::function<void()> close)> openPresets;
    std::function<void(const QWidget* context, std::function<void()> close)> openSkins;
    MenuScreens screens;
    // The maker's web store, a setting.
    QUrl storeAddress;
    // The picture of the store entry; absent: the bundled "assets/images/visit_store.jpg".
    QImage storePicture;
    // The content folder, for the universe tile's picture.
    std::string contentFolder;
};

class MainMenuScreen : public QWidget {
public:
    explicit MainMenuScreen(MainMenuDependencies dependencies, QWidget* parent = nullptr);

    // Closes the top route: the drawer, when nothing is open over it.
    void goToPreviousScreen();
    void handleScrollStatus();
    // Rebuilds from the holders' current states (also run on each of their changes).
    void rebuild();

    bool isLandscape() const;
    // None in portrait.
    std::optional<double> buttonWidth() const;
    bool isUpdateRunning() const;
    bool isBackgroundDownload() const;
    bool isSelectionLocked() const;
    QString accountLabel() const;
    QString universeLabel() const;
    QString presetLabel() const;
    bool atTop() const { return m_atTop; }
    bool atEnd() const { return m_atEnd; }
    int scrollOffset() const { return m_offset; }
    void scrollTo(int offset);
    // The keys of the entries shown, top to bottom.
    std::vector<QString> entryKeys() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutEntries();
    int contentHeight() const;
    void press(const QString& key);

    MainMenuDependencies m_d;
    std::vector<Subscription> m_subscriptions;
    QWidget* m_appBar;
    QWidget* m_content;
    std::vector<QWidget*> m_entries;
    bool m_builtLandscape = false;
    bool m_atTop = true;
    bool m_atEnd = true;
    int m_offset = 0;
};

// The drawer as wide as the window holding the menu.
class DrawerScreen : public QWidget {
public:
    explicit DrawerScreen(MainMenuDependencies dependencies, QWidget* parent = nullptr);
    MainMenuScreen* menu() const { return m_menu; }
    static Task<RouteResult> open(const QWidget* context, DrawerScreen* drawer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MainMenuScreen* m_menu;
};

}  // namespace lw

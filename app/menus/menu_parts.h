#pragma once

// Small parts the menu screens share: short notices at the foot of the window, a painted
// on/off switch, a radio row, a plain column that reports its height for a width, and the
// refresh of a popup whose content changed.

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "uikit/gradient_switch.h"
#include "uikit/tap.h"

namespace lw {

class PopupDialogLayout;

// Where short notices go. The window's own host paints them at its foot; tests install a
// recording one.
class INoticeSink {
public:
    virtual ~INoticeSink() = default;
    virtual void showNotice(const QWidget* context, const QString& text, int milliseconds) = 0;
};

INoticeSink& noticeSink();

class ScopedNoticeSink {
public:
    explicit ScopedNoticeSink(INoticeSink& sink);
    ~ScopedNoticeSink();
    ScopedNoticeSink(const ScopedNoticeSink&) = delete;
    ScopedNoticeSink& operator=(const ScopedNoticeSink&) = delete;

private:
    INoticeSink* m_previous;
};

inline constexpr int kShortNoticeMs = 2000;
inline constexpr int kLongNoticeMs = 4000;

// The menus' one snack bar: in the theme's snack-bar colours, floating at the foot of the
// window of `context` for `milliseconds`, replacing the one still shown. Notices and the
// menu messages both use it.
void showMenuSnackBar(const QWidget* context, const QString& text, int milliseconds);
// The text of the snack bar shown on `window`, if any.
std::optional<QString> shownMenuSnackBar(const QWidget* window);

// A radio symbol (filled when selected, a ring otherwise) and a label; the whole row taps.
class RadioRow : public QWidget {
public:
    RadioRow(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    // The symbol's circle in the row's coordinates.
    QRectF symbolRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    bool m_selected;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

// A vertical box of widgets with a gap; its height follows the width.
class MenuColumn : public QWidget {
public:
    explicit MenuColumn(int spacing = 12, QWidget* parent = nullptr);
    void add(QWidget* child, Qt::Alignment alignment = {});
    void clear();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        QWidget* widget;
        Qt::Alignment alignment;
    };
    int arrange(int width, bool apply) const;
    std::vector<Item> m_items;
    int m_spacing;
};

// Lays a popup and the route that shows it out again after its content changed.
void refreshPopup(QWidget* popup);

// Whether a point of a widget's window lies inside `widget`.
bool containsGlobal(const QWidget* widget, const QPoint& global);

// The full pages inside a dialog (licences, content library): a title bar on the page's
// dark background with a round close control at the leading edge that closes the route.
inline constexpr int kMenuPageBarHeight = 56;
QWidget* menuPageBar(const QString& title, QWidget* page);
void layoutMenuPageBar(QWidget* bar, int width);
// As wide as a popup, as high as the window less 32.
QSize menuPageSize(const QWidget* context);
void paintMenuPage(QWidget* page);

}  // namespace lw

namespace lw {
// The widgets side by side, centred, `gap` apart.
QWidget* menuButtonRow(const std::vector<QWidget*>& items, int gap = 32);
}  // namespace lw

namespace lw {
// The descendants of `root` of class T (our widgets carry no meta-object of their own, so
// Qt's typed lookup cannot tell them apart).
template <class T>
std::vector<T*> descendantsOf(const QObject* root) {
    std::vector<T*> found;
    for (QObject* child : root->findChildren<QObject*>()) {
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    }
    return found;
}
}  // namespace lw

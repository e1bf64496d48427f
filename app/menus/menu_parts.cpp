/*
 * Shared building blocks for the menus: short notices, a radio row, a stacking column and the
 * frame of a full page. A notice goes through one process-wide sink, which by default draws a
 * snack bar over the window of the given widget and can be swapped for a scope. The column
 * measures and places its children in one routine, and refreshPopup makes an open popup lay itself
 * out again. The page helpers work as a set: menuPageBar builds the bar, and layoutMenuPageBar
 * must then give it and its title their geometry.
 */
#include "menus/menu_parts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "uikit/app_theme.h"
#include "uikit/box_decoration.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/easing.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

// The theme's snack bar: floating, raised. The widget keeps room around the bar for its
// shadow.
constexpr int kSnackShadowRoom = 14;

// Built afresh at every paint, so the bar takes its colour from the theme current at that moment.
BoxDecoration snackBarDecoration() {
    BoxDecoration d;
    d.color = QColor::fromRgba(appTheme().snackBarBackground);
    d.borderRadius = BorderRadius::circular(8);
    d.boxShadow = std::vector<BoxShadow>{{QColor(0, 0, 0, 110), QPointF(0, 6), 12, 0, false}};
    return d;
}

class SnackBar : public QWidget {
public:
    SnackBar(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setObjectName(QStringLiteral("menu_snack_bar"));
        // Clicks pass through to the widgets beneath, also in the empty margin kept for the
        // shadow.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect bar = rect().adjusted(kSnackShadowRoom, kSnackShadowRoom, -kSnackShadowRoom, -kSnackShadowRoom);
        const BoxDecoration decoration = snackBarDecoration();
        InsetBoxDecorationPainter(&decoration).paint(p, bar.topLeft(), bar.size());
        p.setFont(kitFont(14, 400));
        p.setPen(QColor::fromRgba(appTheme().snackBarText));
        p.drawText(bar.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
};

SnackBar* findSnackBar(const QWidget* window) {
    for (QObject* child : window->children()) {
        // A replaced bar stays a child of the window until the event loop deletes it, so hidden
        // ones are passed over.
        if (auto* bar = dynamic_cast<SnackBar*>(child); bar != nullptr && !bar->isHidden()) return bar;
    }
    return nullptr;
}

class WindowNoticeSink : public INoticeSink {
public:
    void showNotice(const QWidget* context, const QString& text, int milliseconds) override {
        showMenuSnackBar(context, text, milliseconds);
    }
};

// Returns the pointer itself by reference so that ScopedNoticeSink can redirect it; the window
// sink is built on first use and is the default.
INoticeSink*& currentSink() {
    static WindowNoticeSink window;
    static INoticeSink* current = &window;
    return current;
}

}  // namespace

INoticeSink& noticeSink() { return *currentSink(); }

void showMenuSnackBar(const QWidget* context, const QString& text, int milliseconds) {
    if (context == nullptr) return;
    QWidget* window = context->window();
    if (window == nullptr) return;
    if (SnackBar* old = findSnackBar(window)) {
        // Deletion waits for the event loop, so hiding is what takes the old bar off the screen at
        // once.
        old->hide();
        old->deleteLater();
    }
    auto* bar = new SnackBar(text, window);
    const int width = std::min(window->width() - 16, 560) + 2 * kSnackShadowRoom;
    const int height = 48 + 2 * kSnackShadowRoom;
    // In a window of 400 by 800 the widget is 412 wide at x -6 and y 726; the painted bar, 14
    // pixels inside it, spans 8 to 392 and ends at 788, 12 above the bottom edge.
    bar->setGeometry((window->width() - width) / 2, window->height() - height - 12 + kSnackShadowRoom, width, height);
    bar->show();
    bar->raise();
    QPointer<QWidget> shown = bar;
    // The bar is the timer's context, so deleting a replaced bar drops its timer too, and that
    // timer cannot remove the newer bar.
    QTimer::singleShot(milliseconds, bar, [shown] {
        if (shown) shown->deleteLater();
    });
}

std::optional<QString> shownMenuSnackBar(const QWidget* window) {
    if (const SnackBar* bar = findSnackBar(window)) return bar->text();
    return std::nullopt;
}

// The old sink is saved before the new one is installed. The new sink is held by address and must
// outlive this object; nested scopes must end in reverse order to restore the right one.
ScopedNoticeSink::ScopedNoticeSink(INoticeSink& sink) : m_previous(currentSink()) { currentSink() = &sink; }
ScopedNoticeSink::~ScopedNoticeSink() { currentSink() = m_previous; }

// --- RadioRow -------------------------------------------------------------------------

RadioRow::RadioRow(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_selected(selected), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
}

// The label starts at 40, as in paintEvent, and 8 pixels stay free after it.
QSize RadioRow::sizeHint() const {
    const QFontMetrics fm(kitFont(16, 400));
    return QSize(40 + fm.horizontalAdvance(m_label) + 8, 44);
}

QRectF RadioRow::symbolRect() const { return QRectF(8, height() / 2.0 - 10, 20, 20); }

void RadioRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = symbolRect();
    p.setPen(QPen(QColor::fromRgba(MainColors::ultraLight), 2));
    p.setBrush(Qt::NoBrush);
    // Half of the pen's width of 2 comes off each side, which keeps the stroke inside the 20-pixel
    // square.
    p.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(GradientColors::gradientAccent(ring));
        p.drawEllipse(ring.adjusted(5, 5, -5, -5));
    }
    p.setFont(kitFont(16, m_selected ? 700 : 400));
    p.setPen(QColor::fromRgba(MainColors::ultraLight));
    p.drawText(QRectF(40, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(m_label, Qt::ElideRight, width() - 44));
}

void RadioRow::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void RadioRow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this) && m_onTap) m_onTap();
}

// --- MenuColumn -----------------------------------------------------------------------

MenuColumn::MenuColumn(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing) {
    // A resizable scroll area asks the size policy, not hasHeightForWidth(), whether the
    // column's height follows its width; without it the column is squeezed into the
    // viewport and the rows below it cannot be scrolled to.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The column becomes the child's parent and so its owner. Changing the parent hides a widget, and
// arrange skips hidden ones, so show must come before the placing.
void MenuColumn::add(QWidget* child, Qt::Alignment alignment) {
    child->setParent(this);
    child->show();
    m_items.push_back({child, alignment});
    updateGeometry();
    arrange(width(), true);
}

void MenuColumn::clear() {
    for (const Item& item : m_items) {
        // Hidden at once because deletion waits for the event loop, which also lets a child's own
        // handler trigger the clearing.
        item.widget->hide();
        item.widget->deleteLater();
    }
    m_items.clear();
    updateGeometry();
}

// Stacks the visible children and returns the total height; with `apply` false it only measures,
// so both uses agree. Hidden children take neither height nor gap: two rows of 44 with a spacing
// of 8 give 96, and hiding one gives 44.
int MenuColumn::arrange(int width, bool apply) const {
    int y = 0;
    bool first = true;
    for (const Item& item : m_items) {
        if (item.widget->isHidden()) continue;
        if (!first) y += m_spacing;
        first = false;
        const QSize hint = item.widget->sizeHint();
        int w = width;
        // A horizontal alignment shrinks the child to its hint; without one it fills the column.
        // At width 300, a hint of 100 lands at x 100 when centred and at 200 when right-aligned.
        if (item.alignment & (Qt::AlignHCenter | Qt::AlignLeft | Qt::AlignRight)) w = std::min(width, hint.width());
        const int h = item.widget->hasHeightForWidth()
                          ? std::max(item.widget->heightForWidth(w), item.widget->minimumHeight())
                          : std::max(hint.height(), item.widget->minimumHeight());
        if (apply) {
            int x = 0;
            if (item.alignment & Qt::AlignHCenter) x = (width - w) / 2;
            if (item.alignment & Qt::AlignRight) x = width - w;
            item.widget->setGeometry(x, y, w, h);
        }
        y += h;
    }
    return y;
}

int MenuColumn::heightForWidth(int width) const { return arrange(width, false); }

QSize MenuColumn::sizeHint() const {
    int width = 0;
    for (const Item& item : m_items) width = std::max(width, item.widget->sizeHint().width());
    // Measured at the current width if that exceeds the widest hint, since wrapped children get
    // lower as they get wider.
    return QSize(width, arrange(std::max(width, this->width()), false));
}

void MenuColumn::resizeEvent(QResizeEvent*) { arrange(width(), true); }

// Qt sends no resize event while a size stays the same, so one with equal old and new size is sent
// by hand to the popup and its ancestors, innermost first. The walk ends after the enclosing
// route, or at the topmost parent if there is none.
void refreshPopup(QWidget* popup) {
    if (popup == nullptr) return;
    popup->updateGeometry();
    for (QWidget* w = popup; w != nullptr; w = w->parentWidget()) {
        QResizeEvent resize(w->size(), w->size());
        QCoreApplication::sendEvent(w, &resize);
        if (dynamic_cast<OverlayRoute*>(w) != nullptr) break;
    }
    popup->update();
}

bool containsGlobal(const QWidget* widget, const QPoint& global) {
    return widget != nullptr && widget->rect().contains(widget->mapFromGlobal(global));
}

}  // namespace lw

#include <QHBoxLayout>

namespace lw {
// The stretches at both ends keep the items centred. The layout makes the row their parent, while
// the row itself has none, so the caller must place it or delete it.
QWidget* menuButtonRow(const std::vector<QWidget*>& items, int gap) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->addStretch(1);
    for (QWidget* item : items) layout->addWidget(item);
    layout->addStretch(1);
    return row;
}

QWidget* menuPageBar(const QString& title, QWidget* page) {
    auto* bar = new QWidget(page);
    auto* close = new CircleButton(
        KitContent::icon(QStringLiteral("close"), 24, Qt::white),
        [page] {
            // The route is looked up at the click, so the page need not be in one when the bar is
            // built; without an active route the click does nothing.
            if (OverlayRoute* route = OverlayNavigator::routeOf(page); route && route->isActive())
                route->navigator()->popRoute(route);
        },
        40, 48, std::nullopt, bar);
    close->setGeometry(4, (kMenuPageBarHeight - 48) / 2, 48, 48);
    auto* label = kitText(title, 20, 700, MainColors::ultraLight, Qt::AlignCenter, false);
    // layoutMenuPageBar finds the title by this name, so the two must change together.
    label->setObjectName(QStringLiteral("page_title"));
    label->setParent(bar);
    return bar;
}

void layoutMenuPageBar(QWidget* bar, int width) {
    bar->setGeometry(0, 0, width, kMenuPageBarHeight);
    // The 56 pixels clear the close button, which ends at 52; taking them off both sides centres
    // the title on the bar. A width of 400 leaves 288.
    if (auto* label = bar->findChild<QLabel*>(QStringLiteral("page_title")))
        label->setGeometry(56, 0, width - 112, kMenuPageBarHeight);
}

QSize menuPageSize(const QWidget* context) {
    // The size follows the window of `context`, with 32 pixels of its height left free and
    // fractions cut off.
    const QSizeF window = Responsive::windowSize(context);
    return QSize(static_cast<int>(PopupWidth::of(window)), static_cast<int>(window.height()) - 32);
}

// Must run inside the page's own paintEvent, as it opens a painter on the page. The corners
// outside the rounding stay unpainted.
void paintMenuPage(QWidget* page) {
    QPainter p(page);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(page->rect()), 4, 4);
    p.fillPath(shape, QColor::fromRgba(MainColors::dark));
}

}  // namespace lw

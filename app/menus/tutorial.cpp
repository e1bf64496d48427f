#include "menus/tutorial.h"

#include <QPainter>
#include <QPointer>

#include "menus/menu_routes.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"

namespace lw {

namespace {
constexpr int kTutorialBarHeight = 56;
}  // namespace

TutorialScreen::TutorialScreen(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("tutorial_screen"));
    // It paints its whole box: the screens under it are out of sight and hold still.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* close = new CircleButton(
        KitContent::icon(QStringLiteral("close"), 24, Qt::white),
        [this] {
            if (m_onClose) m_onClose();
        },
        40, 48, std::nullopt, this);
    close->setObjectName(QStringLiteral("tutorial_close_button"));
    m_close = close;
    const double height = Responsive::windowSize(parent ? parent : this).height();
    m_pager = new TutorialWidget(TutorialType::manual, m_onClose, height, false, this);
}

Task<RouteResult> TutorialScreen::show(const QWidget* context) {
    auto* screen = new TutorialScreen({});
    QPointer<TutorialScreen> self(screen);
    screen->m_onClose = [self] {
        if (self) closeRouteOf(self);
    };
    screen->m_pager->setOnClose(screen->m_onClose);
    return showMenuRoute(context, screen, MenuRoute::fill);
}

void TutorialScreen::resizeEvent(QResizeEvent*) {
    // Made before it is in its window, the screen learns the window's height only now; the
    // pictures are sized from the full height.
    m_pager->setAvailableHeight(Responsive::windowSize(this).height());
    m_close->setGeometry(4, (kTutorialBarHeight - 48) / 2, 48, 48);
    m_pager->setGeometry(0, kTutorialBarHeight, width(), std::max(0, height() - kTutorialBarHeight));
}

void TutorialScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw

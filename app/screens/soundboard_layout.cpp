/*
 * Sizes and places the soundboard's control panel, either as two wheels side by side or as a tab
 * bar over a pager. In landscape, a resize first splits the height between the wheel area and the
 * row of parts; a stateless computation then yields the wheel and title boxes, and one layout pass
 * places the views from them. That pass runs again when a child of the wheel area asks for a new
 * layout. In the paged panel, page changes travel from the pager to the page cubit, which
 * publishes them later, and the tab bar follows that stream. The cubit must outlive the panels,
 * because each one takes its page controller when built and has it replaced when destroyed.
 */
#include "screens/soundboard_layout.h"

#include <QEvent>

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "runtime/dispatcher.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"

namespace lw {

QString toString(PageKey key) {
    return key == PageKey::locationAndSituation ? QStringLiteral("PageKey.locationAndSituation")
                                                : QStringLiteral("PageKey.sounds");
}

double SoundboardLayout::centerColumnWidth(const QSizeF& window) {
    const double w = window.width();
    if (Responsive::isLandscape(window)) {
        // The clamp holds the column between 350 and 450: a 900 wide window gives 306, raised to
        // 350, and a 1200 wide one gives 408.
        return std::clamp(0.34 * w, 350.0, 450.0);
    }
    if (Responsive::isTablet(window)) {
        return w / 2;
    }
    return w * 6 / 8;
}

double SoundboardLayout::playButtonSize(const QSizeF& window) {
    return ResponsiveBuilder::wouldUseSmall(window.toSize()) ? 60 : 85;
}

double SoundboardLayout::sidePanelWidth(const QSizeF& window) {
    return window.width() / 2 - playButtonSize(window) / 2 - 8;
}

// Tries growing top offsets f until the title has room and the ring clears the column; the
// diameter never grows with f, so the first f that passes gives the largest wheel. For an area of
// 1000 x 500, a column of 350 x 88, a minimum title width of 108 and a title height of 28, d is 67
// and the search stops at f = 64 with a diameter of 436, a title top of 47.8 and a title width of
// 134.
LandscapeWheelGeometry LandscapeWheelGeometry::compute(const QSizeF& available, const QSizeF& centerColumn,
                                                       double minTitleWidth, double titleHeight) {
    const double W = available.width();
    const double H = available.height();
    // Horizontal room between a wheel's centre, at a quarter of the width, and the column's near
    // edge less a margin of 8. The layout is symmetric, so one side stands for both.
    const double d = W / 2 - centerColumn.width() / 2 - 8 - W / 4;
    // A title is centred on its wheel, so it can use d on either side. If that is too narrow, the
    // title has to go below the column instead of beside it.
    const bool titlesFit = minTitleWidth <= 2 * d;
    // A negative d means the wheel's centre line runs under the column. It counts as no horizontal
    // distance, since squaring it below would turn the overlap into clearance.
    const double dPlus = std::max(d, 0.0);
    const double largest = W / 2 - 8;
    const double o = centerColumn.height() + 8;
    const double l = titleHeight + 10;
    const double needed = titlesFit ? l : o + l;

    double f = 0;
    double m = 0;
    for (;; f += 2) {
        m = std::max(std::min(largest, H - f), 0.0);
        // From here on the title and the wheel lie wholly below the column, so no further test is
        // needed. This bound also ends the search when the area is too low for a wheel and the
        // diameter has dropped to 0.
        if (f >= o + l) {
            break;
        }
        // The gap between the wheel's box and its visible ring; (1 - 0.9) is not 0.1 in
        // doubles, and the stopping step depends on it.
        const double g = m * (1 - 0.9) / 2;
        if (g + f >= needed) {
            // Height of the wheel's centre below the column's lower edge with its margin. Together
            // with dPlus it gives the distance to the column's corner, which must reach the ring's
            // radius; a centre above that edge leaves only the horizontal distance.
            const double t = std::max(m / 2 + f - o, 0.0);
            const double ring = 0.9 * m / 2;
            if (t * t + dPlus * dPlus >= ring * ring) {
                break;
            }
        }
    }
    const double g = m * (1 - 0.9) / 2;
    LandscapeWheelGeometry geometry;
    geometry.diameter = m;
    // When the width limits the wheel, height is left over below the offset, and the wheel is
    // centred in it.
    geometry.top = f + (H - f - m) / 2;
    // Puts the title's lower edge 10 above the visible ring, not above the wheel's box.
    geometry.titleTop = g + geometry.top - l;
    geometry.titleWidth = titlesFit ? std::min(0.9 * m, 2 * d) : 0.9 * m;
    return geometry;
}

// --- PageViewCubit -----------------------------------------------------------------------

PageViewCubit::PageViewCubit() : Cubit(0), m_pageCtrl(std::make_shared<PageController>(0)) {}

PageViewCubit::~PageViewCubit() { *m_alive = false; }

// The posted call may run after the cubit is closed or destroyed, so it checks the shared flag
// before touching this. An expired flag means destroyed, a false one closed.
void PageViewCubit::pageChanged(int index) {
    std::weak_ptr<bool> alive = m_alive;
    post([this, alive, index] {
        const auto flag = alive.lock();
        if (flag && *flag) {
            emit(index);
        }
    });
}

// m_initialPage is the page the current controller was made to open on. If the user has since
// moved from page 0 to page 1, a new controller opening on 1 replaces it; otherwise the controller
// is kept.
void PageViewCubit::restoreCurrentPage() {
    if (m_initialPage != state()) {
        pageReload();
    }
}

void PageViewCubit::pageReload() {
    m_initialPage = state();
    m_pageCtrl = std::make_shared<PageController>(m_initialPage);
}

// Clearing the flag first silences page changes already posted. A panel still open keeps its own
// share of the controller.
void PageViewCubit::close() {
    *m_alive = false;
    m_pageCtrl.reset();
}

// --- SoundboardLandscapeLayout ----------------------------------------------------------

namespace {

QLabel* makeTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    // Titles are raised over the wheels, so mouse events must pass through them to what lies
    // beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Both titles in one style, the editable sounds title included: it shows its text as the
// plain title does whenever its editor is not open.
void styleTitleView(QWidget* title, double fontSize) {
    // Font and palette are set only when they differ: this runs on every layout pass, and a font
    // change can itself request another one.
    const QFont font = kitFont(fontSize, 700);
    if (!isKitFont(title->font(), font)) {
        title->setFont(font);
    }
    const QColor color = QColor::fromRgba(MainColors::ultraLight);
    if (title->palette().color(QPalette::WindowText) != color) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, color);
        title->setPalette(palette);
    }
}

// The label holds only the shortened text, so each pass starts again from the full title kept in
// the property. That way a title cut at a narrow width comes back when the width grows.
void styleTitle(QLabel* label, double fontSize, double width) {
    styleTitleView(label, fontSize);
    const QString full = label->property("fullText").toString();
    label->setText(QFontMetricsF(label->font()).elidedText(full, Qt::ElideRight, width));
}

void place(QWidget* widget, double x, double y, double w, double h) {
    if (widget) {
        widget->setGeometry(QRectF(x, y, w, h).toRect());
    }
}

}  // namespace

SoundboardLandscapeLayout::SoundboardLandscapeLayout(Views views, QWidget* parent)
    : QWidget(parent), m_views(std::move(views)) {
    m_wheelArea = new QWidget(this);
    m_componentsRow = new QWidget(this);
    // Bottom to top of the drawing stack, as created.
    for (QWidget* panel : {m_views.mainPanel, m_views.soundPanel}) {
        if (panel) {
            panel->setParent(m_wheelArea);
        }
    }
    auto* locations = makeTitle(m_views.locationsTitle, m_wheelArea);
    locations->setProperty("fullText", m_views.locationsTitle);
    m_locationsTitle = locations;
    if (m_views.soundsTitleView) {
        m_views.soundsTitleView->setParent(m_wheelArea);
        m_soundsTitle = m_views.soundsTitleView;
    } else {
        auto* sounds = makeTitle(m_views.soundsTitle, m_wheelArea);
        sounds->setProperty("fullText", m_views.soundsTitle);
        m_soundsTitle = sounds;
    }
    for (QWidget* child : {m_views.centerColumn, m_views.cancelEditButton, m_views.editModeButton, m_views.combatButton,
                           m_views.volumeMixerButton, m_views.sceneListButton}) {
        if (child) {
            child->setParent(m_wheelArea);
        }
    }
    for (QWidget* component : m_views.components) {
        if (component) {
            component->setParent(m_componentsRow);
        }
    }
    // The wheel area has no QLayout, so a child's updateGeometry reaches it as a LayoutRequest
    // event, which the filter answers with a new pass.
    m_wheelArea->installEventFilter(this);
}

// Only the property changes here; the layout pass then elides the new title to the current width.
void SoundboardLandscapeLayout::setLocationsTitle(const QString& title) {
    m_locationsTitle->setProperty("fullText", title);
    layoutWheelArea();
}

bool SoundboardLandscapeLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wheelArea && event->type() == QEvent::LayoutRequest) {
        layoutWheelArea();
    }
    return QWidget::eventFilter(watched, event);
}

bool SoundboardLandscapeLayout::isTabletWindow(const QSizeF& window) { return Responsive::isTablet(window); }

double SoundboardLandscapeLayout::centerColumnHeight(const QSizeF& window) {
    return ResponsiveBuilder::wouldUseSmall(window.toSize()) ? 64 : 88;
}

double SoundboardLandscapeLayout::componentsHeight() const {
    int height = 0;
    for (QWidget* component : m_views.components) {
        if (component) {
            height = std::max(height, component->sizeHint().height());
        }
    }
    return height;
}

// The extra 4 and 12 are the margins above and below the parts, matching the offset and the 16
// subtracted in layoutComponents: a tallest part of 60 gives a row of 76. Both areas must have
// their new size before the two passes, which read it.
void SoundboardLandscapeLayout::resizeEvent(QResizeEvent*) {
    const double rowHeight = m_views.components.empty() ? 0 : componentsHeight() + 4 + 12;
    m_componentsRow->setGeometry(0, static_cast<int>(height() - rowHeight), width(), static_cast<int>(rowHeight));
    m_wheelArea->setGeometry(0, 0, width(), static_cast<int>(height() - rowHeight));
    layoutWheelArea();
    layoutComponents();
}

void SoundboardLandscapeLayout::layoutWheelArea() {
    const QSizeF window = Responsive::windowSize(this);
    const double th = titleHeight(window);
    const double fontSize = titleFontSize(window);
    const double cw = SoundboardLayout::centerColumnWidth(window);
    const double ch = centerColumnHeight(window);
    const double W = m_wheelArea->width();
    const double H = m_wheelArea->height();
    // The minimum title width is six times the font size, so 108 at size 18. Below that, the
    // titles move under the column.
    m_geometry = LandscapeWheelGeometry::compute(QSizeF(W, H), QSizeF(cw, ch), 6 * fontSize, th);
    const double m = m_geometry.diameter;
    place(m_views.mainPanel, W / 4 - m / 2, m_geometry.top, m, m);
    place(m_views.soundPanel, 3 * W / 4 - m / 2, m_geometry.top, m, m);
    const double tw = m_geometry.titleWidth;
    place(m_locationsTitle, W / 4 - tw / 2, m_geometry.titleTop, tw, th);
    place(m_soundsTitle, 3 * W / 4 - tw / 2, m_geometry.titleTop, tw, th);
    styleTitle(static_cast<QLabel*>(m_locationsTitle), fontSize, tw);
    // A supplied title view that is not a QLabel gets the shared font and colour but is not elided
    // here.
    if (auto* sounds = qobject_cast<QLabel*>(m_soundsTitle)) {
        styleTitle(sounds, fontSize, tw);
    } else if (m_soundsTitle) {
        styleTitleView(m_soundsTitle, fontSize);
    }
    place(m_views.centerColumn, (W - cw) / 2, 0, cw, ch);
    // Level with the title text.
    const double b = std::max(m_geometry.titleTop + (th - fontSize) / 2 - 8, 0.0);
    // A button's own size: its hint, or its fixed size when it gives none.
    const auto hint = [](QWidget* w) {
        if (!w) return QSizeF();
        return QSizeF(w->sizeHint().isValid() ? w->sizeHint() : w->minimumSize());
    };
    if (QWidget* w = m_views.cancelEditButton) {
        place(w, 18, b, hint(w).width(), hint(w).height());
    }
    if (QWidget* w = m_views.editModeButton) {
        place(w, W - 18 - hint(w).width(), b, hint(w).width(), hint(w).height());
    }
    if (QWidget* w = m_views.combatButton) {
        place(w, 18, H - hint(w).height(), hint(w).width(), hint(w).height());
    }
    if (QWidget* w = m_views.volumeMixerButton) {
        place(w, (W - hint(w).width()) / 2, H - hint(w).height(), hint(w).width(), hint(w).height());
    }
    if (QWidget* w = m_views.sceneListButton) {
        place(w, W - 18 - hint(w).width(), H - hint(w).height(), hint(w).width(), hint(w).height());
    }
    // The drawing stack: wheels, titles, then the column and the buttons over them.
    for (QWidget* w :
         {m_locationsTitle, m_soundsTitle, m_views.centerColumn, m_views.cancelEditButton, m_views.editModeButton,
          m_views.combatButton, m_views.volumeMixerButton, m_views.sceneListButton}) {
        if (w) {
            w->raise();
        }
    }
}

void SoundboardLandscapeLayout::layoutComponents() {
    std::vector<QWidget*> shown;
    for (QWidget* component : m_views.components) {
        if (component) {
            shown.push_back(component);
        }
    }
    // With no parts, the share below would divide by zero.
    if (shown.empty()) {
        return;
    }
    const double gap = 32;
    const double inner = m_componentsRow->width() - 48;
    // Equal widths with side margins of 24 and gaps of 32: a row of 1000 with three parts gives
    // (952 - 64) / 3 = 296 each, at x = 24, 352 and 680.
    const double share = (inner - gap * static_cast<double>(shown.size() - 1)) / static_cast<double>(shown.size());
    double x = 24;
    for (QWidget* component : shown) {
        place(component, x, 4, share, std::min<double>(component->sizeHint().height(), m_componentsRow->height() - 16));
        x += share + gap;
    }
}

// --- SoundboardPagedPanel ---------------------------------------------------------------

SoundboardPagedPanel::SoundboardPagedPanel(PageViewCubit& pages, std::vector<QString> titles,
                                           QWidget* locationAndSituationPage, QWidget* soundsPage, QWidget* parent)
    : QWidget(parent), m_pages(pages) {
    // Must come before the controller is fetched, since it may replace it with one that opens on
    // the page last shown.
    m_pages.restoreCurrentPage();
    // The tab bar and the pager receive only the raw pointer, so the panel holds a share of its
    // own; a reload drops the cubit's.
    m_controller = m_pages.pageCtrl();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabBar = new MyTabBar(m_controller.get(), std::move(titles), m_pages.state());
    column->addWidget(m_tabBar);
    m_pager = new KitPageView(m_controller.get(), {locationAndSituationPage, soundsPage},
                              [this](int page) { m_pages.pageChanged(page); });
    column->addWidget(m_pager, 1);
    // The tab bar takes its index from the published page, so a swipe reaches it only once the
    // cubit's posted call has run.
    m_subscription = m_pages.stream().listen(this, [this](const int& page) { m_tabBar->setCurrentIndex(page); });
}

SoundboardPagedPanel::~SoundboardPagedPanel() {
    // The controller carries this pager's listeners; the next pager gets its own.
    if (!m_pages.isClosed()) {
        // This also records the page now shown as the initial one, so the next panel opens there.
        // A closed cubit is left alone, so it gets no new controller.
        m_pages.pageReload();
    }
}

void SoundboardPagedPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip's height belongs to the window's class, and the column keeps the height it
    // was first given; a window of another class (the same width, or the same layout) must
    // ask the column again.
    if (m_tabBar->height() != m_tabBar->sizeHint().height()) {
        m_tabBar->updateGeometry();
    }
}

}  // namespace lw

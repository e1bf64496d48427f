/*
 * Turns a Markdown text into pages that stand side by side in a scroll view, so the view's
 * horizontal offset is the page position. A press on a button goes through moveTo, whose timer
 * drives the scroll bar by the clock; a swipe goes through the KineticPager hooks, which report
 * the resting page to followPage. Both reach showPage, which refreshes what depends on m_index and
 * ends in layoutPages. m_index is the page shown or being moved to, and it changes before the view
 * gets there. If the text cannot be loaded, a single page with the error stands in.
 */
#include "uikit/tutorial_pager.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "services/asset_loader.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/easing.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

QString TutorialDocument::path(TutorialType type) {
    return type == TutorialType::demo ? QStringLiteral("assets/docs/Demo_Tutorial.md")
                                      : QStringLiteral("assets/docs/Tutorial2.md");
}

// Only the first heading of a piece becomes its title; later ones stay in the body. A third mark
// belongs to the title, so "### Setup" gives "# Setup". A piece without a heading keeps an empty
// title.
std::vector<MarkdownPage> TutorialDocument::split(const QString& text) {
    // The white space after the marks stays on the heading's own line: "##" alone on a line
    // does not take the next line for its title.
    static const QRegularExpression heading(QStringLiteral("^##[^\\S\\r\\n]*(\\S.*)$"),
                                            QRegularExpression::MultilineOption);
    std::vector<MarkdownPage> pages;
    // Empty parts are kept: "a------b" gives "a", an empty page and "b". An empty text still gives
    // one empty page, so m_pages is empty only when loading failed.
    for (const QString& raw : text.split(QStringLiteral("---"))) {
        const QString piece = raw.trimmed();
        const QRegularExpressionMatch match = heading.match(piece);
        if (!match.hasMatch()) {
            pages.push_back({QString(), piece});
            continue;
        }
        QString body = piece;
        int end = match.capturedEnd(0);
        // The heading's line break goes with it, so no blank line is left. In "Intro\n##
        // Setup\nText" the heading spans 6 to 14, the break moves the end to 15, and the body
        // becomes "Intro\nText".
        if (end < body.size() && body[end] == QLatin1Char('\n')) ++end;
        body.remove(match.capturedStart(0), end - match.capturedStart(0));
        pages.push_back({match.captured(1), body});
    }
    return pages;
}

// Walks the picture references and keeps the text between them. "Hi ![a](x.png) bye" gives the
// text "Hi ", the picture "x.png" and the text " bye". A path ends at its first closing bracket,
// and a reference may run over a line break.
std::vector<TutorialDocument::Block> TutorialDocument::blocks(const QString& body) {
    static const QRegularExpression picture(QStringLiteral("!\\[.*?\\]\\((.*?)\\)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    std::vector<Block> out;
    qsizetype at = 0;
    auto it = picture.globalMatch(body);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString before = body.mid(at, m.capturedStart(0) - at);
        // Blank text, such as the line break between two pictures, makes no block. Other text
        // keeps its outer white space: the trimmed copy serves only the test.
        if (!before.trimmed().isEmpty()) out.push_back({false, before});
        out.push_back({true, m.captured(1)});
        at = m.capturedEnd(0);
    }
    const QString after = body.mid(at);
    if (!after.trimmed().isEmpty()) out.push_back({false, after});
    return out;
}

TutorialWidget::TutorialWidget(TutorialType type, std::function<void()> onClose, double availableHeight,
                               bool completionMessage, QWidget* parent)
    : QWidget(parent),
      m_onClose(std::move(onClose)),
      m_availableHeight(availableHeight),
      m_completion(completionMessage) {
    setObjectName(QStringLiteral("tutorial_widget"));
    const auto text = assetLoader().loadString(TutorialDocument::path(type).toStdString());
    if (!text) {
        m_error = QStringLiteral("Error loading tutorial");
    } else {
        m_pages = TutorialDocument::split(QString::fromStdString(*text));
    }
    m_counter = kitText(QString(), 14, 700, MainColors::ultraLight);
    m_counter->setParent(this);
    m_counter->setObjectName(QStringLiteral("tutorial_counter"));
    m_title = kitText(QString(), 14, 700, MainColors::ultraLight);
    m_title->setParent(this);
    m_title->setObjectName(QStringLiteral("tutorial_title"));
    m_title->setWordWrap(true);
    // The pages stand side by side; the view shows one of them and moves between them.
    m_view = new QScrollArea(this);
    m_view->setObjectName(QStringLiteral("tutorial_pages"));
    m_view->setFrameShape(QFrame::NoFrame);
    // The strip is as wide as all pages together and layoutPages sizes it; a resizable view would
    // set its size itself.
    m_view->setWidgetResizable(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    auto* back = new CircleButton(
        KitContent::icon(QStringLiteral("arrow_back"), 28, Qt::white), [this] { this->back(); }, 48, 56, std::nullopt,
        this);
    back->setObjectName(QStringLiteral("tutorial_back_button"));
    // A document that cannot be read leaves only its error text.
    back->setVisible(m_error.isEmpty());
    m_backButton = back;
    // Building ends in showPage and layoutPages, which use the labels, the view and the back
    // button without a null check, so all of them must exist by now.
    buildPages();
    // A swipe anywhere on the pages moves them and settles on a page; the buttons and a
    // horizontal wheel move them over the same 300 ms.
    KineticPager::Hooks hooks;
    // The position is in pages and may be fractional: offset 1200 at a page width of 800 is 1.5.
    // pageWidth is at least 1, so the division holds even for a view without width.
    hooks.position = [this] { return static_cast<double>(pageOffset()) / pageWidth(); };
    // A position set by the pager ends a running button move; otherwise the next timer step would
    // pull the view back onto its own path.
    hooks.moveTo = [this](double page) {
        m_move.cancel();
        m_view->horizontalScrollBar()->setValue(static_cast<int>(std::lround(page * pageWidth())));
    };
    hooks.animateTo = [this](int page) { moveTo(page); };
    hooks.settled = [this](int page) { followPage(page); };
    // The pager takes its page count here, after buildPages has filled m_pageViews. Later rebuilds
    // give the same count, as the document, the error and the completion flag are set only in the
    // constructor.
    m_pager = new KineticPager(m_view->viewport(), static_cast<int>(m_pageViews.size()), std::move(hooks));
}

QString TutorialWidget::counterText() const {
    if (onClosingPage() || m_pages.empty()) return QString();
    return QStringLiteral("%1/%2").arg(m_index + 1).arg(pageCount());
}

QString TutorialWidget::forwardIcon() const {
    return m_index == pageCount() - 1 ? QStringLiteral("check") : QStringLiteral("arrow_forward");
}

int TutorialWidget::pageOffset() const { return m_view->horizontalScrollBar()->value(); }

// m_pager is null until the constructor's last line, and buildPages runs before that.
bool TutorialWidget::isPageMoving() const { return m_move.isActive() || (m_pager && m_pager->isMoving()); }

// From the view's own size: its viewport follows only once the view has been shown.
int TutorialWidget::pageWidth() const { return std::max(1, m_view->maximumViewportSize().width()); }

void TutorialWidget::setAvailableHeight(double height) {
    if (height == m_availableHeight) return;
    m_availableHeight = height;
    buildPages();
}

void TutorialWidget::back() {
    if (m_index > 0) {
        moveTo(m_index - 1);
    }
}

// With five pages the last index is 4, or 5 with the completion page. So the "check" on page 5/5
// calls m_onClose without a completion page, and moves on to that page with one.
void TutorialWidget::forward() {
    const int last = pageCount() - 1 + (m_completion ? 1 : 0);
    if (m_index < last) {
        moveTo(m_index + 1);
    } else if (m_onClose) {
        m_onClose();
    }
}

void TutorialWidget::moveTo(int index) {
    m_index = index;
    // The move starts where the view stands, not at the old page's offset, so a second press in
    // mid-move goes on without a jump.
    m_moveFrom = pageOffset();
    m_moveTo = index * pageWidth();
    m_moveStart = timeSource().now();
    // The timer must run before showPage: layoutPages then only corrects the target of the move.
    // With the timer idle it would put the view on the new page at once.
    m_move.startPeriodic(std::chrono::milliseconds(16), [this] { stepMove(); });
    showPage();
}

// The place comes from the time passed, not from the number of ticks: 75 ms after the start t is
// 0.25, and a tick delayed to 350 ms is cut to 1 and ends the move.
void TutorialWidget::stepMove() {
    const double t = std::min(
        1.0, std::chrono::duration<double, std::milli>(timeSource().now() - m_moveStart).count() / kPageChangeMs);
    const double at = m_moveFrom + (m_moveTo - m_moveFrom) * Curves::easeInOut.transform(t);
    m_view->horizontalScrollBar()->setValue(static_cast<int>(std::lround(at)));
    if (t >= 1.0) {
        m_move.cancel();
        if (m_pager) m_pager->settle();
    }
}

// After a button move m_index already holds the page, so nothing is rebuilt; only a swipe to
// another page gets past the test.
void TutorialWidget::followPage(int page) {
    if (page != m_index) {
        m_index = page;
        showPage();
    }
}

// Builds the whole row anew, for a new base font size or picture height. m_index is kept, so the
// reader stays on the same page. m_pageViews does not own its widgets: they belong to the strip,
// and the strip to the view.
void TutorialWidget::buildPages() {
    const QSizeF window = Responsive::windowSize(this);
    const double base = Responsive::calculateFontSize(window);
    m_builtFor = base;
    // Setting the new row of pages deletes the old one.
    m_pageViews.clear();
    m_strip = new QWidget;
    // An unreadable document has one page, the error text. Five document pages with the completion
    // message make six.
    const int count = m_error.isEmpty() ? pageCount() + (m_completion ? 1 : 0) : 1;
    for (int i = 0; i < count; ++i) {
        QWidget* column = buildPage(i, base);
        auto* scroll = new QScrollArea(m_strip);
        useThinScrollBars(scroll);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(column);
        KineticScroll::enable(scroll);
        // QScrollArea fills what it holds with the palette's window colour.
        column->setAutoFillBackground(false);
        m_pageViews.push_back(scroll);
    }
    m_view->setWidget(m_strip);
    m_strip->setAutoFillBackground(false);
    // The fonts are set before showPage, since layoutPages measures the labels' heights with them.
    m_counter->setFont(kitFont(base * 2.5, 700));
    m_title->setFont(kitFont(base * 2.5, 700));
    showPage();
}

TutorialPicture::TutorialPicture(QImage image, int height, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)) {
    setObjectName(QStringLiteral("tutorial_picture"));
    // As wide as the page gives, never wider: a wide picture shrinks into it.
    setMinimumWidth(0);
    setFixedHeight(std::max(0, height));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Fits the picture by its tighter side and centres it: 800 by 400 in a box of 300 by 300 becomes
// 300 by 150 at (0, 75). A small picture is enlarged the same way.
QRectF TutorialPicture::pictureRect() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0) return {};
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
}

void TutorialPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_image);
}

// Makes one page's column, without a parent: the caller's scroll area takes it over. The error is
// tested first, because m_pages is then empty and must not be indexed. An index equal to
// pageCount() is the closing page.
QWidget* TutorialWidget::buildPage(int index, double base) {
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    if (!m_error.isEmpty()) {
        stack->addWidget(kitText(m_error, base, 400, MainColors::ultraLight));
    } else if (index == pageCount()) {
        QImage logo(QStringLiteral(":/assets/images/logo2.png"));
        auto* picture = new QLabel;
        picture->setObjectName(QStringLiteral("tutorial_closing_logo"));
        picture->setPixmap(QPixmap::fromImage(logo.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        picture->setAlignment(Qt::AlignCenter);
        stack->addWidget(picture);
        auto* message =
            kitText(QStringLiteral("Hang tight - your audio files are almost ready! Just a moment longer and "
                                   "you'll be all set to enjoy Lorewell's immersive adaptive audio experience!"
                                   "\n\nWant to watch the tutorial again? You can find it anytime in the main "
                                   "menu."),
                    base * 1.2, 400, MainColors::ultraLight);
        message->setObjectName(QStringLiteral("tutorial_closing_text"));
        stack->addWidget(message);
    } else {
        const MarkdownPage& page = m_pages[static_cast<std::size_t>(index)];
        const auto blocks = TutorialDocument::blocks(page.body);
        // Text on a page with pictures is half as large again: at a base of 10 it is 15, against
        // 10 on a page of text alone. The maximum width stays 400 in both cases.
        const bool pictures = std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.picture; });
        for (const auto& block : blocks) {
            if (block.picture) {
                const auto bytes = assetLoader().loadString(block.text.toStdString());
                QImage image;
                if (bytes) image.loadFromData(QByteArray::fromStdString(*bytes));
                // A missing file and bytes that do not decode both leave the image null. The
                // message takes the picture's place and the page's other blocks still follow.
                if (image.isNull()) {
                    stack->addWidget(kitText(QStringLiteral("Image not found: ") + block.text, base, 400, 0xFFFF0000));
                    continue;
                }
                // The height is fixed here, 300 for an available height of 500, which is why
                // setAvailableHeight has to build the pages again.
                stack->addWidget(new TutorialPicture(image, static_cast<int>(m_availableHeight * 0.6)));
            } else {
                auto* text = new QLabel;
                text->setTextFormat(Qt::MarkdownText);
                text->setText(block.text);
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignCenter);
                text->setFont(kitFont(pictures ? base * 1.5 : base, 400));
                text->setObjectName(QStringLiteral("tutorial_body_text"));
                QPalette palette = text->palette();
                palette.setColor(QPalette::WindowText, QColor::fromRgba(MainColors::ultraLight));
                text->setPalette(palette);
                text->setMaximumWidth(static_cast<int>(base * kBodyMeasure));
                // Centred in its row: the text takes the row up to its measure, the two
                // stretches share what is left.
                auto* row = new QHBoxLayout;
                row->setContentsMargins(0, 0, 0, 0);
                row->addStretch(1);
                row->addWidget(text, 1000);
                row->addStretch(1);
                stack->addLayout(row);
            }
        }
    }
    // Takes the spare height, so the blocks of a short page stay at the top instead of spreading.
    stack->addStretch(1);
    return column;
}

void TutorialWidget::showPage() {
    if (m_forwardButton != nullptr) {
        // The press that changed the page may still be running in this very button.
        m_forwardButton->setObjectName(QString());
        // The old button remains a child until the event loop deletes it. Hidden and without its
        // name, it is neither seen nor found in place of the new one.
        m_forwardButton->hide();
        m_forwardButton->deleteLater();
        m_forwardButton = nullptr;
    }
    // On the closing page m_index equals the size of m_pages, so the title below may be read only
    // when this holds.
    const bool documentPage = m_error.isEmpty() && !onClosingPage() && !m_pages.empty();
    m_counter->setText(counterText());
    m_title->setText(documentPage ? m_pages[static_cast<std::size_t>(m_index)].title : QString());
    m_counter->setVisible(documentPage);
    m_title->setVisible(documentPage);
    if (forwardShown() && m_error.isEmpty()) {
        auto* next = new CircleButton(
            KitContent::icon(forwardIcon(), 28, Qt::white), [this] { forward(); }, 48, 56, std::nullopt, this);
        next->setObjectName(QStringLiteral("tutorial_forward_button"));
        m_forwardButton = next;
        // A child added to a parent already on screen stays hidden until it is shown.
        next->show();
    }
    m_backButton->setEnabled(backEnabled());
    layoutPages();
    update();
}

// Empty on the error page and the closing page, whose texts do not carry this name.
std::vector<QWidget*> TutorialWidget::bodyTexts() const {
    std::vector<QWidget*> texts;
    const std::size_t at = static_cast<std::size_t>(m_index);
    if (at >= m_pageViews.size()) return texts;
    for (QWidget* w : m_pageViews[at]->findChildren<QWidget*>(QStringLiteral("tutorial_body_text"))) {
        texts.push_back(w);
    }
    return texts;
}

// Stacks the visible labels, gives the view the height that is left, then places the pages and the
// buttons. The page size is read from the view, so the view's geometry comes first.
void TutorialWidget::layoutPages() {
    int top = 8;
    const int inner = std::max(0, width() - 32);
    for (QLabel* label : {m_counter, m_title}) {
        // isHidden tells only of an explicit hiding; isVisible would be false for both labels
        // until the pager itself is on screen.
        if (label->isHidden()) continue;
        // A label that does not wrap has no height for a width and answers -1; its size hint
        // serves instead.
        const int h = label->heightForWidth(inner) > 0 ? label->heightForWidth(inner) : label->sizeHint().height();
        label->setGeometry(16, top, inner, h);
        top += h + 12;
    }
    // The view ends 8 above the buttons: at height 600 with top at 88 it is 440 high and ends at
    // 528, and the buttons start at 536.
    m_view->setGeometry(16, top, inner, std::max(0, height() - 80 - top + 8));
    const QSize page = m_view->maximumViewportSize();
    for (std::size_t i = 0; i < m_pageViews.size(); ++i) {
        m_pageViews[i]->setGeometry(static_cast<int>(i) * page.width(), 0, page.width(), page.height());
    }
    // The scroll bar's range follows the strip's width, so the strip is sized before the bar is
    // set; a value beyond the range would be cut.
    m_strip->resize(page.width() * static_cast<int>(m_pageViews.size()), page.height());
    // At rest the view stays on its page: when the page width grows from 800 to 1000, index 2 goes
    // from 1600 to 2000. During a move only the target changes.
    if (!m_move.isActive()) {
        m_view->horizontalScrollBar()->setValue(m_index * page.width());
    } else {
        m_moveTo = m_index * page.width();
    }
    m_backButton->setGeometry(width() / 2 - 72, height() - 64, 56, 56);
    if (m_forwardButton) m_forwardButton->setGeometry(width() / 2 + 16, height() - 64, 56, 56);
}

void TutorialWidget::resizeEvent(QResizeEvent*) {
    // The pages may have been built before the pager was in its window: its text sizes
    // follow the window's.
    if (Responsive::calculateFontSize(Responsive::windowSize(this)) != m_builtFor) {
        // Building already ends in layoutPages, so the layout below is not needed after it.
        buildPages();
        return;
    }
    layoutPages();
}

// The view, the strip and the pages do not fill their own backgrounds, so this colour shows
// through them.
void TutorialWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw

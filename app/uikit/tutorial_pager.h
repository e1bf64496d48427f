#pragma once

// The tutorial pager: a Markdown document of the bundle cut into pages at every "---", each
// page titled by its first "##" line, shown one page at a time. The main menu shows it full
// window; the content update shows it on a card while packages download or install.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "runtime/time_source.h"

class QLabel;
class QScrollArea;

namespace lw {

class KineticPager;

enum class TutorialType { manual, demo };

struct MarkdownPage {
    QString title;
    QString body;
    bool operator==(const MarkdownPage&) const = default;
};

namespace TutorialDocument {
QString path(TutorialType type);
// Every piece between "---" marks (also inside a line) is a page, empty ones included.
std::vector<MarkdownPage> split(const QString& text);
// A body cut at its picture references: text blocks (non-empty) and picture paths, in order.
struct Block {
    bool picture = false;
    QString text;  // the Markdown text, or the picture's path
};
std::vector<Block> blocks(const QString& body);
}  // namespace TutorialDocument

// A page's picture: a box as wide as the page and of the given height, with the picture
// fitted inside it without cropping and centred.
class TutorialPicture : public QWidget {
public:
    TutorialPicture(QImage image, int height, QWidget* parent = nullptr);
    // Where the picture is drawn, in the box.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class TutorialWidget : public QWidget {
public:
    TutorialWidget(TutorialType type, std::function<void()> onClose, double availableHeight, bool completionMessage,
                   QWidget* parent = nullptr);

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int currentIndex() const { return m_index; }
    bool onClosingPage() const { return m_completion && m_index == pageCount(); }
    QString counterText() const;
    QString errorText() const { return m_error; }
    bool backEnabled() const { return m_index > 0; }
    bool forwardShown() const { return !onClosingPage(); }
    // "check" on the last document page, "arrow_forward" before it.
    QString forwardIcon() const;
    // Each moves one page over 300 ms through the ease-in-out curve; the index, the counter,
    // the title and the buttons follow at once.
    void back();
    void forward();
    static constexpr int kPageChangeMs = 300;
    // The horizontal view over the row of pages, and where it stands (0 on the first page,
    // the pager's page width per page).
    QScrollArea* pagesView() const { return m_view; }
    int pageOffset() const;
    int pageWidth() const;
    bool isPageMoving() const;
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // The height the pictures are sized from; the pages are built again when it changes.
    void setAvailableHeight(double height);
    double availableHeight() const { return m_availableHeight; }
    // The widest a body text runs, in units of the base font size: on a wide window a
    // paragraph would otherwise stretch into one line across the whole screen.
    static constexpr double kBodyMeasure = 40;
    // The current page's body texts.
    std::vector<QWidget*> bodyTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPages();
    QWidget* buildPage(int index, double base);
    void showPage();
    void moveTo(int index);
    void stepMove();
    void layoutPages();
    // The pages came to rest on `page`: it becomes the current one.
    void followPage(int page);

    std::vector<MarkdownPage> m_pages;
    std::function<void()> m_onClose;
    double m_availableHeight;
    bool m_completion;
    int m_index = 0;
    // The base font size the page was built for.
    double m_builtFor = 0;
    QString m_error;
    QLabel* m_counter = nullptr;
    QLabel* m_title = nullptr;
    QScrollArea* m_view = nullptr;
    QWidget* m_strip = nullptr;
    std::vector<QWidget*> m_pageViews;
    QWidget* m_backButton = nullptr;
    QWidget* m_forwardButton = nullptr;
    // The button's page change: from where the view stood to the new page's offset.
    Timer m_move;
    KineticPager* m_pager = nullptr;
    SteadyTime m_moveStart;
    int m_moveFrom = 0;
    int m_moveTo = 0;
};

}  // namespace lw

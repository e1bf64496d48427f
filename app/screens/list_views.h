#pragma once

// Pieces that the list screens share: the see-through background that lets the soundboard
// show through (blurred when asked), the header with its title and close button, the search
// field, the "Include other Universes" switch row and the scrolling list body. They paint
// themselves from the kit's colour sets.

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "uikit/colors.h"
#include "uikit/side_panel.h"
#include "uikit/tap.h"

class QVBoxLayout;

namespace lw {

class ScrollShadowIndicator;

// The display options of the list backgrounds, as the scene details settings hold them.
struct SeeThroughOptions {
    bool isTransparent = false;
    bool blurEnabled = true;
    double blurSigma = 0;
    bool operator==(const SeeThroughOptions&) const = default;
};
using SeeThroughOptionsSource = std::function<SeeThroughOptions()>;

class SeeThroughListBackground : public QWidget {
public:
    SeeThroughListBackground(QWidget* child, SeeThroughOptionsSource options, QWidget* parent = nullptr);

    static bool isEnabled(const SeeThroughOptions& options) { return options.isTransparent || options.blurEnabled; }
    // The options are read afresh; call when they change.
    void refresh();
    const SeeThroughOptions& options() const { return m_options; }
    // The blur in force: the sigma when blur is on and above 0, otherwise none.
    std::optional<double> blurSigma() const;
    // Sets what lies behind the view, in its own coordinates and logical size; the view
    // blurs it when blur is in force.
    void setBehind(QImage behind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void captureBehind();

    QWidget* m_child;
    SeeThroughOptionsSource m_source;
    SeeThroughOptions m_options;
    // The window behind the route that holds the view, or (without a route) the picture
    // set in the view's own coordinates.
    QImage m_behind;
    QPointer<OverlayRoute> m_route;
    QImage m_blurred;
};

class ListScreenHeader : public QWidget {
public:
    ListScreenHeader(SidePanelSide side, QString title, QWidget* parent = nullptr);
    SidePanelSide side() const { return m_side; }
    QString title() const { return m_title; }
    SidePanelCloseButton* closeButton() const { return m_close; }
    bool isLandscapeForm() const { return m_landscape; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    QRectF titleRect() const;

    SidePanelSide m_side;
    QString m_title;
    SidePanelCloseButton* m_close;
    bool m_landscape = false;
};

// Filled, rounded (12), no border, a search icon before the text, the hint "Search...".
// The lists fill it with `MainColors.middle2`; the slot editor gives its own fill.
class ListSearchField : public QWidget {
public:
    ListSearchField(std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    QSize sizeHint() const override { return QSize(200, 48); }
    // A colour of `MainColors`, read at every paint so the field follows the palette.
    void setFill(const QRgb* fill);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_edit;
    const QRgb* m_fill = &MainColors::middle2;
};

// A painted on/off switch, 24 high.
class KitSwitch : public QWidget {
public:
    KitSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return m_value; }
    void setValue(bool value);
    QSize sizeHint() const override { return QSize(44, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    TapTracker m_tap;
};

// "Include other Universes" and its switch; the label is ultra-light while on, light1 off.
class UniverseSwitchRow : public QWidget {
public:
    UniverseSwitchRow(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    KitSwitch* kitSwitch() const { return m_switch; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KitSwitch* m_switch;
};

// A vertical scrolling column of rows inside the scroll shadow indicator, draggable by
// touch, mouse and trackpad alike; or the loading indicator while there is nothing to show.
class ListBody : public QWidget {
public:
    explicit ListBody(QWidget* parent = nullptr);
    void showLoading();
    // Takes ownership of the rows.
    void setRows(const std::vector<QWidget*>& rows);
    bool isLoading() const { return m_loading != nullptr; }
    QScrollArea* scrollArea() const { return m_scroll; }
    std::vector<QWidget*> rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* m_scroll;
    ScrollShadowIndicator* m_shadows;
    QWidget* m_column;
    QVBoxLayout* m_layout;
    QWidget* m_loading = nullptr;
};

// The top part of a list screen, on a gradient from black to transparent.
class ListTopArea : public QWidget {
public:
    explicit ListTopArea(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text label painted in a kit font.
class KitLabel : public QWidget {
public:
    KitLabel(QString text, QFont font, QColor color, QWidget* parent = nullptr);
    void setText(QString text);
    void setColor(QColor color);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    const QFont& font() const { return m_font; }
    void setMargins(QMargins margins);
    void setItalic(bool italic);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    QMargins m_margins;
};

}  // namespace lw

#pragma once

// The painted pieces the developer screens are made of: the screen frame with its close
// button and title, text rows (with an optional second line, icon, indent and tap), section
// headings, the switch row (with the kit's switch), and the expandable section.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "uikit/gradient_switch.h"
#include "uikit/tap.h"

class QScrollArea;
class QVBoxLayout;

namespace lw {

class CircleButton;

// A dark screen: a title bar with a circular close button (optional) and a title, and below
// it a vertically scrolling column whose rows stretch to the full width.
class DevScreenFrame : public QWidget {
public:
    DevScreenFrame(QString title, std::function<void()> onClose, QWidget* parent = nullptr);

    void addRow(QWidget* row, Qt::Alignment alignment = {});
    // Takes `row` out of the column and deletes it.
    void removeRow(QWidget* row);
    void addSpacing(int height);
    // Removes every row.
    void clearRows();
    // The rows in the column, top to bottom: the ones added since the last clearRows, even
    // before the toolkit has shown them, and none of the removed ones still awaiting deletion.
    std::vector<QWidget*> rows() const;
    QWidget* body() const { return m_body; }
    QScrollArea* scrollArea() const { return m_scroll; }
    CircleButton* closeButton() const { return m_close; }
    const QString& title() const { return m_title; }
    static constexpr int kTitleBarHeight = 56;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    CircleButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
};

struct DevTextStyle {
    double titleSize = 15;
    int titleWeight = 500;
    QColor titleColor = QColor(0xFF, 0xFF, 0xFF);
    double subtitleSize = 12;
    QColor subtitleColor = QColor(0x95, 0x95, 0x95);
    bool centred = false;
};

// One painted row: a title and optional second lines, an optional leading and trailing
// icon (Material names), an optional trailing text at the right on the title's line,
// indented by `indent`; a tap calls `onTap`.
class DevTextRow : public QWidget {
public:
    using Style = DevTextStyle;
    DevTextRow(QString title, QString subtitle = {}, Style style = {}, QWidget* parent = nullptr);

    void setLeadingIcon(QString name, QColor color);
    void setTrailingIcon(QString name, QColor color);
    void setTrailingText(QString text, QColor color);
    void setIndent(int indent) { m_indent = indent; }
    void setTitle(QString title);
    void setSubtitle(QString subtitle);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // A selectable title, for paths and values meant to be pasted elsewhere: a drag selects
    // (shift and the arrow, Home and End keys extend it, Ctrl+A takes all) and Ctrl+C copies.
    void setSelectable(bool selectable);
    QString selectedText() const;
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    const QString& trailingText() const { return m_trailingText; }
    // Where the trailing text is painted, in the row's coordinates; empty without one.
    QRect trailingTextRect() const;
    const Style& style() const { return m_style; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect textRect(int width) const;
    // The title's position under `point` (row coordinates).
    int titlePositionAt(QPointF point) const;

    bool m_selectable = false;
    int m_anchor = 0;
    int m_cursor = 0;
    QString m_title;
    QString m_subtitle;
    Style m_style;
    QString m_leading;
    QColor m_leadingColor;
    QString m_trailing;
    QColor m_trailingColor;
    QString m_trailingText;
    QColor m_trailingTextColor;
    int m_indent = 0;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

// A section heading in the accent colour.
DevTextRow* devHeading(const QString& text);
// A centred text, as the screens' empty and waiting states show.
DevTextRow* devCentredText(const QString& text, QColor color = QColor(0xFF, 0xFF, 0xFF));

// A title with a description filling the row and the switch at the right; a tap anywhere
// asks for the opposite of the current value.
class DevSwitchTile : public QWidget {
public:
    DevSwitchTile(QString title, QString description, bool value, std::function<void(bool)> onChanged,
                  QWidget* parent = nullptr);
    GradientSwitch* kitSwitch() const { return m_switch; }
    const QString& title() const { return m_title; }
    // Shows a new value: the switch slides to it.
    void setValue(bool value) { m_switch->setValue(value); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QString m_description;
    std::function<void(bool)> m_onChanged;
    GradientSwitch* m_switch;
    TapTracker m_tap;
};

// A heading with a chevron that opens and closes the rows below it; closed at first.
class DevExpandableSection : public QWidget {
public:
    DevExpandableSection(QString title, QColor titleColor, std::vector<QWidget*> rows, QWidget* parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    DevTextRow* header() const { return m_header; }
    const std::vector<QWidget*>& rows() const { return m_rows; }

private:
    DevTextRow* m_header;
    std::vector<QWidget*> m_rows;
    bool m_expanded = false;
};

// A painted horizontal slider: a track, the accent part up to the value and a knob; with
// `divisions` the value snaps to that many steps.
class DevSlider : public QWidget {
public:
    DevSlider(double min, double max, int divisions, double value, std::function<void(double)> onChanged,
              QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    QSize sizeHint() const override { return QSize(200, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void moveTo(double x);
    double m_min;
    double m_max;
    int m_divisions;
    double m_value;
    std::function<void(double)> m_onChanged;
};

// A thin painted progress bar at `value` (0 to 1), or sweeping when none.
class DevProgressBar : public QWidget {
public:
    explicit DevProgressBar(std::optional<double> value, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(200, 6); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_value;
};

}  // namespace lw

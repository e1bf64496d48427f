#pragma once

// Small shared controls: the disabled look that also blocks input, the sector position
// indicator, the inline editable title, the animated "Loading" dots, the glowing logo and
// the selectable list row.

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

#include "runtime/time_source.h"
#include "uikit/navigator.h"
#include "uikit/spill_layer.h"
#include "uikit/tap.h"

namespace lw {

class MyIconButton;

// With `ignore` set, the child is drawn at a tenth of its opacity and receives no pointer
// input: taps go to whatever lies behind.
class IgnoreMock : public QWidget {
public:
    IgnoreMock(QWidget* child, bool ignore, QWidget* parent = nullptr);
    void setIgnore(bool ignore);
    bool ignore() const { return m_ignore; }
    // What the dimming of the IgnoreMocks from `widget` up to `host` (not counting `host`, whose
    // own effect covers its children) leaves of a layer drawn for `widget` in `host`: a glow or a
    // shadow that lies outside the mock is dimmed with what casts it.
    static double dimming(const QWidget* widget, const QWidget* host);
    QWidget* child() const { return m_child; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    bool m_ignore = false;
};

class SectorPositionIndicator : public QWidget {
public:
    static SectorPositionIndicator* small(int index, bool isEmpty, QWidget* parent = nullptr);
    static SectorPositionIndicator* big(int index, bool isEmpty, QWidget* parent = nullptr);
    SectorPositionIndicator(double size, int sectorCount, int index, bool isEmpty, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    int sectorCount() const { return m_sectorCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    int m_sectorCount;
    int m_index;
    bool m_isEmpty;
};

// A title that can be edited in place: an edit button toggles a one-line field of at most
// 15 characters whose font shrinks from 18 to 12 to keep the text on one line. Outside the
// field it shows its text in the style of the view it stands in, as that view's other titles
// are shown: the font and `QPalette::WindowText` its parent sets.
class EditableExtendedText : public QWidget {
public:
    EditableExtendedText(QString text, bool editable, bool active, std::function<void(const QString&)> onChanged,
                         QWidget* parent = nullptr);
    // A new text replaces what the field holds only together with a new `editable` flag.
    void rebuild(const QString& text, bool editable, bool active);
    bool isEditing() const { return m_isEditing; }
    QString text() const { return m_textCtrl->text(); }
    QLineEdit* field() const { return m_textCtrl; }
    MyIconButton* editButton() const { return m_editButton; }
    QSize sizeHint() const override;

    static constexpr int kMaxLength = 15;
    // The room the field takes beside the edit button while editing, at most.
    static constexpr int kFieldWidth = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setEditing(bool editing);
    void layoutChildren();
    void fitFieldFont();
    bool showsEditor() const { return m_editable && m_active; }

    bool m_editable;
    bool m_active;
    std::function<void(const QString&)> m_onChanged;
    bool m_isEditing = false;
    QLineEdit* m_textCtrl;
    MyIconButton* m_editButton;
};

// "Loading" followed by a blank and none to three full stops, advancing every interval
// while it can be seen.
class DotsAnimatedText : public QWidget {
public:
    DotsAnimatedText(QString text, QFont font, QColor color, Microseconds interval = std::chrono::milliseconds(500),
                     QWidget* parent = nullptr);
    QString shownText() const;
    int dotCount() const { return m_dots; }
    bool isTicking() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onStageChanged(bool onStage);

    QString m_text;
    QFont m_font;
    QColor m_color;
    Microseconds m_interval;
    int m_dots = 0;
    Timer m_timer;
    std::unique_ptr<StageWatch> m_stage;
};

// The application's logo: the bundle's launcher icon, the picture the start-up step also
// reads for the splash page. Null when the bundle cannot give it.
inline constexpr const char* kLauncherIconAsset = "assets/images/ic_launcher.png";
const QImage& launcherLogo();

// The logo with 8 free on every side inside a circle that glows white; the glow breathes
// back and forth over 1500 ms through the ease-in-out curve while animated, and holds
// still while it cannot be seen.
class StatefulLWLogo : public QWidget {
public:
    enum class GlowState { none, success, error };
    StatefulLWLogo(GlowState glowState, bool animate, QWidget* parent = nullptr);
    void setAnimate(bool animate);
    // The glow value v, 0 to 1; the shadow is white at 0.15 + 0.35 v, blur 10 + 15 v,
    // spread 1 + 4 v.
    double glowValue() const;
    void setControllerValue(double value);
    bool isBreathing() const { return m_controller.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return QSize(116, 116); }
    // The layer that paints the glow where it reaches past the logo's box.
    QWidget* glowSpill() const;
    // How far the glow reaches past its circle at its brightest.
    static double glowReach();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Runs, holds or resumes the breathing as the switch and the stage ask.
    void followStage();
    // The transparent circle, in the logo's coordinates.
    QRectF circle() const;
    // The glow around the circle, the logo's origin at `origin`.
    void paintGlow(QPainter& painter, const QPointF& origin) const;
    void makeSpill();

    GlowState m_glowState;
    bool m_animate;
    QImage m_scaledLogo;
    QVariantAnimation m_controller;
    double m_value = 0;
    std::unique_ptr<StageWatch> m_stage;
    QPointer<SpillLayer> m_spill;
};

// A centred logo and "Loading" dots, 24 apart, over a transparent box.
class LoadingIndicator : public QWidget {
public:
    explicit LoadingIndicator(QWidget* parent = nullptr);
};

// A row with a left-to-right white-to-clear gradient behind it while selected.
class LWSelectComponent : public QWidget {
public:
    LWSelectComponent(bool selected, std::function<void()> onTap, QWidget* child, QWidget* parent = nullptr);
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_selected;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

}  // namespace lw

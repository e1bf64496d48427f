#pragma once

// Faces that visibly sink while pressed, the two-part win/lose switch, the fading hairline
// and the gradient mask.

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

#include "services/bloc.h"
#include "uikit/buttons.h"
#include "uikit/tap.h"

namespace lw {

enum class RoundDirect { left, right, all };
enum class CircleType { inner, outer };

namespace ButtonShadows {
std::vector<BoxShadow> pressedButtonRest();
std::vector<BoxShadow> pressedButtonPushed();
std::vector<BoxShadow> switchRest();
std::vector<BoxShadow> switchActive();
}  // namespace ButtonShadows

BorderRadius roundDirectRadius(RoundDirect direction, double radius);

// Reports the three tap phases and keeps no press state: the caller decides `pressed`.
class RoundPressedButton : public KitButton {
public:
    RoundPressedButton(KitContent content, bool pressed, std::function<void()> onTapDown, std::function<void()> onTapUp,
                       std::function<void()> onTapCancel, RoundDirect direction,
                       std::optional<double> height = std::nullopt, QWidget* parent = nullptr);
    void setPressed(bool pressed);
    void setContent(KitContent content);
    // 56 on a tablet window, 40 otherwise, unless a height was given.
    double faceHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    void onTapDown() override;
    void onTapUp() override;
    void onTapCancel() override;

private:
    KitContent m_content;
    bool m_pressed;
    std::function<void()> m_onTapDown, m_onTapUp, m_onTapCancel;
    RoundDirect m_direction;
    std::optional<double> m_height;
};

class RoundRaisedButton : public QWidget {
public:
    RoundRaisedButton(KitContent pressedContent, KitContent releasedContent, std::function<void()> onPressed,
                      std::optional<double> height, RoundDirect direction, QWidget* parent = nullptr);
    ButtonCubit& buttonCubit() { return m_button; }
    RoundPressedButton* face() const { return m_face; }
    QSize sizeHint() const override { return m_face->sizeHint(); }
    // Content that follows a holder (a skin's icon) changes without a new button.
    void setContent(KitContent pressedContent, KitContent releasedContent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    ButtonCubit m_button;
    KitContent m_pressedContent, m_releasedContent;
    std::function<void()> m_onPressed;
    RoundPressedButton* m_face;
};

class RoundRaisedButton2 : public KitButton {
public:
    RoundRaisedButton2(KitContent pressedImage, KitContent releasedImage, std::function<void()> onPressed,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool showsPressedImage() const { return m_button.state(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    void onTapDown() override { m_button.tapDown(); }
    void onTapUp() override;
    void onTapCancel() override { m_button.tapCancel(); }

private:
    KitContent m_pressedImage, m_releasedImage;
    std::function<void()> m_onPressed;
};

// The win/lose switch's state: −1 at creation, 0 for the upper half, 1 for the lower.
class SwitchCubit : public Cubit<int> {
public:
    SwitchCubit() : Cubit<int>(-1) {}
    void select(int half) { emit(half); }
    void reset() { emit(-1); }
};

class TweenButton : public QWidget {
public:
    TweenButton(SwitchCubit& switchCubit, std::function<void()> onUpper, std::function<void()> onLower,
                QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(30, 63); }
    QRectF upperRect() const { return QRectF(0, 0, 30, 30); }
    QRectF lowerRect() const { return QRectF(0, 33, 30, 30); }
    // The decorations of the two halves as last painted.
    const BoxDecoration* halfDecoration(int half) const { return m_faces[half].get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const BoxDecoration& halfFace(int half, BoxDecoration candidate);
    SwitchCubit& m_switch;
    std::function<void()> m_onUpper, m_onLower;
    std::unique_ptr<BoxDecoration> m_faces[2];
    std::unique_ptr<InsetBoxDecorationPainter> m_painters[2];
    Subscription m_subscription;
    TapTracker m_tap;
};

// A hairline one pixel high, brightest in the middle, fading out at both ends.
class GradientLinear : public QWidget {
public:
    explicit GradientLinear(QMarginsF margin = QMarginsF(0, 11, 0, 11), QWidget* parent = nullptr);
    QSize sizeHint() const override;
    static QLinearGradient gradient(const QRectF& line);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMarginsF m_margin;
};

// Paints `paintContent` and replaces its colour with the gradient, keeping its alpha.
void paintGradientMask(QPainter& painter, const QSizeF& size, const QLinearGradient& gradient,
                       const std::function<void(QPainter&)>& paintContent);

// The switch's two icons, drawn by us.
QImage switchIcon(bool upper, int pixelSize);

}  // namespace lw

#pragma once

// The kit's own button faces: a soft relief of six shadows drawn by the kit's decoration,
// no ripple; hovering dims the content to 80 % alpha, and some faces sink while pressed.
// Each button owns its press and hover holders.

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "services/bloc.h"
#include "uikit/box_decoration.h"
#include "uikit/spill_layer.h"
#include "uikit/tap.h"

namespace lw {

class ButtonCubit : public Cubit<bool> {
public:
    ButtonCubit() : Cubit<bool>(false) {}
    void tapDown() { emit(true); }
    void tapCancel() { emit(false); }
};

class HoverCubit : public Cubit<bool> {
public:
    HoverCubit() : Cubit<bool>(false) {}
    void set(bool hovered) { emit(hovered); }
};

// What a button shows: a text in a font, a Material icon by name, or an image.
class KitContent {
public:
    KitContent() = default;
    static KitContent text(QString text, QFont font, QColor color);
    static KitContent icon(QString name, double size, QColor color);
    static KitContent image(QImage image, QSizeF size);

    QSizeF naturalSize() const;
    // Draws centred in `rect`, scaled down (never up) to fit when `fit` is set.
    void paint(QPainter& painter, const QRectF& rect, bool fit = false) const;
    bool isEmpty() const { return m_kind == Kind::none; }

private:
    enum class Kind { none, text, icon, image };
    Kind m_kind = Kind::none;
    QString m_text;
    QFont m_font;
    QColor m_color;
    QImage m_image;
    QSizeF m_imageSize;
};

// Poppins at a pixel size and weight.
QFont kitFont(double pixelSize, int weight = 700);
// The accent gradient of the current palette, left to right, as a button face takes it.
GradientSpec accentGradient();
// Whether a font is already the kit font given (family, pixel size, weight). Views that hand
// their style to a child set it only when this fails: a font set anew makes the child ask to
// be laid out again, and the view lays out again on that request.
bool isKitFont(const QFont& font, const QFont& kit);

// The tap area every button places its face in: reports tap down, tap up (release inside),
// tap cancel (the pointer left while held, or the press was lost) and hover; draws nothing.
class KitButton : public QWidget {
public:
    explicit KitButton(QWidget* parent = nullptr);
    ~KitButton() override;

    ButtonCubit& buttonCubit() { return m_button; }
    HoverCubit& hoverCubit() { return m_hover; }
    // The decoration the face was last painted with (absent for faces without one).
    const BoxDecoration* faceDecoration() const { return m_face.get(); }
    // The layer beneath the button that paints its face's outer shadows beyond its edge (absent
    // for faces that keep within the widget, and while the button has no parent).
    QWidget* halo() const;

protected:
    virtual void onTapDown() {}
    virtual void onTapUp() {}
    virtual void onTapCancel() {}
    virtual void onHover(bool hovered) { m_hover.set(hovered); }
    // A button without handlers lets taps and hover pass as if it were not there.
    virtual bool acceptsInput() const { return true; }

    // Keeps the current decoration object when the new one is equal by value, so its
    // raster stays cached, and replaces it otherwise.
    const BoxDecoration& face(BoxDecoration candidate);
    void paintFace(QPainter& painter, const QRectF& box);
    // Hover dimming by alpha filter.
    double hoverOpacity() const { return m_hover.state() ? 0.8 : 1.0; }
    // Builds the face for the state of the moment through face() and answers where it lies in
    // the button's coordinates. Faces that cast a halo answer it.
    virtual std::optional<QRectF> buildFace() { return std::nullopt; }
    // The opacity the whole face is drawn at.
    virtual double faceOpacity() const { return 1.0; }
    // A face that fills its widget casts its outer shadows past the widget's edge: a layer
    // beneath the button paints them there, so that layouts keep the face where they put the
    // widget and the neighbours where they were.
    void castHalo();
    bool event(QEvent* event) override;

private:
    void makeHalo();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    ButtonCubit m_button;
    HoverCubit m_hover;

private:
    std::unique_ptr<BoxDecoration> m_face;
    std::unique_ptr<InsetBoxDecorationPainter> m_painter;
    bool m_tracking = false;
    bool m_castsHalo = false;
    QPointer<SpillLayer> m_halo;
    // What the halo last saw painted, so that it repaints when the face changes.
    const BoxDecoration* m_haloFace = nullptr;
    double m_haloReach = -1;
    QRectF m_haloBox;
};

// The shadow sets of the faces, read from the palette of the moment.
namespace ButtonShadows {
std::vector<BoxShadow> textFace();
std::vector<BoxShadow> gradientFace();
std::vector<BoxShadow> circle();
std::vector<BoxShadow> popup(bool sunken);
}  // namespace ButtonShadows

class RoundTextButton : public KitButton {
public:
    RoundTextButton(QString label, std::function<void()> onPressed, std::optional<GradientSpec> gradient = std::nullopt,
                    std::optional<QColor> textColor = std::nullopt, std::optional<QFont> textStyle = std::nullopt,
                    QMarginsF padding = QMarginsF(31, 6.5, 31, 6.5), QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& text() const { return m_label; }
    void setText(QString label);

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    void onTapDown() override { m_button.tapDown(); }
    void onTapUp() override;
    void onTapCancel() override {}

private:
    KitContent label() const;
    QString m_label;
    std::function<void()> m_onPressed;
    std::optional<GradientSpec> m_gradient;
    std::optional<QColor> m_textColor;
    std::optional<QFont> m_textStyle;
    QMarginsF m_padding;
};

class RoundTextButtonV2 : public KitButton {
public:
    RoundTextButtonV2(QString label, std::function<void()> onPressed, bool disabled = false,
                      std::optional<QString> value = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    double faceOpacity() const override { return m_disabled ? 0.6 : 1.0; }
    bool acceptsInput() const override { return !m_disabled; }
    void onTapDown() override { m_button.tapDown(); }
    void onTapUp() override;
    void onTapCancel() override { m_button.tapCancel(); }

private:
    QString m_label;
    std::function<void()> m_onPressed;
    bool m_disabled;
    std::optional<QString> m_value;
};

// Fades its content to 0.8 while hovered over 100 ms, linearly.
class HoverFade {
public:
    explicit HoverFade(QWidget* owner);
    void setHovered(bool hovered);
    double opacity() const { return m_opacity; }
    double target() const { return m_target; }

private:
    QVariantAnimation m_animation;
    double m_opacity = 1.0;
    double m_target = 1.0;
};

class GradientButtonLabel;
class ShrinkToFit;

// Its label is shrunk to fit, never wrapped: it sits in a ShrinkToFit that adds 3 to the
// label's height when the button is given its width.
class GradientElevatedButton : public KitButton {
public:
    GradientElevatedButton(QString label, std::function<void()> onPressed, bool disabled = false,
                           QWidget* parent = nullptr);
    void setDisabled(bool disabled);
    QSize sizeHint() const override;
    const QString& text() const { return m_label; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    double labelScale() const;
    const HoverFade& fade() const { return m_fade; }
    ShrinkToFit* labelBox() const { return m_shrink; }

    // The raised gradient-face set for the current palette.
    static std::vector<BoxShadow> unpressedBoxShadow();

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    void resizeEvent(QResizeEvent* event) override;
    void onTapDown() override { m_button.tapDown(); }
    void onTapUp() override;
    void onHover(bool hovered) override;

private:
    QString m_label;
    std::function<void()> m_onPressed;
    bool m_disabled;
    GradientButtonLabel* m_labelView;
    ShrinkToFit* m_shrink;
    HoverFade m_fade;
};

class CustomRoundButton : public KitButton {
public:
    CustomRoundButton(KitContent content, std::function<void()> onPressed, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> buildFace() override;
    void onTapDown() override { m_button.tapDown(); }
    void onTapUp() override;

private:
    KitContent m_content;
    std::function<void()> m_onPressed;
};

class CircleButton : public KitButton {
public:
    CircleButton(KitContent content, std::function<void()> onTap, double diameter, double tapAreaSize = 48,
                 std::optional<QColor> fill = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The circle as drawn: the diameter, bounded by the tap-area box.
    QRectF circleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapUp() override;

private:
    KitContent m_content;
    std::function<void()> m_onTap;
    double m_diameter;
    double m_tapAreaSize;
    std::optional<QColor> m_fill;
};

class GradientCircleButton : public KitButton {
public:
    GradientCircleButton(KitContent content, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapUp() override;
    void onHover(bool hovered) override;

private:
    KitContent m_content;
    std::function<void()> m_onTap;
    HoverFade m_fade;
};

class MyIconButton : public KitButton {
public:
    explicit MyIconButton(KitContent content, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setContent(KitContent content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapUp() override;

private:
    KitContent m_content;
    std::function<void()> m_onTap;
};

// Stays pushed in while the popup it opened is open; `open` returns a future that
// finishes when the popup closes.
class PopupButton : public KitButton {
public:
    PopupButton(KitContent content, std::function<QFuture<void>()> open, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapUp() override;

private:
    KitContent m_content;
    std::function<QFuture<void>()> m_open;
};

}  // namespace lw

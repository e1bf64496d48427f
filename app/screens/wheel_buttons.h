#pragma once

// The wheel's buttons: pie slices that paint themselves by the state of what they stand
// for and carry their label along the arc. They hold no logic: their data, tap actions and
// the state they mirror are handed in.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "screens/panel_type.h"
#include "screens/wheel_geometry.h"
#include "uikit/arc_text.h"
#include "uikit/wheel_center.h"
#include "uikit/wheel_painters.h"

namespace lw {

// Which sector painter draws a button, with its inputs. Only the inputs of `painter` are
// meaningful; the others stay default.
struct WheelSectorLook {
    enum class Painter { sector, pressed, border };
    Painter painter = Painter::sector;
    QColor fill;
    QColor glow;                   // border
    QColor rim;                    // pressed, border
    QColor light;                  // pressed, border
    QColor dark;                   // pressed, border
    GradientStops edgeGradient;    // sector
    BorderSideShadowList shadows;  // pressed, border

    bool operator==(const WheelSectorLook& other) const;
};

// Fixed colours of the looks.
namespace wheel_colors {
QColor d1();  // 18/18/20 at 0.9
QColor d2();  // 9/9/9 at 0.9
QColor d3();  // 18/18/18 at 0.9
}  // namespace wheel_colors

// The looks, first matching row wins. `legacy`: the legacy palette is in force (the
// colour sets must already hold that palette).
WheelSectorLook localButtonLook(VyxPlaybackState state, bool selected, bool indecisive, bool legacy,
                                const SectorDirectionInfo& info);
WheelSectorLook situationButtonLook(VyxPlaybackState state, bool selected, bool legacy,
                                    const SectorDirectionInfo& info);
WheelSectorLook soundButtonLook(VyxPlaybackState state, bool isCenter, bool legacy, const SectorDirectionInfo& info);

// Paints a look for a sector of radius r in a box of the given size.
void paintWheelSectorLook(QPainter& painter, const WheelSectorLook& look, const SectorDirectionInfo& info, double r,
                          const QSizeF& size);

struct WheelLabelLine {
    QString text;
    double radius;
    ArcPlacement placement;
    bool operator==(const WheelLabelLine&) const = default;
};

// Words are the runs between white space.
QStringList wheelLabelWords(const QString& name);
std::vector<WheelLabelLine> locationLabelLines(const QString& text, WheelTextDirection direction, double r, double f);
std::vector<WheelLabelLine> situationLabelLines(const QString& name, double r);
std::vector<WheelLabelLine> soundLabelLines(const QString& name, bool isCenter, WheelTextDirection direction, double r,
                                            double f);

// Poppins at the wheel's base font size.
QFont wheelLabelFont(double f);

// Tints the sector whose slot is open in the slot editor and lights its label. Keeps its
// tint cache for its whole life, so the gradient is rebuilt only when its inputs change.
class EditedSlotMarker {
public:
    EditedSlotMarker(WheelSlot slot, const SectorDirectionInfo& info, bool isCenter)
        : m_slot(slot), m_info(&info), m_isCenter(isCenter) {}

    // The slot editor's edited slot, none when it is closed.
    void setEditedSlot(std::optional<WheelSlot> edited) { m_edited = edited; }
    bool isActive() const { return m_edited && *m_edited == m_slot; }
    // The colour the label must take, none when the button colours it itself.
    std::optional<QColor> labelColor() const;
    void paintTint(QPainter& painter, const QSizeF& size);
    const SectorTintCache& tintCache() const { return m_cache; }
    const WheelSlot& slot() const { return m_slot; }

private:
    WheelSlot m_slot;
    const SectorDirectionInfo* m_info;
    bool m_isCenter;
    std::optional<WheelSlot> m_edited;
    SectorTintCache m_cache;
};

// A sector of the wheel. Its drawing (look, tint, label) is kept as one image clipped to
// the pie slice, rebuilt only when what it shows changes, so a repaint is one blit and a
// change of one button repaints only that sector.
class WheelSectorButton : public QWidget {
public:
    explicit WheelSectorButton(const SectorDirectionInfo& info, QWidget* parent = nullptr);

    const SectorDirectionInfo& sectorDirectionInfo() const { return *m_info; }
    // Whether a point of this widget lies on the sector's pie slice.
    bool hitTest(const QPointF& point) const;

    std::function<void()> onPressed;
    std::function<void()> onLongPress;

    // The kit's disabled look that also blocks input: drawn at a tenth of its opacity and
    // passed over by the wheel's tap routing, so a tap goes to whatever lies behind it.
    void setIgnored(bool ignored);
    bool isIgnored() const { return m_ignored; }

    // What the button shows now; the picture follows it.
    virtual WheelSectorLook look() const = 0;
    virtual std::vector<WheelLabelLine> labelLines(double r, double f) const = 0;
    virtual QColor labelColor() const = 0;
    virtual EditedSlotMarker* marker() { return nullptr; }

    // The base font size; by default the window's.
    void setFontSize(std::optional<double> f);
    double fontSize() const;

    // The sector's picture at `pixelRatio`, kept until what it shows changes; it covers
    // layerRect() of this widget.
    QImage render(double pixelRatio);
    QRectF layerRect() const { return m_layerRect; }
    // Drops the kept picture (skin changes, benchmarks).
    void invalidate();
    std::uint64_t renderCount() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changed();
    // Takes the new value and repaints only when it differs: the holders tell every
    // button of every change, and a repaint of a sector repaints the wheel under it.
    template <typename T, typename V>
    void changeTo(T& field, V&& value) {
        if (field == value) {
            return;
        }
        field = std::forward<V>(value);
        changed();
    }

private:
    struct Key {
        WheelSectorLook look;
        std::vector<WheelLabelLine> lines;
        QColor labelColor;
        double fontSize = 0;
        QSize size;
        double pixelRatio = 0;
        bool tinted = false;
        QRgb accentStart = 0, accentEnd = 0;
        bool operator==(const Key& other) const;
    };
    Key currentKey(double pixelRatio);

    const SectorDirectionInfo* m_info;
    std::optional<double> m_fontSize;
    QImage m_layer;
    QRectF m_layerRect;  // where the kept picture lies in this widget
    std::optional<Key> m_key;
    std::uint64_t m_renders = 0;
    bool m_ignored = false;
};

class SoundboardLocalButton : public WheelSectorButton {
public:
    SoundboardLocalButton(const SectorDirectionInfo& info, WheelSlot slot, QWidget* parent = nullptr);

    // The slot's location name, none for an empty slot.
    void setLocal(std::optional<QString> name);
    void setHasCurrentSituation(bool has);
    void setPlaybackState(VyxPlaybackState state);
    void setSelected(bool selected);
    void setIndecisive(bool indecisive);
    void setInEditMode(bool editing);
    void setEditedSlot(std::optional<WheelSlot> edited);

    WheelSectorLook look() const override;
    std::vector<WheelLabelLine> labelLines(double r, double f) const override;
    QColor labelColor() const override;
    EditedSlotMarker* marker() override { return &m_marker; }

private:
    std::optional<QString> m_local;
    bool m_hasSituation = true;
    VyxPlaybackState m_state = VyxPlaybackState::stopped;
    bool m_selected = false, m_indecisive = false, m_inEditMode = false;
    EditedSlotMarker m_marker;
};

class SoundboardSituationButton : public WheelSectorButton {
public:
    SoundboardSituationButton(const SectorDirectionInfo& info, QString displayName, QWidget* parent = nullptr);

    void setDisplayName(QString name);
    void setPlaybackState(VyxPlaybackState state);
    void setSelected(bool selected);

    WheelSectorLook look() const override;
    std::vector<WheelLabelLine> labelLines(double r, double f) const override;
    QColor labelColor() const override;

private:
    QString m_name;
    VyxPlaybackState m_state = VyxPlaybackState::stopped;
    bool m_selected = false;
};

class SoundboardSoundButton : public WheelSectorButton {
public:
    SoundboardSoundButton(const SectorDirectionInfo& info, WheelSlot slot, bool isCenter, QWidget* parent = nullptr);

    void setSound(std::optional<QString> name);
    void setPlaybackState(VyxPlaybackState state);
    void setEditedSlot(std::optional<WheelSlot> edited);
    bool isCenter() const { return m_isCenter; }

    WheelSectorLook look() const override;
    std::vector<WheelLabelLine> labelLines(double r, double f) const override;
    QColor labelColor() const override;
    EditedSlotMarker* marker() override { return &m_marker; }

private:
    std::optional<QString> m_sound;
    VyxPlaybackState m_state = VyxPlaybackState::stopped;
    bool m_isCenter;
    EditedSlotMarker m_marker;
};

}  // namespace lw

#pragma once

// The five buttons around the control wheel: cancel edit, edit mode (save while the
// edited preset has changes), the combat toggle, the scene list and the volume mixer with
// its miniature of the triangle mixer. Each follows the edit mode holder; the scene list,
// combat and mixer buttons are dimmed and ignore input while edit mode is on.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "presets/preset_bloc.h"
#include "presets/skin_bloc.h"
#include "screens/edit_mode_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/volume_controls_bloc.h"
#include "uikit/raised_buttons.h"
#include "uikit/side_panel.h"

namespace lw {

class IgnoreMock;
class PopupButton;
class SlideVisibilityTransistor;

// The miniature of the triangle mixer: a triangle icon with a dot at the balance of music
// (apex), location (lower left) and global ambience (lower right).
class VolumeIndicatorOverlay : public QWidget {
public:
    VolumeIndicatorOverlay(VolumeControlsBloc& volumes, SkinBloc* skins, double size = 32, QWidget* parent = nullptr);

    static constexpr QRgb kDefaultDotColor = 0xFF7F7BFF;
    static constexpr double kDotDiameter = 6;

    // The dot's centre in a 32 × 32 square, y downwards.
    static QPointF dotCenter(double music, double local, double global);
    // "#RRGGBB" or "RRGGBB" (the first "#" dropped) plus an opaque alpha, kept to 32 bits;
    // none when the text is not a hexadecimal number.
    static std::optional<QRgb> hexColor(const std::string& text);
    // The first colour set's second colour of a selected skin, else the default.
    static QRgb dotColor(const SkinStatePtr& state);

    QPointF currentDotCenter() const;
    QRgb currentDotColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VolumeControlsBloc& m_volumes;
    SkinBloc* m_skins;
    double m_size;
    Subscription m_volumeWatch;
    Subscription m_skinWatch;
};

// Rebuilds on every edit mode state.
class EditModeFollower : public QWidget {
public:
    explicit EditModeFollower(Bloc<EditModeState>& editMode, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    virtual void rebuild(const EditModeState& state) = 0;
    // Replaces the content with `content` (none: nothing shown).
    void setContent(QWidget* content);
    void resizeEvent(QResizeEvent* event) override;
    void follow();

    Bloc<EditModeState>& m_editMode;

private:
    QPointer<QWidget> m_content;
    Subscription m_watch;
};

class SoundboardCancelEditButton : public EditModeFollower {
public:
    explicit SoundboardCancelEditButton(Bloc<EditModeState>& editMode, QWidget* parent = nullptr);

protected:
    void rebuild(const EditModeState& state) override;
};

class SoundboardEditModeButton : public EditModeFollower {
public:
    explicit SoundboardEditModeButton(Bloc<EditModeState>& editMode, QWidget* parent = nullptr);
    // What the button shows now: "edit", "save" or "empty".
    std::string face() const { return m_face; }

protected:
    void rebuild(const EditModeState& state) override;

private:
    std::string m_face;
};

// Opens the scene list on the right; `sceneListEditor` builds it with the soundboard's
// holders.
class SoundboardSceneListButton : public EditModeFollower {
public:
    SoundboardSceneListButton(Bloc<EditModeState>& editMode, PanelBuilder sceneListEditor, QWidget* parent = nullptr);
    // Opens the scene list as a side panel; ends when the panel is gone.
    Task<RouteResult> openScenes();

protected:
    void rebuild(const EditModeState& state) override;

private:
    PanelBuilder m_sceneListEditor;
};

// Opens the mixer in a dialog dismissed by a tap outside it.
class SoundboardVolumeMixerButton : public EditModeFollower {
public:
    // `recordsUsage` says at each tap whether opening the mixer is a usage event; none: always.
    SoundboardVolumeMixerButton(Bloc<EditModeState>& editMode, VolumeControlsBloc& volumes, SkinBloc* skins,
                                PanelBuilder mixerScreen, QWidget* parent = nullptr,
                                std::function<bool(const QWidget* button)> recordsUsage = {});
    Task<RouteResult> openMixer();

protected:
    void rebuild(const EditModeState& state) override;

private:
    VolumeControlsBloc& m_volumes;
    SkinBloc* m_skins;
    PanelBuilder m_mixerScreen;
    std::function<bool(const QWidget*)> m_recordsUsage;
};

// The win and lose halves of the combat situation; slid away outside combat.
class SoundboardCombatButton : public QWidget {
public:
    SoundboardCombatButton(Bloc<EditModeState>& editMode, CombatBloc& combat, Bloc<PresetStatePtr>& presets,
                           SwitchCubit& combatSwitch, QWidget* parent = nullptr);

    // Sends the code `pick` finds in the selected preset, when there is one.
    void onSelected(const std::function<SpecialConfigRef(const Preset&)>& pick);

    bool isShownNow() const;
    TweenButton* toggle() const { return m_toggle; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    Bloc<EditModeState>& m_editMode;
    CombatBloc& m_combat;
    Bloc<PresetStatePtr>& m_presets;
    SwitchCubit& m_switch;
    SlideVisibilityTransistor* m_slide;
    IgnoreMock* m_dim;
    TweenButton* m_toggle;
    Subscription m_combatWatch;
    Subscription m_editWatch;
};

}  // namespace lw

#pragma once

// The interactive lower part of the soundboard: the wheels with their corner buttons, the
// intensity, mood and sound volume sliders and the global ambience sheet at the foot. The
// container owns the three small holders the parts share (intensity, mood, the combat
// toggle's highlight) and chooses the landscape layout or the paged one at every resize.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/skin_bloc.h"
#include "screens/edit_mode_bloc.h"
#include "screens/list_views.h"
#include "screens/slider_views.h"
#include "screens/soundboard_layout.h"
#include "screens/wheel_button_factories.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/global.h"
#include "soundboard/global_selection_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/soundboard_cubits.h"
#include "soundboard/volume_controls_bloc.h"
#include "storage/asset_file_manager.h"
#include "uikit/buttons.h"
#include "uikit/raised_buttons.h"
#include "uikit/side_panel.h"

namespace lw {

class CustomBottomSheet;
class RecoverService;

// What the control panel reads from the soundboard. The holders belong to the soundboard's
// body; the panel and its parts only use them.
struct ControlPanelHolders {
    EditModeBloc& editMode;
    PlaybackControlsBloc& music;
    AudioServiceBloc& audioService;
    FavoriteCubit& favorite;
    MusicRepeatModeCubit& repeatMode;
    LocalSelectionBloc& localSelection;
    SituationCubit& situation;
    GlobalSelectionBloc& globals;
    VolumeControlsBloc& volumes;
    CombatBloc& combat;
    Bloc<PresetStatePtr>& presets;
    PageViewCubit& pages;
    const IGlobalAssetMetadataRepository& globalRepository;
    Bloc<SkinStatePtr>* skins = nullptr;            // may be null
    std::shared_ptr<RecoverService> recover;        // may be null: nothing is recorded
    Stream<Parameters>* sceneParameters = nullptr;  // scenes about to be applied; may be null
    // The ambience grid shows the ambiences of the universe selected here when it builds; none
    // (or no universe selected) shows none.
    const UniverseBloc* universes = nullptr;
    // The titles of the two wheels.
    QString locationsTitle;
    QString soundsTitle;
    // The wheel's holders, for the factories each panel makes for itself.
    std::function<WheelButtonHolders()> wheelHolders;
    // The scene list editor; none leaves the scene list button without effect.
    PanelBuilder sceneListEditor;
    // Where the ambiences' icons are read; none shows the buttons without icons.
    std::shared_ptr<IAssetFileManager> files;
    // The list backgrounds' display options, which the volume mixer's background follows;
    // none keeps it opaque.
    SeeThroughOptionsSource seeThrough;
};

// The ambiences' icons, read from the content folder once each and kept for the grid's
// rebuilds.
class GlobalAmbienceIconCache {
public:
    explicit GlobalAmbienceIconCache(std::shared_ptr<IAssetFileManager> files) : m_files(std::move(files)) {}
    // The icon once it has been read; none until then. The first ask starts the read.
    QImage icon(const std::string& iconPath);
    // The path of each icon that has been read.
    Stream<std::string>& loaded() { return m_loaded; }

private:
    Task<void> load(std::string iconPath);

    std::shared_ptr<IAssetFileManager> m_files;
    std::map<std::string, QImage> m_icons;
    std::set<std::string> m_asked;
    Stream<std::string> m_loaded;
    Lifetime m_lifetime;
};

// One global ambience of the grid: its icon on a circular button, on the accent gradient
// and tinted while selected, over its name broken into lines at every space. The circle is
// sized by the cell's width alone, so a long name never shrinks it; the button asks for the
// height its label needs under it (heightForWidth), which the grid gives its row.
class GlobalAmbienceIconButton : public KitButton {
public:
    GlobalAmbienceIconButton(QString name, QImage icon, bool selected, int position, std::function<void()> onTap,
                             QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    const QString& label() const { return m_label; }
    void setIcon(QImage icon);
    bool hasIcon() const { return !m_icon.isNull(); }
    // The circle as drawn, above the label.
    QRectF circleRect() const;
    // The label's lines as drawn, under the circle, and their font.
    QRectF labelRect() const;
    QFont labelFont() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The icon as drawn: tinted with the accent icon colour while selected.
    static QImage tinted(const QImage& icon, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapUp() override;

private:
    static double circleDiameter(double width);
    QFont labelFontFor(double width) const;
    double labelHeight(const QFont& font) const;

    QString m_label;
    QImage m_icon;
    bool m_selected;
    std::function<void()> m_onTap;
};

// The page of the paged panel: the wheel with its four corner buttons over the sliders;
// the small arrangement on small windows.
class SoundboardControlPanelView : public QWidget {
public:
    SoundboardControlPanelView(PageKey pageKey, QWidget* wheel, SoundboardComponents parts,
                               std::vector<QWidget*> cornerButtons, QWidget* parent = nullptr);

    PageKey pageKey() const { return m_pageKey; }
    bool isSmall() const;
    QWidget* wheel() const { return m_wheel; }
    QWidget* sliderArea() const { return m_sliderArea; }
    // Top left, top right, bottom left, bottom right.
    const std::vector<QWidget*>& cornerButtons() const { return m_corners; }
    const SoundboardComponents& parts() const { return m_parts; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A corner button that changes its size (the edit buttons follow edit mode).
    bool event(QEvent* event) override;

private:
    void arrange();

    PageKey m_pageKey;
    QWidget* m_wheel;
    SoundboardComponents m_parts;
    std::vector<QWidget*> m_corners;
    QWidget* m_sliderArea;
};

class SoundboardControlPanelContainerView : public QWidget {
public:
    explicit SoundboardControlPanelContainerView(ControlPanelHolders holders, QWidget* parent = nullptr);
    ~SoundboardControlPanelContainerView() override;

    IntensityCubit& intensity() { return *m_intensity; }
    MoodCubit& mood() { return *m_mood; }
    SwitchCubit& combatSwitch() { return *m_switch; }

    // The landscape layout or the paged panel, whichever the window calls for now.
    QWidget* panel() const { return m_panel; }
    bool showsLandscape() const { return m_landscape; }
    CustomBottomSheet* bottomSheet() const { return m_sheet; }
    // The pages of the paged panel; none in landscape.
    const std::vector<SoundboardControlPanelView*>& pages() const { return m_pages; }

    // The five parts, built afresh with the holders they need.
    SoundboardComponents buildComponents();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildPanel();
    void arrange();
    QWidget* boundToEditMode(QWidget* control);
    void followEditModeAndSkin(SoundboardControlWheelView* wheel);
    std::vector<QWidget*> cornerButtons();
    QWidget* buildGlobalAmbienceIcons();
    QWidget* buildGlobalAmbienceSlider();
    // The intensity, mood and sound volume parts only.
    SoundboardComponents buildSliders(SliderForwarding forwarding);

    ControlPanelHolders m_h;
    std::unique_ptr<IntensityCubit> m_intensity;
    std::unique_ptr<MoodCubit> m_mood;
    std::unique_ptr<SwitchCubit> m_switch;
    std::shared_ptr<GlobalAmbienceIconCache> m_icons;
    std::unique_ptr<LocalButtonFactory> m_localFactory;
    std::unique_ptr<SituationButtonFactory> m_situationFactory;
    std::unique_ptr<SoundButtonFactory> m_soundFactory;
    QWidget* m_panel = nullptr;
    QWidget* m_sheetHolder = nullptr;
    CustomBottomSheet* m_sheet = nullptr;
    std::vector<SoundboardControlPanelView*> m_pages;
    bool m_landscape = false;
    bool m_rebuildQueued = false;
    Subscription m_editWatch;
};

}  // namespace lw

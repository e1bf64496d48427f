#pragma once

// The slot editor: what a wheel slot holds now (listen to it, take it out), and the
// catalogue of installed locations or sounds to choose a new one from. In landscape it lives
// in the one slot editor side panel, which publishes which slot it edits so that the wheel
// can tint that sector; opening it for another slot of the same side replaces its content.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "screens/audio_preview_bloc.h"
#include "screens/catalogue_lists.h"
#include "screens/panel_type.h"
#include "screens/slot_edit_target.h"
#include "services/bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "uikit/raised_buttons.h"
#include "uikit/side_panel.h"

namespace lw {

class KitLabel;
class ListSearchField;
class UniverseSwitchRow;
class SectorPositionIndicator;
class Track;

struct SlotEditDependencies {
    std::shared_ptr<IAliasRepository> aliases;
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<ISlotEditTarget> editMode;
    std::shared_ptr<IncludeOtherUniversesCubit> includeOtherUniverses;
};

class SlotEditScreen : public QWidget {
public:
    // The screen owns `preview` and closes it when it goes, which ends its preview.
    static SlotEditScreen* local(std::int64_t index, SlotEditDependencies dependencies,
                                 std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent = nullptr);
    static SlotEditScreen* sound(std::int64_t index, SlotEditDependencies dependencies,
                                 std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent = nullptr);
    ~SlotEditScreen() override;

    std::int64_t buttonIndex() const { return m_buttonIndex; }
    int positionIndex() const { return m_positionIndex; }
    CircleType circleType() const { return m_circle; }
    PanelType panelType() const { return m_panel; }
    QString title() const { return m_title; }
    SidePanelSide side() const { return m_panel == PanelType::sound ? SidePanelSide::left : SidePanelSide::right; }
    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);

    Track* slotTrack() const { return m_track; }
    SectorPositionIndicator* positionIndicator() const { return m_indicator; }
    UniverseSwitchRow* switchRow() const { return m_switch; }
    ListSearchField* searchField() const { return m_searchField; }
    QWidget* catalogue() const { return m_catalogue; }
    std::vector<CatalogueRow*> catalogueRows() const;
    const std::shared_ptr<AudioPreviewBloc>& preview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SlotEditScreen(PanelType panel, std::int64_t index, SlotEditDependencies dependencies,
                   std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent);
    void followSlot();
    void buildCatalogue();
    void layoutChildren();

    PanelType m_panel;
    std::int64_t m_buttonIndex;
    int m_positionIndex;
    CircleType m_circle;
    QString m_title;
    SlotEditDependencies m_d;
    std::shared_ptr<AudioPreviewBloc> m_preview;
    QString m_search;
    std::optional<std::string> m_reportedSound;
    std::optional<std::string> m_reportedLocation;
    std::optional<std::string> m_shownCode;

    SidePanelCloseButton* m_close;
    Track* m_track = nullptr;
    SectorPositionIndicator* m_indicator = nullptr;
    QWidget* m_divider;
    ListSearchField* m_searchField;
    UniverseSwitchRow* m_switch;
    QWidget* m_catalogue = nullptr;
    int m_catalogHeadingY = 0;
    Subscription m_editStates;
    Subscription m_includeStates;
};

// The slot the editor side panel edits.
class EditedSlotNotifier : public Cubit<std::optional<WheelSlot>> {
public:
    EditedSlotNotifier() : Cubit(std::nullopt) {}
    void set(std::optional<WheelSlot> slot) { emit(slot); }
};

class SlotEditPanel {
public:
    using ContentBuilder = std::function<QWidget*()>;

    // Shows `builder`'s content in the side panel: a panel open on the same side keeps its
    // place and takes the new content; otherwise the open panel closes and a new one slides in.
    static void open(const QWidget* context, ContentBuilder builder, SidePanelSide side, WheelSlot editedSlot);
    static void close();
    static EditedSlotNotifier& editedSlot();
    static SidePanelRoute* currentRoute();
    // The content the panel shows now, none when closed.
    static QWidget* currentContent();
    // The panel's width; the soundboard layout sets it.
    static inline SidePanelRoute::WidthFunction width;

private:
    static Task<void> watch(QPointer<SidePanelRoute> route, Task<RouteResult> pushed);
};

}  // namespace lw

#pragma once

// The catalogue of the slot editor: every installed location or sound that can go into the
// slot being edited, filtered by the search text and by universe, each row a track that can
// be previewed; a tap on a row puts its entry into the slot.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "screens/audio_preview_bloc.h"
#include "screens/slot_edit_target.h"
#include "screens/track.h"
#include "uikit/tap.h"

namespace lw {

class ListBody;
class KitLabel;

// One row of a catalogue list: an optional universe heading above a tappable track.
class CatalogueRow : public QWidget {
public:
    CatalogueRow(std::optional<QString> heading, std::string aliasProductionCode, int catalogIndex, Track* track,
                 std::function<void()> onTap, QWidget* parent = nullptr);
    const std::optional<QString>& heading() const { return m_heading; }
    const std::string& aliasProductionCode() const { return m_code; }
    int catalogIndex() const { return m_catalogIndex; }
    Track* track() const { return m_track; }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    void tap();
    QSize sizeHint() const override;
    // Where a tap puts the entry into the slot: the row below its universe heading.
    QRect entryRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int headingHeight() const;

    std::optional<QString> m_heading;
    std::string m_code;
    int m_catalogIndex;
    Track* m_track;
    std::function<void()> m_onTap;
    bool m_current = false;
    TapTracker m_tap;
};

struct CatalogueListDependencies {
    std::shared_ptr<IAliasRepository> aliases;
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<ISlotEditTarget> editMode;
    std::shared_ptr<AudioPreviewBloc> preview;  // may be null
};

template <class A>
class CatalogueList : public QWidget {
public:
    CatalogueList(CatalogueListDependencies dependencies, std::int64_t buttonIndex, QString searchText,
                  bool includeOtherUniverses, QWidget* parent = nullptr);

    // A new search text or flag: filtered and sorted again, without reloading.
    void setFilter(QString searchText, bool includeOtherUniverses);
    std::vector<CatalogueRow*> rows() const;
    bool isLoading() const;
    std::int64_t buttonIndex() const { return m_buttonIndex; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> load();
    void rebuild();
    void markCurrent();
    std::string currentCode() const;

    CatalogueListDependencies m_d;
    std::int64_t m_buttonIndex;
    QString m_search;
    bool m_includeOthers;
    std::optional<std::vector<A>> m_aliases;
    ListBody* m_body;
    std::vector<CatalogueRow*> m_rows;
    Subscription m_universeStates;
    Subscription m_editStates;
    Lifetime m_lifetime;
};

using LocalCatalogList = CatalogueList<LocalAlias>;
using SoundCatalogList = CatalogueList<SoundAlias>;

extern template class CatalogueList<LocalAlias>;
extern template class CatalogueList<SoundAlias>;

}  // namespace lw

#pragma once

// The preset manager's list: one row per preset category that opens and closes with a
// short animation, and below it one row per preset. The highlighted user preset offers
// renaming in place and icons to share and delete it. The list decides nothing about
// presets: every change goes back to the screen through the actions of the view models.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "presets/preset_bloc.h"
#include "runtime/reactive.h"
#include "uikit/kit_animation.h"
#include "uikit/tap.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lw {

struct SubExpansionListItemViewModel {
    QString title;
    QString key;
    bool isFactory = false;
    bool isSelected = false;
    std::function<void(const QString& newName)> onRename;
    std::function<void()> onDelete;
    std::function<void()> onSelect;
    std::function<void()> onShare;
};

struct ExpansionListItemViewModel {
    QString title;
    QString key;
    bool isExpanded = false;
    std::vector<SubExpansionListItemViewModel> items;
};

QString getMenuPresetsCategoryButtonKey(int index);
QString getMenuPresetsCategoryPresetButtonKey(int index);
QString getPresetEditButtonKey(bool visible);
QString getPresetDeleteButtonKey(bool visible);
QString presetShareButtonKey(const QString& title);

// One of a preset row's icons: fades to full or no opacity over 200 ms and takes taps
// only while it is meant to show.
class PresetRowIcon : public QWidget {
public:
    enum class Kind { edit, share, remove };
    PresetRowIcon(Kind kind, std::function<void()> onTap, QWidget* parent = nullptr);
    void setShown(bool shown);
    void setHighlighted(bool highlighted);
    bool isShown() const { return m_shown; }
    double opacity() const { return m_fade.value(); }
    void tap();
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Kind m_kind;
    std::function<void()> m_onTap;
    TapTracker m_tap;
    bool m_shown = false;
    bool m_highlighted = false;
    KitAnimation m_fade{std::chrono::milliseconds(200)};
};

// One preset row.
class ExpansionSubtitle : public QWidget {
public:
    ExpansionSubtitle(SubExpansionListItemViewModel model, std::shared_ptr<PresetBloc> presetBloc,
                      QWidget* parent = nullptr);

    void setViewModel(SubExpansionListItemViewModel model);
    const SubExpansionListItemViewModel& viewModel() const { return m_model; }

    bool isEditing() const;
    bool isShowEditIcon() const { return !m_model.isFactory && m_model.isSelected; }
    bool isNameInUse() const;
    // Whether the row shows anything: only while the preset holder has a list.
    bool showsContent() const;
    QLineEdit* field() const { return m_field; }
    QString shownText() const;
    QString errorText() const;
    // The user's gestures, as the row's controls run them.
    void toggleEdit();
    void submitFromKeyboard();
    void tapName();

    PresetRowIcon* editIcon() const { return m_edit; }
    PresetRowIcon* shareIcon() const { return m_share; }
    PresetRowIcon* deleteIcon() const { return m_delete; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void submitValue(QString text);
    void refresh();

    TapTracker m_tap;
    SubExpansionListItemViewModel m_model;
    std::shared_ptr<PresetBloc> m_presetBloc;
    Subscription m_subscription;
    QLineEdit* m_field;
    PresetRowIcon* m_edit = nullptr;
    PresetRowIcon* m_share = nullptr;
    PresetRowIcon* m_delete = nullptr;
    bool m_editing = false;
};

// One category row with its presets below it.
class ExpansionTitle : public QWidget {
public:
    ExpansionTitle(ExpansionListItemViewModel model, std::shared_ptr<PresetBloc> presetBloc, QWidget* parent = nullptr);

    void setViewModel(ExpansionListItemViewModel model);
    const ExpansionListItemViewModel& viewModel() const { return m_model; }
    void setExpanded();
    void setOnHeightChanged(std::function<void()> onChanged) { m_onHeightChanged = std::move(onChanged); }

    bool isExpanded() const { return m_expanded; }
    // 0 closed to 1 open, through the ease-in curve.
    double heightFactor() const;
    // The expand icon's turn: -0.25 closed to 0 open.
    double iconTurns() const { return -0.25 + 0.25 * heightFactor(); }
    // Closed: not expanded and the animation at its start; no presets are built then.
    bool isClosed() const { return !m_expanded && m_animation.value() <= 0.0 && !m_animation.isRunning(); }
    std::vector<ExpansionSubtitle*> rows() const { return m_rows; }
    QRect expandIconRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void syncRows();
    void place();
    int columnHeight() const;

    TapTracker m_tap;
    ExpansionListItemViewModel m_model;
    std::shared_ptr<PresetBloc> m_presetBloc;
    bool m_expanded;
    KitAnimation m_animation{std::chrono::milliseconds(200)};
    QWidget* m_body;
    std::vector<ExpansionSubtitle*> m_rows;
    std::function<void()> m_onHeightChanged;
};

// The vertical list of category rows; a new list of view models updates the rows of the
// same key in place.
class ExpansionList : public QWidget {
public:
    ExpansionList(std::vector<ExpansionListItemViewModel> models, std::shared_ptr<PresetBloc> presetBloc,
                  QWidget* parent = nullptr);
    void setViewModels(std::vector<ExpansionListItemViewModel> models);
    std::vector<ExpansionTitle*> rows() const { return m_rows; }
    // The preset row with this key in the category with this key.
    ExpansionSubtitle* presetRow(const QString& categoryKey, const QString& presetKey) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::shared_ptr<PresetBloc> m_presetBloc;
    QScrollArea* m_scroll;
    QWidget* m_content;
    std::vector<ExpansionTitle*> m_rows;
};

}  // namespace lw

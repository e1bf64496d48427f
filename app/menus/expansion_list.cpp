/*
 * Shows presets as a scrolling list of collapsible categories, with a row per preset that can be
 * selected, renamed, shared or deleted through callbacks in its view model. The list hands new
 * view models down to the category rows, and these hand their items to the preset rows; at both
 * levels widgets are matched by key and reused, so the open state and the edit mode can outlive an
 * update. Heights travel the other way: a category reports a change through its height callback,
 * and the list stacks its rows again from their size hints. Preset rows also listen to the shared
 * PresetBloc and paint nothing until its state is a PresetLoadedState. Geometry is set by hand in
 * place() and resizeEvent(), not by Qt layouts.
 */
#include "menus/expansion_list.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

#include "screens/list_icons.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/easing.h"
#include "uikit/kinetic_scroll.h"

namespace lw {

QString getMenuPresetsCategoryButtonKey(int index) {
    return QStringLiteral("menu_presets_category_button_%1_key").arg(index);
}
QString getMenuPresetsCategoryPresetButtonKey(int index) {
    return QStringLiteral("menu_presets_category_preset_button_%1_key").arg(index);
}
// The object name carries the icon's state, so refresh() sets it again when the icons show or
// hide; a lookup by name has to ask for the matching state.
QString getPresetEditButtonKey(bool visible) {
    return visible ? QStringLiteral("menu_presets_edit_button_visible_key")
                   : QStringLiteral("menu_presets_edit_button_invisible_key");
}
QString getPresetDeleteButtonKey(bool visible) {
    return visible ? QStringLiteral("menu_presets_delete_button_visible_key")
                   : QStringLiteral("menu_presets_delete_button_invisible_key");
}
QString presetShareButtonKey(const QString& title) { return QStringLiteral("share_button_") + title; }

namespace {
constexpr int kExpansionListRowHeight = 36;
constexpr int kErrorHeight = 18;
constexpr int kHeaderHeight = 48;
constexpr int kIconBox = 28;
}  // namespace

PresetRowIcon::PresetRowIcon(Kind kind, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
}

// Starts a fade and leaves the widget in place; m_shown changes at once, so tap() already follows
// the new state while the icon is still fading. The QPointer keeps a late animation tick from
// touching a deleted icon.
void PresetRowIcon::setShown(bool shown) {
    m_shown = shown;
    QPointer<PresetRowIcon> self = this;
    m_fade.animateTo(shown ? 1.0 : 0.0, [self] {
        if (self) self->update();
    });
    update();
}

void PresetRowIcon::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    update();
}

// A faded-out icon still receives mouse events, so the check on m_shown is what makes it inert.
void PresetRowIcon::tap() {
    if (m_shown && m_onTap) m_onTap();
}

// A press the tracker refuses is left unaccepted, and Qt then offers it to the parent widget.
void PresetRowIcon::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void PresetRowIcon::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this)) tap();
}

void PresetRowIcon::paintEvent(QPaintEvent*) {
    if (m_fade.value() <= 0.0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_fade.value());
    // A 20 by 20 box in the middle of the widget: at the 28 by 28 size that the preset row gives
    // it, the margin is 4 on each side.
    const QRectF box((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20);
    const QColor color = QColor::fromRgba(m_highlighted ? MainColors::ultraLight : MainColors::light1);
    switch (m_kind) {
        case Kind::edit: paintListIcon(p, box, ListIcon::editCircle, color); break;
        case Kind::remove: paintListIcon(p, box, ListIcon::cancelCircle, color); break;
        case Kind::share: KitContent::icon(QStringLiteral("share"), 20, color).paint(p, box); break;
    }
}

ExpansionSubtitle::ExpansionSubtitle(SubExpansionListItemViewModel model, std::shared_ptr<PresetBloc> presetBloc,
                                     QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_presetBloc(std::move(presetBloc)) {
    setObjectName(m_model.key);
    // The name is painted while the field is hidden: assistive tools read it here.
    setAccessibleName(m_model.title);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setPlaceholderText(QStringLiteral("Type here..."));
    m_field->setFont(kitFont(15, 400));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(MainColors::light1));
    m_field->setPalette(palette);
    m_field->setAttribute(Qt::WA_TranslucentBackground);
    m_field->setText(m_model.title);
    m_field->hide();
    // Connected after the first setText(), so filling in the title does not run refresh() while
    // the icons are still to be created.
    QObject::connect(m_field, &QLineEdit::textChanged, this, [this](const QString&) { refresh(); });
    QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] { submitFromKeyboard(); });
    // Factory presets get no icons. The three are created together, so code that finds m_edit
    // non-null may use m_share and m_delete too.
    if (!m_model.isFactory) {
        m_edit = new PresetRowIcon(
            PresetRowIcon::Kind::edit, [this] { toggleEdit(); }, this);
        m_share = new PresetRowIcon(
            PresetRowIcon::Kind::share,
            [this] {
                if (m_model.onShare) m_model.onShare();
            },
            this);
        m_delete = new PresetRowIcon(
            PresetRowIcon::Kind::remove,
            [this] {
                if (m_model.onDelete) m_model.onDelete();
            },
            this);
    }
    m_subscription = m_presetBloc->stream().listen(this, [this](const PresetStatePtr&) { refresh(); });
    refresh();
}

void ExpansionSubtitle::setViewModel(SubExpansionListItemViewModel model) {
    m_model = std::move(model);
    setObjectName(m_model.key);
    setAccessibleName(m_model.title);
    // Losing the selection ends the edit mode; a row that stays selected keeps it across the
    // update.
    if (!m_model.isSelected) {
        m_editing = false;
    }
    // Text that differs from the model's title is replaced, including text typed but not
    // submitted. The comparison avoids a needless textChanged, which would run refresh() an extra
    // time.
    if (m_field->text() != m_model.title) {
        m_field->setText(m_model.title);
    }
    refresh();
}

bool ExpansionSubtitle::showsContent() const {
    return dynamic_cast<const PresetLoadedState*>(m_presetBloc->state().get()) != nullptr;
}

// Both conditions count: m_editing alone does not open the field on a row that is not selected.
bool ExpansionSubtitle::isEditing() const { return m_editing && m_model.isSelected; }

// Looks for an exact, case-sensitive match among the loaded presets. The row's own title is let
// through first, since the preset itself is in that list and would otherwise block an unchanged
// name. Without loaded presets nothing counts as taken.
bool ExpansionSubtitle::isNameInUse() const {
    const auto* loaded = dynamic_cast<const PresetLoadedState*>(m_presetBloc->state().get());
    if (loaded == nullptr) return false;
    const QString text = m_field->text();
    if (text == m_model.title) return false;
    const std::string typed = text.toStdString();
    return std::any_of(loaded->presets->begin(), loaded->presets->end(),
                       [&](const Preset& preset) { return preset.name() == typed; });
}

QString ExpansionSubtitle::shownText() const { return m_field->text(); }

QString ExpansionSubtitle::errorText() const {
    return isEditing() && isNameInUse() ? QStringLiteral("This name is already in use") : QString();
}

// The same icon opens and closes the edit. A name in use keeps the field open, so the user has to
// change it before the edit can end; closing submits the text.
void ExpansionSubtitle::toggleEdit() {
    if (isNameInUse()) return;
    m_editing = !m_editing;
    refresh();
    if (isEditing()) {
        m_field->setFocus();
        return;
    }
    submitValue(m_field->text());
}

void ExpansionSubtitle::submitFromKeyboard() {
    if (isNameInUse()) return;
    submitValue(m_field->text());
    m_editing = !m_editing;
    refresh();
}

// Blank input falls back to the current title, and onRename is still called, with that old title.
// Trimming serves only the blank test: "   " becomes the title, while " Pad " is passed on with
// its spaces.
void ExpansionSubtitle::submitValue(QString text) {
    if (text.trimmed().isEmpty()) {
        text = m_model.title;
        m_field->setText(text);
    }
    if (m_model.onRename) m_model.onRename(text);
}

// During an edit a tap on the name must not select the preset again.
void ExpansionSubtitle::tapName() {
    if (!isEditing() && m_model.onSelect) m_model.onSelect();
}

// Brings icons, field and geometry in line with the model, the edit mode and the bloc's state. It
// runs on each text change, so it has to stay cheap and repeatable.
void ExpansionSubtitle::refresh() {
    const bool content = showsContent();
    const bool showIcons = isShowEditIcon();
    for (PresetRowIcon* icon : {m_edit, m_share, m_delete}) {
        if (icon == nullptr) continue;
        icon->setVisible(content);
        // Skips icons that already rest at their target, so that typing does not start a new fade
        // each time.
        if (icon->isShown() != showIcons || icon->opacity() != (showIcons ? 1.0 : 0.0)) icon->setShown(showIcons);
    }
    if (m_edit != nullptr) {
        m_edit->setObjectName(getPresetEditButtonKey(showIcons));
        m_edit->setHighlighted(isEditing());
        m_share->setObjectName(presetShareButtonKey(m_model.title));
        m_delete->setObjectName(getPresetDeleteButtonKey(showIcons));
    }
    m_field->setVisible(content && isEditing());
    updateGeometry();
    // The widget's own size may be unchanged, in which case Qt sends no resize event; the direct
    // call places the children anyway. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    update();
}

// Height 0 while the presets are not loaded, 36 normally and 54 with the error line below the
// name.
QSize ExpansionSubtitle::sizeHint() const {
    if (!showsContent()) return QSize(200, 0);
    return QSize(200, kExpansionListRowHeight + (errorText().isEmpty() ? 0 : kErrorHeight));
}

void ExpansionSubtitle::resizeEvent(QResizeEvent*) {
    const int y = (kExpansionListRowHeight - kIconBox) / 2;
    if (m_edit != nullptr) {
        // A transparent place for the delete icon's size keeps the name centred.
        m_edit->setGeometry(kIconBox, y, kIconBox, kIconBox);
        m_share->setGeometry(width() - 2 * kIconBox, y, kIconBox, kIconBox);
        m_delete->setGeometry(width() - kIconBox, y, kIconBox, kIconBox);
    }
    // The name's box leaves two icon widths and a gap of 4 on both sides. At width 300 it runs
    // from 60 to 240, centred on 150; max() keeps the width from going negative in a very narrow
    // row. paintEvent() and mouseReleaseEvent() compute the same horizontal box, so the three must
    // change together.
    m_field->setGeometry(2 * kIconBox + 4, 2, std::max(0, width() - 4 * kIconBox - 8), kExpansionListRowHeight - 4);
}

void ExpansionSubtitle::paintEvent(QPaintEvent*) {
    if (!showsContent()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF textBox(2 * kIconBox + 4, 0, std::max(0, width() - 4 * kIconBox - 8), kExpansionListRowHeight);
    // The line edit draws the text itself during an edit; only the underline and the error are
    // painted here, and the early return keeps the name from being drawn twice.
    if (isEditing()) {
        p.setPen(QPen(QColor::fromRgba(MainColors::ultraLight), 1));
        p.drawLine(textBox.bottomLeft() - QPointF(0, 3), textBox.bottomRight() - QPointF(0, 3));
        if (!errorText().isEmpty()) {
            p.setFont(kitFont(12, 400));
            p.setPen(QColor(0xE5, 0x73, 0x73));
            p.drawText(QRectF(0, kExpansionListRowHeight, width(), kErrorHeight), Qt::AlignCenter, errorText());
        }
        return;
    }
    p.setFont(kitFont(15, m_model.isSelected ? 600 : 400));
    p.setPen(QColor::fromRgba(m_model.isSelected ? MainColors::ultraLight : MainColors::light1));
    const QString elided = p.fontMetrics().elidedText(m_field->text(), Qt::ElideRight, int(textBox.width()));
    p.drawText(textBox, Qt::AlignCenter, elided);
}

void ExpansionSubtitle::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void ExpansionSubtitle::mouseReleaseEvent(QMouseEvent* event) {
    const QRectF textBox(2 * kIconBox + 4, 0, std::max(0, width() - 4 * kIconBox - 8), kExpansionListRowHeight);
    if (m_tap.release(event, textBox) && showsContent()) tapName();
}

// m_expanded is read from m_model because the parameter has already been moved from, which
// requires m_model to be declared before it. A category that starts open has its animation set to
// 1.0, so it appears open without a transition.
ExpansionTitle::ExpansionTitle(ExpansionListItemViewModel model, std::shared_ptr<PresetBloc> presetBloc,
                               QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_presetBloc(std::move(presetBloc)), m_expanded(m_model.isExpanded) {
    setObjectName(m_model.key);
    m_body = new QWidget(this);
    if (m_expanded) m_animation.setValue(1.0);
    syncRows();
    place();
}

double ExpansionTitle::heightFactor() const { return Curves::easeIn.transform(m_animation.value()); }

void ExpansionTitle::setViewModel(ExpansionListItemViewModel model) {
    const bool expandedBefore = m_model.isExpanded;
    m_model = std::move(model);
    setObjectName(m_model.key);
    // Only a change in the model's own flag can toggle the row, and only if the row is not in that
    // state yet. If the user opened a category whose model says closed, another update saying
    // closed leaves it open.
    if (m_model.isExpanded != expandedBefore && m_model.isExpanded != m_expanded) {
        setExpanded();
        return;
    }
    syncRows();
    place();
}

// Despite its name this toggles. Ticks call place(), which only moves existing rows, so the end of
// closing needs another syncRows() to drop them.
void ExpansionTitle::setExpanded() {
    m_expanded = !m_expanded;
    syncRows();
    QPointer<ExpansionTitle> self = this;
    auto tick = [self] {
        if (self) self->place();
    };
    if (m_expanded) {
        m_animation.animateTo(1.0, tick);
    } else {
        m_animation.animateTo(0.0, tick, [self] {
            // The closed row drops its presets.
            if (self) {
                self->syncRows();
                self->place();
            }
        });
    }
    place();
}

// Matches rows to items by key and rebuilds m_rows in the model's order. deleteLater() keeps a
// dropped row alive until control returns to the event loop, so a call arriving from that row's
// own handler does not destroy it in the middle.
void ExpansionTitle::syncRows() {
    if (isClosed()) {
        for (ExpansionSubtitle* row : m_rows) row->deleteLater();
        for (ExpansionSubtitle* row : m_rows) row->hide();
        m_rows.clear();
        return;
    }
    std::vector<ExpansionSubtitle*> kept;
    for (std::size_t i = 0; i < m_model.items.size(); ++i) {
        const SubExpansionListItemViewModel& item = m_model.items[i];
        auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                  [&](ExpansionSubtitle* row) { return row->viewModel().key == item.key; });
        if (found != m_rows.end()) {
            (*found)->setViewModel(item);
            kept.push_back(*found);
            // Taking the row out of m_rows means it is matched at most once, and what remains
            // after the loop is exactly what the model no longer has. erase() invalidates the
            // iterator, so it comes last.
            m_rows.erase(found);
        } else {
            auto* row = new ExpansionSubtitle(item, m_presetBloc, m_body);
            row->show();
            kept.push_back(row);
        }
    }
    for (ExpansionSubtitle* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows = std::move(kept);
}

int ExpansionTitle::columnHeight() const {
    int h = 0;
    for (ExpansionSubtitle* row : m_rows) h += row->sizeHint().height();
    return h;
}

// Rows keep their full height and the body clips them. Three rows of 36 at a factor of 0.5 give a
// body of 54, and sizeHint() then reports 48 + 54 = 102. The callback comes after the geometry, as
// the list answers it by reading sizeHint() and moving this widget.
void ExpansionTitle::place() {
    int y = 0;
    for (ExpansionSubtitle* row : m_rows) {
        const int h = row->sizeHint().height();
        row->setGeometry(0, y, width(), h);
        y += h;
    }
    const int shown = isClosed() ? 0 : static_cast<int>(std::lround(columnHeight() * heightFactor()));
    m_body->setGeometry(0, kHeaderHeight, width(), shown);
    m_body->setVisible(shown > 0);
    updateGeometry();
    if (m_onHeightChanged) m_onHeightChanged();
    update();
}

QSize ExpansionTitle::sizeHint() const {
    const int shown = isClosed() ? 0 : static_cast<int>(std::lround(columnHeight() * heightFactor()));
    return QSize(240, kHeaderHeight + shown);
}

QRect ExpansionTitle::expandIconRect() const { return QRect(width() - 44, (kHeaderHeight - 40) / 2, 40, 40); }

// Adapts the rows to the new width without calling place(), which would notify the list, and the
// list is what sets this geometry. The body keeps its current height, so a running animation is
// not disturbed.
void ExpansionTitle::resizeEvent(QResizeEvent*) {
    int y = 0;
    for (ExpansionSubtitle* row : m_rows) {
        const int h = row->sizeHint().height();
        row->setGeometry(0, y, width(), h);
        y += h;
    }
    m_body->setGeometry(0, kHeaderHeight, width(), m_body->height());
}

void ExpansionTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kitFont(17, 700));
    p.setPen(QColor::fromRgba(MainColors::ultraLight));
    p.drawText(QRectF(12, 0, width() - 60, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, m_model.title);
    p.setPen(QPen(withOpacity(MainColors::light1, 0.3), 1));
    p.drawLine(QPointF(12, kHeaderHeight - 0.5), QPointF(width() - 12, kHeaderHeight - 0.5));
    const QRectF icon = expandIconRect();
    p.save();
    // With the origin at the icon's centre the arrow turns in place; the box from -14 to 14 is
    // drawn around that point.
    p.translate(icon.center());
    p.rotate(iconTurns() * 360.0);
    KitContent::icon(QStringLiteral("expand_more"), 28, QColor::fromRgba(MainColors::ultraLight))
        .paint(p, QRectF(-14, -14, 28, 28));
    p.restore();
}

void ExpansionTitle::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void ExpansionTitle::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release on the arrow's box toggles the category, not one on the title text.
    if (m_tap.release(event, QRectF(expandIconRect()))) setExpanded();
}

ExpansionList::ExpansionList(std::vector<ExpansionListItemViewModel> models, std::shared_ptr<PresetBloc> presetBloc,
                             QWidget* parent)
    : QWidget(parent), m_presetBloc(std::move(presetBloc)) {
    // A universe's categories and presets go on below the list's foot: the rows scroll under a
    // drag and the wheel.
    m_content = new QWidget;
    m_scroll = KineticScroll::plainArea(m_content, this);
    m_scroll->setObjectName(QStringLiteral("preset_list"));
    // Comes last because it ends in place(), which needs both m_scroll and m_content.
    setViewModels(std::move(models));
}

// Reuses category rows by key in the same way as ExpansionTitle::syncRows(). Updating a reused row
// can call place() through its height callback while m_rows is only partly processed; that is
// harmless to the iterator since place() does not change m_rows, and the final place() sets the
// positions that count.
void ExpansionList::setViewModels(std::vector<ExpansionListItemViewModel> models) {
    std::vector<ExpansionTitle*> kept;
    for (ExpansionListItemViewModel& model : models) {
        auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                  [&](ExpansionTitle* row) { return row->viewModel().key == model.key; });
        if (found != m_rows.end()) {
            (*found)->setViewModel(std::move(model));
            kept.push_back(*found);
            m_rows.erase(found);
        } else {
            auto* row = new ExpansionTitle(std::move(model), m_presetBloc, m_content);
            // Set after construction, so the place() in the new row's constructor does not reach
            // the list before the row is in m_rows.
            row->setOnHeightChanged([this] { place(); });
            row->show();
            kept.push_back(row);
        }
    }
    for (ExpansionTitle* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows = std::move(kept);
    place();
}

// Returns null for an unknown key and also for a preset in a closed category, because closed
// categories hold no preset rows.
ExpansionSubtitle* ExpansionList::presetRow(const QString& categoryKey, const QString& presetKey) const {
    for (ExpansionTitle* category : m_rows) {
        if (category->viewModel().key != categoryKey) continue;
        for (ExpansionSubtitle* row : category->rows()) {
            if (row->viewModel().key == presetKey) return row;
        }
    }
    return nullptr;
}

void ExpansionList::place() {
    m_scroll->setGeometry(rect());
    int y = 0;
    for (ExpansionTitle* row : m_rows) {
        const int h = row->sizeHint().height();
        row->setGeometry(0, y, width(), h);
        y += h;
    }
    // The content is at least as tall as the list: rows totalling 200 in a list of 500 give 500,
    // rows totalling 800 give 800 and can be scrolled.
    m_content->resize(width(), std::max(y, height()));
}

void ExpansionList::resizeEvent(QResizeEvent*) { place(); }

}  // namespace lw

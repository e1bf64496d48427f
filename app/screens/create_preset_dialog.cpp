/*
 * Builds the panel in which a new preset gets its name, and the dialog frame around it. A state
 * from the preset bloc or a change of the text ends in refresh(), which updates the panel from
 * loaded() and from the two results that nameListener() keeps: the preset to overwrite and the
 * factory flag. A press passes the selected universe and the typed name to one of two callbacks.
 * makeParts() wraps those callbacks so that they also close the frame, which is why the panel is
 * made first and reaches the frame through a shared pointer.
 */
#include "screens/create_preset_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "screens/save_new_preset_dialog.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/tabs.h"

namespace lw {

// start() and refresh() come last because they touch the field, the warning and the button, which
// must all exist by then. Calling them here picks up a preset list that is already loaded, without
// waiting for the next state from the stream.
CreatePresetTabPanel::CreatePresetTabPanel(std::shared_ptr<PresetBloc> presetBloc,
                                           std::shared_ptr<UniverseBloc> universeBloc, QString seedName,
                                           CreatePresetAction create, OverwritePresetAction overwrite, QWidget* parent)
    : QWidget(parent),
      m_presetBloc(std::move(presetBloc)),
      m_universeBloc(std::move(universeBloc)),
      m_seedName(std::move(seedName)),
      m_create(std::move(create)),
      m_overwrite(std::move(overwrite)) {
    auto* outer = new QVBoxLayout(this);
    // The kit's dialog margin: the tab view itself spans the whole dialog, so that its strip
    // centres the title in the dialog.
    outer->setContentsMargins(40, 12, 40, 0);
    outer->setSpacing(0);
    m_loading = new LoadingIndicator;
    outer->addWidget(m_loading);

    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(kitText(QStringLiteral("Preset name"), 16, 500, MainColors::ultraLight, Qt::AlignLeft));
    column->addWidget(dialogGap(8));
    NameField::Style style;
    style.hint = QStringLiteral("type here...");
    style.hintColor = MainColors::light1;
    style.centred = false;
    style.underline = NameField::Style::Underline::always;
    style.prefix = listIconImage(ListIcon::edit, 16, QColor::fromRgba(MainColors::light3));
    m_field = new NameField(style, {});
    m_field->edit()->setObjectName(QStringLiteral("create_preset_name_textfield_key"));
    column->addWidget(m_field);
    // The box holds the 12 pixels above the warning, so hiding it removes the gap along with the
    // text.
    m_warningBox = new QWidget;
    auto* warningLayout = new QVBoxLayout(m_warningBox);
    warningLayout->setContentsMargins(0, 12, 0, 0);
    m_warning = new WarningRow;
    warningLayout->addWidget(m_warning);
    column->addWidget(m_warningBox);
    column->addWidget(dialogGap(24));
    auto* row = new QHBoxLayout;
    m_button = new GradientElevatedButton(
        QStringLiteral("Save"), [this] { press(); }, true);
    m_button->setObjectName(QStringLiteral("menu_presets_add_save_button_key"));
    row->addStretch();
    row->addWidget(m_button);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    outer->addWidget(m_content, 1);

    QObject::connect(m_field->edit(), &QLineEdit::textChanged, this, [this](const QString&) { nameListener(); });
    m_subscription = m_presetBloc->stream().listen(this, [this](const PresetStatePtr&) {
        start();
        refresh();
    });
    start();
    refresh();
}

// Null in any state that is not a PresetLoadedState. The pointer borrows from the bloc's current
// state, so use it at once and do not keep it.
const PresetLoadedState* CreatePresetTabPanel::loaded() const {
    return dynamic_cast<const PresetLoadedState*>(m_presetBloc->state().get());
}

void CreatePresetTabPanel::start() {
    // The proposal needs the universe's presets; a dialog opened before they are there
    // proposes it once they arrive.
    if (m_started || loaded() == nullptr) {
        return;
    }
    // From here on later states leave the field alone, so a name the user has typed is not
    // replaced by a fresh proposal.
    m_started = true;
    m_field->setText(m_seedName.isEmpty() ? QString() : generateName(*loaded()->presets, m_seedName));
    // QLineEdit emits textChanged only on a real change, so with an empty seed the call above may
    // emit nothing; the direct call makes sure the check runs.
    nameListener();
}

// Compares the whole name exactly, with case and outer spaces: beside a preset "Tavern", the text
// "tavern" counts as free. Without a loaded list the earlier results stay.
void CreatePresetTabPanel::nameListener() {
    const PresetLoadedState* state = loaded();
    if (state == nullptr) {
        return;
    }
    const std::string typed = m_field->text().toStdString();
    m_presetToOverwrite.reset();
    m_isFactoryPresetName = false;
    for (const Preset& preset : *state->presets) {
        if (preset.name() != typed) continue;
        // The first match becomes the target, but the loop goes on, because a factory preset of
        // the same name further down must still block the name.
        if (!m_presetToOverwrite) m_presetToOverwrite = preset;
        if (preset.isFactory()) m_isFactoryPresetName = true;
    }
    refresh();
}

void CreatePresetTabPanel::refresh() {
    const bool isLoading = showsLoading();
    m_loading->setVisible(isLoading);
    m_content->setVisible(!isLoading);
    m_warning->setText(warningText());
    m_warningBox->setVisible(!warningText().isEmpty());
    m_button->setDisabled(isButtonDisabled());
    if (m_button->text() != buttonText()) {
        // The label is fixed at construction: a new button carries the new one.
        auto* button = new GradientElevatedButton(
            buttonText(), [this] { press(); }, isButtonDisabled());
        button->setObjectName(m_button->objectName());
        // The button sits in the nested row, so the search from the outer layout has to be
        // recursive. replaceWidget hands back the old layout item, which the caller owns, and
        // leaves the old button alive.
        delete m_button->parentWidget()->layout()->replaceWidget(m_button, button, Qt::FindChildrenRecursively);
        m_button->hide();
        // Deletion waits for the event loop in case refresh() is reached from this button's own
        // click handler. A pointer taken from actionButton() earlier goes stale when the label
        // changes.
        m_button->deleteLater();
        m_button = button;
    }
}

QString CreatePresetTabPanel::text() const { return m_field->text(); }
void CreatePresetTabPanel::setText(const QString& text) { m_field->setText(text); }
bool CreatePresetTabPanel::showsLoading() const { return loaded() == nullptr; }

QString CreatePresetTabPanel::buttonText() const {
    return m_presetToOverwrite ? QStringLiteral("Overwrite") : QStringLiteral("Save");
}

// Trimming serves this test alone: three spaces disable the button, while press() passes the text
// on as typed.
bool CreatePresetTabPanel::isButtonDisabled() const {
    return m_field->text().trimmed().isEmpty() || m_isFactoryPresetName;
}

QString CreatePresetTabPanel::warningText() const {
    // Tested first because a factory name also sets m_presetToOverwrite, and the overwrite text
    // would announce something that the disabled button refuses.
    if (m_isFactoryPresetName) {
        return QStringLiteral("The preset cannot have the same name as a Factory Preset.");
    }
    if (m_presetToOverwrite) {
        return QStringLiteral("This name is already in use, if you proceed, the preset will be overwritten.");
    }
    return {};
}

void CreatePresetTabPanel::press() {
    if (showsLoading() || isButtonDisabled()) {
        return;
    }
    // The callbacks need a universe, so while none is selected a press does nothing.
    const auto* universes = dynamic_cast<const UniverseSelectedState*>(m_universeBloc->state().get());
    if (universes == nullptr) {
        return;
    }
    const QString name = m_field->text();
    if (m_presetToOverwrite) {
        if (m_overwrite) m_overwrite(universes->selected, name, *m_presetToOverwrite);
    } else if (m_create) {
        m_create(universes->selected, name);
    }
}

CreatePresetScreen::Parts CreatePresetScreen::makeParts(QString seedName, std::shared_ptr<PresetBloc> presetBloc,
                                                        std::shared_ptr<UniverseBloc> universeBloc,
                                                        CreatePresetAction create, OverwritePresetAction overwrite) {
    // The panel's actions close the frame, which exists only after the panel.
    auto frame = std::make_shared<QPointer<QWidget>>();
    // The pointer is empty until the CreatePresetScreen constructor stores itself in it, and
    // QPointer turns null when the frame is deleted, so a late call closes nothing.
    auto closeFrame = [frame] {
        if (*frame) closeDialogOf(*frame);
    };
    auto* panel = new CreatePresetTabPanel(
        std::move(presetBloc), std::move(universeBloc), std::move(seedName),
        [create = std::move(create), closeFrame](const Universe& universe, const QString& name) {
            if (create) create(universe, name);
            closeFrame();
        },
        [overwrite = std::move(overwrite), closeFrame](const Universe& universe, const QString& name,
                                                       const Preset& target) {
            if (overwrite) overwrite(universe, name, target);
            closeFrame();
        });
    return Parts{panel, frame};
}

CreatePresetScreen::CreatePresetScreen(QString title, QString seedName, std::shared_ptr<PresetBloc> presetBloc,
                                       std::shared_ptr<UniverseBloc> universeBloc, CreatePresetAction create,
                                       OverwritePresetAction overwrite, double width)
    : CreatePresetScreen(title,
                         makeParts(std::move(seedName), std::move(presetBloc), std::move(universeBloc),
                                   std::move(create), std::move(overwrite)),
                         width) {}

CreatePresetScreen::CreatePresetScreen(QString title, Parts parts, double width)
    : PopupDialogLayout(new DialogTitle(QString(), QStringLiteral("menu_close_button_key"), true, 18), {[&] {
                            auto* tabs = new MyTabView({title}, {parts.panel}, width);
                            tabs->setFixedHeight(400);
                            return static_cast<QWidget*>(tabs);
                        }()},
                        QMarginsF(0, 0, 0, 0)),
      m_titleNames{title},
      m_panel(parts.panel) {
    setObjectName(QStringLiteral("create_preset_screen"));
    *parts.frame = this;
}

Task<RouteResult> CreatePresetScreen::show(const QWidget* context, CreatePresetScreen* screen) {
    return showKitDialog(context, screen, true);
}

}  // namespace lw

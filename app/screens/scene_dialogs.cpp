/*
 * Builds the dialogs that name, overwrite and delete scenes. Each public constructor hands texts,
 * start name and clash message to a shared base, which fills the field and runs a first check;
 * from then on every edit runs the check again, and it settles the message and the state of the
 * button together. A confirmed dialog first calls its callback and then closes itself. The buttons
 * need a pointer to the dialog, which does not exist while its children are being made, so a
 * placeholder is laid out first and swapped for the real button in the constructor body.
 */
#include "screens/scene_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "screens/name_field.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"

namespace lw {

namespace {

const QString kCloseKey = QStringLiteral("scene_dialog_close_button_key");

// Compares the exact UTF-8 bytes and leaves no scene out, unlike sceneNameClashes(), because a
// generated name belongs to no scene yet.
bool hasSceneNamed(const std::vector<SceneConfigRef>& scenes, const std::string& name) {
    for (const SceneConfigRef& scene : scenes) {
        if (scene->name() == name) return true;
    }
    return false;
}

// A row that centres its one child at its preferred width.
QWidget* centred(QWidget* child) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(child);
    layout->addStretch();
    return row;
}

}  // namespace

QString generateDefaultSceneName(const std::vector<SceneConfigRef>& scenes) {
    // Gaps are not filled: with "Scene #1" and "Scene #3" the count starts at 3, finds that taken
    // and yields "Scene #4". The list is finite, so the loop ends.
    std::size_t n = scenes.size() + 1;
    while (hasSceneNamed(scenes, "Scene #" + std::to_string(n))) {
        ++n;
    }
    return QStringLiteral("Scene #%1").arg(n);
}

bool sceneNameClashes(const std::vector<SceneConfigRef>& scenes, const QString& trimmedName,
                      const std::optional<UuidValue>& editedId) {
    const std::string name = trimmedName.toStdString();
    for (const SceneConfigRef& scene : scenes) {
        // Skipping by id, not by name, lets a scene keep its own name while a second scene that
        // bears the same name still clashes.
        if (editedId && scene->id() == *editedId) continue;
        if (scene->name() == name) return true;
    }
    return false;
}

// Carries the widgets from the public constructor to the private one: the base class needs title
// and children before the members that point at them can be set.
struct SceneDialog::Parts {
    DialogTitle* title;
    NameField* field;
    QWidget* errorBox;
    WarningRow* errorRow;
    GradientElevatedButton* save;
    std::vector<QWidget*> children;
};

// The lambda runs before the object exists, so it must not touch members. It reads just the title
// and the message, which are not moved from, so the order in which the arguments are evaluated
// does not matter.
SceneDialog::SceneDialog(const QString& title, const QString& message, SaveFunction onSave,
                         std::vector<SceneConfigRef> scenes, SceneConfigRef edited, Kind kind, QString startText)
    : SceneDialog(
          [&] {
              Parts parts;
              parts.title = new DialogTitle(title, kCloseKey, true, 18);
              NameField::Style style;
              style.hintColor = MainColors::ultraLight;
              parts.field = new NameField(style, {});
              // Gap and warning share one box, so hiding the box takes away the space above the
              // message as well.
              parts.errorBox = new QWidget;
              auto* errorLayout = new QVBoxLayout(parts.errorBox);
              errorLayout->setContentsMargins(0, 0, 0, 0);
              errorLayout->setSpacing(0);
              errorLayout->addWidget(dialogGap(25));
              parts.errorRow = new WarningRow;
              errorLayout->addWidget(parts.errorRow);
              parts.save = new GradientElevatedButton(QStringLiteral("Save"), {}, true);
              parts.children = {
                  dialogColumn({dialogGap(18), kitText(message, 14, 500, MainColors::light3), dialogGap(24),
                                parts.field, dialogGap(10), parts.errorBox, dialogGap(25), centred(parts.save)})};
              return parts;
          }(),
          std::move(onSave), std::move(scenes), std::move(edited), std::move(kind), std::move(startText)) {}

SceneDialog::SceneDialog(Parts parts, SaveFunction onSave, std::vector<SceneConfigRef> scenes, SceneConfigRef edited,
                         Kind kind, QString startText)
    : PopupDialogLayout(parts.title, parts.children),
      m_saveFunction(std::move(onSave)),
      m_scenes(std::move(scenes)),
      m_edited(std::move(edited)),
      m_kind(std::move(kind)),
      m_field(parts.field),
      m_errorBox(parts.errorBox),
      m_errorRow(parts.errorRow),
      m_save(parts.save) {
    // The button was built before the dialog existed; it saves through the dialog.
    auto* button = new GradientElevatedButton(
        QStringLiteral("Save"), [this] { save(); }, true);
    // replaceWidget() returns the old layout item, which the caller owns, and leaves the old
    // button a child of the row; so both are deleted, item first.
    delete m_save->parentWidget()->layout()->replaceWidget(m_save, button);
    delete m_save;
    m_save = button;
    if (m_kind.fieldKey) {
        m_field->setObjectName(*m_kind.fieldKey);
    }
    m_field->setText(startText);
    // The connection below is made after setText(), so the start text is checked by hand. It has
    // to follow the swap, since check() sets the state of m_save.
    check(startText);
    QObject::connect(m_field->edit(), &QLineEdit::textChanged, this, [this](const QString& text) { check(text); });
    focusWhenShown(m_field->edit());
}

void SceneDialog::check(const QString& text) {
    const QString trimmed = text.trimmed();
    m_clash = sceneNameClashes(m_scenes, trimmed,
                               m_edited ? std::optional<UuidValue>(m_edited->id()) : std::optional<UuidValue>());
    // The message tells of a clash alone; an empty name just leaves "Save" disabled. m_clash must
    // be set by now, because isSaveEnabled() reads it.
    m_errorText = m_clash ? m_kind.clashMessage : QString();
    m_errorRow->setText(m_errorText);
    m_errorBox->setVisible(!m_errorText.isEmpty());
    m_save->setDisabled(!isSaveEnabled());
    updateGeometry();
    relayoutDialog(this);
}

bool SceneDialog::isSaveEnabled() const { return !m_field->text().trimmed().isEmpty() && !m_clash; }

void SceneDialog::save() {
    // Checked again here because save() is public and can be called without the button.
    if (!isSaveEnabled()) {
        return;
    }
    const QString name = m_field->text().trimmed();
    if (m_saveFunction) m_saveFunction(name);
    closeDialogOf(this);
}

// The list is copied, not moved, into the base: the default name is generated from it in the same
// call, and the order of evaluation is unspecified. No scene is being edited, so all of them count
// for a clash.
CreateSceneDialog::CreateSceneDialog(const QString& title, const QString& message, SaveFunction save,
                                     std::vector<SceneConfigRef> scenes)
    : SceneDialog(title, message, std::move(save), scenes, nullptr,
                  Kind{QStringLiteral("This name is already in use."), QStringLiteral("create_scene_textfield_key")},
                  generateDefaultSceneName(scenes)) {}

// The scene itself is left out of the clash check, so its unchanged name can be confirmed straight
// away.
EditOverrideDialog::EditOverrideDialog(const QString& title, const QString& message, SaveFunction save,
                                       std::vector<SceneConfigRef> scenes, SceneConfigRef scene)
    : SceneDialog(title, message, std::move(save), std::move(scenes), scene,
                  Kind{QStringLiteral("This name is already in use."), std::nullopt},
                  scene ? QString::fromStdString(scene->name()) : QString()) {}

SceneRenameDialog::SceneRenameDialog(const QString& title, const QString& message, SaveFunction save,
                                     std::vector<SceneConfigRef> scenes, SceneConfigRef scene)
    : SceneDialog(title, message, std::move(save), std::move(scenes), scene,
                  Kind{QStringLiteral("This name is already in use by another scene."),
                       QStringLiteral("rename_scene_textformfield_key")},
                  scene ? QString::fromStdString(scene->name()) : QString()) {}

SceneDeleteDialog::SceneDeleteDialog(const QString& message, std::function<void()> confirm)
    : SceneDeleteDialog(message, std::move(confirm), new GradientElevatedButton(QStringLiteral("Yes"), {}, false)) {}

// The placeholder comes in as a parameter so that the base's child list and the body below can
// both refer to it.
SceneDeleteDialog::SceneDeleteDialog(const QString& message, std::function<void()> confirm,
                                     GradientElevatedButton* placeholder)
    : PopupDialogLayout(
          new DialogTitle(QStringLiteral("DELETE SCENE"), kCloseKey, true, 18),
          {dialogGap(18), kitText(message, 14, 500, MainColors::light3), dialogGap(25), centred(placeholder)}) {
    // The button was built before the dialog existed; it confirms through the dialog.
    m_yes = new GradientElevatedButton(
        QStringLiteral("Yes"),
        [this, confirm = std::move(confirm)] {
            if (confirm) confirm();
            closeDialogOf(this);
        },
        false);
    delete placeholder->parentWidget()->layout()->replaceWidget(placeholder, m_yes);
    delete placeholder;
}

}  // namespace lw

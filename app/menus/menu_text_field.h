#pragma once

// The menus' one-line text field: a frameless line edit over a painted underline, a
// Material icon in front, an optional trailing control and the validation message under
// it once the user has touched the field.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace lw {

class MyIconButton;

class MenuTextField : public QWidget {
public:
    struct Style {
        QString hint;
        QString icon;  // a Material Icons ligature name
        bool password = false;
        // The message shown while the field is invalid; none when valid.
        std::function<std::optional<QString>(const QString&)> validator;
    };
    explicit MenuTextField(Style style, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    // Password fields: whether the text shows in clear.
    bool isTextVisible() const { return m_visible; }
    void setTextVisible(bool visible);
    MyIconButton* visibilityButton() const { return m_eye; }
    // Validates now and shows the message; true when valid.
    bool validate();
    std::optional<QString> message() const { return m_message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();

    Style m_style;
    QLineEdit* m_edit;
    MyIconButton* m_eye = nullptr;
    bool m_visible = false;
    bool m_touched = false;
    std::optional<QString> m_message;
};

}  // namespace lw

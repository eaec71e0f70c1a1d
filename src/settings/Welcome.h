#pragma once

#include "window/Views.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class ActionButton;
class Library;
class PickerField;
class QLabel;
class QPushButton;

// The first-run sheet: the consent page until the terms are accepted, then a three-step guide
// to the main window, in English or Roman Urdu. There is no way back to an earlier step.
class Welcome : public QWidget {
    Q_OBJECT

public:
    struct Page {
        QString symbol;
        QString title;
        QString body;
    };

    struct Environment {
        // The user's preferred languages, most preferred first; empty: the system's.
        std::function<QStringList()> preferredLanguages;
    };

    Welcome(const ViewContext& context, const WalkthroughHooks& hooks, Environment environment,
            QWidget* parent = nullptr);

    // The settings' language rule applied to the library's guide language.
    bool urdu() const;
    // The guide in the language of `urdu`.
    static const QList<Page>& pages(bool urdu);
    static Page consent(bool urdu);

    int step() const { return m_step; }
    // What is shown now: the consent page or the guide row `step`.
    Page page() const;

    // The parts, for tests and the self-test picture.
    QLabel* titleLabel() const { return m_title; }
    QLabel* bodyLabel() const { return m_body; }
    QLabel* stepLabel() const { return m_stepLabel; }
    QPushButton* leftButton() const { return m_left; }
    ActionButton* rightButton() const { return m_right; }
    PickerField* languagePicker() const { return m_language; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void left();
    void right();
    void finish();

    Library* m_model;
    WalkthroughHooks m_hooks;
    Environment m_environment;
    int m_step = 0;
    bool m_holdPage = false;

    PickerField* m_language = nullptr;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_stepLabel = nullptr;
    QPushButton* m_left = nullptr;
    ActionButton* m_right = nullptr;
};

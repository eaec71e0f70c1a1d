#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class Library;
class PickerField;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SubscriptionMonitor;

// The panel where sources are followed and unfollowed, the check interval is chosen and a
// check is started by hand. Following and unfollowing save the history file at once; the
// interval is a plain preference change, which the main window saves and hands on to the
// monitor.
class SubscriptionView : public QWidget {
    Q_OBJECT

public:
    SubscriptionView(Library* model, SubscriptionMonitor* monitor, QWidget* parent = nullptr);

    QString input() const;
    void setInput(const QString& input);
    QString warning() const { return m_warning; }

    void follow();
    void checkNow();
    void unfollow(const QString& address);

    // How a followed address reads in its row: without the main web address in front.
    static QString shortAddress(const QString& address);

    // The parts, for tests.
    QLineEdit* field() const { return m_field; }
    QPushButton* followButton() const { return m_follow; }
    QPushButton* checkButton() const { return m_check; }
    PickerField* intervalPicker() const { return m_interval; }
    QLabel* statusLabel() const { return m_status; }
    // The Unfollow button of each row, in list order.
    QList<QPushButton*> unfollowButtons() const;
    // The shown text of each row, in list order.
    QStringList rowTexts() const;

private:
    void setWarning(const QString& warning);
    void refresh();
    void rebuildRows();

    Library* m_model;
    QPointer<SubscriptionMonitor> m_monitor;
    QString m_warning;
    QStringList m_shown;

    QLineEdit* m_field = nullptr;
    QPushButton* m_follow = nullptr;
    PickerField* m_interval = nullptr;
    QPushButton* m_check = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_rows = nullptr;
};

#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class SymbolButton;

// The completion card over the bottom-right corner of the list: the last saved job.
class DownloadListCard : public QWidget {
    Q_OBJECT

public:
    explicit DownloadListCard(QWidget* parent = nullptr);

    void setText(const QString& headline, const QString& title);
    QString headline() const { return m_headline; }
    QString title() const { return m_title; }
    SymbolButton* closeButton() const { return m_close; }

    QSize sizeHint() const override;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList titleLines() const;
    int contentHeight() const;

    QWidget* m_face;
    SymbolButton* m_close;
    QString m_headline;
    QString m_title;
};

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
    // The start of the title that the card lays out, as one line.
    QString title() const { return m_title; }
    // The title as drawn: at most two lines, the second elided when the title goes on.
    QStringList lines() const;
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

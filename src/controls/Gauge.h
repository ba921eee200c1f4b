#pragma once
// TGauge: a horizontal percentage gauge with its value written across it.

#include <QProgressBar>

class TGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    int Progress() const { return value(); }
    // Clamped to MinValue..MaxValue.
    void SetProgress(int Value);
    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }
    // The share of the range done, in whole percent.
    int PercentDone() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

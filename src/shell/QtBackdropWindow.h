#pragma once

#include "shell/PanelWindow.h"

#include <QWidget>

class QVariantAnimation;

namespace lumenfly {

// A frameless black window over a whole screen, kept above other windows but below the panel,
// whose opacity is the dim. Needs a compositor: without one the opacity is ignored.
class QtBackdropWindow final : public QWidget, public Backdrop {
public:
    QtBackdropWindow();
    ~QtBackdropWindow() override;

    RectF frame() const override;
    void setFrame(RectF frame) override;
    double dimAlpha() const override { return dim; }
    void setDimAlpha(double alpha) override;
    bool isVisible() const override;
    void orderBelow(PanelWindow& window, Seconds fadeIn) override;
    void orderOut() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double dim = 0;
    QVariantAnimation* fade = nullptr;
};

} // namespace lumenfly

#pragma once

#include <QEnterEvent>
#include <QEvent>

// A button whose face lights up under the pointer: it knows whether the pointer is over it and
// redraws as the pointer comes and goes. `Button` is the Qt button it paints over.
template <typename Button>
class HoverButton : public Button {
public:
    using Button::Button;

protected:
    bool hovering() const { return m_hovering; }

    void enterEvent(QEnterEvent* event) override
    {
        m_hovering = true;
        this->update();
        Button::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_hovering = false;
        this->update();
        Button::leaveEvent(event);
    }

private:
    bool m_hovering = false;
};

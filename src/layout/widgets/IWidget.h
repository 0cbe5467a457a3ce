#pragma once

#include <vector>

class Field;
class QWidget;
class TagWidget;

// A control of a layout page joined with what it shows: its layout element,
// the field it is bound to, and the rules that keep both in step.
class IWidget
{
public:
    virtual ~IWidget() = default;

    // Called once all controls of the page exist (sliders find their buddies).
    virtual void Initialize() = 0;
    // The bound field; null for buttons, group boxes, rules and widgets
    // without id.
    virtual Field* GetField() const = 0;
    // The fields whose changes the widget shows.
    virtual std::vector<Field*> GetFields() const = 0;
    virtual QWidget* GetWnd() = 0;
    // Shows the field's current value.
    virtual void Refresh() = 0;
    // Evaluates the disable expression and enables or disables the control.
    virtual void UpdateEnable() = 0;
    // Gives the field the element's value when forced or when the field has
    // no value yet, then shows it.
    virtual void ApplyInitialValue(bool force) = 0;
    // Commits typed text that differs from the field (edit fields only).
    virtual void CommitEdit() = 0;
    virtual TagWidget* GetTag() const = 0;
};

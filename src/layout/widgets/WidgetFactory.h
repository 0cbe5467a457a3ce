#pragma once

#include <memory>

class IConsumerWnd;
class IWidget;
class QRect;
class TagWidget;

// Makes the widget of a widget element with its control inside the owner's
// window: the kind's control with its caption and ranges, the rectangle and
// the control id, then the initial value applied without force. The element
// records the widget; the caller hands it to the owner (AddWidget) and
// initialises it once every control of the page exists. Null for pages and
// elements of no widget kind. Throws the widget's text errors ("Bad units").
std::unique_ptr<IWidget> CreateWidget(IConsumerWnd& owner, TagWidget& element, const QRect& rect, int controlId);

#pragma once

class IWidget;

// Gives a widget's control the parts of its element's window style that the
// widget classes do not already act on: the TABSTOP bit becomes the focus
// policy of the controls that take the keyboard, and the edge styles (client
// edge, static edge, border) the frame of edit fields and texts.
void ApplyControlStyle(IWidget& widget);

#include "flash/vesk/VeskLoaderFrame.h"

VeskLoaderFrame::VeskLoaderFrame(QWidget* parent) : QVToolFrame(parent) {}

#pragma once

#include "app/tools/QVToolFrame.h"

// The small-projector loader's frame. A close asked for while its view writes
// the device is carried out once the download has ended, as during every
// wait of the GUI thread (the download is one): the view holds the link and
// the progress.
class VeskLoaderFrame : public QVToolFrame
{
    Q_OBJECT

public:
    explicit VeskLoaderFrame(QWidget* parent = nullptr);
};

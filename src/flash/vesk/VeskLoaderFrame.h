#pragma once

#include "app/tools/QVToolFrame.h"

// The small-projector loader's frame. It stays open while its view runs a
// download: the download pumps messages, so a close request can arrive in
// the middle of it, and the view holds the link and the progress.
class VeskLoaderFrame : public QVToolFrame
{
    Q_OBJECT

public:
    explicit VeskLoaderFrame(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};

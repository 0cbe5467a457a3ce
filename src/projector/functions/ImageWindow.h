#pragma once

#include "platform/CString.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;

// An image shown unscaled in a scroll area, centred while it is smaller than
// the window.
class CImageView : public QScrollArea
{
public:
    static constexpr std::uint32_t kCloseCommand = 41014;
    // The scroll size of a view that never loaded a file.
    static constexpr int kNoImageSize = 400;

    explicit CImageView(QWidget* parent = nullptr);

    // Reads the file; one that cannot be read or decoded leaves an empty
    // view of zero size, without a message. The frame's title becomes the path.
    void LoadImage(const CString& path);

    // The image's size in pixels; 400 x 400 before any load, 0 x 0 after a
    // load that gave no image.
    QSize GetScrollSize() const;
    const QImage& GetImage() const { return m_image; }

private:
    QLabel* m_label;
    QImage m_image;
    bool m_loaded = false;
};

// A top-level window showing one image, with Close and a full-screen toggle
// (also on Esc). Its identity is what DisplayImage hands to expressions.
class CImageFrame : public QMainWindow
{
public:
    static constexpr std::uint32_t kResourceId = 9123;
    static constexpr std::uint32_t kFullScreenCommand = 41013;
    static constexpr const char* kTitle = "Image";

    explicit CImageFrame(std::uint32_t identity);

    // Unique among the open image windows, never 0.
    std::uint32_t GetIdentity() const { return m_identity; }
    CImageView* GetView() const { return m_view; }
    bool IsFullScreen() const { return m_fullScreen; }

    // Full screen hides the menu bar with the caption, so only the image is
    // seen; the toggle brings both back.
    void ToggleFullScreen();
    // The Close command: the window goes once the current event is handled.
    void CloseFrame();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::uint32_t m_identity;
    CImageView* m_view;
    bool m_fullScreen = false;
};

// Makes and closes the image windows of the DisplayImage and CloseImage
// functions. The one instance is made by the first DisplayImage and stays
// until the process ends. The windows close with the main window.
class CImageTemplate
{
public:
    // Frames open at this size and shrink to fit a smaller image.
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 480;
    static constexpr const char* kCreateFailedText = "Failed to create empty document.";

    // The instance, or null before the first DisplayImage.
    static CImageTemplate* GetInstance();
    // The instance, made on first use.
    static CImageTemplate& Instance();

    CImageTemplate() = default;
    ~CImageTemplate();
    CImageTemplate(const CImageTemplate&) = delete;
    CImageTemplate& operator=(const CImageTemplate&) = delete;

    // A new visible window showing the file, moved to the monitor of that
    // index (primary first) when it exists and is not where the window
    // opened, then made full screen when asked. Null, after the standard
    // message, when no window can be made (no widget application).
    CImageFrame* OpenImage(const CString& path, bool fullScreen, int monitorIndex);
    // Closes every image window when `identity` is 0, else the one with that
    // identity (none when no such window is open).
    void CloseImages(std::uint32_t identity);

    // The open image windows, oldest first.
    std::vector<CImageFrame*> GetFrames() const;

    // The monitors' rectangles in virtual-screen coordinates, the primary
    // monitor first and the others in the system's order.
    static std::vector<QRect> EnumerateMonitors();

private:
    std::vector<QPointer<CImageFrame>> m_frames;
    std::uint32_t m_nextIdentity = 1;
    // Closes every image window when the last window that keeps the program
    // running (the main window) has closed.
    QMetaObject::Connection m_closeWithProgram;
};

// Images from files a user chose (an own background): read off the interface thread, and only
// from a regular file of bounded size. A FIFO, a device or a folder given such a name could
// block a read for good or never end it, and a huge file would eat the memory; neither may
// freeze the window. Interface thread for LoadImageFile; ReadImageFile on any thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

namespace qv::ui {

// The largest image file taken, and the largest image (in pixels) decoded from one.
inline constexpr qint64 kMaxImageFileBytes = 32 * 1024 * 1024;
inline constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

// The decoded image, or a null one for anything but a regular file of at most
// kMaxImageFileBytes that holds an image of at most kMaxImagePixels. Never waits on the file:
// it is opened without blocking and looked at before it is read.
QImage ReadImageFile(const QString& path);

// Reads `path` on a worker thread and hands the result (null when it could not be used) to
// `done` on the interface thread, unless `receiver` is gone by then.
void LoadImageFile(const QString& path, QObject* receiver, std::function<void(QImage)> done);

}  // namespace qv::ui

#include "ui/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include "platform/trace.h"

namespace qv::ui {

QImage ReadImageFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat info {};
  QByteArray bytes;
  bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                info.st_size <= kMaxImageFileBytes;
  if (usable) {
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
      if (got <= 0) break;  // a file that shrank meanwhile is read as far as it goes
      done += got;
    }
    bytes.truncate(done);
  }
  ::close(fd);
  if (!usable) {
    Trace("image %s: not a regular file of at most %lld bytes\n", name.constData(),
          static_cast<long long>(kMaxImageFileBytes));
    return {};
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kMaxImagePixels) {
    Trace("image %s: no image, or too large an image\n", name.constData());
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) Trace("image %s: cannot be read\n", name.constData());
  return image;
}

void LoadImageFile(const QString& path, QObject* receiver, std::function<void(QImage)> done) {
  QPointer<QObject> target(receiver);
  QThreadPool::globalInstance()->start([path, target, done = std::move(done)] {
    QImage image = ReadImageFile(path);
    // Back on the interface thread, through the application object, which outlives the read;
    // the receiver is looked at only there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, done, image = std::move(image)] {
          if (target) done(image);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace qv::ui

// The preview folder and files, and saved reports.
#include "reports/reportfile.h"

#include "reports/reportwriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

// Writes reports to disk in two ways: as a preview in a private folder below the temporary one, or
// into a file the user chose. A preview first passes OpenPreviewFolder, whose checks are made on
// an open descriptor; the new file is then created, renamed and on failure deleted relative to
// that descriptor, so the folder checked is the folder used. The report is built under a temporary
// name and takes the final name only when complete. A chosen file is written directly under its
// own name. Both ways get their content from WriteReport and remove a file that could not be
// finished.
QString SystemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The preview folder, opened without following a link, with its path.
struct PreviewFolder {
  // The struct owns this descriptor and closes it when destroyed; -1 means there is none.
  int fd = -1;
  QString path;
  PreviewFolder() = default;
  PreviewFolder(const PreviewFolder&) = delete;
  // The source gives up its descriptor. Otherwise both objects would close the same number, which
  // might by then belong to another file.
  PreviewFolder(PreviewFolder&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
    other.fd = -1;
  }
  ~PreviewFolder() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

// Makes the folder if needed, opens it and accepts it only if it is a real folder, owned by this
// user and closed to others. On success the caller holds the open descriptor; on each error return
// the destructor closes it.
Result<PreviewFolder> OpenPreviewFolder(const QString& tempFolder) {
  PreviewFolder folder;
  folder.path = QDir(tempFolder).filePath(QStringLiteral("corvane-events-%1").arg(::geteuid()));
  const QByteArray native = QFile::encodeName(folder.path);
  // A folder that already exists is no error here, since it is the usual case after the first
  // preview. The checks below decide whether it can be used.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    return Error{ErrorCode::Io, QStringLiteral("Could not make the preview folder %1: %2")
                                    .arg(folder.path, SystemError(errno))};
  }
  folder.fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.fd < 0) {
    // Kept at once, because later calls may overwrite errno before the message is built.
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      return Error{ErrorCode::AccessDenied,
                   QStringLiteral("The preview folder %1 is a link or a file, not a folder: "
                                  "remove it, or set TMPDIR to a folder of your own.")
                       .arg(folder.path)};
    }
    return Error{ErrorCode::Io, QStringLiteral("Could not open the preview folder %1: %2")
                                    .arg(folder.path, SystemError(error))};
  }
  struct stat info {};
  // Asks about the opened folder, not the path, so a folder swapped in under the same name cannot
  // be checked in its place.
  if (::fstat(folder.fd, &info) != 0) {
    return Error{ErrorCode::Io, QStringLiteral("Could not read the preview folder %1: %2")
                                    .arg(folder.path, SystemError(errno))};
  }
  if (info.st_uid != ::geteuid()) {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("The preview folder %1 belongs to another user: remove it, or "
                                "set TMPDIR to a folder of your own.")
                     .arg(folder.path)};
  }
  // Any right for group or others refuses the folder: mode 0750 leaves 050 under the mask, while
  // 0700 leaves 0.
  if ((info.st_mode & 077) != 0) {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("The preview folder %1 is open to other users: make it yours "
                                "alone (chmod 700) or remove it.")
                     .arg(folder.path)};
  }
  return folder;
}

QString PreviewFileName(ReportFormat format) {
  return QStringLiteral("eventreport.") + FormatTexts(format).extension;
}

}  // namespace

// Returns only the path; the descriptor closes on return. The folder is created if it is missing,
// so asking for the path has a side effect.
Result<QString> PreviewReportFolder(const QString& tempFolder) {
  Result<PreviewFolder> folder = OpenPreviewFolder(tempFolder);
  if (!folder) {
    return folder.error();
  }
  return folder.value().path;
}

Result<QString> PreviewReportPath(ReportFormat format, const QString& tempFolder) {
  Result<QString> folder = PreviewReportFolder(tempFolder);
  if (!folder) {
    return folder.error();
  }
  return QDir(folder.value()).filePath(PreviewFileName(format));
}

// The folder stays open through the whole call, because the create, unlink and rename calls all
// work relative to its descriptor.
Result<QString> WritePreviewReport(const ReportModel& model, const ReportOptions& options,
                                   bool reportAllEvents, const QString& tempFolder,
                                   const ReportControl& control) {
  Result<PreviewFolder> opened = OpenPreviewFolder(tempFolder);
  if (!opened) {
    return opened.error();
  }
  const PreviewFolder& folder = opened.value();
  const QString finalName = PreviewFileName(options.format);
  // A name nobody has used, made by this call alone (O_EXCL), never a link.
  QByteArray partName;
  int fd = -1;
  // Only a name already taken is worth another try with new random digits. Any other error would
  // repeat itself and ends the loop, leaving errno for the message below.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    partName = QFile::encodeName(finalName) + ".part-" +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    fd = ::openat(folder.fd, partName.constData(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return Error{ErrorCode::Io, QStringLiteral("Could not make a preview file in %1: %2")
                                    .arg(folder.path, SystemError(errno))};
  }
  QFile file;
  // AutoCloseHandle hands the descriptor to QFile only when open succeeds, so the failure path has
  // to close it itself.
  if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ::unlinkat(folder.fd, partName.constData(), 0);
    return Error{ErrorCode::Io, QStringLiteral("Could not open the preview file in %1: %2")
                                    .arg(folder.path, file.errorString())};
  }
  Status written = WriteReport(model, options, reportAllEvents, file, control);
  // Closing writes out what is still buffered, so a full disk may show only now. The error is
  // therefore checked after close and before the rename.
  file.close();
  if (written && file.error() != QFileDevice::NoError) {
    written = Error{ErrorCode::Io, QStringLiteral("Could not write the preview in %1: %2")
                                       .arg(folder.path, file.errorString())};
  }
  if (!written) {
    ::unlinkat(folder.fd, partName.constData(), 0);
    return written.error();
  }
  const QByteArray finalNative = QFile::encodeName(finalName);
  // Both names are in the same folder, so the rename replaces the old preview in one step and a
  // reader finds either the old report or the whole new one.
  if (::renameat(folder.fd, partName.constData(), folder.fd, finalNative.constData()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd, partName.constData(), 0);
    return Error{ErrorCode::Io,
                 QStringLiteral("Could not replace the preview %1: %2")
                     .arg(QDir(folder.path).filePath(finalName), SystemError(error))};
  }
  return QDir(folder.path).filePath(finalName);
}

// An existing file loses its content as soon as the open succeeds, so a report that fails or is
// cancelled leaves no file at this path.
Status WriteReportFile(const QString& path, const std::function<Status(QIODevice&)>& write) {
  QFile file(path);
  // Read-write lets a CSV report be marked as UTF-8 in place; a file this user may only write
  // is still written.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate) &&
      !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return Error{ErrorCode::Io,
                 QStringLiteral("Could not open %1 for writing: %2").arg(path, file.errorString())};
  }
  Status written = write(file);
  // The order matters: flush, then close, then look at the error, so that failures in the last
  // buffered bytes or in the close itself also count.
  if (written && (!file.flush() || (file.close(), file.error() != QFileDevice::NoError))) {
    written = Error{ErrorCode::Io,
                    QStringLiteral("Could not write %1: %2").arg(path, file.errorString())};
  }
  if (!written) {
    file.close();
    file.remove();
  }
  return written;
}

Status SaveReportFile(const QString& path, const ReportModel& model, const ReportOptions& options,
                      bool reportAllEvents, const ReportControl& control) {
  // Capturing by reference works because WriteReportFile calls the function before it returns and
  // does not keep it.
  return WriteReportFile(path, [&](QIODevice& file) {
    return WriteReport(model, options, reportAllEvents, file, control);
  });
}

}  // namespace corvane

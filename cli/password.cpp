// Password input for corvane-query. The bytes go straight into a Secret; every buffer that
// held them on the way is wiped.
#include "cli/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::cli {
namespace {

// Reads until a line end or the end of input, one byte at a time so that nothing after the
// line is taken from a shared descriptor.
Result<wsman::Secret> ReadLine(int fd, const QString& what) {
  std::string line;
  line.reserve(256);
  for (;;) {
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      wsman::Secret::Wipe(line.data(), line.size());
      return Error{ErrorCode::Io, QStringLiteral("The password could not be read from %1: %2.")
                                      .arg(what, QString::fromLocal8Bit(strerror(error)))};
    }
    if (got == 0 || c == '\n') {
      break;
    }
    if (line.size() >= 1024) {
      wsman::Secret::Wipe(line.data(), line.size());
      return Error{
          ErrorCode::Io,
          QStringLiteral("The password read from %1 is longer than 1024 bytes.").arg(what)};
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  wsman::Secret secret = wsman::Secret::FromBytes(line.data(), line.size());
  wsman::Secret::Wipe(line.data(), line.capacity());
  return secret;
}

}  // namespace

Result<wsman::Secret> ReadPasswordFromTerminal(const QString& prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    return Error{ErrorCode::Io, QStringLiteral("There is no terminal to ask for the password on."),
                 QStringLiteral("Give it on a file descriptor instead: --password-fd N.")};
  }
  termios saved{};
  const bool isTerminal = tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const QByteArray text = prompt.toLocal8Bit();
  (void)!write(tty, text.constData(), size_t(text.size()));
  Result<wsman::Secret> secret = ReadLine(tty, QStringLiteral("the terminal"));
  if (isTerminal) {
    tcsetattr(tty, TCSAFLUSH, &saved);
  }
  close(tty);
  return secret;
}

Result<wsman::Secret> ReadPasswordFromFd(int fd) {
  if (fcntl(fd, F_GETFD) < 0) {
    return Error{ErrorCode::Io,
                 QStringLiteral("--password-fd %1: no such file descriptor is open.").arg(fd)};
  }
  return ReadLine(fd, QStringLiteral("file descriptor %1").arg(fd));
}

}  // namespace corvane::cli

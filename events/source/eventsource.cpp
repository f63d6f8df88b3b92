// Moniker parsing, computer classification and the backend resolver.
#include "events/source/eventsource.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

Value EventObject::Get(QStringView name) const {
  if (const std::optional<QStringView> item = DataItemName(eventClass(), name)) {
    return GetData(*item);
  }
  const std::optional<Property> property = PropertyFromName(eventClass(), name);
  return property ? Get(*property) : Value();
}

Value EventObject::GetData(QStringView name) const {
  struct Gather : DataVisitor {
    QStringView name;
    QStringList values;
    bool Item(QStringView itemName, QStringView value) override {
      if (itemName.compare(name, Qt::CaseInsensitive) == 0) {
        values.append(value.toString());
      }
      return true;
    }
  } gather;
  gather.name = name;
  VisitData(gather);
  if (gather.values.isEmpty()) {
    return Value();
  }
  if (gather.values.size() == 1) {
    return Value(gather.values.front());
  }
  return Value(std::move(gather.values));
}

namespace {

constexpr QStringView kScheme = u"winmgmts:";

Error MonikerError(QStringView text, const QString& why) {
  return Error{ErrorCode::InvalidMoniker,
               QStringLiteral("The connection text \"%1\" is not understood: %2.")
                   .arg(text.toString(), why)};
}

}  // namespace

Result<Moniker> ParseMoniker(QStringView text) {
  Moniker moniker;
  if (!text.startsWith(kScheme, Qt::CaseInsensitive)) {
    return MonikerError(text, QStringLiteral("it does not start with \"winmgmts:\""));
  }
  QStringView rest = text.mid(kScheme.size());

  if (rest.startsWith(u'{')) {
    const qsizetype close = rest.indexOf(u'}');
    if (close < 0) {
      return MonikerError(text, QStringLiteral("the \"{\" is not closed"));
    }
    const QStringView settings = rest.mid(1, close - 1);
    for (QStringView item : settings.split(u',')) {
      item = item.trimmed();
      if (item.compare(u"(Security)", Qt::CaseInsensitive) == 0) {
        moniker.securityPrivilege = true;
      } else if (item.compare(u"impersonationLevel=impersonate", Qt::CaseInsensitive) == 0) {
        moniker.impersonate = true;
      } else if (!item.isEmpty()) {
        return MonikerError(text,
                            QStringLiteral("the setting \"%1\" is unknown").arg(item.toString()));
      }
    }
    rest = rest.mid(close + 1);
    if (!rest.startsWith(u'!')) {
      return MonikerError(text, QStringLiteral("a \"!\" must follow the settings"));
    }
    rest = rest.mid(1);
  }

  if (!rest.startsWith(u"\\\\")) {
    return MonikerError(text, QStringLiteral("the computer must follow two backslashes"));
  }
  rest = rest.mid(2);

  // The namespace is the last "\root..." part, so a computer that is a path may itself hold
  // backslashes.
  qsizetype ns = -1;
  for (qsizetype from = rest.size(); from > 0;) {
    const qsizetype at = rest.lastIndexOf(u"\\root", from - 1, Qt::CaseInsensitive);
    if (at < 0) {
      break;
    }
    const qsizetype after = at + 5;
    if (after == rest.size() || rest[after] == u'\\') {
      ns = at;
      break;
    }
    from = at;
  }
  if (ns <= 0) {
    return MonikerError(text, ns == 0 ? QStringLiteral("the computer name is empty")
                                      : QStringLiteral("the namespace \"\\root\\...\" is missing"));
  }
  moniker.computer = rest.left(ns).toString();
  moniker.nameSpace = rest.mid(ns + 1).toString();
  return moniker;
}

QString PlainMoniker(const QString& computer) {
  return QStringLiteral("winmgmts:\\\\") + computer + QStringLiteral("\\root\\cimv2");
}

QString SecurityMoniker(const QString& computer) {
  return QStringLiteral("winmgmts:{impersonationLevel=impersonate,(Security)}!\\\\") + computer +
         QStringLiteral("\\root\\cimv2");
}

std::vector<std::unique_ptr<EventCursor>> EventService::ExecQueryParts(const QString& queryText,
                                                                       int flags) {
  std::vector<std::unique_ptr<EventCursor>> parts;
  parts.push_back(ExecQuery(queryText, flags));
  return parts;
}

Result<std::unique_ptr<EventService>> UnavailableBackend::Connect(const Moniker& moniker) {
  // Advice only for a remote computer: the other kinds are missing from a build by choice
  // (tests), and a person can do nothing about that.
  QString help;
  if (ClassifyComputer(moniker.computer) == ComputerKind::Remote) {
    // A bare name is a host name; the same name may well be a folder the user meant.
    help = QFileInfo::exists(moniker.computer)
               ? QStringLiteral(
                     "To read the folder or file \"%1\" here, write it as "
                     "\"./%1\".")
                     .arg(moniker.computer)
               : QStringLiteral(
                     "Copy the computer's logs (the .evtx files in "
                     "C:\\Windows\\System32\\winevt\\Logs) and open the folder "
                     "that holds them instead.");
  }
  return Error{ErrorCode::NotAvailable,
               QStringLiteral("Cannot connect to \"%1\": %2 is not available in this version.")
                   .arg(moniker.computer, m_what),
               help};
}

ComputerKind ClassifyComputer(QStringView computer) {
  if (computer == u".") {
    return ComputerKind::Local;
  }
  if (computer.startsWith(u"https://", Qt::CaseInsensitive) ||
      computer.startsWith(u"http://", Qt::CaseInsensitive)) {
    return ComputerKind::Remote;  // a listener's address, whose path holds a "/"
  }
  if (computer.startsWith(u'/') || computer.startsWith(u'~') || computer == u".." ||
      computer.startsWith(u"./") || computer.startsWith(u"../") || computer.contains(u'/')) {
    return ComputerKind::Path;
  }
  // A log file named the way people type it: no host is called "security.evtx", and a name
  // that is a file here is that file. A folder still needs "./" or a "/", since a folder beside
  // the user may share its name with a computer on the network.
  if (computer.endsWith(u".evtx", Qt::CaseInsensitive) ||
      computer.endsWith(u".journal", Qt::CaseInsensitive) ||
      QFileInfo(computer.toString()).isFile()) {
    return ComputerKind::Path;
  }
  return ComputerKind::Remote;
}

SourceResolver::SourceResolver()
    : m_local(
          std::make_shared<UnavailableBackend>(QStringLiteral("reading the local computer's log"))),
      m_path(std::make_shared<UnavailableBackend>(QStringLiteral("reading logs from disk"))),
      m_remote(std::make_shared<UnavailableBackend>(
          QStringLiteral("reading the logs of a remote computer"))) {}

void SourceResolver::SetBackend(ComputerKind kind, std::shared_ptr<Backend> backend) {
  switch (kind) {
    case ComputerKind::Local:
      m_local = std::move(backend);
      break;
    case ComputerKind::Path:
      m_path = std::move(backend);
      break;
    case ComputerKind::Remote:
      m_remote = std::move(backend);
      break;
  }
}

Backend& SourceResolver::BackendFor(ComputerKind kind) const {
  switch (kind) {
    case ComputerKind::Local:
      return *m_local;
    case ComputerKind::Path:
      return *m_path;
    case ComputerKind::Remote:
      break;
  }
  return *m_remote;
}

Result<std::unique_ptr<EventService>> SourceResolver::Connect(QStringView monikerText) const {
  Result<Moniker> moniker = ParseMoniker(monikerText);
  if (!moniker) {
    return moniker.error();
  }
  return BackendFor(ClassifyComputer(moniker.value().computer)).Connect(moniker.value());
}

QString ExpandHome(const QString& path) {
  if (path == u"~") {
    return QDir::homePath();
  }
  if (path.startsWith(u"~/")) {
    return QDir::homePath() + path.mid(1);
  }
  return path;
}

}  // namespace corvane

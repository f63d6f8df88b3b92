// The contract every event source meets: connect by moniker, run a query, walk its result
// forward once, read properties by name. The loader and everything above it see only this.
#pragma once

#include "events/source/property.h"
#include "events/source/result.h"
#include "events/source/value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

namespace messages {
class LocaleMetaData;
class MessageTemplate;
}  // namespace messages

// Where an event's Message came from, for a store that keeps it compactly and for the line that
// tells a person. The views and pointers stay valid while the walk that gave the event lives.
struct MessageOrigin {
  enum class Kind : quint8 {
    Unknown = 0,     // the source does not say (the journal, a remote computer)
    Record,          // the record's own rendering
    LocaleMetaData,  // the description the log's LocaleMetaData file holds for the event
    MessageFile,     // composed from a message file of the Windows tree
    Data,            // no description found: the event's data as "Name: value" lines
    Off,             // descriptions are off: the event's data, none was looked for
  };
  Kind kind = Kind::Unknown;
  // MessageFile: the file below the tree's root; LocaleMetaData: the file's name.
  QStringView file;
  // MessageFile: the template, when the Message is it composed with the InsertionStrings
  // (a store checks that before relying on it); the same template gives the same pointer.
  const messages::MessageTemplate* message = nullptr;
  // MessageFile: the texts that template was composed with, where they are not the
  // InsertionStrings ("%%N" parameters in them resolved); null when they are.
  const QStringList* insertions = nullptr;
  // LocaleMetaData: the file's descriptions, where Description(recordId) is the Message.
  const std::shared_ptr<const messages::LocaleMetaData>* metaData = nullptr;
  quint64 recordId = 0;
};

// Takes the named data items of an event one by one (EventObject::VisitData).
class DataVisitor {
 public:
  virtual ~DataVisitor() = default;
  // One item, as the event holds it; false stops the walk.
  virtual bool Item(QStringView name, QStringView value) = 0;
  // A visitor that writes UTF-8 says so, and a source whose items are UTF-8 bytes (a journal)
  // then hands over the valid ones as they are: an ASCII name, a value of valid UTF-8 (others
  // still come through Item). Valid until the object moves on.
  virtual bool TakesUtf8() const { return false; }
  virtual bool ItemUtf8(std::string_view name, std::string_view value) {
    (void)name;
    (void)value;
    return true;
  }
};

// One object of a query result: an event (Win32_NTLogEvent) or a log (Win32_NTEventlogFile).
class EventObject {
 public:
  virtual ~EventObject() = default;

  // The property's value; Null when the object does not carry it.
  virtual Value Get(Property property) const = 0;

  // Reads by name without regard to letter case ("eventcode"); Null for a name the object's
  // class does not have.
  Value Get(QStringView name) const;

  virtual EventClass eventClass() const { return EventClass::NTLogEvent; }

  // The property's value without a copy, for objects that keep their values: valid until the
  // object moves on to another event. Objects that build a value on every read give nullptr.
  virtual const Value* Peek(Property) const { return nullptr; }

  // The event as its log holds it, for a person to read: the event XML of a Windows event, the
  // fields of a journal entry. Empty where a source has nothing beyond the properties.
  virtual QString RawText() const { return {}; }

  // A date-time property's WMI text read as the number yyyymmddHHMMSS, for objects that can
  // tell without making the text and whose text is a real date and time; nullopt otherwise,
  // and the text is read instead.
  virtual std::optional<quint64> DateTimeDigits(Property) const { return std::nullopt; }

  // The event's named data items, in its order: the EventData and UserData leaves of a Windows
  // event, the fields of a journal entry. A name may repeat (a list in UserData). Valid, like
  // Peek, until the object moves on. Sources whose events carry no names give none.
  virtual void VisitData(DataVisitor& visitor) const { (void)visitor; }

  // Where the Message came from; reading it reads the Message.
  virtual MessageOrigin OriginOfMessage() const { return {}; }
  // The name the event's provider gives its level ("Critical", "Verbose"), where the source
  // of its descriptions names one; empty otherwise. Type stays the Windows type.
  virtual QString LevelName() const { return {}; }

  // When the Message is, by the way the object makes it, the InsertionStrings as "name: value"
  // lines (a value alone for an item without a name) joined by CR LF: the names, one per
  // insertion string, read without making the Message, and in `kind` its origin (Data, or Off
  // when descriptions are off); null otherwise. Valid, like Peek, until the object moves on.
  virtual const std::vector<QStringView>* MessageDataNames(MessageOrigin::Kind* kind) const {
    (void)kind;
    return nullptr;
  }

  // The values of the items called `name`, without regard to letter case: Null when there is
  // none, the text of one, a text array of several in the event's order.
  Value GetData(QStringView name) const;
};

// Reads a property through Peek where the object keeps it, else through Get into `scratch`.
// Loops over many events read this way: a copy of a text costs two atomic operations.
inline const Value& ReadProperty(const EventObject& object, Property property, Value& scratch) {
  if (const Value* kept = object.Peek(property)) {
    return *kept;
  }
  scratch = object.Get(property);
  return scratch;
}

// Flags of ExecQuery as the service takes them.
inline constexpr int kQueryReturnImmediately = 16;
inline constexpr int kQueryForwardOnly = 32;
inline constexpr int kQueryDefaultFlags = kQueryReturnImmediately | kQueryForwardOnly;  // 48

// A log of a result of several logs that could not be read: the walk went on with the others.
struct SkippedLog {
  QString log;  // its name, "Application"
  Error error;  // worded by the reader that failed
};

// A forward-only walk over a query result.
class EventCursor {
 public:
  virtual ~EventCursor() = default;

  // The next object, or nullptr at the clean end of the result. The object stays valid until
  // the next call. A failure (rejected query, refused access, damaged data the source cannot
  // step over) ends the walk: later calls return the same error.
  virtual Result<const EventObject*> Next() = 0;

  // How far the walk has come, 0 to 1, where the source knows its size.
  virtual std::optional<double> Progress() const { return std::nullopt; }

  // Damage the source stepped over since the last call (a skipped chunk or record), one
  // sentence each. Reading went on past it.
  virtual QStringList TakeWarnings() { return {}; }

  // What the source did that a person should know and that is no damage (a record kept in two
  // copies of a log given once, a folder it could not search), one sentence each.
  virtual QStringList TakeNotes() { return {}; }

  // The logs this walk stepped over since the last call because they could not be read. A
  // result of several logs lists every readable log's events: only a walk that can read none
  // of its logs fails, with the last one's error, the others having been given here.
  virtual std::vector<SkippedLog> TakeSkippedLogs() { return {}; }

  // The logs the query names that the computer does not hold (a folder without
  // Application.evtx): they simply have no events. Known once the walk has started.
  virtual QStringList AbsentLogs() const { return {}; }

  // Asks a walk that may wait (on a network, a pipe, a lock) to stop: callable from any thread
  // while another thread is inside Next(), which then returns soon, with the clean end or an
  // error; later calls do the same. The caller knows it asked and treats what follows as
  // cancelled. Sources that never wait need not override it: their Next() returns quickly and
  // the caller checks its own flag between calls.
  virtual void Interrupt() {}

  // Hands what this cursor keeps to read faster (an EVTX reader's compiled templates) to
  // `next`, a cursor of the same service that the same thread reads after this one.
  virtual void HandOn(EventCursor& next) { (void)next; }
};

// A connected service on one computer.
class EventService {
 public:
  virtual ~EventService() = default;

  // Returns at once; a query text the engine rejects fails on the first Next().
  virtual std::unique_ptr<EventCursor> ExecQuery(const QString& queryText,
                                                 int flags = kQueryDefaultFlags) = 0;

  // The same result as consecutive parts that may be walked at the same time, one thread
  // each: walked one after the other, they give what ExecQuery gives, in its order. A source
  // that cannot split a result gives it whole, as one part.
  virtual std::vector<std::unique_ptr<EventCursor>> ExecQueryParts(const QString& queryText,
                                                                   int flags = kQueryDefaultFlags);

  // The query's result from where each log's records past a number begin: `lastNumbers` maps
  // a log's case-folded name to the highest record number already seen of it. The walk gives
  // every matching event numbered above those, in ExecQuery's order, and may give some below
  // (the caller steps over them); a source that cannot begin part-way gives the whole result.
  virtual std::unique_ptr<EventCursor> ExecQueryAfter(const QString& queryText,
                                                      const QHash<QString, qint64>& lastNumbers) {
    (void)lastNumbers;
    return ExecQuery(queryText);
  }

  // A walk over the events written from a time on (seconds since 1970, UTC) that does not end
  // where the log ends now: Next waits for the next event the query matches, and an Interrupt
  // ends the walk. Null where the source cannot wait for its log to grow.
  virtual std::unique_ptr<EventCursor> FollowQuery(const QString& queryText, qint64 fromSeconds) {
    (void)queryText;
    (void)fromSeconds;
    return nullptr;
  }
};

// A parsed connection text. Two forms are understood:
//   winmgmts:\\COMPUTER\root\cimv2
//   winmgmts:{impersonationLevel=impersonate,(Security)}!\\COMPUTER\root\cimv2
struct Moniker {
  QString computer;                // "." for the local computer, a host name or a path
  QString nameSpace;               // "root\cimv2"
  bool securityPrivilege = false;  // "(Security)" asked in the braces
  bool impersonate = false;

  bool operator==(const Moniker&) const = default;
};

Result<Moniker> ParseMoniker(QStringView text);

// The two texts the loader connects with.
QString PlainMoniker(const QString& computer);
QString SecurityMoniker(const QString& computer);

// One kind of computer: the local one, Windows logs or journal files on disk, a remote host.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) = 0;
};

// A backend that is not part of this build: every connection fails with a clear reason.
class UnavailableBackend : public Backend {
 public:
  explicit UnavailableBackend(QString what) : m_what(std::move(what)) {}
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

 private:
  QString m_what;
};

enum class ComputerKind { Local, Path, Remote };

// "." is the local computer; an address starting with "http://" or "https://" is a remote host;
// an absolute path, a path starting with "~", "./" or "../", or any other name holding a "/" is
// a path on disk; any other name is a remote host.
ComputerKind ClassifyComputer(QStringView computer);

// Picks the backend from the computer a moniker names.
class SourceResolver {
 public:
  // Starts with every backend unavailable; the program installs the built ones.
  SourceResolver();

  void SetBackend(ComputerKind kind, std::shared_ptr<Backend> backend);
  Backend& BackendFor(ComputerKind kind) const;

  Result<std::unique_ptr<EventService>> Connect(QStringView monikerText) const;

 private:
  std::shared_ptr<Backend> m_local;
  std::shared_ptr<Backend> m_path;
  std::shared_ptr<Backend> m_remote;
};

// Expands a leading "~" to the home folder; other texts are returned unchanged.
QString ExpandHome(const QString& path);

}  // namespace corvane

// A Windows tree for the tests of descriptions (see windowstreebuilder.h).
#include "support/windowstreebuilder.h"

#include "events/messages/peresources.h"
#include "support/evtxwriter.h"
#include "support/hivebuilder.h"
#include "support/mingwtools.h"
#include "support/wevtbuilder.h"

#include <QDir>
#include <QFile>

namespace corvane::testing {
namespace {

// Builds a small Windows installation on disk for tests. The strings here are message compiler
// sources, where a line holding a single period ends each text. BuildWindowsTree turns them into
// DLLs, then writes the registry hives that name those DLLs, and last the log whose events are
// looked up through them. These layers agree only by ids, file names and the manifest GUID, so a
// change in one has to be carried to the others.
const QString kClassic = QStringLiteral(
    "LanguageNames=(German=0x407:MSG00407)\n"
    "MessageId=100\nLanguage=English\nBackup of %1 finished in %2!d! seconds.\n.\n"
    "Language=German\nSicherung von %1 nach %2!d! Sekunden beendet.\n.\n"
    "MessageId=101\nLanguage=English\nwrong: a weak match before the full id\n.\n"
    "Language=German\nfalsch\n.\n"
    "MessageId=102\nLanguage=English\nService %1 paused (weak match).\n.\n"
    "Language=German\nDienst %1 angehalten.\n.\n"
    "MessageId=103\nLanguage=English\nAccess %1 to %2.\n.\n"
    "Language=German\nZugriff %1 auf %2.\n.\n");
// Severity Informational sets bit 30 of the id, so this 101 is 0x40000065: qualifiers 0x4000 in
// the high 16 bits, 101 in the low ones. The 101 in kClassic lacks that bit, and its text shows
// when a lookup settled for it too early.
const QString kClassicMore = QStringLiteral(
    "MessageId=101\nSeverity=Informational\nLanguage=English\nService %1 started.\n.\n"
    "MessageId=102\nLanguage=English\nnot this one\n.\n");
const QString kParameters = QStringLiteral("MessageId=1000\nLanguage=English\nread and write\n.\n");
const QString kMsobjs = QStringLiteral("MessageId=1537\nLanguage=English\nDELETE\n.\n");
// The ids are the category numbers themselves and match the CategoryCount of 2 written to the
// SYSTEM hive.
const QString kCategories = QStringLiteral(
    "MessageId=1\nLanguage=English\nBackup\n.\n"
    "MessageId=2\nLanguage=English\nService Control\n.\n");
// The provider set up in BuildWindowsTree repeats these ids: 5000 for the event, 5100 for the
// task, 5200 for the level.
const QString kManifestMessages = QStringLiteral(
    "MessageId=5000\nLanguage=English\nThe task %1 ran for %2.\n.\n"
    "MessageId=5100\nLanguage=English\nNightly Jobs\n.\n"
    "MessageId=5200\nLanguage=English\nDiagnostic\n.\n");

}  // namespace

// The strings fill %1, %2 and so on in their order, so they carry no names.
EvtxEvent TreeClassicEvent(quint16 id, quint16 qualifiers, const QStringList& strings) {
  EvtxEvent event;
  event.providerName = QStringLiteral("CorvaneApp");
  event.eventId = id;
  event.qualifiers = qualifiers;
  for (const QString& text : strings) {
    event.data.append({QString(), EvtxValue::String(text)});
  }
  event.dataAsStringArray = true;
  return event;
}

// The version picks the manifest entry, since both share id 7. Task and level are left for the
// caller to set.
EvtxEvent TreeManifestEvent(quint8 version) {
  EvtxEvent event;
  event.providerName = QStringLiteral("Corvane-Tasks");
  event.providerGuid = kTreeManifestGuid;
  event.eventId = 7;
  event.version = version;
  // Order counts, as message 5000 takes Task as %1 and Duration as %2: "The task nightly ran for 5
  // s."
  event.data = {{QStringLiteral("Task"), EvtxValue::String(QStringLiteral("nightly"))},
                {QStringLiteral("Duration"), EvtxValue::String(QStringLiteral("5 s"))}};
  return event;
}

// Both error and skip must be valid pointers. A failure after the tools are found returns false
// with skip still false, and leaves what was already written in place.
bool BuildWindowsTree(const QString& root, QString* error, bool* skip) {
  *skip = false;
  const std::optional<MessageDllBuilder> tools = MessageDllBuilder::Find();
  if (!tools) {
    *skip = true;
    *error = QLatin1String(MessageDllBuilder::kMissing);
    return false;
  }
  const QString windows = root + QStringLiteral("/Windows");
  const QString system32 = windows + QStringLiteral("/System32");
  QDir().mkpath(system32 + QStringLiteral("/config"));
  QDir().mkpath(windows + QStringLiteral("/SysWOW64"));
  QDir().mkpath(system32 + QStringLiteral("/de-DE"));
  QDir().mkpath(system32 + QStringLiteral("/winevt/Logs"));
  // The names differ in case from the registry's, as copies often do.
  if (tools->Build(system32, QStringLiteral("CorvaneApp.dll"), kClassic).isEmpty() ||
      tools->Build(system32, QStringLiteral("corvanemore.dll"), kClassicMore).isEmpty() ||
      tools->Build(system32, QStringLiteral("corvaneparams.dll"), kParameters).isEmpty() ||
      tools->Build(system32, QStringLiteral("msobjs.dll"), kMsobjs).isEmpty() ||
      tools->Build(system32, QStringLiteral("corvanecats.dll"), kCategories).isEmpty()) {
    *error = QStringLiteral("a message DLL could not be built");
    return false;
  }
  // The German language file: the same table, built again under the name Windows gives it.
  const QString german = tools->Build(system32 + QStringLiteral("/de-DE"),
                                      QStringLiteral("CorvaneApp.dll.mui.dll"), kClassic);
  // The file is built with a .dll ending and gets its .mui name by a rename. QFile::rename does
  // not replace an existing file, so root has to be a folder without an earlier tree.
  if (german.isEmpty() ||
      !QFile::rename(german, system32 + QStringLiteral("/de-DE/CorvaneApp.dll.mui"))) {
    *error = QStringLiteral("the language file could not be built");
    return false;
  }
  messages::WevtProvider provider;
  provider.guid = kTreeManifestGuid;
  provider.events.push_back(
      messages::WevtEvent{.id = 7, .version = 1, .level = 4, .task = 1, .messageId = 5000});
  // Told apart from the entry before by version alone, so a lookup by id only would give message
  // 5000.
  provider.events.push_back(messages::WevtEvent{
      .id = 7, .version = 2, .level = 16, .task = 1, .messageId = messages::kNoMessage});
  // Its task's name, and a level of its own (the standard one has no name here).
  provider.tasks.push_back(messages::WevtName{1, 5100, QStringLiteral("NightlyJobs")});
  provider.levels.push_back(messages::WevtName{16, 5200, QStringLiteral("Diagnostic")});
  const QByteArray manifest = BuildWevtTemplate({provider});
  // One DLL holds both the manifest and the texts it points to, so ResourceFileName and
  // MessageFileName below name the same file. Both values say System32, so a reader has to try
  // SysWOW64 as well.
  if (tools
          ->Build(
              windows + QStringLiteral("/SysWOW64"), QStringLiteral("corvanetasks.dll"),
              kManifestMessages,
              DllOptions{.extraResources = {{messages::kWevtTemplateType, 1, 0x0409, manifest}}})
          .isEmpty()) {
    *error = QStringLiteral("the manifest DLL could not be built");
    return false;
  }

  const QString source =
      QStringLiteral("ControlSet002\\Services\\EventLog\\Application\\CorvaneApp");
  // Current is 2, so ControlSet002 is the live set; the stale entry in ControlSet001 catches a
  // reader that ignores Select. The paths cover a semicolon list, two variables, differing case
  // and a bare file name.
  if (!BuildHive(
          system32 + QStringLiteral("/config/SYSTEM"),
          {{QStringLiteral("Select"), QStringLiteral("Current"), HiveValue::Dword(2)},
           {QStringLiteral("ControlSet001\\Services\\EventLog\\Application\\CorvaneApp"),
            QStringLiteral("EventMessageFile"),
            HiveValue::String(QStringLiteral("C:\\nowhere\\stale.dll"))},
           {source, QStringLiteral("EventMessageFile"),
            HiveValue::ExpandString(QStringLiteral(
                "%SystemRoot%\\system32\\corvaneapp.dll;%windir%\\System32\\CORVANEMORE.DLL"))},
           {source, QStringLiteral("ParameterMessageFile"),
            HiveValue::ExpandString(QStringLiteral("corvaneparams.dll"))},
           {source, QStringLiteral("CategoryMessageFile"),
            HiveValue::ExpandString(QStringLiteral("%SystemRoot%\\System32\\corvanecats.dll"))},
           {source, QStringLiteral("CategoryCount"), HiveValue::Dword(2)}},
          error)) {
    return false;
  }
  const QString publisher =
      QStringLiteral("Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\") +
      kTreeManifestGuid.toString(QUuid::WithBraces).toUpper();
  const QString version = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion");
  // The DLL is named once through %SystemRoot% and once by a fixed C:\Windows path, so both forms
  // must lead into the tree. The version values together read 10.0.19045.3803.
  if (!BuildHive(
          system32 + QStringLiteral("/config/SOFTWARE"),
          {{publisher, QString(), {}},
           {publisher, QStringLiteral("ResourceFileName"),
            HiveValue::ExpandString(QStringLiteral("%SystemRoot%\\System32\\corvanetasks.dll"))},
           {publisher, QStringLiteral("MessageFileName"),
            HiveValue::ExpandString(QStringLiteral("C:\\Windows\\System32\\corvanetasks.dll"))},
           // The build a catalog made of the tree names.
           {version, QStringLiteral("ProductName"),
            HiveValue::String(QStringLiteral("Windows 10 Pro"))},
           {version, QStringLiteral("CurrentBuildNumber"),
            HiveValue::String(QStringLiteral("19045"))},
           {version, QStringLiteral("CurrentMajorVersionNumber"), HiveValue::Dword(10)},
           {version, QStringLiteral("CurrentMinorVersionNumber"), HiveValue::Dword(0)},
           {version, QStringLiteral("UBR"), HiveValue::Dword(3803)}},
          error)) {
    return false;
  }

  EvtxWriter writer;
  quint64 record = 0;
  // Works on a copy of the event and numbers it, so the order of the calls is the record order.
  const auto add = [&](EvtxEvent event) {
    event.recordId = ++record;
    // Counted in ticks of 100 ns, so records lie one second apart: record 1 gets
    // 133480000010000000.
    event.timeCreated = 133480000000000000ULL + record * 10000000ULL;
    event.channel = QStringLiteral("Application");
    event.computer = QStringLiteral("ws1");
    return writer.Add(event, error);
  };
  const auto classic = TreeClassicEvent;
  const auto inCategory = [](EvtxEvent event, quint16 category) {
    event.task = category;
    return event;
  };
  EvtxEvent manifestEvent = TreeManifestEvent(1);
  manifestEvent.task = 1;
  EvtxEvent noMessage = TreeManifestEvent(2);
  noMessage.task = 1;
  noMessage.level = 16;
  EvtxEvent unknown = classic(1, 0, {QStringLiteral("x")});
  unknown.providerName = QStringLiteral("UnknownSource");
  EvtxEvent rendered = classic(100, 0, {QStringLiteral("D:"), QStringLiteral("1")});
  // The optional has to hold a value before the message can be set through it.
  rendered.renderingInfo = EvtxRenderingInfo();
  rendered.renderingInfo->message = QStringLiteral("As forwarded.");
  // The chain stops at the first event that fails, and then no log is written. Record 1 reads
  // "Backup of C:\Data finished in 42 seconds."
  const bool written =
      add(inCategory(classic(100, 0, {QStringLiteral("C:\\Data"), QStringLiteral("42")}), 1)) &&
      add(inCategory(classic(101, 0x4000, {QStringLiteral("Spooler")}), 2)) &&
      add(inCategory(classic(102, 0x4000, {QStringLiteral("Spooler")}), 5)) &&
      add(classic(103, 0, {QStringLiteral("%%1000 and %%1537"), QStringLiteral("%%1537")})) &&
      add(manifestEvent) && add(noMessage) && add(unknown) && add(rendered) &&
      add(classic(100, 0, {QStringLiteral("E: %%99999"), QStringLiteral("007")}));
  return written &&
         writer.WriteFile(system32 + QStringLiteral("/winevt/Logs/Application.evtx"), error);
}

}  // namespace corvane::testing

// Monikers, computer kinds, the resolver and property names.
#include "events/source/eventsource.h"
#include "events/source/memorysource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The text each writer makes must read back as the same computer. Two of the names hold slashes
// and one a space, so the parser cannot end the computer at either. The two flags at the end are
// both false for the plain form and both true for the security form.
TEST(Moniker, BothFormsTheLoaderWrites) {
  for (const QString& computer :
       {QStringLiteral("."), QStringLiteral("server01"), QStringLiteral("/home/ann/Logs"),
        QStringLiteral("~/case 7/logs")}) {
    SCOPED_TRACE(computer.toStdString());
    Result<Moniker> plain = ParseMoniker(PlainMoniker(computer));
    ASSERT_TRUE(plain.ok()) << plain.error().message.toStdString();
    EXPECT_EQ(plain.value(), (Moniker{computer, QStringLiteral("root\\cimv2"), false, false}));

    Result<Moniker> secure = ParseMoniker(SecurityMoniker(computer));
    ASSERT_TRUE(secure.ok()) << secure.error().message.toStdString();
    EXPECT_EQ(secure.value(), (Moniker{computer, QStringLiteral("root\\cimv2"), true, true}));
  }
  // The exact text is checked as well, because the round trip above would still pass if writer and
  // parser changed together.
  EXPECT_EQ(PlainMoniker(QStringLiteral(".")), QStringLiteral("winmgmts:\\\\.\\root\\cimv2"));
  EXPECT_EQ(
      SecurityMoniker(QStringLiteral("pc")),
      QStringLiteral("winmgmts:{impersonationLevel=impersonate,(Security)}!\\\\pc\\root\\cimv2"));
}

TEST(Moniker, OtherWellFormedTexts) {
  // Scheme and privilege are matched without regard to case, and the braces may hold the privilege
  // without an impersonation level.
  Result<Moniker> m = ParseMoniker(u"WINMGMTS:{(security)}!\\\\host\\ROOT\\cimv2");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().computer, QStringLiteral("host"));
  EXPECT_TRUE(m.value().securityPrivilege);
  // A computer that is a path with backslashes of its own keeps them.
  m = ParseMoniker(u"winmgmts:\\\\/mnt/c\\rootfs\\Logs\\root\\cimv2");
  ASSERT_TRUE(m.ok());
  // "\root" occurs twice here, in "\rootfs" and in "\root\cimv2", and the computer runs up to the
  // last one. A cut at the first would leave only "/mnt/c".
  EXPECT_EQ(m.value().computer, QStringLiteral("/mnt/c\\rootfs\\Logs"));
}

TEST(Moniker, TextsThatDoNotParse) {
  // Each text breaks one rule, in order: empty, nothing after the scheme, another scheme, one
  // leading backslash instead of two, no namespace, an empty computer, a brace never closed, no
  // "!" after the brace, an unknown word in the braces.
  for (const char16_t* text :
       {u"", u"winmgmts:", u"wmi:\\\\.\\root\\cimv2", u"winmgmts:\\.\\root\\cimv2",
        u"winmgmts:\\\\.", u"winmgmts:\\\\\\root\\cimv2",
        u"winmgmts:{impersonationLevel=impersonate\\\\.\\root\\cimv2",
        u"winmgmts:{(Security)}\\\\.\\root\\cimv2", u"winmgmts:{bogus}!\\\\.\\root\\cimv2"}) {
    Result<Moniker> m = ParseMoniker(text);
    ASSERT_FALSE(m.ok()) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(m.error().code, ErrorCode::InvalidMoniker);
    EXPECT_FALSE(m.error().message.isEmpty());
  }
}

TEST(Resolver, ComputerKinds) {
  // The rows fix which rule wins. A URL holds slashes yet is remote, unless "./" stands before it.
  // A dot alone does not make a path, so server01.corp.example is a host, but the endings .evtx
  // and .journal do. The bare word "evtx" has no dot and is a host.
  const std::pair<const char*, ComputerKind> cases[] = {
      {".", ComputerKind::Local},
      {"/var/log/journal", ComputerKind::Path},
      {"~", ComputerKind::Path},
      {"~/logs", ComputerKind::Path},
      {"./logs", ComputerKind::Path},
      {"../logs", ComputerKind::Path},
      {"..", ComputerKind::Path},
      {"cases/7/System.evtx", ComputerKind::Path},
      {"server01", ComputerKind::Remote},
      {"server01.corp.example", ComputerKind::Remote},
      {"10.0.0.5", ComputerKind::Remote},
      {"win1:5986", ComputerKind::Remote},
      {"https://win1:5986/wsman", ComputerKind::Remote},
      {"HTTP://win1/wsman", ComputerKind::Remote},
      {"./https://x", ComputerKind::Path},
      {"Security.evtx", ComputerKind::Path},
      {"system.EVTX", ComputerKind::Path},
      {"user-1000.journal", ComputerKind::Path},
      {"evtx", ComputerKind::Remote},
  };
  for (const auto& [computer, kind] : cases) {
    EXPECT_EQ(ClassifyComputer(QString::fromLatin1(computer)), kind) << computer;
  }
  // A bare name that is a file beside the program is that file; a bare folder name is not.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString previous = QDir::currentPath();
  // A bare name is looked up in the current directory, so the test moves there.
  QDir::setCurrent(dir.path());
  QFile file(QStringLiteral("exported-logs"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QDir(dir.path()).mkdir(QStringLiteral("server02"));
  EXPECT_EQ(ClassifyComputer(u"exported-logs"), ComputerKind::Path);
  EXPECT_EQ(ClassifyComputer(u"server02"), ComputerKind::Remote);
  // The current directory belongs to the whole process and dir is deleted when the test ends, so
  // the old one is put back.
  QDir::setCurrent(previous);
  EXPECT_EQ(ExpandHome(QStringLiteral("~/x")), QDir::homePath() + QStringLiteral("/x"));
  // "~" is expanded before a slash; "~x" stays as written.
  EXPECT_EQ(ExpandHome(QStringLiteral("~x")), QStringLiteral("~x"));
}

TEST(Resolver, PicksTheBackendAndReportsMissingOnes) {
  SourceResolver resolver;
  auto local = std::make_shared<MemoryBackend>();
  local->SetComputer(QStringLiteral("."), {});
  resolver.SetBackend(ComputerKind::Local, local);

  EXPECT_TRUE(resolver.Connect(PlainMoniker(QStringLiteral("."))).ok());
  ASSERT_EQ(local->connections().size(), 1u);

  // One name is remote and one a path, and neither kind has a backend. The error names the
  // computer that was asked for.
  for (const QString& computer : {QStringLiteral("server01"), QStringLiteral("/srv/logs")}) {
    auto service = resolver.Connect(SecurityMoniker(computer));
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.error().code, ErrorCode::NotAvailable);
    EXPECT_TRUE(service.error().message.contains(computer));
  }
  // The text is parsed before a backend is chosen, so a bad one gives InvalidMoniker and not
  // NotAvailable.
  auto bad = resolver.Connect(u"nonsense");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidMoniker);
  // Still the one connection from the start: none of the failed calls fell back to the local
  // backend.
  EXPECT_EQ(local->connections().size(), 1u);
}

TEST(Properties, NamesWithoutRegardToCase) {
  EXPECT_EQ(PropertyFromName(EventClass::NTLogEvent, u"eventcode"), Property::EventCode);
  EXPECT_EQ(PropertyFromName(EventClass::NTLogEvent, u"MESSAGE"), Property::Message);
  // A name counts only for its own class: LogfileName is unknown here but found for NTEventlogFile
  // on the next line.
  EXPECT_EQ(PropertyFromName(EventClass::NTLogEvent, u"LogfileName"), std::nullopt);
  EXPECT_EQ(PropertyFromName(EventClass::NTEventlogFile, u"logfilename"), Property::LogfileName);
  EXPECT_EQ(PropertyFromName(EventClass::NTLogEvent, u"Event Code"), std::nullopt);
  // Each listed property must be found again by its own name in capitals, so one whose name leads
  // elsewhere fails here.
  for (Property p : kLogEventProperties) {
    EXPECT_EQ(PropertyFromName(EventClass::NTLogEvent, PropertyName(p).toUpper()), p);
  }
  EXPECT_EQ(ClassFromName(u"win32_ntlogevent"), EventClass::NTLogEvent);
  EXPECT_EQ(ClassFromName(u"Win32_Process"), std::nullopt);

  MemoryEvent e;
  // 0x40000010 is 1073741840; kept in 16 bits it would come back as 16.
  e.Set(Property::EventIdentifier, qint64(0x40000010));
  EXPECT_EQ(e.Get(u"eventidentifier").integer(), 0x40000010);
  // An unknown name and a known property that was not set both read as null, not as an error.
  EXPECT_TRUE(e.Get(u"NoSuchProperty").isNull());
  EXPECT_EQ(e.Get(u"Message").kind(), Value::Kind::Null);
}

}  // namespace
}  // namespace corvane

// The MinGW-w64 build of message DLLs: windmc makes the tables and the resource script, the
// extra resources are appended to the script as files, windres compiles it, and gcc (PE32+) or
// ld in its i386pe mode (PE32) links the DLL.
#include "mingwtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace corvane::testing {

namespace {

bool Run(const QString& program, const QStringList& arguments, const QString& dir) {
  QProcess process;
  process.setWorkingDirectory(dir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString()
                  << " failed: " << process.readAll().toStdString();
    return false;
  }
  return true;
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

std::optional<MessageDllBuilder> MessageDllBuilder::Find() {
  MessageDllBuilder tools;
  tools.m_windmc = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windmc"));
  tools.m_windres = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
  tools.m_gcc = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-gcc"));
  tools.m_ld = QStandardPaths::findExecutable(QStringLiteral("ld"));
  if (tools.m_windmc.isEmpty() || tools.m_windres.isEmpty() || tools.m_gcc.isEmpty() ||
      tools.m_ld.isEmpty()) {
    return std::nullopt;
  }
  return tools;
}

QString MessageDllBuilder::Build(const QString& dir, const QString& fileName, const QString& mcText,
                                 const DllOptions& options) const {
  QDir().mkpath(dir);
  const QString base = QFileInfo(fileName).completeBaseName().replace(u'.', u'_');
  QString script;
  if (options.messageTable) {
    if (!Write(dir + u'/' + base + QStringLiteral(".mc"), mcText.toUtf8())) {
      ADD_FAILURE() << "cannot write in " << dir.toStdString();
      return QString();
    }
    QStringList arguments = {QStringLiteral("-C"), QStringLiteral("65001"),
                             options.ansi ? QStringLiteral("-A") : QStringLiteral("-U"),
                             QStringLiteral("-b"), base + QStringLiteral(".mc")};
    if (!Run(m_windmc, arguments, dir)) {
      return QString();
    }
    QFile rc(dir + u'/' + base + QStringLiteral(".rc"));
    if (!rc.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "windmc wrote no resource script";
      return QString();
    }
    script = QString::fromUtf8(rc.readAll());
  }
  int index = 0;
  for (const ExtraResource& extra : options.extraResources) {
    const QString dataName = QStringLiteral("%1_extra%2.bin").arg(base).arg(index++);
    Write(dir + u'/' + dataName, extra.data);
    script += QStringLiteral("\nLANGUAGE 0x%1, 0x%2\n%3 %4 \"%5\"\n")
                  .arg(extra.language & 0x3ff, 0, 16)
                  .arg(extra.language >> 10, 0, 16)
                  .arg(extra.name)
                  .arg(extra.type, dataName);
  }
  const QString rcName = base + QStringLiteral("_all.rc");
  Write(dir + u'/' + rcName, script.toUtf8());
  const QString object = base + QStringLiteral(".o");
  if (!Run(m_windres,
           {QStringLiteral("-F"),
            options.pe32 ? QStringLiteral("pe-i386") : QStringLiteral("pe-x86-64"), rcName,
            QStringLiteral("-o"), object},
           dir)) {
    return QString();
  }
  bool linked = false;
  if (options.pe32) {
    linked =
        Run(m_ld,
            {QStringLiteral("-m"), QStringLiteral("i386pe"), QStringLiteral("--dll"),
             QStringLiteral("-e"), QStringLiteral("0"), QStringLiteral("-o"), fileName, object},
            dir);
  } else {
    Write(dir + u'/' + base + QStringLiteral("_main.c"),
          "int DllMain(void* module, unsigned reason, void* reserved) { return 1; }\n");
    linked = Run(m_gcc,
                 {QStringLiteral("-shared"), QStringLiteral("-nostdlib"), QStringLiteral("-e"),
                  QStringLiteral("DllMain"), QStringLiteral("-o"), fileName,
                  base + QStringLiteral("_main.c"), object},
                 dir);
  }
  return linked ? dir + u'/' + fileName : QString();
}

}  // namespace corvane::testing

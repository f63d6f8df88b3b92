// MessageDllBuilder: builds Windows message-table DLLs with the MinGW-w64 tools (windmc,
// windres, the cross gcc; the system's ld for 32-bit resource-only files), so the readers are
// tested against files that nobody here wrote. Tests skip when the tools are absent:
//
//   std::optional<MessageDllBuilder> tools = MessageDllBuilder::Find();
//   if (!tools) GTEST_SKIP() << MessageDllBuilder::kMissing;
//   QString dll = tools->Build(dir, "app.dll", mcText, {.extraResources = {...}});
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::testing {

struct ExtraResource {
  QString type;  // "MUI", "WEVT_TEMPLATE"
  int name = 1;
  quint16 language = 0x0409;
  QByteArray data;
};

struct DllOptions {
  bool pe32 = false;         // PE32 (i386) resource-only; else PE32+ with a DllMain
  bool ansi = false;         // message texts in the languages' code pages, not UTF-16
  bool messageTable = true;  // compile the .mc text into the file
  std::vector<ExtraResource> extraResources = {};
};

class MessageDllBuilder {
 public:
  static constexpr const char* kMissing =
      "the MinGW-w64 tools are absent (binutils-mingw-w64-x86-64, gcc-mingw-w64-x86-64)";

  static std::optional<MessageDllBuilder> Find();

  // Builds `fileName` in `dir` from `mcText` (a message compiler source, UTF-8) and returns
  // its path; fails the calling test (and returns an empty text) when a tool fails.
  QString Build(const QString& dir, const QString& fileName, const QString& mcText,
                const DllOptions& options = {}) const;

 private:
  QString m_windmc;
  QString m_windres;
  QString m_gcc;
  QString m_ld;
};

}  // namespace corvane::testing

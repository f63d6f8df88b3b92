// The buffered way out of the report writers: text goes in as UTF-16 pieces, is encoded for
// the format's reader, gathered in a fixed buffer and written to a device whenever the buffer
// fills, so a report of a million events is never held whole. The bytes written equal the
// encoding of all the pieces appended in one string, whatever the buffer's size.
#pragma once

#include "events/source/result.h"

#include <QIODevice>
#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QTemporaryFile;

namespace corvane {

// How characters reach the bytes of each format, so that its reader shows every one:
enum class ReportEncoding {
  // ASCII; every character above U+007F as a numeric character reference ("&#233;").
  Html,
  // ISO-8859-1 as the head declares it; above U+00FF a numeric character reference. What XML
  // 1.0 cannot hold at all is written visibly: a control character other than tab, CR and LF
  // as "\xNN" (two lower-case hex digits), U+FFFE and U+FFFF as "\uFFFE" and "\uFFFF".
  Xml,
  // ASCII; a character of Windows-1252 above U+007F as "\'hh", any other as "\uN?" (N the
  // UTF-16 unit as a signed 16-bit number, '?' what readers without Unicode show).
  Rtf,
  // UTF-8.
  Utf8,
  // UTF-8, starting with a byte order mark when any character is above U+007F (what
  // spreadsheets look for); an all-ASCII text gets none.
  Utf8MarkedWhenNotAscii,
};

class ReportSink {
 public:
  static constexpr qsizetype kDefaultBufferBytes = 256 * 1024;

  // Writes at the device's current position. For Utf8MarkedWhenNotAscii the mark may be needed
  // after bytes have gone out: a device that can be read back and sought (a file opened
  // read-write, a buffer) is rewritten in place then; any other is written through a temporary
  // file until the first character beyond ASCII, when the mark and that file go out, and the
  // rest straight after them (an all-ASCII report waits there to the end).
  ReportSink(QIODevice& device, ReportEncoding encoding,
             qsizetype bufferBytes = kDefaultBufferBytes);
  ~ReportSink();
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  void Append(QStringView text);
  // Text of the writers' own that is known to be ASCII.
  void AppendAscii(std::string_view text);

  // Writes what is left; the first failure of any write, if one happened.
  Status Finish();

 private:
  void EncodeSpecial(char16_t unit, const char16_t*& next, const char16_t* end);
  void PutCodePoint(char32_t code);
  void PutAscii(std::string_view text);
  // Half a surrogate pair that no other half follows, as the replacement character.
  void PutLoneHalf();
  void NoteNotAscii();
  void Flush();
  Status PutMarkInFront();
  Status CopySpoolToDevice();
  void Fail(const QString& what, const QIODevice& device);

  QIODevice& m_device;
  QIODevice* m_target;  // the device, or the spool in front of it
  std::unique_ptr<QTemporaryFile> m_spool;
  ReportEncoding m_encoding;
  qint64 m_start = 0;    // the device's position when the report began
  qint64 m_written = 0;  // bytes handed to the target
  std::vector<char> m_buffer;
  size_t m_used = 0;
  size_t m_limit = 0;            // a flush happens once this much is held
  char16_t m_highSurrogate = 0;  // the first half of a pair split between two pieces
  bool m_notAscii = false;
  bool m_markLate = false;  // the mark is needed in front of bytes already written
  std::optional<Error> m_error;
};

}  // namespace corvane

// MessageTable: one RT_MESSAGETABLE resource (MESSAGE_RESOURCE_DATA): blocks of consecutive
// message ids, each entry ANSI (in the code page of the resource's language), UTF-16 or UTF-8.
//
//   const ResourceItem* item = pe.Find(ResourceName(kRtMessageTable), userLanguage);
//   MessageTable table = MessageTable::Parse(item->data, item->language, fileName);
//   std::optional<QString> text = table.Find((qualifiers << 16) | eventId);
//
// The table copies its resource bytes and indexes the entries once; a text is decoded when it
// is asked for, with its stored line breaks and without its trailing NULs.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace corvane::messages {

class MessageTable {
 public:
  MessageTable() = default;
  // Damaged blocks and entries are skipped, each with a warning naming `fileName`.
  static MessageTable Parse(QByteArrayView data, quint16 language, const QString& fileName);
  // A table of texts already decoded (a message catalog's), by ascending id, no id twice.
  static MessageTable FromTexts(const std::vector<std::pair<quint32, QString>>& messages);

  std::optional<QString> Find(quint32 messageId) const;
  qsizetype size() const { return qsizetype(m_entries.size()); }
  // Every message id, ascending.
  std::vector<quint32> Ids() const;
  const QStringList& warnings() const { return m_warnings; }

  // The code page Windows uses for ANSI texts of `language` (1252 for most Western ones).
  static int AnsiCodePage(quint16 language);

 private:
  struct Entry {
    quint32 id;
    quint32 offset;  // of the text in m_bytes
    quint32 length;  // of the text in bytes
    quint16 flags;   // 0 ANSI, 1 UTF-16, 2 UTF-8
  };
  QByteArray m_bytes;
  std::vector<Entry> m_entries;  // ascending id, no id twice
  quint16 m_language = 0;
  QStringList m_warnings;
};

}  // namespace corvane::messages

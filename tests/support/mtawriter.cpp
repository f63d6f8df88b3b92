// Writes LocaleMetaData files: numbers every text, lays each section out in pages.
#include "support/mtawriter.h"

#include <QtEndian>

namespace corvane::testing {

namespace {

constexpr qsizetype kSlotsPerPage = 100;

void Put32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void Put64(QByteArray& out, quint64 value) {
  char bytes[8];
  qToLittleEndian(value, bytes);
  out.append(bytes, 8);
}

void Set64(QByteArray& out, qsizetype at, quint64 value) {
  qToLittleEndian(value, out.data() + at);
}

QByteArray Utf16(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    char bytes[2];
    qToLittleEndian(c.unicode(), bytes);
    out.append(bytes, 2);
  }
  return out;
}

struct Record {
  quint32 key;
  QByteArray data;
};

QByteArray Section(const std::vector<Record>& records) {
  QByteArray out;
  const qsizetype pages = std::max<qsizetype>(1, (qsizetype(records.size()) + 99) / 100);
  qsizetype previous = 0;
  for (qsizetype page = 0; page < pages; ++page) {
    const qsizetype start = out.size();
    const qsizetype first = page * kSlotsPerPage;
    const qsizetype count = std::min<qsizetype>(kSlotsPerPage, qsizetype(records.size()) - first);
    const quint32 lastKey = count > 0 ? records[size_t(first + count - 1)].key : 0xFFFFFFFFu;
    Put32(out, 0xFFFFFFFFu);
    for (int i = 0; i < 14; ++i) Put32(out, lastKey);
    Put32(out, 0xFFFFFFFFu);
    Put64(out, quint64(page));
    Put64(out, quint64(start));  // the next page, set below; its own offset on the last
    Put64(out, quint64(previous));
    const qsizetype slotTable = out.size();
    out.append(kSlotsPerPage * 8, '\0');
    for (qsizetype i = 0; i < count; ++i) {
      const Record& record = records[size_t(first + i)];
      Set64(out, slotTable + 8 * i, quint64(out.size()));
      Put32(out, record.key);
      Put32(out, quint32(record.data.size()));
      out.append(record.data);
    }
    if (page > 0) Set64(out, previous + MtaLayout::kNextPage, quint64(start));
    previous = start;
  }
  return out;
}

}  // namespace

QByteArray WriteMta(const MtaContent& content, MtaLayout* layout) {
  std::vector<Record> messages, events, providers;
  const auto message = [&messages](const QString& text) {
    const quint32 key = quint32(messages.size());
    const QByteArray bytes = Utf16(text) + QByteArray(2, '\0');
    QByteArray data;
    Put32(data, quint32(bytes.size()));
    messages.push_back({key, data + bytes});
    return key;
  };
  for (const messages::MtaProvider& provider : content.providers) {
    QByteArray data;
    for (const auto* list :
         {&provider.levels, &provider.tasks, &provider.opcodes, &provider.keywords}) {
      Put32(data, quint32(list->size()));
      for (const messages::MtaName& name : *list) {
        Put32(data, name.value);
        Put32(data, message(name.text));
      }
    }
    const QByteArray name = Utf16(provider.name);
    Put32(data, quint32(name.size()));
    data.append(name);
    providers.push_back({quint32(providers.size()), data});
  }
  for (const MtaEvent& event : content.events) {
    QByteArray data;
    Put64(data, event.recordId);
    Put64(data, message(event.description));
    events.push_back({quint32(events.size()), data});
  }
  const QByteArray sections[] = {Section(events), Section(messages), Section(providers)};
  const QString names[] = {QStringLiteral("EVT"), QStringLiteral("MSG"), QStringLiteral("PUB")};
  QByteArray table;
  qsizetype offset = MtaLayout::kSectionTable + 3 * MtaLayout::kSectionEntry;
  qsizetype offsets[3];
  for (int i = 0; i < 3; ++i) {
    offsets[i] = offset;
    Put64(table, quint64(offset));
    Put64(table, quint64(sections[i].size()));
    Put32(table, 6);
    table.append(Utf16(names[i]));
    offset += sections[i].size();
  }
  QByteArray out("MTAFile", 8);
  Put32(out, 1);
  Put32(out, 1);
  Put32(out, quint32(table.size()));
  Put32(out, 3);
  out.append(table);
  for (const QByteArray& section : sections) out.append(section);
  if (layout != nullptr) *layout = MtaLayout{offsets[0], offsets[1], offsets[2]};
  return out;
}

messages::MtaProvider SharedMtaProvider() {
  messages::MtaProvider shared;
  shared.name = QStringLiteral("DEFAULT_PUBLISHER");
  shared.levels = {{0, QStringLiteral("Log Always")},  {1, QStringLiteral("Critical")},
                   {2, QStringLiteral("Error")},       {3, QStringLiteral("Warning")},
                   {4, QStringLiteral("Information")}, {5, QStringLiteral("Verbose")}};
  shared.tasks = {{0x10000, QStringLiteral("None")}};
  shared.opcodes = {{0, QStringLiteral("Info")},
                    {0x10000, QStringLiteral("Start")},
                    {0x20000, QStringLiteral("Stop")}};
  shared.keywords = {{52, QStringLiteral("Audit Failure")},
                     {53, QStringLiteral("Audit Success")},
                     {55, QStringLiteral("Classic")}};
  return shared;
}

}  // namespace corvane::testing

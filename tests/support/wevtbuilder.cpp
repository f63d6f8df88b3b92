// The CRIM writer: the provider directory, one WEVT block per provider with its element list,
// then the EVNT, CHAN, LEVL, TASK, OPCO and KEYW elements, each followed by its names (a size,
// NUL-terminated UTF-16, padded to 4 bytes).
#include "wevtbuilder.h"

#include <QtEndian>

namespace corvane::testing {

using messages::WevtEvent;
using messages::WevtName;
using messages::WevtProvider;

namespace {

class Bytes {
 public:
  qsizetype size() const { return m_data.size(); }
  void U8(quint8 v) { m_data.append(char(v)); }
  void U16(quint16 v) { Put(qToLittleEndian(v)); }
  void U32(quint32 v) { Put(qToLittleEndian(v)); }
  void U64(quint64 v) { Put(qToLittleEndian(v)); }
  void Raw(QByteArrayView bytes) { m_data.append(bytes); }
  void Guid(const QUuid& guid) {
    U32(guid.data1);
    U16(guid.data2);
    U16(guid.data3);
    Raw(QByteArrayView(reinterpret_cast<const char*>(guid.data4), 8));
  }
  void Pad(int alignment) {
    while (m_data.size() % alignment) m_data.append('\0');
  }
  void SetU32(qsizetype at, quint32 v) { qToLittleEndian(v, m_data.data() + at); }
  const QByteArray& data() const { return m_data; }

 private:
  template <typename T>
  void Put(T v) {
    m_data.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  QByteArray m_data;
};

enum class Layout { Short, Task, Keyword, Channel };

// An element of names: header, entries, then each name the entries point to.
void WriteNames(Bytes& out, const char* signature, const std::vector<WevtName>& names,
                Layout layout) {
  const qsizetype start = out.size();
  out.Raw(signature);
  out.U32(0);  // size, set below
  out.U32(quint32(names.size()));
  std::vector<qsizetype> nameFields;
  for (const WevtName& name : names) {
    switch (layout) {
      case Layout::Short:
        out.U32(quint32(name.value));
        out.U32(name.messageId);
        nameFields.push_back(out.size());
        out.U32(0);
        break;
      case Layout::Task:
        out.U32(quint32(name.value));
        out.U32(name.messageId);
        out.Guid(QUuid());
        nameFields.push_back(out.size());
        out.U32(0);
        break;
      case Layout::Keyword:
        out.U64(name.value);
        out.U32(name.messageId);
        nameFields.push_back(out.size());
        out.U32(0);
        break;
      case Layout::Channel:
        out.U32(quint32(name.value));
        nameFields.push_back(out.size());
        out.U32(0);
        out.U32(0);  // flags
        out.U32(name.messageId);
        break;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    out.SetU32(nameFields[i], quint32(out.size()));
    const QString& text = names[i].name;
    const quint32 size = quint32(4 + (text.size() + 1) * 2);
    out.U32((size + 3) & ~3u);
    out.Raw(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    out.U16(0);
    out.Pad(4);
  }
  out.SetU32(start + 4, quint32(out.size() - start));
}

void WriteEvents(Bytes& out, const std::vector<WevtEvent>& events) {
  const qsizetype start = out.size();
  out.Raw("EVNT");
  out.U32(0);
  out.U32(quint32(events.size()));
  out.U32(0);
  for (const WevtEvent& event : events) {
    out.U16(event.id);
    out.U8(event.version);
    out.U8(event.channel);
    out.U8(event.level);
    out.U8(event.opcode);
    out.U16(event.task);
    out.U64(event.keywords);
    out.U32(event.messageId);
    for (int i = 0; i < 7; ++i) {
      out.U32(0);  // template, opcode, level and task offsets, and three unknown words
    }
  }
  out.SetU32(start + 4, quint32(out.size() - start));
}

}  // namespace

QByteArray BuildWevtTemplate(const std::vector<WevtProvider>& providers) {
  Bytes out;
  out.Raw("CRIM");
  out.U32(0);
  out.U16(3);
  out.U16(1);
  out.U32(quint32(providers.size()));
  std::vector<qsizetype> offsetFields;
  for (const WevtProvider& provider : providers) {
    out.Guid(provider.guid);
    offsetFields.push_back(out.size());
    out.U32(0);
  }
  for (size_t p = 0; p < providers.size(); ++p) {
    const WevtProvider& provider = providers[p];
    const qsizetype start = out.size();
    out.SetU32(offsetFields[p], quint32(start));
    struct Element {
      const char* signature;
      const std::vector<WevtName>* names;
      Layout layout;
    };
    std::vector<Element> elements;
    if (!provider.channels.empty())
      elements.push_back({"CHAN", &provider.channels, Layout::Channel});
    if (!provider.levels.empty()) elements.push_back({"LEVL", &provider.levels, Layout::Short});
    if (!provider.tasks.empty()) elements.push_back({"TASK", &provider.tasks, Layout::Task});
    if (!provider.opcodes.empty()) elements.push_back({"OPCO", &provider.opcodes, Layout::Short});
    if (!provider.keywords.empty())
      elements.push_back({"KEYW", &provider.keywords, Layout::Keyword});
    const quint32 count = quint32(elements.size() + (provider.events.empty() ? 0 : 1));
    out.Raw("WEVT");
    out.U32(0);
    out.U32(provider.messageId);
    out.U32(count);
    out.U32(0);
    std::vector<qsizetype> elementFields;
    for (quint32 i = 0; i < count; ++i) {
      elementFields.push_back(out.size());
      out.U32(0);
      out.U32(0);
    }
    out.SetU32(start + 4, quint32(out.size() - start));
    size_t field = 0;
    for (const Element& element : elements) {
      out.SetU32(elementFields[field++], quint32(out.size()));
      WriteNames(out, element.signature, *element.names, element.layout);
    }
    if (!provider.events.empty()) {
      out.SetU32(elementFields[field++], quint32(out.size()));
      WriteEvents(out, provider.events);
    }
  }
  out.SetU32(4, quint32(out.size()));
  return out.data();
}

}  // namespace corvane::testing

// What the CSV and JSON lines writers word once per EVTX template, riding on the template
// (evtx::Template::words): the bytes of the properties its template fixes, with each key or
// separator, and what stands between the values of its data items in the Message and in the
// EventData object. A record then costs only its own values, each encoded once and copied where
// it stands again. The words are the writer's own (a template's words made by another writer,
// of another selection or format, are made again), and live as long as the template.
#pragma once

#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxvalue.h"
#include "events/source/property.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

struct TemplateWords {
  // A run of fixed bytes in `text`, then the value `index` names (a selected property's place,
  // or a data item's), or nothing where it is kNone.
  static constexpr quint32 kNone = 0xFFFFFFFFu;
  struct Step {
    quint32 at = 0;
    quint32 length = 0;
    quint32 index = kNone;
  };

  // The selected properties in order, made from the template's first record.
  bool systemMade = false;
  std::vector<Step> system;
  // The data items: the Message's lines and the EventData object around the values; for CSV,
  // whether a name makes the Message a quoted field.
  bool itemsMade = false;
  std::vector<Step> message;
  std::vector<Step> eventData;
  bool namesQuoted = false;
  std::string text;  // every step's bytes, with Utf8Buffer::kPieceSlack after the last
  size_t used = 0;   // of `text`, without the slack

  // A buffer holding the words kept so far, for more to be written after them.
  Utf8Buffer Begin() const {
    Utf8Buffer words;
    words.AppendAscii(std::string_view(text.data(), used));
    return words;
  }
  // Adds the bytes written into `words` since `from` as fixed bytes before the value `index`.
  static void AddStep(std::vector<Step>* steps, const Utf8Buffer& words, size_t* from,
                      quint32 index) {
    steps->push_back({quint32(*from), quint32(words.size() - *from), index});
    *from = words.size();
  }
  // Keeps the words of a buffer from Begin.
  void Keep(const Utf8Buffer& words) {
    text.assign(words.data(), words.size());
    used = words.size();
    text.append(Utf8Buffer::kPieceSlack, ' ');
  }
  // Writes a step's fixed bytes.
  [[gnu::always_inline]] void Put(Utf8Buffer* out, const Step& step) const {
    out->AppendPiece(text.data() + step.at, step.length);
  }
};

// A record's data item values, each encoded once (by the writer's rule for a text, as it is for
// ASCII of AsciiItemText's kind), to be copied wherever it stands: all together as they stand in
// the InsertionStrings, one by one in the Message and the EventData. Each is written between
// `quote`s where that is not 0, and the next follows after `separator`.
class ItemTexts {
 public:
  // Encodes the values, a text through `encode(QStringView, Utf8Buffer*)`, which returns whether
  // the text holds a unit the format treats specially (`special()` then says so); false where a
  // value is of neither kind.
  template <typename EncodeText>
  bool Encode(std::span<const evtx::DirectItemValue> values, char quote, char separator,
              EncodeText encode) {
    m_texts.clear();
    m_at.resize(values.size());
    m_special = false;
    m_quoted = quote != 0;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) {
        m_texts.AppendChar(separator);
      }
      const size_t at = m_texts.size();
      if (m_quoted) {
        m_texts.AppendChar(quote);
      }
      if (const evtx::ValueRef* value = values[i].value) {
        bool ok = true;
        m_texts.AppendWritten(evtx::AsciiItemRoom(*value), [&](char* out) {
          const int length = evtx::AsciiItemText(*value, out);
          ok = length >= 0;
          return out + (ok ? length : 0);
        });
        if (!ok) {
          return false;
        }
      } else {
        m_special |= encode(Units(values[i].text), &m_texts);
      }
      if (m_quoted) {
        m_texts.AppendChar(quote);
      }
      m_at[i] = {quint32(at), quint32(m_texts.size() - at)};
    }
    m_all = m_texts.size();
    m_texts.AppendAscii(std::string_view(kSlack, Utf8Buffer::kPieceSlack));
    return true;
  }
  bool special() const { return m_special; }
  size_t size() const { return m_at.size(); }
  // Every value with its quotes and the separators between them.
  void PutAll(Utf8Buffer* out) const { out->AppendAscii(std::string_view(m_texts.data(), m_all)); }
  // One value with its quotes.
  [[gnu::always_inline]] void Put(Utf8Buffer* out, size_t index) const {
    out->AppendPiece(m_texts.data() + m_at[index].at, m_at[index].size);
  }
  // One value without them.
  [[gnu::always_inline]] void PutBare(Utf8Buffer* out, size_t index) const {
    const size_t quotes = m_quoted ? 1 : 0;
    out->AppendPiece(m_texts.data() + m_at[index].at + quotes, m_at[index].size - 2 * quotes);
  }

 private:
  // The units where they lie, or copied when at an odd address.
  QStringView Units(const evtx::Utf16View& text) {
    if (!(quintptr(text.data) & 1)) {
      return {reinterpret_cast<const char16_t*>(text.data), qsizetype(text.length)};
    }
    m_aligned.resize(text.length);
    std::memcpy(m_aligned.data(), text.data, 2 * size_t(text.length));
    return m_aligned;
  }

  static constexpr char kSlack[Utf8Buffer::kPieceSlack + 1] =
      "                                                                ";
  struct At {
    quint32 at;
    quint32 size;
  };
  Utf8Buffer m_texts;
  std::vector<At> m_at;
  size_t m_all = 0;
  std::u16string m_aligned;
  bool m_special = false;
  bool m_quoted = false;
};

// A writer's words of the templates it meets.
class TemplateWordsOf {
 public:
  TemplateWordsOf() : m_owner(++s_owners) {}

  TemplateWords& operator()(const evtx::Template& tmpl) {
    if (tmpl.wordsOwner != m_owner || !tmpl.words) {
      tmpl.words = std::make_shared<TemplateWords>();
      tmpl.wordsOwner = m_owner;
    }
    return *static_cast<TemplateWords*>(tmpl.words.get());
  }

 private:
  static inline std::atomic<quint64> s_owners{0};
  quint64 m_owner;
};

// What a writer reads of a record for its templates' words, and the texts it keeps from one
// record to the next: the log's name, and the User of the last SID.
struct RecordWords {
  TemplateWordsOf words;
  const evtx::Template* system = nullptr;  // the record's templates, once Read
  const evtx::Template* items = nullptr;
  std::vector<evtx::DirectItemValue> itemValues;
  std::optional<std::span<const uchar>> binary;
  evtx::DirectNumbers numbers;
  ItemTexts texts;
  evtx::CimTimeWriter generated;
  evtx::CimTimeWriter written;

  // The record's templates and values; false where the words do not give the record.
  bool Read(const evtx::EvtxEvent& event) {
    system = event.DirectTemplate();
    items = system ? event.DirectItemValues(&itemValues, &binary) : nullptr;
    return items && event.DirectSystemNumbers(&numbers);
  }

  // The selected properties' words, each property after what `lead(i, Utf8Buffer*)` writes, the
  // value of one the template fixes as `write(Utf8Buffer*, Property)` writes it.
  template <typename Lead, typename Write>
  static void MakeSystem(const evtx::EvtxEvent& event, const std::vector<Property>& properties,
                         TemplateWords* target, Lead lead, Write write) {
    Utf8Buffer bytes = target->Begin();
    size_t from = bytes.size();
    for (size_t i = 0; i < properties.size(); ++i) {
      lead(i, &bytes);
      if (event.DirectFixed(properties[i])) {
        write(&bytes, properties[i]);
      } else {
        TemplateWords::AddStep(&target->system, bytes, &from, quint32(i));
      }
    }
    if (from < bytes.size() || target->system.empty()) {
      TemplateWords::AddStep(&target->system, bytes, &from, TemplateWords::kNone);
    }
    target->Keep(bytes);
    target->systemMade = true;
  }

  // One of the System's numbers, times, its Type or the binary Data as Read took them, each text
  // between `quote`s where that is not 0, and `null` where the record has none; false, with
  // nothing written, for another property.
  bool PutNumbers(Utf8Buffer* out, Property property, char quote, std::string_view null) {
    const auto number = [&](const std::optional<qint64>& value) {
      if (value) {
        out->AppendInteger(*value);
      } else {
        out->AppendAscii(null);
      }
    };
    const auto quoted = [&](auto write) {
      if (quote) {
        out->AppendChar(quote);
      }
      write();
      if (quote) {
        out->AppendChar(quote);
      }
    };
    const auto time = [&](evtx::CimTimeWriter& writer, quint64 fileTime) {
      quoted([&] {
        out->AppendWritten(evtx::CimTimeWriter::kCimLength, [&](char* at) {
          writer.WriteAscii(fileTime, at);
          return at + evtx::CimTimeWriter::kCimLength;
        });
      });
    };
    switch (property) {
      case Property::RecordNumber:
        number(numbers.recordNumber);
        return true;
      case Property::EventCode:
        number(numbers.eventCode);
        return true;
      case Property::EventIdentifier:
        number(numbers.eventIdentifier);
        return true;
      case Property::Category:
        number(numbers.category);
        return true;
      case Property::Type:
        quoted([&] { out->AppendAscii(numbers.type); });
        return true;
      case Property::TimeGenerated:
        if (numbers.generated) {
          time(generated, *numbers.generated);
        } else {
          out->AppendAscii(null);
        }
        return true;
      case Property::TimeWritten:
        time(written, numbers.written);
        return true;
      case Property::Data:
        if (binary) {
          quoted([&] { out->AppendHex(binary->data(), binary->size()); });
        } else {
          out->AppendAscii(null);
        }
        return true;
      default:
        return false;
    }
  }

  // The log's name as `write(Utf8Buffer*)` writes it, written again when the log changes.
  template <typename Write>
  void PutLogfile(Utf8Buffer* out, const evtx::EvtxEvent& event, Write write) {
    if (event.logfile().constData() != logfile.constData()) {
      logfile = event.logfile();  // held, so that its text cannot give way to another's
      logfileText.clear();
      write(&logfileText);
    }
    out->AppendAscii(std::string_view(logfileText.data(), logfileText.size()));
  }

  // The User: `null` where it has none, else as `write(Utf8Buffer*)` writes it, looked up again
  // only when its SID changes.
  template <typename Write>
  void PutUser(Utf8Buffer* out, const evtx::EvtxEvent& event, std::string_view null, Write write) {
    std::span<const uchar> sid;
    switch (event.DirectUserSid(&sid)) {
      case evtx::EvtxEvent::UserSid::Null:
        out->AppendAscii(null);
        return;
      case evtx::EvtxEvent::UserSid::Other:
        write(out);
        return;
      case evtx::EvtxEvent::UserSid::Sid:
        break;
    }
    if (!userKnown || !std::equal(sid.begin(), sid.end(), userSid.begin(), userSid.end())) {
      userSid.assign(sid.begin(), sid.end());
      userText.clear();
      write(&userText);
      userKnown = true;
    }
    out->AppendAscii(std::string_view(userText.data(), userText.size()));
  }

  QString logfile;
  Utf8Buffer logfileText;
  std::vector<uchar> userSid;
  Utf8Buffer userText;
  bool userKnown = false;
};

}  // namespace corvane::cli

// What the CSV and JSON lines writers word once per EVTX template, riding on the template
// (evtx::Template::words): the bytes of the properties its template fixes, with each key or
// separator, and what stands between the values of its data items in the Message and in the
// EventData object. A record then costs only its own values, each encoded once and copied where
// it stands again. The words are the writer's own (a template's words made by another writer,
// of another selection or format, are made again), and live as long as the template.
#pragma once

#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxevent.h"

#include <atomic>
#include <memory>
#include <string>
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

}  // namespace corvane::cli

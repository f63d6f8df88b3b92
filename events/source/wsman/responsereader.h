// Reads an Enumerate or Pull response as its bytes arrive, one item at a time: no tree of the
// response is ever built, so a batch costs one item's values. A fast scanner reads the plain
// XML services write; anything else is read by QXmlStreamReader from the answer's start, given
// the whole answer at once: its verdict on some malformed text depends on how the bytes were cut
// (Qt 6.4 refuses "]]>" in text only when one piece holds all three bytes), and an answer must
// read the same however the network cut it.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/controlcharacters.h"
#include "events/source/wsman/wsmanfault.h"
#include "events/source/wsman/wsmanobject.h"
#include "events/source/wsman/xmlscanner.h"

#include <QByteArrayView>
#include <QStringList>
#include <QXmlStreamReader>

#include <array>
#include <optional>
#include <vector>

namespace corvane::wsman {

class ResponseReader {
 public:
  enum class Step {
    Item,      // item() holds the next object
    NeedData,  // the bytes so far are read: AddData, or EndOfData when there are no more
    Done,      // the response is read: context() and endOfSequence() tell what follows
    Failed,    // a fault, or bytes that are no response: error()
  };

  // `queryClass` is the class of the query, for items sent as XmlFragment (a query that names
  // its properties); `computer` names the sender in errors.
  ResponseReader(EventClass queryClass, QString computer);

  void AddData(QByteArrayView bytes);
  void EndOfData();
  Step Next();

  const WsmanObject& item() const { return m_item; }
  // The item, to be moved out by a caller that keeps it (once: the next item starts afresh).
  WsmanObject&& TakeItem() { return std::move(m_item); }
  // The context to Pull or Release with; empty when the response carried none.
  const QString& context() const { return m_context; }
  bool endOfSequence() const { return m_endOfSequence; }
  const Error& error() const { return *m_error; }
  // The fault the response carried, when it was one.
  const std::optional<Fault>& fault() const { return m_fault; }

  // Starts over for the next response of the same query.
  void Reset();

 private:
  enum class Tag : quint8 {
    Other,
    Envelope,
    Header,
    Body,
    Response,
    Context,
    Items,
    Item,
    Property,
    Wrapped,  // an element inside a property: cim:Datetime and the like
    Fault,
    Code,
    Subcode,
    CodeValue,
    SubcodeValue,
    Reason,
    ReasonText,
    Detail,
    WsmanFault,
    FaultMessage,
  };

  // The two ways through an answer; both drive the same handlers below. NextFast gives
  // nullopt where the scanner leaves the answer to QXmlStreamReader.
  std::optional<Step> NextFast();
  Step NextXml();
  void SwitchToXml();
  void FeedWhole();
  void ResetState();

  template <typename View, typename Nil>
  Tag Classify(Tag parent, View ns, View name, Nil nil);
  // What an element's end means: nullopt to read on.
  std::optional<Step> End();
  std::optional<Property> PropertyNamed(QStringView name);
  std::optional<Property> PropertyNamed(QLatin1StringView name);
  std::optional<EventClass> ClassNamed(QStringView name) { return ClassFromName(name); }
  std::optional<EventClass> ClassNamed(QLatin1StringView name);
  void RestoreControls(QString& text) const;
  // Takes the scanner's text for the element being read.
  void CollectFast();
  bool FinishProperty();
  Step Fail(Error error);
  bool Collecting(Tag tag) const;

  XmlScanner m_scanner;
  bool m_fast = true;
  int m_itemsGiven = 0;  // of this answer, so that QXmlStreamReader can skip them
  int m_itemsToSkip = 0;
  // Property names as the scanner met them, for the next item in the same order.
  struct NamedProperty {
    EventClass eventClass;
    QByteArray name;
    std::optional<Property> property;
  };
  std::vector<NamedProperty> m_names;
  size_t m_nextName = 0;
  QByteArray m_className;
  std::optional<EventClass> m_classOfName;

  QXmlStreamReader m_xml;
  QByteArray m_whole;  // the answer so far, for QXmlStreamReader once it has ended
  ControlCharacters m_controls;
  EventClass m_queryClass;
  QString m_computer;
  bool m_noMoreData = false;

  std::vector<Tag> m_path;
  QString m_text;

  WsmanObject m_item;
  std::optional<Property> m_property;
  // The last text of each property that takes few values, as the bytes it came from.
  struct LastValue {
    QByteArray bytes;
    QString text;
    bool known = false;  // text is made of bytes
  };
  std::array<LastValue, kPropertyCount> m_last;
  int m_textRuns = 0;          // of the property being read
  bool m_repeats = false;      // its text is the last one's
  bool m_remembering = false;  // its text is to be kept as the last one
  bool m_nil = false;
  bool m_wrapped = false;
  bool m_hasBytes = false;
  bool m_hasStrings = false;
  QByteArray m_bytes;
  QStringList m_strings;

  QString m_context;
  bool m_endOfSequence = false;
  bool m_inFault = false;
  Fault m_partialFault;
  std::optional<Fault> m_fault;
  std::optional<Error> m_error;
};

}  // namespace corvane::wsman

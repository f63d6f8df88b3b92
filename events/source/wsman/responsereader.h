// Reads an Enumerate or Pull response as its bytes arrive, one item at a time, with
// QXmlStreamReader: no tree of the response is ever built, so a batch costs one item's values.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/controlcharacters.h"
#include "events/source/wsman/wsmanfault.h"
#include "events/source/wsman/wsmanobject.h"

#include <QByteArrayView>
#include <QStringList>
#include <QXmlStreamReader>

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

  Tag Classify(Tag parent);
  bool FinishProperty();
  Step Fail(Error error);
  bool Collecting(Tag tag) const;

  QXmlStreamReader m_xml;
  ControlCharacters m_controls;
  EventClass m_queryClass;
  QString m_computer;
  bool m_noMoreData = false;

  std::vector<Tag> m_path;
  QString m_text;

  WsmanObject m_item;
  std::optional<Property> m_property;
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

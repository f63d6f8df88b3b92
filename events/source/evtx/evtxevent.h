// One EVTX record seen as a Win32_NTLogEvent: the properties are computed from the record on
// first read and kept until the next record, so an unread Message costs nothing.
#pragma once

#include "events/messages/descriptionresolver.h"
#include "events/messages/localemetadata.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxvalue.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::evtx {

struct Slot;  // where one mapped value comes from (evtxevent.cpp)

// Where a record's mapped values come from: the template instance that holds the event.
struct Context {
  const EvtxRecord* record = nullptr;
  const Template* tmpl = nullptr;
  const ValueRef* values = nullptr;
  quint32 count = 0;
  const EventPlan* plan = nullptr;
};

// The items of an event's EventData or UserData, names and values side by side. The names are
// views: of the template's own names (which live as long as the record's chunk) or of the
// copies kept here for names read from a resolved tree.
struct DataItems {
  std::vector<QStringView> names;  // empty for a Data item without a Name attribute
  QStringList values;
  QStringList ownedNames;

  // `name` must outlive the items.
  void Add(QStringView name, const QString& value) {
    names.push_back(name);
    values.append(value);
  }
  void AddOwned(const QString& name, const QString& value) {
    ownedNames.append(name);
    Add(ownedNames.constLast(), value);
  }
  void clear() {
    names.clear();
    values.clear();
    ownedNames.clear();
  }
  bool empty() const { return values.isEmpty(); }
  void reserve(size_t count) {
    names.reserve(count);
    values.reserve(qsizetype(count));
  }
};

// A piece of a property's text as the record holds it: UTF-16 units where they lie (in the
// chunk or a template, copied first when at an odd address); ASCII that no JSON or CSV rule
// touches (numbers, times, GUIDs, SIDs, hexadecimal, plain names); or the line end between the
// lines of a message, which every format writes its own way.
struct TextPart {
  enum class Kind : quint8 { Utf16, Ascii, LineEnd };
  // An ASCII part may be marked as followed by this many readable bytes, so that a writer can
  // copy it as a block of fixed size.
  static constexpr size_t kSlack = 64;
  const void* data = nullptr;
  quint32 length = 0;  // in units, or in bytes for ASCII
  Kind kind = Kind::Utf16;
  bool padded = false;

  QStringView Utf16() const { return {static_cast<const char16_t*>(data), qsizetype(length)}; }
  std::string_view Ascii() const { return {static_cast<const char*>(data), length}; }
};

// A property as a writer of bytes takes it, read from the record without making a Value. Other
// means it is to be read as a Value (a message the record carries, UserData items, a value
// whose text is built); the others hold what that Value would hold.
struct DirectProperty {
  enum class Kind : quint8 { Other, Null, Integer, Text, Bytes, Items };
  Kind kind = Kind::Other;
  qint64 integer = 0;
  std::span<const TextPart> parts;    // Text: its parts; Items: the parts of every item
  std::span<const quint32> itemEnds;  // Items: where each item's parts end
  std::span<const uchar> bytes;       // Bytes
};

// A data item's value as the record holds it: a value of a type written as ASCII, or a text
// (the record's, or the template's own; units possibly at an odd address).
struct DirectItemValue {
  const ValueRef* value = nullptr;  // null: `text`
  Utf16View text;
};

// What Direct gives for RecordNumber, EventCode, EventIdentifier, Category (nullopt: Null),
// Type, TimeGenerated (the FILETIME, nullopt: Null) and TimeWritten.
struct DirectNumbers {
  std::optional<qint64> recordNumber, eventCode, eventIdentifier, category;
  std::string_view type;
  std::optional<quint64> generated;
  quint64 written = 0;
};

// The Value a direct reading stands for: its parts' texts joined, a line end as CR LF. For
// checks: writers take the parts as they are.
Value ValueOf(const DirectProperty& direct);

class EvtxEvent : public EventObject {
 public:
  // `logfile` is the value of the Logfile property for every record shown through this object.
  explicit EvtxEvent(QString logfile = {});

  void SetLogfile(QString logfile);
  // Shows the given record; the previous one's values are dropped.
  void Reset(const EvtxRecord* record);
  // The record's event XML, as corvane-query --format xml prints it.
  QString RawText() const override;
  const EvtxRecord* record() const { return m_record; }
  // The Windows tree whose message files give the Message of the records that carry none of
  // their own (null: the event's data as "Name: value" lines, the default).
  void SetDescriptions(std::shared_ptr<const messages::DescriptionResolver> resolver);
  // The file below the tree's root the shown record's Message came from; empty when it is the
  // record's own or its data.
  QStringView DescriptionFile() const;
  // The log's LocaleMetaData file, whose descriptions come before the tree's (null: none);
  // `fileName` names it in OriginOfMessage. Set for each log as it is opened.
  void SetLocaleMetaData(std::shared_ptr<const messages::LocaleMetaData> metaData,
                         QString fileName);
  MessageOrigin OriginOfMessage() const override;
  // Descriptions are off: a record without a message of its own shows its data, and says
  // that none was looked for (MessageOrigin::Kind::Off).
  void SetDescriptionsOff(bool off) { m_descriptionsOff = off; }
  QString LevelName() const override;
  const std::vector<QStringView>* MessageDataNames(MessageOrigin::Kind* kind) const override;

  using EventObject::Get;
  Value Get(Property property) const override { return Kept(property); }
  const Value* Peek(Property property) const override { return &Kept(property); }
  std::optional<quint64> DateTimeDigits(Property property) const override;
  // The named EventData and UserData items; an item without a name is not data by name.
  void VisitData(DataVisitor& visitor) const override;

  // The property straight from the record, for writers of bytes: nothing is kept, and the
  // parts stay valid until the next call or Reset.
  DirectProperty Direct(Property property) const;
  // The name of each item Direct(InsertionStrings) gives, item for item: ASCII followed by ": "
  // (padded), or UTF-16; empty for an item without a name. Empty when the items are not given
  // directly.
  std::span<const TextPart> DirectItemNames() const;
  // Whether, in DirectItemNames, the items of each name stand together: known once per
  // template, so a writer need not compare the names.
  bool DirectItemNamesGrouped() const;
  // The template the shown record's System properties come from; null when it has none.
  const Template* DirectTemplate() const;
  // Whether Direct(property), or the Value where it gives Other, is the same for every record
  // of DirectTemplate() under this object's settings, so that a writer may word it once.
  bool DirectFixed(Property property) const;
  // The template the shown record's data items come from, when a writer may word their names
  // and what stands between their values once per template: every item of that template gives
  // one value (none is an array or nested Binary XML), the items of each name stand together,
  // binary data is given as bytes, and the Message is the items' "Name: value" lines. Then
  // `values` holds each item's value as the record holds it and `binary` the binary data
  // (nullopt: none), and DirectItemNames names the items when Direct(InsertionStrings) gives them
  // (a value that is not ASCII of AsciiItemText's kind nor a text makes both read as Values).
  // Null otherwise.
  const Template* DirectItemValues(std::vector<DirectItemValue>* values,
                                   std::optional<std::span<const uchar>>* binary) const;
  // The numbers and times of the System element as Direct gives them, read once for the record;
  // false when Direct gives Other for them.
  bool DirectSystemNumbers(DirectNumbers* numbers) const;
  const QString& logfile() const { return m_logfile; }
  // Where the User comes from: no account (its Value is null), the account of a SID the record
  // holds as a value (`sid`: its bytes; one SID always gives the same account), or another way.
  enum class UserSid { Null, Sid, Other };
  UserSid DirectUserSid(std::span<const uchar>* sid) const;
  // A text of the System element straight from the record: Null where the record has none,
  // Other where it must be read from the event XML.
  enum class SystemText { ProviderName, ProviderGuid, Channel };
  DirectProperty DirectSystemText(SystemText which) const;

  // The event's System/Channel, empty when it has none.
  QString Channel() const;
  // The event's EventData (or UserData) items.
  const DataItems& Items() const;

 private:
  const Value& Kept(Property property) const;
  Value Compute(Property property) const;
  // Computes the property into its kept slot, reusing the slot's text buffer; false when the
  // property is computed as a new value instead. The two times are made only here: a time this
  // leaves unwritten is missing from the record, and Compute gives Null for it.
  bool FillInPlace(Property property, Value& slot) const;
  void ComposeMessage(QString* text) const;
  std::optional<messages::DescribedEvent> DescribedEventOf(const Context& context) const;
  // Whether the LocaleMetaData file describes the record; sets m_origin when it does.
  bool MetaDataOrigin(const Context& context) const;
  DirectProperty DirectDescription(const Context& context) const;
  std::optional<messages::DescriptionResolver::Template> RecentTemplate(
      const Context& context) const;
  // The category's and the level's names from the LocaleMetaData or the tree, kept for the
  // record.
  const messages::DescriptionResolver::Names& Names() const;
  // The plain template composed with the insertion strings' "%%N" parameters resolved (kept
  // in m_resolved), as Compose composes it; false when it must be composed so.
  bool ComposeResolved(const messages::DescriptionResolver::Template& message, QString* text) const;
  bool AddResolvedParts(const TextPart& value,
                        const messages::DescriptionResolver::Template& message) const;
  const Context& CurrentContext() const {
    if (!m_haveContext) {
      LoadContext();
    }
    return m_context;
  }
  void LoadContext() const;
  void LoadItems() const;
  void LoadSimpleItems(const Context& context) const;
  void LoadResolvedItems(const Context& context) const;
  const Context& DataContext() const;
  // The EventData items as text parts, when they are simple and every value's text is a part.
  bool LoadDirectItems() const;
  DirectProperty DirectMessage() const;
  DirectProperty OneText(const TextPart& part) const;
  // A slot's text as one part; false when it must be read as a Value.
  bool SlotPart(const Context& c, const Slot& slot, TextPart* part, bool* present) const;
  // A part of the value's text appended to the items' own texts when it is made or copied (its
  // data then an offset, placed once every item is in); false when it must be read as a Value.
  bool AddItemValue(const ValueRef& value) const;
  void AddItemUnits(const uchar* data, quint32 units) const;
  void AddItemOwned(size_t offset, quint32 length, TextPart::Kind kind) const;

  QString m_logfile;
  std::shared_ptr<const messages::DescriptionResolver> m_descriptions;
  mutable messages::DescriptionResolver::Memo m_memo;  // this object's thread's answers
  // The kinds of event whose descriptions were found last: provider name, source, GUID as the
  // record holds them, and the id, qualifiers and version.
  struct Recent {
    std::array<QString, 3> texts;
    quint64 numbers = 0;
    bool used = false;
    std::optional<messages::DescriptionResolver::Template> found;
    // The names for the category and level in `namesKey` (category | level << 16 | 1 << 24).
    quint32 namesKey = 0;
    messages::DescriptionResolver::Names names;
  };
  mutable std::array<Recent, 8> m_recent;
  mutable size_t m_nextRecent = 0;
  mutable Recent* m_recentOfRecord = nullptr;  // the entry RecentTemplate found for the record
  mutable bool m_namesKept = false;
  mutable messages::DescriptionResolver::Names m_names;  // when found without an entry
  bool m_descriptionsOff = false;
  mutable QStringView m_descriptionFile;
  std::shared_ptr<const messages::LocaleMetaData> m_metaData;
  QString m_metaDataName;
  mutable MessageOrigin m_origin;  // of the kept Message
  const EvtxRecord* m_record = nullptr;
  mutable std::array<Value, kPropertyCount> m_values;
  mutable quint32 m_have = 0;
  mutable Context m_context;
  mutable CimTimeWriter m_generatedWriter;
  mutable CimTimeWriter m_writtenWriter;
  mutable bool m_haveContext = false;
  mutable bool m_itemsLoaded = false;
  mutable bool m_hasDataSection = false;
  mutable DataItems m_items;
  mutable QByteArray m_binary;
  mutable bool m_hasBinary = false;
  mutable std::vector<ValueRef> m_payloadValues;
  mutable Context m_dataContext;
  mutable bool m_haveDataContext = false;
  // The direct reading's EventData items: a state per record (0 not loaded, 1 loaded, 2 read as
  // Values instead), each item's name and value parts (an ASCII name with the ": " that follows
  // it in the message), the texts made or copied for them, and the parts handed out for one
  // property.
  mutable quint8 m_directItems = 0;
  mutable std::vector<TextPart> m_itemNames;
  mutable std::vector<TextPart> m_itemValues;
  // Texts copied from odd addresses, in the first m_ownUnitsSize units.
  mutable std::vector<char16_t> m_ownUnits;
  mutable size_t m_ownUnitsSize = 0;
  // ASCII texts made, in the first m_ownTextSize bytes; TextPart::kSlack bytes or more follow.
  mutable std::vector<char> m_ownText;
  mutable size_t m_ownTextSize = 0;
  mutable std::vector<ValueRef> m_splitItems;
  mutable std::vector<quint32> m_ownParts;  // the value parts whose text is in the two above
  mutable bool m_directBinary = false;
  mutable std::span<const uchar> m_binaryBytes;
  mutable std::vector<TextPart> m_parts;
  mutable QStringList m_resolved;  // the insertion strings with their parameters resolved
  // The LocaleMetaData names of the last few kinds of event, and what they are for.
  struct MetaNames {
    const messages::LocaleMetaData* file = nullptr;
    QString provider;
    quint16 category = 0;
    quint8 level = 0;
    messages::DescriptionResolver::Names names;
  };
  mutable std::array<MetaNames, 8> m_metaNames;
  mutable quint32 m_nextMetaNames = 0;
  mutable const messages::DescriptionResolver::Names* m_metaNamesOfRecord = nullptr;
  mutable TextPart m_onePart;
  mutable std::vector<quint32> m_ends;
  mutable std::u16string m_partUnits;
  mutable std::string m_partText;
};

// The computers the records of a file name, read from the templates each chunk defines and
// not from the records: Windows writes an event's Computer into its template as text, so the
// templates of a chunk name every computer its records do. Nullopt when that cannot be known
// so: a template that takes the Computer from each record, a chunk whose header is damaged,
// a file that cannot be read.
std::optional<QStringList> ComputersOfTemplates(const EvtxFile& file);

}  // namespace corvane::evtx

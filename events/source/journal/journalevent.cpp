// The mapping of a journal entry's fields onto the properties of an event.
#include "events/source/journal/journalevent.h"

#include "events/source/journal/journalcontext.h"
#include "events/source/journal/journaltext.h"

namespace corvane::journal {
namespace {

// Values of the audit result fields that report a failure ("res=failed" in a user-space
// record, "success=no" in a system-call record, "res=0" in older records).
bool IsFailedResult(std::optional<std::string_view> value) {
  // An absent field counts as no failure, so TypeText can test the three result fields in a row
  // without knowing which of them the entry has.
  if (!value) {
    return false;
  }
  // The whole value is compared, case included: "failed" matches, "Failed" or "failed (13)" does
  // not.
  for (std::string_view failed : {"failed", "fail", "failure", "no", "0"}) {
    if (*value == failed) {
      return true;
    }
  }
  return false;
}

// An absent field and a value ParseDecimal gives no number for end in the same nullopt, so callers
// need one test before they dereference.
std::optional<std::uint64_t> Number(std::optional<std::string_view> value) {
  return value ? ParseDecimal(*value) : std::nullopt;
}

}  // namespace

QString JournalEvent::LogName(Log log) {
  switch (log) {
    case Log::Security:
      return QStringLiteral("Security");
    case Log::System:
      return QStringLiteral("System");
    case Log::Application:
      break;
  }
  return QStringLiteral("Application");
}

// Must run after the reader has filled the entry and before a property is read: until then the
// log, the kept values and the classification still belong to the previous entry.
void JournalEvent::Reset() {
  // Clearing m_built alone would make Get() build afresh; emptying the used slots also lets go of
  // the previous entry's texts.
  for (size_t i = 0; i < m_values.size(); ++i) {
    if (m_built[i]) {
      m_values[i] = Value();
    }
  }
  m_built.reset();
  m_classification.reset();
  m_log = m_entry.log();
}

QString JournalEvent::RawText() const {
  // The first MESSAGE, then the other fields without "_" in the entry's order (the first
  // MESSAGE is not among them), then the trusted "_" fields the reader keeps.
  QString text;
  const auto line = [&text](std::string_view name, std::string_view value) {
    text += DecodeText(name) + u'=' + DecodeText(value) + u'\n';
  };
  if (const std::optional<std::string_view> message = m_entry.field(Field::Message)) {
    line(FieldName(Field::Message), *message);
  }
  // An item's datum is already the whole "NAME=value", so no name or "=" is added.
  for (const JournalEntry::Item& item : m_entry.items()) {
    text += DecodeText(m_entry.Text(item.datum)) + u'\n';
  }
  for (int f = 0; f < kFieldCount; ++f) {
    const std::string_view name = FieldName(Field(f));
    // Mapped fields without "_", such as PRIORITY, were written with the items above; without this
    // test they would appear twice.
    if (!name.starts_with('_')) continue;
    if (const std::optional<std::string_view> value = m_entry.field(Field(f))) {
      line(name, *value);
    }
  }
  return text;
}

Value JournalEvent::Get(Property property) const {
  // Only the values that cost a lookup or a long decode are kept for a second read (the
  // loader reads TimeGenerated twice, a query may read Message before the row builder does);
  // the rest are cheaper to build again than to store.
  int slot;
  // The slot numbers follow the order given at m_values. A further kept property needs a new slot
  // here and a larger size for both m_values and m_built.
  switch (property) {
    case Property::Message:
      slot = 0;
      break;
    case Property::InsertionStrings:
      slot = 1;
      break;
    case Property::RecordNumber:
      slot = 2;
      break;
    case Property::TimeGenerated:
      slot = 3;
      break;
    case Property::TimeWritten:
      slot = 4;
      break;
    default:
      return Build(property);
  }
  // The bit, not the value, says a slot is filled, so a Message that came out empty is not looked
  // up in the catalogue again. Building TimeGenerated may call Get() for TimeWritten; that uses
  // slot 4 while slot 3 is still unmarked, and goes no deeper.
  if (!m_built[slot]) {
    m_values[slot] = Build(property);
    m_built[slot] = true;
  }
  return m_values[slot];
}

// Offers the security facts, the items and then the "_" fields; a false from the visitor ends the
// whole visit, not just the group. The first MESSAGE is in none of these groups and is not
// offered.
void JournalEvent::VisitData(DataVisitor& visitor) const {
  const bool utf8 = visitor.TakesUtf8();
  auto offer = [&](std::string_view name, std::string_view value) {
    // A value that is already good UTF-8 goes out as a view of the entry's buffer, without a
    // QString. One with other bytes is decoded even for a UTF-8 visitor, so it gets its \xNN form.
    if (utf8 && IsCleanUtf8(value)) {
      return visitor.ItemUtf8(name, value);  // field names are ASCII
    }
    // Both strings are overwritten by the next decoded item, so a visitor that wants them longer
    // has to take a copy.
    m_dataName = QString::fromLatin1(name.data(), qsizetype(name.size()));
    m_dataValue = DecodeText(value);
    return visitor.Item(m_dataName, m_dataValue);
  };
  if (const FamilyRow* family = SecurityFamily()) {
    const bool hasTarget = !Classified()[Fact::TargetUser].empty();
    for (Fact fact : family->facts) {
      const std::string_view value = Classified()[fact];
      // An empty fact is left out here, as each carries its own name; InsertionStrings keeps it,
      // because there the position tells which fact it is.
      if (!value.empty() && !offer(FactDataName(family->family, fact, hasTarget), value)) {
        return;
      }
    }
  }
  for (const JournalEntry::Item& item : m_entry.items()) {
    if (!offer(m_entry.ItemName(item), m_entry.ItemValue(item))) {
      return;
    }
  }
  for (int f = 0; f < kFieldCount; ++f) {
    const std::string_view name = FieldName(static_cast<Field>(f));
    const std::optional<std::string_view> value = m_entry.field(static_cast<Field>(f));
    if (name.starts_with('_') && value && !offer(name, *value)) {
      return;
    }
  }
}

// The optional separates "not worked out yet" from a classification that found nothing. The
// reference holds until the next Reset().
const Classification& JournalEvent::Classified() const {
  if (!m_classification) {
    m_classification = m_log == Log::Security ? ClassifySecurity(m_entry) : Classification();
  }
  return *m_classification;
}

// nullptr stands for two cases, an entry of another log and a Security entry of no known family;
// callers then fall back on the plain fields. Testing the log first spares other entries the
// classification.
const FamilyRow* JournalEvent::SecurityFamily() const {
  if (m_log != Log::Security) {
    return nullptr;
  }
  const Family family = Classified().family;
  return family == Family::None ? nullptr : FindFamily(family);
}

QString JournalEvent::TypeText() const {
  const std::optional<std::uint64_t> priority = Number(m_entry.field(Field::Priority));
  if (m_log == Log::Security) {
    switch (Classified().outcome) {
      case Outcome::Success:
        return QStringLiteral("audit success");
      case Outcome::Failure:
        return QStringLiteral("audit failure");
      case Outcome::Unknown:
        break;
    }
    // Reached when the wording tells no outcome. AUDIT_FIELD_RES=failed with priority 6 is a
    // failure, and so is priority 4 with no result field; with neither sign the entry counts as a
    // success.
    const bool failed = IsFailedResult(m_entry.field(Field::AuditRes)) ||
                        IsFailedResult(m_entry.field(Field::AuditSuccess)) ||
                        IsFailedResult(m_entry.field(Field::AuditResult)) ||
                        (priority && *priority <= 4);
    return failed ? QStringLiteral("audit failure") : QStringLiteral("audit success");
  }
  // Lower numbers are more severe: 0 to 3 is an error, 4 a warning, 5 and up or no priority
  // information. IsFailureOfSystem comes before the warning test, so it makes an entry an error
  // whatever its priority.
  if ((priority && *priority <= 3) || IsFailureOfSystem(m_entry)) {
    return QStringLiteral("error");
  }
  if (priority && *priority == 4) {
    return QStringLiteral("warning");
  }
  return QStringLiteral("information");
}

std::optional<qint64> JournalEvent::AuditType() const {
  if (m_entry.isAudit()) {
    // Types must fit 32 bits: 4294967295 is taken, while 4294967296 gives nullopt and
    // EventIdentifier() goes on to the message id.
    if (const auto type = Number(m_entry.field(Field::AuditType)); type && *type <= 0xFFFFFFFFu) {
      return static_cast<qint64>(*type);
    }
  }
  return std::nullopt;
}

qint64 JournalEvent::EventIdentifier() const {
  if (const FamilyRow* family = SecurityFamily()) {
    return family->eventCode;
  }
  if (const auto type = AuditType()) {
    return *type;
  }
  if (const auto messageId = m_entry.field(Field::MessageId)) {
    // A MESSAGE_ID starting with 0001000a gives 65546, from which EventCode keeps the low half,
    // 10.
    if (const auto prefix = ParseHex32Prefix(*messageId)) {
      return static_cast<qint64>(*prefix);
    }
  }
  return 0;
}

Value JournalEvent::Build(Property property) const {
  switch (property) {
    case Property::Category: {
      const auto facility = Number(m_entry.field(Field::SyslogFacility));
      // Facility 0 is a real one, so adding one frees 0 for "none". The limit keeps the sum within
      // a signed 32-bit number: 2147483646 becomes 2147483647, and anything larger gives 0.
      return facility && *facility < 0x7FFFFFFF ? qint64(*facility + 1) : qint64(0);
    }
    case Property::CategoryString: {
      const auto facility = Number(m_entry.field(Field::SyslogFacility));
      // The name is looked up by the facility itself, not by the category number, which is one
      // higher.
      return facility && *facility < 0x7FFFFFFF ? FacilityName(qint64(*facility)) : QString();
    }
    case Property::ComputerName:
      if (const auto host = m_entry.field(Field::Hostname)) {
        return m_context->Intern(*host);
      }
      return {};
    case Property::Data:
      return QByteArray();
    case Property::EventCode:
      // A security family's code and an audit record type are the code itself; a message id
      // gives its low 16 bits.
      if (const FamilyRow* family = SecurityFamily()) {
        return qint64(family->eventCode);
      }
      if (const auto type = AuditType()) {
        return *type;
      }
      // The family and the audit type are ruled out by now, so this is the message id's number or
      // 0. An audit type above 65535 has already been returned uncut.
      return EventIdentifier() & 0xFFFF;
    case Property::EventIdentifier:
      return EventIdentifier();
    case Property::InsertionStrings: {
      QStringList strings;
      if (const FamilyRow* family = SecurityFamily()) {
        // The facts in the family's order, an empty string for one the entry does not name.
        strings.reserve(static_cast<qsizetype>(family->facts.size()));
        for (Fact fact : family->facts) {
          strings.append(DecodeText(Classified()[fact]));
        }
        return strings;
      }
      strings.reserve(static_cast<qsizetype>(m_entry.items().size()));
      for (const JournalEntry::Item& item : m_entry.items()) {
        strings.append(DecodeText(m_entry.Text(item.datum)));
      }
      return strings;
    }
    case Property::Logfile:
      return LogName(m_log);
    case Property::Message: {
      const auto message = m_entry.field(Field::Message);
      // Asked for even without a MESSAGE, so an entry that has just a message id can still show
      // the catalogue's text.
      QString catalogue = m_context->CatalogueText(m_entry);
      if (!message) {
        return catalogue.isEmpty() ? Value() : Value(std::move(catalogue));
      }
      QString text = DecodeText(*message);
      if (!catalogue.isEmpty()) {
        text += QStringLiteral("\n\n");
        text += catalogue;
      }
      return text;
    }
    case Property::RecordNumber: {
      // The low half is then read as signed: 4294967301 gives 5, and 3000000000 gives -1294967296.
      const auto seqnum = m_context->SequenceNumber();
      // Record numbers are 32-bit; the low half keeps consecutive entries distinct.
      return seqnum ? qint64(static_cast<qint32>(static_cast<quint32>(*seqnum))) : Value();
    }
    case Property::SourceName:
      // The first field present wins, even with an empty value; the kernel's name is used when
      // none of the three is there.
      for (Field f : {Field::SyslogIdentifier, Field::Comm, Field::SystemdUnit}) {
        if (const auto value = m_entry.field(f)) {
          return m_context->Intern(*value);
        }
      }
      if (m_entry.isKernel()) {
        return QStringLiteral("kernel");
      }
      return {};
    case Property::TimeGenerated: {
      // A missing, unreadable or zero stamp, or one equal to the receive time, falls through to
      // TimeWritten's value.
      if (const auto source = Number(m_entry.field(Field::SourceRealtime));
          source && *source > 0 && *source != m_entry.realtime) {
        return CimDateTime(*source);
      }
      return Get(Property::TimeWritten);  // the same text, shared
    }
    case Property::TimeWritten:
      return CimDateTime(m_entry.realtime);
    case Property::Type:
      return TypeText();
    case Property::User: {
      // Tested before _UID, so a kernel entry has no user even if it carries one.
      if (m_entry.isKernel()) {
        return {};
      }
      const auto uid = m_entry.field(Field::Uid);
      if (!uid) {
        return {};
      }
      const auto number = ParseDecimal(*uid);
      // A _UID that is no 32-bit number is shown as it stands; this also keeps the cast below from
      // cutting it to another account's number.
      if (!number || *number > 0xFFFFFFFFu) {
        return DecodeText(*uid);
      }
      return m_context->UserName(static_cast<std::uint32_t>(*number));
    }
    case Property::LogfileName:
    case Property::FileSize:
    case Property::NumberOfRecords:
      break;
  }
  return {};
}

}  // namespace corvane::journal

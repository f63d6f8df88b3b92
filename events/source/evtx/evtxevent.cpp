// Mapping of an EVTX record to the Win32_NTLogEvent properties. Each template gets a plan on
// first use in its chunk: where every mapped value comes from (a substitution index, text in
// the template, or a part that must be resolved), so most records cost only their values.
#include "events/source/evtx/evtxevent.h"

#include "events/civildate.h"

#include "events/source/evtx/crc32.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxvalue.h"
#include "events/source/evtx/evtxxml.h"

#include <QUuid>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace corvane::evtx {

// How much work a slot costs per record: None when the template lacks the part, Static when its
// text is fixed in the template, Substitution when it is one value of the record, and Complex when
// the XML resolver must put it together. None and a Static with empty text differ: the first reads
// as absent, the second as present and empty.
enum class SlotKind : quint8 { None, Static, Substitution, Complex };

// Where one mapped value comes from, with a cache of what was last read through it. The mutable
// members are written through const plans without a lock, so records that share a template must be
// read by one thread at a time.
struct Slot {
  SlotKind kind = SlotKind::None;
  bool attribute = false;
  quint16 index = 0;
  quint32 node = kNoNode;  // the element or attribute, for Complex
  Utf16View text;          // Static
  // The last value read through this slot and its text: consecutive events of one kind repeat
  // most of their values (computer, account, domain, logon id), and a repeat then costs no
  // allocation.
  mutable std::string lastBytes;
  // With 0xFF here a first value of size 0, whose bytes equal the still empty lastBytes, misses
  // the cache by its type and gets its text made.
  mutable quint8 lastType = 0xFF;
  mutable QString lastText;
  // Static: the text, made on first use and shared by every record of the template.
  mutable QString staticText;
  // Kept apart from the text because an empty staticText is also a valid finished result.
  mutable bool staticMade = false;

  const QString& StaticText() const {
    if (!staticMade) {
      staticText = text.ToString();
      staticMade = true;
    }
    return staticText;
  }
};

// One data element of a template, in document order. An array value turns one DataPlan into
// several items that share its name, so the count of items can differ from the count of plans.
struct DataPlan {
  QString name;  // made once per template, shared by every record's items
  // The name and ": " as ASCII when no JSON or CSV rule touches the name (nearly always), made
  // for the first direct reading: a message's line starts with it, and the Values never need
  // it. TextPart::kSlack spaces follow it; empty for an empty name.
  mutable std::string plainName;
  // Needed beside plainName, since an empty plainName is also the lasting answer for a name that
  // cannot be written plainly.
  mutable bool plainKnown = false;
  Slot value;
};

namespace {

// Printable ASCII without the characters JSON and CSV escape or quote for.
std::string PlainAscii(const QString& text) {
  std::string plain;
  plain.reserve(size_t(text.size()));
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // One unfit character gives up the whole name, and the empty result sends the caller to the
    // UTF-16 form. "Logon Type" comes back as it is, for a space passes, while "a,b" comes back
    // empty.
    if (u < 0x20 || u > 0x7E || u == u'"' || u == u'\\' || u == u',') {
      return {};
    }
    plain += char(u);
  }
  return plain;
}

}  // namespace

// What a template says about where an event's properties lie. For a whole event `event` is set;
// for a payload template, whose root is EventData or UserData, `event` stays kNoNode and just the
// data members are filled; for any other root everything keeps its default, so the slots read as
// absent.
struct EventPlan {
  Slot providerName, eventSourceName, eventId, qualifiers, level, task, keywords, timeCreated,
      recordId, channel, computer, userId, message, providerGuid, version;
  quint32 event = kNoNode;
  quint32 eventData = kNoNode;
  quint32 userData = kNoNode;
  bool eventLevelValues = false;  // the Event element holds substitutions of its own
  // The first of them: Windows keeps EventData or UserData there as a nested template
  // instance, whose own plan then gives the items.
  quint32 payload = kNoNode;
  // EventData is Data/Binary elements with plain values, or UserData is elements of plain
  // values below elements that carry only namespaces: `data` then holds the items.
  bool simpleData = false;
  std::vector<DataPlan> data;
  // Whether the items of each name stand together (a name that repeats does so only next to
  // itself): a writer of named data then groups them without comparing names per record.
  bool namesGrouped = true;
  Slot binary;
};

namespace {

// Sorts an element or attribute by its parts. One text node makes it Static, one substitution
// makes it a Substitution, and two or more parts or a child element make it Complex. A
// substitution declared as binary XML is Complex too, since it stands for a nested fragment rather
// than a plain value.
Slot SlotFromParts(const Template& t, quint32 owner, bool attribute) {
  Slot slot;
  slot.attribute = attribute;
  slot.node = owner;
  const quint32 first = t.nodes[owner].firstChild;
  // An element or attribute that is there but empty must not look like a missing one: Static with
  // empty text gives a present, empty string, where None gives nothing.
  if (first == kNoNode) {
    slot.kind = SlotKind::Static;  // present and empty
    return slot;
  }
  const Node& part = t.nodes[first];
  if (part.next == kNoNode && part.kind == NodeKind::Text) {
    slot.kind = SlotKind::Static;
    slot.text = part.text;
  } else if (part.next == kNoNode && part.kind == NodeKind::Substitution &&
             part.valueType != vt::kBinXml) {
    slot.kind = SlotKind::Substitution;
    slot.index = part.number;
  } else {
    slot.kind = SlotKind::Complex;
  }
  return slot;
}

quint32 FindAttribute(const Template& t, quint32 element, std::string_view name) {
  for (quint32 a = t.nodes[element].firstAttribute; a != kNoNode; a = t.nodes[a].next) {
    if (t.nodes[a].text.Equals(name)) {
      return a;
    }
  }
  return kNoNode;
}

Slot AttributeSlot(const Template& t, quint32 element, std::string_view name) {
  const quint32 a = FindAttribute(t, element, name);
  return a == kNoNode ? Slot{} : SlotFromParts(t, a, true);
}

// Fills the slots from the System element's children, in whatever order they stand. Names not
// known here are passed over, slots of missing children stay None, and a child that appears twice
// leaves the slots of the later one.
void PlanSystem(const Template& t, quint32 system, EventPlan* plan) {
  for (quint32 c = t.nodes[system].firstChild; c != kNoNode; c = t.nodes[c].next) {
    const Node& n = t.nodes[c];
    if (n.kind != NodeKind::Element) {
      continue;
    }
    if (n.text.Equals("Provider")) {
      plan->providerName = AttributeSlot(t, c, "Name");
      plan->providerGuid = AttributeSlot(t, c, "Guid");
      plan->eventSourceName = AttributeSlot(t, c, "EventSourceName");
    } else if (n.text.Equals("EventID")) {
      plan->eventId = SlotFromParts(t, c, false);
      plan->qualifiers = AttributeSlot(t, c, "Qualifiers");
    } else if (n.text.Equals("Version")) {
      plan->version = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Level")) {
      plan->level = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Task")) {
      plan->task = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Keywords")) {
      plan->keywords = SlotFromParts(t, c, false);
    } else if (n.text.Equals("TimeCreated")) {
      plan->timeCreated = AttributeSlot(t, c, "SystemTime");
    } else if (n.text.Equals("EventRecordID")) {
      plan->recordId = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Channel")) {
      plan->channel = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Computer")) {
      plan->computer = SlotFromParts(t, c, false);
    } else if (n.text.Equals("Security")) {
      plan->userId = AttributeSlot(t, c, "UserID");
    }
  }
}

// Assumes the simple shape and takes it back at the first child that does not fit. The items
// gathered until then stay in `data`, so readers must test simpleData before they use it.
void PlanEventData(const Template& t, EventPlan* plan) {
  plan->simpleData = true;
  size_t children = 0;
  for (quint32 c = t.nodes[plan->eventData].firstChild; c != kNoNode; c = t.nodes[c].next) {
    ++children;
  }
  plan->data.reserve(children);
  for (quint32 c = t.nodes[plan->eventData].firstChild; c != kNoNode; c = t.nodes[c].next) {
    const Node& n = t.nodes[c];
    const bool isData = n.kind == NodeKind::Element && n.text.Equals("Data");
    const bool isBinary = n.kind == NodeKind::Element && n.text.Equals("Binary");
    // Text or a substitution directly inside EventData, or an element of another name, cannot be
    // expressed as a list of DataPlans; such events are resolved as XML for each record instead.
    if (!isData && !isBinary) {
      plan->simpleData = false;
      return;
    }
    DataPlan item;
    for (quint32 a = n.firstAttribute; a != kNoNode; a = t.nodes[a].next) {
      const Slot name = SlotFromParts(t, a, true);
      // Only a Name attribute with fixed text fits, because the plan's name is shared by all
      // records of the template. <Data Name="Status">%1</Data> passes, a name that is itself a
      // substitution does not, and a Data without attributes becomes an unnamed item.
      if (!t.nodes[a].text.Equals("Name") || name.kind != SlotKind::Static) {
        plan->simpleData = false;
        return;
      }
      item.name = name.text.ToString();
    }
    item.value = SlotFromParts(t, c, false);
    if (item.value.kind == SlotKind::Complex) {
      plan->simpleData = false;
      return;
    }
    // Binary is kept out of `data`, so it takes no place among the insertion strings and does not
    // shift their numbers.
    if (isBinary) {
      plan->binary = item.value;
    } else {
      plan->data.push_back(std::move(item));
    }
  }
}

// UserData's items as the resolved tree gives them (every leaf element below each of its
// elements, in document order), when each of its elements carries only namespaces and holds
// only elements without attributes, each empty or of one fixed text or one value. Any other
// shape, such as deeper nesting or values in attributes, is read from the tree.
void PlanUserData(const Template& t, EventPlan* plan) {
  for (quint32 c = t.nodes[plan->userData].firstChild; c != kNoNode; c = t.nodes[c].next) {
    const Node& top = t.nodes[c];
    // An empty element directly below UserData counts as a leaf itself in CollectLeaves, so it is
    // left to the tree, as is anything there that is not an element.
    if (top.kind != NodeKind::Element || top.firstChild == kNoNode) {
      return;
    }
    for (quint32 a = top.firstAttribute; a != kNoNode; a = t.nodes[a].next) {
      const Utf16View& name = t.nodes[a].text;
      // The length is tested first, as the view of five units would otherwise reach past a shorter
      // name. Comparing the prefix accepts both "xmlns" and "xmlns:auto", the same names
      // CollectLeaves leaves out.
      if (name.length < 5 || !Utf16View{name.data, 5}.Equals("xmlns")) {
        return;
      }
    }
    for (quint32 l = top.firstChild; l != kNoNode; l = t.nodes[l].next) {
      const Node& leaf = t.nodes[l];
      if (leaf.kind != NodeKind::Element || leaf.firstAttribute != kNoNode) {
        return;
      }
      for (quint32 part = leaf.firstChild; part != kNoNode; part = t.nodes[part].next) {
        if (t.nodes[part].kind == NodeKind::Element) {
          return;
        }
      }
      DataPlan item;
      item.name = leaf.text.ToString();
      item.value = SlotFromParts(t, l, false);
      if (item.value.kind == SlotKind::Complex) {
        return;
      }
      plan->data.push_back(std::move(item));
    }
  }
  // Set last, the other way round from PlanEventData: each early return above leaves simpleData
  // false, even when `data` already holds some items.
  plan->simpleData = true;
}

// Looks for a name that comes back after another one stood between. A, A, B is grouped; for A, B,
// A the third item differs from its neighbour B and is then found at index 0, so the answer is
// false. Unnamed items are not tested, but they do separate: A, unnamed, A is not grouped.
bool NamesGrouped(const std::vector<DataPlan>& data) {
  for (size_t i = 1; i < data.size(); ++i) {
    const QString& name = data[i].name;
    if (name.isEmpty() || name == data[i - 1].name) {
      continue;
    }
    for (size_t j = 0; j + 1 < i; ++j) {
      if (data[j].name == name) {
        return false;
      }
    }
  }
  return true;
}

// Builds the plan from the template's first top-level element. An EventData or UserData root marks
// a payload template, which has items but no System values; an Event root gets the full plan;
// anything else, or no element at all, gets a plan with nothing in it.
std::shared_ptr<EventPlan> MakePlanOf(const Template& t) {
  auto plan = std::make_shared<EventPlan>();
  quint32 event = t.first;
  while (event != kNoNode && t.nodes[event].kind != NodeKind::Element) {
    event = t.nodes[event].next;
  }
  if (event != kNoNode && t.nodes[event].text.Equals("EventData")) {
    plan->eventData = event;  // a payload template
    PlanEventData(t, plan.get());
    return plan;
  }
  if (event != kNoNode && t.nodes[event].text.Equals("UserData")) {
    plan->userData = event;  // a payload template
    PlanUserData(t, plan.get());
    return plan;
  }
  if (event == kNoNode || !t.nodes[event].text.Equals("Event")) {
    return plan;
  }
  plan->event = event;
  for (quint32 c = t.nodes[event].firstChild; c != kNoNode; c = t.nodes[c].next) {
    const Node& n = t.nodes[c];
    if (n.kind == NodeKind::Substitution) {
      // Just the first substitution directly below Event is taken as the payload; later ones still
      // set eventLevelValues, which sends the event to the XML resolver when the payload cannot be
      // read through a plan.
      if (!plan->eventLevelValues) {
        plan->payload = n.number;
      }
      plan->eventLevelValues = true;
    }
    if (n.kind != NodeKind::Element) {
      continue;
    }
    if (n.text.Equals("System")) {
      PlanSystem(t, c, plan.get());
    } else if (n.text.Equals("EventData")) {
      plan->eventData = c;
      PlanEventData(t, plan.get());
    } else if (n.text.Equals("UserData") && plan->userData == kNoNode) {
      // Noted and not planned yet, because the decision depends on children that may still follow:
      // an EventData takes precedence, and a substitution at this level rules the plan out.
      plan->userData = c;
    } else if (n.text.Equals("RenderingInfo")) {
      for (quint32 m = n.firstChild; m != kNoNode; m = t.nodes[m].next) {
        if (t.nodes[m].kind == NodeKind::Element && t.nodes[m].text.Equals("Message")) {
          plan->message = SlotFromParts(t, m, false);
        }
      }
    }
  }
  // A UserData element beside the event's own values may not be where the items come from.
  if (plan->eventData == kNoNode && plan->userData != kNoNode && !plan->eventLevelValues) {
    PlanUserData(t, plan.get());
  }
  return plan;
}

// Plans are to be made through here: a plan straight from MakePlanOf would keep namesGrouped at
// its default of true, whatever its names are.
std::shared_ptr<const EventPlan> MakePlan(const Template& t) {
  std::shared_ptr<EventPlan> plan = MakePlanOf(t);
  plan->namesGrouped = NamesGrouped(plan->data);
  return plan;
}

}  // namespace

// Collects the computer names written as fixed text in the templates of a log, without reading its
// records. The result is nullopt as soon as one chunk leaves doubt, such as a failed read, a bad
// header or a computer that is a substitution, since a caller may settle a condition for the whole
// log by it.
std::optional<QStringList> ComputersOfTemplates(const EvtxFile& file) {
  constexpr quint32 kTemplateTable = 0x180;  // 32 chunk offsets of template definitions
  constexpr int kTemplateBuckets = 32;
  QStringList computers;
  std::vector<uchar> buffer(kChunkSize);
  TemplateCache templates;  // a log's few templates, defined again in every chunk
  for (const quint32 index : file.chunkOrder()) {
    const qint64 offset = kFileHeaderBlock + qint64(index) * kChunkSize;
    const quint32 available = quint32(std::min<qint64>(kChunkSize, file.size() - offset));
    if (available < kChunkHeaderSize || !file.ReadAt(offset, available, buffer.data())) {
      return std::nullopt;
    }
    // A chunk without the signature is acceptable when it holds nothing but zeros; any other
    // content there could hide events of a further computer, so the question stays open.
    if (std::memcmp(buffer.data(), "ElfChnk", 8) != 0) {
      if (std::all_of(buffer.begin(), buffer.begin() + available, [](uchar b) { return b == 0; })) {
        continue;  // never written: the reader skips it too
      }
      return std::nullopt;
    }
    // The header checksum covers bytes 0 to 119 and 128 to 511, leaving out the flags at 120 and
    // the checksum itself at 124; the inner call's result is carried into the outer one. The test
    // is passed over when bit 0x4 of the flags is set or the file does not keep checksums.
    if (file.checksumsKept() && !(ReadLe<quint32>(buffer.data() + 120) & 0x4) &&
        Crc32(buffer.data() + 128, 384, Crc32(buffer.data(), 120)) !=
            ReadLe<quint32>(buffer.data() + 124)) {
      return std::nullopt;
    }
    Chunk chunk(buffer.data(), available, &templates);
    size_t events = 0;  // templates of whole events the chunk defines
    for (int bucket = 0; bucket < kTemplateBuckets; ++bucket) {
      quint32 at = ReadLe<quint32>(buffer.data() + kTemplateTable + 4 * bucket);
      // Definitions that share a bucket form a linked list with offset 0 as its end. The limit of
      // 4096 steps stops a damaged list that leads back into itself.
      for (int chained = 0; at != 0 && chained < 4096; ++chained) {
        // Checked before use, as the offset comes from the file: the definition's start must lie
        // inside the chunk both for compiling it and for reading the link to the next one below.
        if (!chunk.Contains(at, 24)) {
          return std::nullopt;
        }
        Result<const Template*> compiled = chunk.TemplateAt(at);
        if (!compiled) {
          return std::nullopt;
        }
        const Template& compiledTemplate = *compiled.value();
        if (!compiledTemplate.plan) {
          compiledTemplate.plan = MakePlan(compiledTemplate);
        }
        const std::shared_ptr<const EventPlan>& plan = compiledTemplate.plan;
        // Payload templates have no Event element and so no computer; they neither count as events
        // nor add a name.
        if (plan->event != kNoNode) {
          // A missing Computer element is refused as well as a substituted one: in both cases the
          // template does not tell which computer its records name.
          if (plan->computer.kind != SlotKind::Static) {
            return std::nullopt;
          }
          ++events;
          const QString name = plan->computer.text.ToString();
          // Names that differ in case alone are one computer; the spelling met first is the one
          // returned.
          if (!computers.contains(name, Qt::CaseInsensitive)) {
            computers.append(name);
          }
        }
        // The definition's first four bytes hold the offset of the next definition in the same
        // bucket.
        at = ReadLe<quint32>(buffer.data() + at);
      }
    }
    // Records written without a listed template (some forwarded logs) name theirs themselves.
    if (events == 0 && ReadLe<quint32>(buffer.data() + 48) > kChunkHeaderSize) {
      return std::nullopt;
    }
  }
  return computers;
}

// The record's item that carries the Event element, with its plan.
namespace {

// Picks the record's item whose template has the Event element and makes missing plans on the way.
// When no item has one, the first item is used and its slots read as absent. A null record or one
// without items gives a context without a plan, which is what callers test. The values are pointed
// to, not copied, so the context lasts no longer than the record's own values.
Context ContextOf(const EvtxRecord* record) {
  Context context;
  if (!record || record->items.empty()) {
    return context;
  }
  const RecordItem* chosen = &record->items.front();
  for (const RecordItem& item : record->items) {
    if (!item.tmpl->plan) {
      item.tmpl->plan = MakePlan(*item.tmpl);
    }
    if (item.tmpl->plan->event != kNoNode) {
      chosen = &item;
      break;
    }
  }
  context.record = record;
  context.tmpl = chosen->tmpl;
  context.values = record->values.data() + chosen->firstValue;
  context.count = chosen->valueCount;
  context.plan = chosen->tmpl->plan.get();
  return context;
}

// Gives the text of a value, making it anew only when type, size or bytes differ from the last one
// read through the slot. The type counts because the same bytes can read differently, as a decimal
// or a hexadecimal number. The reference is to the slot's own text and changes with the next
// value, so a caller that keeps it must copy it.
const QString& CachedText(const Slot& slot, const ValueRef& value) {
  if (value.type != slot.lastType || value.size != slot.lastBytes.size() ||
      (value.size != 0 && std::memcmp(value.data, slot.lastBytes.data(), value.size) != 0)) {
    slot.lastType = value.type;
    slot.lastBytes.assign(reinterpret_cast<const char*>(value.data), value.size);
    // Written over the last text when nothing else holds it any more (the last record's items
    // are let go before they are read again), else into a new one.
    if (slot.lastText.isDetached()) {
      slot.lastText.resize(0);
    } else {
      slot.lastText = QString();
    }
    AppendValueText(&slot.lastText, value);
  }
  return slot.lastText;
}

// The record's value for a slot, or null when the slot is no substitution, when the record has
// fewer values than the template asks for, or when the value is of the null type. Callers treat
// all three as having no value.
const ValueRef* SlotValue(const Context& c, const Slot& slot) {
  if (slot.kind != SlotKind::Substitution || slot.index >= c.count) {
    return nullptr;
  }
  const ValueRef* value = &c.values[slot.index];
  return value->type == vt::kNull ? nullptr : value;
}

// The context of a payload held as a nested template instance, when it is one.
bool PayloadContext(const Context& c, std::vector<ValueRef>* scratch, Context* out) {
  // Reads the payload without building XML: it finds the template instance inside the value and
  // gives back a context with that template's plan. The values are parsed into `scratch` and `out`
  // points there, so `scratch` must stay unchanged as long as the context is in use. `out` is
  // written on success alone.
  if (c.plan->payload >= c.count) {
    return false;
  }
  const ValueRef& value = c.values[c.plan->payload];
  Chunk& chunk = *c.record->chunk;
  // The value must lie wholly inside the chunk, because it is turned into an offset from the
  // chunk's start, which is what ParseInstance works with.
  if (value.type != vt::kBinXml || value.data < chunk.data() ||
      value.data + value.size > chunk.data() + chunk.size()) {
    return false;
  }
  quint32 p = quint32(value.data - chunk.data());
  const quint32 end = p + value.size;
  // Fragment headers may stand before the instance and carry nothing needed here. A fragment that
  // then starts with anything but a template instance is left to the XML resolver.
  while (p < end && chunk.data()[p] == tok::kFragmentHeader) {
    p += tok::kFragmentHeaderSize;
  }
  if (p >= end || chunk.data()[p] != tok::kTemplateInstance) {
    return false;
  }
  scratch->clear();
  Result<Instance> parsed = ParseInstance(chunk, p, end, scratch);
  if (!parsed) {
    return false;
  }
  const Instance& instance = parsed.value();
  if (!instance.tmpl->plan) {
    instance.tmpl->plan = MakePlan(*instance.tmpl);
  }
  out->record = c.record;
  out->tmpl = instance.tmpl;
  out->values = scratch->data();
  out->count = instance.valueCount;
  out->plan = instance.tmpl->plan.get();
  return true;
}

// Puts a mixed or nested slot together for one record. An attribute is asked for directly; an
// element is resolved below a temporary holder, so the element itself is the holder's first child,
// and no child at all reads as empty text.
std::optional<QString> ComplexText(const Context& c, const Slot& slot) {
  XmlResolver resolver(*c.record->chunk);
  if (slot.attribute) {
    return resolver.AttributeText(*c.tmpl, slot.node, c.values, c.count);
  }
  XmlNode holder;
  resolver.Resolve(*c.tmpl, slot.node, c.values, c.count, &holder, false);
  return holder.children.empty() ? QString() : holder.children.front().InnerText();
}

// The text of any slot, where nullopt means the record lacks it and an empty string means it is
// there but empty. Callers rely on the difference, as when the source name falls back to the
// provider's name.
std::optional<QString> SlotText(const Context& c, const Slot& slot) {
  switch (slot.kind) {
    case SlotKind::None:
      return std::nullopt;
    case SlotKind::Static:
      return slot.StaticText();
    case SlotKind::Substitution: {
      const ValueRef* value = SlotValue(c, slot);
      if (!value) {
        return std::nullopt;
      }
      // A value can turn out to be a fragment although the template did not declare one, in which
      // case the slot was planned as a Substitution; its inner text is then taken from the
      // resolved tree.
      if (value->type == vt::kBinXml) {
        XmlResolver resolver(*c.record->chunk);
        XmlNode holder;
        resolver.ResolveValue(*value, &holder, 1);
        return holder.InnerText();
      }
      return CachedText(slot, *value);
    }
    case SlotKind::Complex:
      return ComplexText(c, slot);
  }
  return std::nullopt;
}

// Reads decimal, or hexadecimal after "0x", with blanks around it ignored: " 0x10 " gives 16 and
// "10" gives 10. Text that is no number, or one beyond 64 bits, gives nullopt rather than 0, so
// callers can apply their own default.
std::optional<quint64> ParseNumber(const QString& text) {
  bool ok = false;
  const QString trimmed = text.trimmed();
  const quint64 number = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                             ? trimmed.mid(2).toULongLong(&ok, 16)
                             : trimmed.toULongLong(&ok, 10);
  return ok ? std::optional<quint64>(number) : std::nullopt;
}

// A number read through the slot's text, out of line: with the text's frame in SlotNumber, its
// every answer went through the stack and waited on the store.
[[gnu::noinline]] std::optional<quint64> SlotTextNumber(const Context& c, const Slot& slot) {
  const std::optional<QString> text = SlotText(c, slot);
  return text ? ParseNumber(*text) : std::nullopt;
}

// A slot as a number, taken straight from the value's bytes where its type allows. The sizes are
// tested so that a value cut short is not read past its end. A null value, nested XML and fixed or
// mixed text go the longer way through SlotTextNumber, which gives nullopt when there is no text.
[[gnu::always_inline]] inline std::optional<quint64> SlotNumber(const Context& c,
                                                                const Slot& slot) {
  if (slot.kind == SlotKind::None) {
    return std::nullopt;
  }
  if (slot.kind == SlotKind::Substitution) {
    const ValueRef* value = SlotValue(c, slot);
    if (value && value->type != vt::kBinXml) {
      // The System element's usual types, read without a call.
      if (value->type == vt::kUInt16 && value->size >= 2) {
        return ReadLe<quint16>(value->data);
      }
      if (value->type == vt::kUInt8 && value->size >= 1) {
        return value->data[0];
      }
      if ((value->type == vt::kHexInt64 || value->type == vt::kUInt64) && value->size >= 8) {
        return ReadLe<quint64>(value->data);
      }
      return ValueNumber(*value);
    }
  }
  return SlotTextNumber(c, slot);
}

// "2013-10-23T16:22:39.9735000Z" to a FILETIME.
std::optional<quint64> ParseIsoTime(const QString& text) {
  const QStringView t(text);
  if (t.size() < 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T') {
    return std::nullopt;
  }
  auto number = [&](int at, int length) { return t.mid(at, length).toInt(); };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  quint64 ticks = 0;
  if (t.size() > 20 && t[19] == u'.') {
    int digits = 0;
    // The fraction is brought to seven digits, the 100-nanosecond ticks of a FILETIME. ".9735000"
    // gives 9735000; ".97" gives 97 and is then multiplied by ten five times to 9700000. Digits
    // after the seventh are dropped.
    for (qsizetype i = 20; i < t.size() && t[i].isDigit() && digits < 7; ++i, ++digits) {
      ticks = ticks * 10 + quint64(t[i].digitValue());
    }
    for (; digits < 7; ++digits) {
      ticks *= 10;
    }
  }
  // A part that is no number reads as 0, so a broken month or day is caught here. Years before
  // 1601 are refused because a FILETIME counts from 1601 and the unsigned result would wrap round.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1601) {
    return std::nullopt;
  }
  const qint64 days = DaysFromCivil(year, unsigned(month), unsigned(day));
  // 11644473600 is the number of seconds from 1601 to 1970. 1970-01-01T00:00:00 therefore gives
  // 116444736000000000 ticks. What follows the digits, such as the "Z", is not looked at: the time
  // is taken as UTC.
  const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second + 11644473600LL;
  return quint64(seconds) * 10000000ULL + ticks;
}

// A FILETIME value is returned as it is stored; a text is made and parsed only for the other
// forms.
std::optional<quint64> SlotTime(const Context& c, const Slot& slot) {
  const ValueRef* value = SlotValue(c, slot);
  if (value && value->type == vt::kFileTime && value->size >= 8) {
    return ReadLe<quint64>(value->data);
  }
  const std::optional<QString> text = SlotText(c, slot);
  return text ? ParseIsoTime(*text) : std::nullopt;
}

// The properties that are numbers; nullopt for one the record lacks.
std::optional<qint64> IntegerProperty(const Context& c, const EvtxRecord& record,
                                      Property property) {
  const EventPlan& plan = *c.plan;
  switch (property) {
    case Property::RecordNumber:
      // The property has 32 bits, so a longer record number keeps its low part: 4294967301 becomes
      // 5. An event without an EventRecordID takes the number of the record that holds it.
      return qint64(quint32(SlotNumber(c, plan.recordId).value_or(record.id)));
    case Property::EventCode: {
      const std::optional<quint64> id = SlotNumber(c, plan.eventId);
      return id ? std::optional<qint64>(qint64(*id & 0xFFFF)) : std::nullopt;
    }
    case Property::EventIdentifier: {
      const std::optional<quint64> id = SlotNumber(c, plan.eventId);
      if (!id) {
        return std::nullopt;
      }
      const quint64 qualifiers = SlotNumber(c, plan.qualifiers).value_or(0);
      // The qualifiers are the high 16 bits and the event code the low 16. Code 7036 with
      // qualifiers 16384 gives 0x40001B7C, or 1073748860; without qualifiers the identifier equals
      // the code.
      return qint64(quint32(((qualifiers & 0xFFFF) << 16) | (*id & 0xFFFF)));
    }
    case Property::Category:
      // A missing task reads as category 0, unlike a missing event id, which leaves EventCode and
      // EventIdentifier null.
      return qint64(SlotNumber(c, plan.task).value_or(0) & 0xFFFF);
    default:
      return std::nullopt;
  }
}

// The order is that of kTypeTexts, which is indexed by this enum, so a change to one needs the
// same change in the other. Compute spells the same texts once more.
enum class EventType : quint8 { AuditFailure, AuditSuccess, Error, Warning, Information };
constexpr std::string_view kTypeTexts[] = {"audit failure", "audit success", "error", "warning",
                                           "information"};

// The audit bits of the keywords decide before the level does, and failure wins when both are set.
// Levels 1 and 2 are errors and 3 is a warning; the rest, among them 0 and a missing level, counts
// as information.
EventType TypeOf(const Context& c) {
  const quint64 keywords = SlotNumber(c, c.plan->keywords).value_or(0);
  if (keywords & 0x0010000000000000ULL) {
    return EventType::AuditFailure;
  }
  if (keywords & 0x0020000000000000ULL) {
    return EventType::AuditSuccess;
  }
  const quint64 level = SlotNumber(c, c.plan->level).value_or(4);
  if (level == 1 || level == 2) {
    return EventType::Error;
  }
  return level == 3 ? EventType::Warning : EventType::Information;
}

// QByteArray::fromHex passes over characters that are not hexadecimal digits, so spaces or line
// breaks in the text do no harm.
QByteArray BytesFromHex(const QString& text) {
  return QByteArray::fromHex(text.toLatin1());
}

// UserData values: the text of each leaf element and the attributes of every element below
// the top one (CAPI2 and others keep their values in attributes).
void CollectLeaves(const XmlNode& node, DataItems* items) {
  // An element's own attributes come before anything below it, so the items follow document order.
  // Namespace declarations are not data and are left out.
  for (const auto& [name, value] : node.attributes) {
    if (!name.startsWith(QLatin1String("xmlns"))) {
      items->AddOwned(name, value);
    }
  }
  bool hasElements = false;
  for (const XmlNode& child : node.children) {
    if (child.kind == XmlNode::Kind::Element) {
      hasElements = true;
      CollectLeaves(child, items);
    }
  }
  // An element with attributes and no content has given its data already and gets no empty item.
  // <A x="1"/> gives just x, <A/> gives A with empty text, and <A x="1">t</A> gives both x and A.
  if (!hasElements && (node.attributes.empty() || !node.children.empty())) {
    items->AddOwned(node.name, node.InnerText());
  }
}

}  // namespace

EvtxEvent::EvtxEvent(QString logfile) : m_logfile(std::move(logfile)) {}

// The values kept so far are dropped along with the recent templates, since Logfile is one of them
// and the description depends on the log.
void EvtxEvent::SetLogfile(QString logfile) {
  m_logfile = std::move(logfile);
  m_have = 0;
  for (Recent& recent : m_recent) {
    recent.used = false;  // the log is part of what a description is found by
  }
  m_recentOfRecord = nullptr;
}

// Moves the object to another record by clearing flags and keeping the buffers, which the next
// reading fills again without allocating. The recent templates stay too, as they hold across
// records. The record is pointed to, so it must remain until the next Reset.
void EvtxEvent::Reset(const EvtxRecord* record) {
  m_record = record;
  m_have = 0;
  m_haveContext = false;
  m_haveDataContext = false;
  m_itemsLoaded = false;
  m_directItems = 0;
  m_descriptionFile = {};
  m_origin = {};
  m_recentOfRecord = nullptr;
  m_namesKept = false;
}

// Makes a property once per record. FillInPlace writes over the text left from the last record;
// where it declines it may have written part of it, which does no harm because Compute's result
// replaces the whole Value.
const Value& EvtxEvent::Kept(Property property) const {
  // One bit of m_have for each property, so the enum's values must stay below 32.
  const quint32 bit = 1u << static_cast<int>(property);
  Value& slot = m_values[static_cast<int>(property)];
  if (!(m_have & bit)) {
    if (!FillInPlace(property, slot)) {
      slot = Compute(property);
    }
    m_have |= bit;
  }
  return slot;
}

void EvtxEvent::LoadContext() const {
  m_context = ContextOf(m_record);
  m_haveContext = true;
}

QString EvtxEvent::Channel() const {
  const Context& c = CurrentContext();
  return c.plan ? SlotText(c, c.plan->channel).value_or(QString()) : QString();
}

void EvtxEvent::VisitData(DataVisitor& visitor) const {
  const DataItems& items = Items();
  for (size_t i = 0; i < items.names.size(); ++i) {
    // Unnamed items are not shown to the visitor, and a false answer from it ends the walk.
    if (!items.names[i].isEmpty() && !visitor.Item(items.names[i], items.values[qsizetype(i)])) {
      return;
    }
  }
}

void EvtxEvent::LoadItems() const {
  // More than a shortcut: the lines below drop the kept InsertionStrings, whose bit in m_have
  // would still be set if it had been read from these items already.
  if (m_itemsLoaded) {
    return;
  }
  // The last record's insertion strings share the items' list: let it go first, so that the
  // list and its texts are refilled in place rather than copied.
  m_values[static_cast<int>(Property::InsertionStrings)] = Value();
  m_items.clear();
  m_binary.clear();
  m_hasBinary = false;
  m_hasDataSection = false;
  const Context& c = CurrentContext();
  if (!c.plan) {
    m_itemsLoaded = true;
    return;
  }
  // Tried on the data context, which may be that of a nested payload. When the shape is not simple
  // nothing is marked as loaded, and the fallback below starts from the event's own context,
  // because it resolves the children of the Event element.
  LoadSimpleItems(DataContext());
  if (m_itemsLoaded) {
    return;
  }
  LoadResolvedItems(c);
}

// Fills the items from the plan without building XML. It leaves m_itemsLoaded false when the plan
// is not simple or a value holds nested XML, and that is how LoadItems knows to go on to the tree.
void EvtxEvent::LoadSimpleItems(const Context& c) const {
  const EventPlan& plan = *c.plan;
  if (plan.simpleData) {
    m_hasDataSection = true;
    bool nestedValue = false;
    // All values are looked at before the first item is added, as one nested fragment sends the
    // whole event to the tree.
    for (const DataPlan& item : plan.data) {
      const ValueRef* value = SlotValue(c, item.value);
      if (value && value->type == vt::kBinXml) {
        nestedValue = true;
        break;
      }
    }
    if (!nestedValue) {
      m_items.reserve(plan.data.size());
      for (const DataPlan& item : plan.data) {
        const QString& name = item.name;
        const ValueRef* value = SlotValue(c, item.value);
        // An array gives one item for each of its elements under the same name: three strings
        // become three insertion strings. An empty array still gives one empty item, so that the
        // items after it keep their numbers.
        if (value && (value->type & vt::kArray)) {
          const QStringList parts = ValueItems(*value);
          for (const QString& part : parts) {
            m_items.Add(name, part);
          }
          if (parts.isEmpty()) {
            m_items.Add(name, QString());
          }
        } else if (value) {
          m_items.Add(name, CachedText(item.value, *value));
        } else {
          m_items.Add(name,
                      item.value.kind == SlotKind::Static ? item.value.StaticText() : QString());
        }
      }
      // Binary data stands either as bytes or as hexadecimal text, and both end up as bytes here.
      // A null value leaves m_hasBinary false, so Data reads as null.
      if (const ValueRef* value = SlotValue(c, plan.binary)) {
        m_hasBinary = true;
        m_binary = value->type == vt::kBinary
                       ? QByteArray(reinterpret_cast<const char*>(value->data), value->size)
                       : BytesFromHex(ValueText(*value));
      } else if (plan.binary.kind == SlotKind::Static) {
        m_hasBinary = true;
        m_binary = BytesFromHex(plan.binary.text.ToString());
      }
      m_itemsLoaded = true;
      return;
    }
  }
  m_items.clear();
  m_hasDataSection = false;
}

// Anything else is resolved as XML and read from the tree.
void EvtxEvent::LoadResolvedItems(const Context& c) const {
  // Set before the first return: an event without a data section is thereby finished with no
  // items, and is not tried again for this record.
  m_itemsLoaded = true;
  const EventPlan& plan = *c.plan;
  if (plan.event == kNoNode ||
      (plan.eventData == kNoNode && plan.userData == kNoNode && !plan.eventLevelValues)) {
    return;
  }
  // Only the Event element's children that can give an EventData or UserData element are
  // resolved: a substitution (a nested fragment) or an element of that name. The System
  // element, most of the event's nodes, can give neither.
  XmlResolver resolver(*m_record->chunk);
  XmlNode event;
  const std::vector<Node>& nodes = c.tmpl->nodes;
  for (quint32 child = nodes[plan.event].firstChild; child != kNoNode && child < nodes.size();
       child = nodes[child].next) {
    const Node& n = nodes[child];
    if (n.kind == NodeKind::Substitution ||
        (n.kind == NodeKind::Element &&
         (n.text.Equals("EventData") || n.text.Equals("UserData")))) {
      resolver.Resolve(*c.tmpl, child, c.values, c.count, &event, false);
    }
  }
  // EventData is looked for first, and UserData is read only when there is none.
  if (const XmlNode* eventData = event.Child(u"EventData")) {
    m_hasDataSection = true;
    for (const XmlNode& child : eventData->children) {
      if (child.kind != XmlNode::Kind::Element) {
        continue;
      }
      if (child.name == u"Binary") {
        m_hasBinary = true;
        m_binary = BytesFromHex(child.InnerText());
      } else {
        // Names of items are kept as views and this tree ends with the function, so the names must
        // be handed over with AddOwned; the names of a plan live as long as their template and
        // need no such step.
        m_items.AddOwned(child.Attribute(u"Name"), child.InnerText());
      }
    }
  } else if (const XmlNode* userData = event.Child(u"UserData")) {
    m_hasDataSection = true;
    for (const XmlNode& child : userData->children) {
      if (child.kind == XmlNode::Kind::Element) {
        CollectLeaves(child, &m_items);
      }
    }
  }
}

// The context the EventData items are read from: the event's own, or that of the nested
// template instance Windows keeps them in.
const Context& EvtxEvent::DataContext() const {
  // Found once per record. The payload is tried only when the Event element itself has neither
  // EventData nor UserData; if it cannot be read as an instance, the event's own context stands.
  // Callers check CurrentContext().plan first, as without a record there is no plan here either.
  if (!m_haveDataContext) {
    const Context& c = CurrentContext();
    m_dataContext = c;
    if (c.plan && c.plan->eventData == kNoNode && c.plan->userData == kNoNode &&
        !PayloadContext(c, &m_payloadValues, &m_dataContext)) {
      m_dataContext = c;
    }
    m_haveDataContext = true;
  }
  return m_dataContext;
}

namespace {

// A text's units as a part, when they lie at an even address.
bool AlignedPart(const uchar* data, quint32 length, TextPart* part) {
  // A part is read as 16-bit units, which need an even address, while a value in a chunk can start
  // at any byte. On false the caller must copy the text to aligned memory.
  if (quintptr(data) & 1) {
    return false;
  }
  *part = TextPart{data, length};
  return true;
}

// A text value's units without the NULs it often ends with, as ValueText reads them.
quint32 TrimmedUnits(const ValueRef& value) {
  // A string of 10 bytes holding "abc" and two NULs has 5 units and gives 3. The units are read
  // through ReadLe because the address may be odd, and an odd last byte is dropped by the
  // division.
  quint32 units = value.size / 2;
  while (units > 0 && ReadLe<char16_t>(value.data + 2 * (units - 1)) == 0) {
    --units;
  }
  return units;
}

// Padded for block copies.
constexpr char kNameEnd[2 + TextPart::kSlack + 1] =
    ": "
    "                                                                ";
constexpr char16_t kLineEnd[] = u"\r\n";

}  // namespace

// Adds a value held in one of the object's own buffers. The part's pointer field carries an offset
// for now, since the buffer can still move as it grows; m_ownParts remembers which entries
// LoadDirectItems must turn into real pointers at its end.
void EvtxEvent::AddItemOwned(size_t offset, quint32 length, TextPart::Kind kind) const {
  m_ownParts.push_back(quint32(m_itemValues.size()));
  m_itemValues.push_back(TextPart{reinterpret_cast<const void*>(offset), length, kind});
}

// Points straight into the chunk when the text is aligned, and otherwise appends a copy to
// m_ownUnits.
void EvtxEvent::AddItemUnits(const uchar* data, quint32 units) const {
  TextPart part;
  if (AlignedPart(data, units, &part)) {
    m_itemValues.push_back(part);
    return;
  }
  const size_t offset = m_ownUnitsSize;
  if (m_ownUnits.size() < offset + units) {
    // Grows to at least twice its size, so that many small values cause few moves. With 100 units,
    // 90 of them in use, a text of 30 needs 120 and the buffer becomes 200. m_ownUnitsSize, not
    // the vector's size, tells how much is in use.
    m_ownUnits.resize(std::max(offset + units, 2 * m_ownUnits.size()));  // only grows
  }
  if (units > 0) {
    std::memcpy(m_ownUnits.data() + offset, data, 2 * size_t(units));
  }
  m_ownUnitsSize += units;
  AddItemOwned(offset, units, TextPart::Kind::Utf16);
}

// Adds one value as a part: strings as UTF-16, null as an empty part, and other types written as
// ASCII. False means the value has no such ASCII form; the direct reading of the whole event is
// then given up.
bool EvtxEvent::AddItemValue(const ValueRef& value) const {
  if (value.type == vt::kString) {
    AddItemUnits(value.data, TrimmedUnits(value));
    return true;
  }
  if (value.type == vt::kNull) {
    m_itemValues.push_back(TextPart{});
    return true;
  }
  // Written in place: the buffer only grows, so it is rarely zeroed.
  const size_t offset = m_ownTextSize;
  // kSlack more characters are kept beyond the longest form of the value, as a reader may copy in
  // blocks past the end of a padded text. The next value is written right after this one's true
  // length, over that slack.
  const size_t need = offset + AsciiItemRoom(value) + TextPart::kSlack;
  if (m_ownText.size() < need) {
    m_ownText.resize(std::max(need, 2 * m_ownText.size()));
  }
  const int length = AsciiItemText(value, m_ownText.data() + offset);
  if (length < 0) {
    return false;
  }
  m_ownTextSize += size_t(length);
  AddItemOwned(offset, quint32(length), TextPart::Kind::Ascii);
  return true;
}

// Null means that the record lacks the text, while the default kind means that it is there but
// cannot be given as a part, so the caller must read it as a Value.
DirectProperty EvtxEvent::DirectSystemText(SystemText which) const {
  DirectProperty direct;
  const Context& c = CurrentContext();
  if (!c.plan) {
    direct.kind = DirectProperty::Kind::Null;
    return direct;
  }
  TextPart part;
  bool present = false;
  const Slot& slot = which == SystemText::ProviderName   ? c.plan->providerName
                     : which == SystemText::ProviderGuid ? c.plan->providerGuid
                                                         : c.plan->channel;
  if (!SlotPart(c, slot, &part, &present)) {
    return direct;
  }
  if (!present) {
    direct.kind = DirectProperty::Kind::Null;
    return direct;
  }
  return OneText(part);
}

// The names stand one for one beside the item values, so an array's name appears once for each of
// its elements. An empty result can mean no items as well as items that cannot be read directly.
std::span<const TextPart> EvtxEvent::DirectItemNames() const {
  if (!LoadDirectItems()) {
    return {};
  }
  return m_itemNames;
}

bool EvtxEvent::DirectItemNamesGrouped() const {
  return LoadDirectItems() && DataContext().plan->namesGrouped;
}

namespace {

// Such a slot gives the same answer for every record of its template: absent, or the template's
// own text.
bool FixedSlot(const Slot& slot) {
  return slot.kind == SlotKind::None || slot.kind == SlotKind::Static;
}

}  // namespace

const Template* EvtxEvent::DirectTemplate() const {
  return m_record ? CurrentContext().tmpl : nullptr;
}

// Tells whether a property is the same in all records of the template, so that a result made for
// one can serve the others. A property built from two slots is fixed only when both are. False is
// the careful answer and costs no more than reading the property again.
bool EvtxEvent::DirectFixed(Property property) const {
  if (!m_record || !CurrentContext().plan) {
    return false;
  }
  const EventPlan& plan = *CurrentContext().plan;
  switch (property) {
    case Property::CategoryString:
      return !m_metaData && !m_descriptions;
    case Property::Category:
      return FixedSlot(plan.task);
    case Property::EventCode:
      return FixedSlot(plan.eventId);
    case Property::EventIdentifier:
      return FixedSlot(plan.eventId) && FixedSlot(plan.qualifiers);
    case Property::Type:
      return FixedSlot(plan.keywords) && FixedSlot(plan.level);
    case Property::SourceName:
      return FixedSlot(plan.eventSourceName) && FixedSlot(plan.providerName);
    case Property::ComputerName:
      return FixedSlot(plan.computer);
    case Property::User:
      // A fixed SID in the template still gives false here; just the plain absence of a user
      // counts as fixed.
      return plan.userId.kind == SlotKind::None;
    default:
      return false;  // the log's name is the object's, not the template's
  }
}

// Hands out the data values in the order of the plan, entry i for plan.data[i], pointing at the
// record's bytes. It answers only where the Message would be the "Name: value" lines, without a
// rendered text or a description. After a null result `values` may be partly filled and must not
// be used.
const Template* EvtxEvent::DirectItemValues(std::vector<DirectItemValue>* values,
                                            std::optional<std::span<const uchar>>* binary) const {
  if (!m_record || !CurrentContext().plan ||
      CurrentContext().plan->message.kind != SlotKind::None || m_metaData || m_descriptions) {
    return nullptr;
  }
  const Context& c = DataContext();
  const EventPlan& plan = *c.plan;
  if (!plan.simpleData || !plan.namesGrouped) {
    return nullptr;
  }
  values->resize(plan.data.size());
  for (size_t i = 0; i < plan.data.size(); ++i) {
    const Slot& slot = plan.data[i].value;
    DirectItemValue& out = (*values)[i];
    // The caller's vector still holds the last record's entries, so each is cleared; a null value
    // then stays as an entry with neither text nor value.
    out = {};
    if (const ValueRef* value = SlotValue(c, slot)) {
      if (value->type == vt::kBinXml || (value->type & vt::kArray)) {
        return nullptr;
      }
      if (value->type == vt::kString) {
        out.text = Utf16View{value->data, TrimmedUnits(*value)};
      } else {
        out.value = value;
      }
    } else if (slot.kind == SlotKind::Static) {
      out.text = slot.text;
    }
  }
  binary->reset();
  if (const ValueRef* value = SlotValue(c, plan.binary)) {
    if (value->type != vt::kBinary) {
      return nullptr;
    }
    *binary = std::span<const uchar>(value->data, value->size);
  } else if (plan.binary.kind == SlotKind::Static) {
    return nullptr;
  }
  // The template of the data, which for a nested payload is not the one DirectTemplate gives. What
  // a caller keeps about names must hang on this one.
  return c.tmpl;
}

// Keeps three cases apart: no user, a binary SID given as its bytes, and anything else, such as a
// SID written as text, which must be read through the User property. `sid` is set in the second
// case alone.
EvtxEvent::UserSid EvtxEvent::DirectUserSid(std::span<const uchar>* sid) const {
  if (!m_record || !CurrentContext().plan) {
    return UserSid::Other;
  }
  const Context& c = CurrentContext();
  const Slot& slot = c.plan->userId;
  if (slot.kind == SlotKind::None) {
    return UserSid::Null;
  }
  if (slot.kind != SlotKind::Substitution) {
    return UserSid::Other;
  }
  const ValueRef* value = SlotValue(c, slot);
  if (!value) {
    return UserSid::Null;
  }
  if (value->type != vt::kSid) {
    return UserSid::Other;
  }
  *sid = std::span<const uchar>(value->data, value->size);
  return UserSid::Sid;
}

// Reads the System values in one go, by the same rules as IntegerProperty, TypeOf and SlotTime.
// The arithmetic for the record number, identifier and category is repeated here, so a change to
// it must be made in both places.
bool EvtxEvent::DirectSystemNumbers(DirectNumbers* numbers) const {
  if (!m_record || !CurrentContext().plan) {
    return false;
  }
  const Context& c = CurrentContext();
  const EventPlan& plan = *c.plan;
  numbers->recordNumber = qint64(quint32(SlotNumber(c, plan.recordId).value_or(m_record->id)));
  const std::optional<quint64> id = SlotNumber(c, plan.eventId);
  numbers->eventCode = id ? std::optional<qint64>(qint64(*id & 0xFFFF)) : std::nullopt;
  numbers->eventIdentifier = std::nullopt;
  if (id) {
    const quint64 qualifiers = SlotNumber(c, plan.qualifiers).value_or(0);
    numbers->eventIdentifier = qint64(quint32(((qualifiers & 0xFFFF) << 16) | (*id & 0xFFFF)));
  }
  numbers->category = qint64(SlotNumber(c, plan.task).value_or(0) & 0xFFFF);
  numbers->type = kTypeTexts[int(TypeOf(c))];
  numbers->generated = SlotTime(c, plan.timeCreated);
  numbers->written = m_record->writtenTime;
  return true;
}

bool EvtxEvent::LoadDirectItems() const {
  // 0 means not tried for this record, 1 loaded and 2 not possible. The state is set to 2 before
  // the work, so each early return below leaves the refusal on record and a second call costs
  // nothing.
  if (m_directItems != 0) {
    return m_directItems == 1;
  }
  m_directItems = 2;
  if (!CurrentContext().plan) {
    return false;
  }
  const Context& c = DataContext();
  const EventPlan& plan = *c.plan;
  if (!plan.simpleData) {
    return false;
  }
  for (const DataPlan& item : plan.data) {
    const ValueRef* value = SlotValue(c, item.value);
    if (value && value->type == vt::kBinXml) {
      return false;
    }
  }
  m_itemNames.clear();
  m_itemValues.clear();
  // The counts go back to zero while the buffers keep their size and old content, which the new
  // values are written over.
  m_ownUnitsSize = 0;
  m_ownTextSize = 0;
  m_ownParts.clear();
  for (const DataPlan& item : plan.data) {
    if (!item.plainKnown) {
      item.plainName = PlainAscii(item.name);
      // A plain name carries its ": " within its length, with padding after it that is not
      // counted: "User" has length 6. A name kept in UTF-16 has just its own length, and
      // DirectMessage adds the ": " for it.
      if (!item.plainName.empty()) {
        item.plainName += ": ";
        item.plainName.append(TextPart::kSlack, ' ');
      }
      item.plainKnown = true;
    }
    // A name in UTF-16 is followed by its ": " in the message.
    const TextPart name = !item.plainName.empty()
                              ? TextPart{item.plainName.data(), quint32(item.name.size() + 2),
                                         TextPart::Kind::Ascii, true}
                              : TextPart{item.name.utf16(), quint32(item.name.size())};
    const ValueRef* value = SlotValue(c, item.value);
    if (value && (value->type & vt::kArray)) {
      m_splitItems.clear();
      SplitItems(*value, &m_splitItems);
      for (const ValueRef& part : m_splitItems) {
        if (!AddItemValue(part)) {
          return false;
        }
      }
      // An empty array still takes one place, as in LoadSimpleItems, so both ways of reading
      // number the insertions alike.
      if (m_splitItems.empty()) {
        m_itemValues.push_back(TextPart{});
      }
    } else if (value) {
      if (!AddItemValue(*value)) {
        return false;
      }
    } else if (item.value.kind == SlotKind::Static) {
      AddItemUnits(item.value.text.data, item.value.text.length);
    } else {
      m_itemValues.push_back(TextPart{});
    }
    // Repeats the name until the two lists are equally long: an array of three values gets its
    // name three times, a single value once.
    while (m_itemNames.size() < m_itemValues.size()) {
      m_itemNames.push_back(name);
    }
  }
  // The buffers have stopped growing at this point, so the offsets left by AddItemOwned can become
  // pointers. Done any earlier, a later resize could leave them pointing at freed memory.
  for (const quint32 index : m_ownParts) {
    TextPart& part = m_itemValues[index];
    const size_t offset = reinterpret_cast<size_t>(part.data);
    if (part.kind == TextPart::Kind::Ascii) {
      part.data = m_ownText.data() + offset;
      part.padded = true;
    } else {
      part.data = m_ownUnits.data() + offset;
    }
  }
  m_directBinary = false;
  m_binaryBytes = {};
  if (const ValueRef* value = SlotValue(c, plan.binary)) {
    if (value->type != vt::kBinary) {
      return false;  // binary data written as hexadecimal text
    }
    m_directBinary = true;
    m_binaryBytes = std::span<const uchar>(value->data, value->size);
  } else if (plan.binary.kind == SlotKind::Static) {
    return false;
  }
  // Marked as loaded only now, after the binary data too has proved readable as bytes.
  m_directItems = 1;
  return true;
}

// Gives a slot's text as a part without making a QString. False means it cannot be done; true with
// `present` false means that the record lacks it. The part may lie in m_partUnits or m_partText,
// which the next call writes over, so it must be used or copied before then.
bool EvtxEvent::SlotPart(const Context& c, const Slot& slot, TextPart* part, bool* present) const {
  *present = false;
  const auto units = [&](const uchar* data, quint32 length) {
    if (!AlignedPart(data, length, part)) {
      m_partUnits.resize(length);
      std::memcpy(m_partUnits.data(), data, 2 * size_t(length));
      *part = TextPart{m_partUnits.data(), length};
    }
    return true;
  };
  switch (slot.kind) {
    case SlotKind::None:
      return true;
    case SlotKind::Static:
      *present = true;
      return units(slot.text.data, slot.text.length);
    case SlotKind::Substitution: {
      const ValueRef* value = SlotValue(c, slot);
      if (!value) {
        return true;
      }
      *present = true;
      if (value->type == vt::kString) {
        return units(value->data, TrimmedUnits(*value));
      }
      m_partText.resize(AsciiItemRoom(*value) + TextPart::kSlack);
      const int length = AsciiItemText(*value, m_partText.data());
      if (length < 0) {
        return false;
      }
      *part = TextPart{m_partText.data(), quint32(length), TextPart::Kind::Ascii, true};
      return true;
    }
    case SlotKind::Complex:
      return false;
  }
  return false;
}

// The result points to m_onePart, so it holds until the next property that is a single text is
// read.
DirectProperty EvtxEvent::OneText(const TextPart& part) const {
  m_onePart = part;
  DirectProperty direct;
  direct.kind = DirectProperty::Kind::Text;
  direct.parts = std::span<const TextPart>(&m_onePart, 1);
  return direct;
}

// "Name: value" lines of the items, as ComposeMessage writes them.
DirectProperty EvtxEvent::DirectMessage() const {
  // Needs LoadDirectItems to have succeeded for this record. The lines are put together from
  // pointers to names and values without copying any text, and an event without items has a null
  // message, not an empty one.
  DirectProperty direct;
  if (m_itemValues.empty()) {
    direct.kind = DirectProperty::Kind::Null;
    return direct;
  }
  m_parts.clear();
  for (size_t i = 0; i < m_itemValues.size(); ++i) {
    if (i > 0) {
      m_parts.push_back(TextPart{kLineEnd, 2, TextPart::Kind::LineEnd});
    }
    if (m_itemNames[i].length != 0) {
      m_parts.push_back(m_itemNames[i]);
      // A plain ASCII name has its ": " inside the part already; adding it for both kinds would
      // double it.
      if (m_itemNames[i].kind == TextPart::Kind::Utf16) {
        m_parts.push_back(TextPart{kNameEnd, 2, TextPart::Kind::Ascii, true});
      }
    }
    m_parts.push_back(m_itemValues[i]);
  }
  direct.kind = DirectProperty::Kind::Text;
  direct.parts = m_parts;
  return direct;
}

// Gives a property as pointers to text that exists already, for writers that need no Value. The
// default kind, Other, is not an empty result: it tells the caller to read the property as a
// Value. Results use buffers of this object and should be consumed before the next one is asked
// for.
DirectProperty EvtxEvent::Direct(Property property) const {
  DirectProperty direct;
  if (property == Property::Logfile) {
    return OneText(TextPart{m_logfile.utf16(), quint32(m_logfile.size())});
  }
  if (property == Property::CategoryString) {
    if (m_metaData || m_descriptions) {
      return direct;  // a name, read as a Value
    }
    return OneText(TextPart{});
  }
  if (!m_record || !CurrentContext().plan) {
    return direct;
  }
  const Context& c = CurrentContext();
  const EventPlan& plan = *c.plan;
  switch (property) {
    case Property::RecordNumber:
    case Property::EventCode:
    case Property::EventIdentifier:
    case Property::Category: {
      const std::optional<qint64> number = IntegerProperty(c, *m_record, property);
      direct.kind = number ? DirectProperty::Kind::Integer : DirectProperty::Kind::Null;
      direct.integer = number.value_or(0);
      return direct;
    }
    case Property::TimeWritten:
    case Property::TimeGenerated: {
      const std::optional<quint64> time = property == Property::TimeWritten
                                              ? std::optional<quint64>(m_record->writtenTime)
                                              : SlotTime(c, plan.timeCreated);
      if (!time) {
        direct.kind = DirectProperty::Kind::Null;
        return direct;
      }
      m_partText.resize(CimTimeWriter::kCimLength + TextPart::kSlack);
      (property == Property::TimeWritten ? m_writtenWriter : m_generatedWriter)
          .WriteAscii(*time, m_partText.data());
      return OneText(TextPart{m_partText.data(), quint32(CimTimeWriter::kCimLength),
                              TextPart::Kind::Ascii, true});
    }
    case Property::Type: {
      const std::string_view text = kTypeTexts[int(TypeOf(c))];
      return OneText(TextPart{text.data(), quint32(text.size()), TextPart::Kind::Ascii});
    }
    case Property::SourceName:
    case Property::ComputerName: {
      TextPart part;
      bool present = false;
      if (!SlotPart(c, property == Property::SourceName ? plan.eventSourceName : plan.computer,
                    &part, &present)) {
        return direct;
      }
      // The event source name comes first, and the provider's name stands in when it is absent or
      // empty, as in Compute.
      if (property == Property::SourceName && (!present || part.length == 0) &&
          !SlotPart(c, plan.providerName, &part, &present)) {
        return direct;
      }
      return OneText(present ? part : TextPart{});
    }
    case Property::Data:
      if (!LoadDirectItems()) {
        return direct;
      }
      direct.kind = m_directBinary ? DirectProperty::Kind::Bytes : DirectProperty::Kind::Null;
      direct.bytes = m_binaryBytes;
      return direct;
    case Property::InsertionStrings:
      if (!LoadDirectItems()) {
        return direct;
      }
      if (m_itemValues.empty()) {
        direct.kind = DirectProperty::Kind::Null;
        return direct;
      }
      // An item is one part here, so the ends just count up: three items have the ends 1, 2 and 3.
      m_ends.resize(m_itemValues.size());
      for (size_t i = 0; i < m_ends.size(); ++i) {
        m_ends[i] = quint32(i + 1);
      }
      direct.kind = DirectProperty::Kind::Items;
      direct.parts = m_itemValues;
      direct.itemEnds = m_ends;
      return direct;
    case Property::Message:
      // Any Message slot in the template sends the event to Compute, even one that turns out
      // empty, since Compute holds the order in which the sources are tried.
      if (plan.message.kind != SlotKind::None || !LoadDirectItems()) {
        return direct;
      }
      if (m_metaData) {
        return direct;  // the LocaleMetaData's text, read as a Value
      }
      return m_descriptions ? DirectDescription(c) : DirectMessage();
    default:
      return direct;  // User: the account of a SID is looked up where the Value is made
  }
}

Value ValueOf(const DirectProperty& direct) {
  const auto text = [](std::span<const TextPart> parts) {
    QString joined;
    for (const TextPart& part : parts) {
      switch (part.kind) {
        case TextPart::Kind::Utf16:
          joined += part.Utf16();
          break;
        case TextPart::Kind::Ascii:
          joined += QLatin1StringView(part.Ascii().data(), qsizetype(part.Ascii().size()));
          break;
        case TextPart::Kind::LineEnd:
          joined += QLatin1StringView("\r\n");
          break;
      }
    }
    return joined;
  };
  switch (direct.kind) {
    case DirectProperty::Kind::Other:
    // Other and Null both give an empty Value, so a caller that can read the property in another
    // way must test for Other before calling this.
    case DirectProperty::Kind::Null:
      return {};
    case DirectProperty::Kind::Integer:
      return direct.integer;
    case DirectProperty::Kind::Text:
      return text(direct.parts);
    case DirectProperty::Kind::Bytes:
      return QByteArray(reinterpret_cast<const char*>(direct.bytes.data()),
                        qsizetype(direct.bytes.size()));
    case DirectProperty::Kind::Items: {
      QStringList items;
      quint32 from = 0;
      // Each end is the index after the item's last part. With the ends 1 and 3 the first item is
      // part 0 and the second is parts 1 and 2 joined.
      for (const quint32 end : direct.itemEnds) {
        items.append(text(direct.parts.subspan(from, end - from)));
        from = end;
      }
      return items;
    }
  }
  return {};
}

const DataItems& EvtxEvent::Items() const {
  LoadItems();
  return m_items;
}

// "Name: value" lines of the data items (the value alone for an unnamed item), written over
// `text`.
void EvtxEvent::ComposeMessage(QString* text) const {
  // Read through const references: the values list is shared with InsertionStrings, and a
  // non-const index would copy it. The text is sized once and filled in place.
  const std::vector<QStringView>& names = m_items.names;
  const QStringList& values = m_items.values;
  if (values.isEmpty()) {
    text->clear();
    return;
  }
  // The exact length, as the text is filled through a bare pointer and the loop below must write
  // just as much. An item A with the value "1" and an unnamed "xy" give 2 for the line break, 4
  // for "A: 1" and 2 for "xy", 8 in all.
  qsizetype length = 2 * (values.size() - 1);
  for (qsizetype i = 0; i < values.size(); ++i) {
    length += values[i].size() + (names[i].isEmpty() ? 0 : names[i].size() + 2);
  }
  text->resize(length);
  QChar* out = text->data();
  auto put = [&out](QStringView part) {
    out = std::copy(part.begin(), part.end(), out);  // an empty part may have no data at all
  };
  for (qsizetype i = 0; i < values.size(); ++i) {
    if (i > 0) {
      *out++ = u'\r';
      *out++ = u'\n';
    }
    if (!names[i].isEmpty()) {
      put(names[i]);
      *out++ = u':';
      *out++ = u' ';
    }
    put(values[i]);
  }
}

std::optional<quint64> EvtxEvent::DateTimeDigits(Property property) const {
  if (!m_record) {
    return std::nullopt;
  }
  if (property == Property::TimeWritten) {
    return m_writtenWriter.Digits(m_record->writtenTime);
  }
  if (property == Property::TimeGenerated) {
    const Context& c = CurrentContext();
    const std::optional<quint64> time = c.plan ? SlotTime(c, c.plan->timeCreated) : std::nullopt;
    return time ? m_generatedWriter.Digits(*time) : std::nullopt;
  }
  return std::nullopt;
}

namespace {

// What ComposePlain achieved. Parameters asks the caller to replace the "%%N" references and try
// again; Not leaves the work to the full formatter. In both of these cases the text may be half
// written and must not be used.
enum class Plain { Composed, Parameters, Not };

// The plain template with the insertions put in, as Format composes it (its trailing line
// breaks dropped, as a description's are), when no insertion holds a "%%N" parameter (or their
// parameters are `resolved` already) and every number is one Format would put in as it is;
// else Parameters where an insertion holds one, Not otherwise.
Plain ComposePlain(const messages::MessageTemplate& message, const QStringList& values,
                   QString* text, bool resolved = false) {
  if (!message.isPlain()) {
    return Plain::Not;
  }
  // Sized once; resize keeps the buffer of the kept text from the last event.
  qsizetype length = 0;
  // Insertions count from 1, with 0 for literal text. When an event has fewer values than the
  // template asks for, the piece's own text stands in, so a fifth insertion with three values does
  // not read past the list.
  for (const messages::MessageTemplate::PlainPiece& piece : message.plainPieces()) {
    length += piece.insertion == 0 || piece.insertion > values.size()
                  ? piece.text.size()
                  : values[piece.insertion - 1].size();
  }
  text->resize(0);
  text->reserve(length);
  for (const messages::MessageTemplate::PlainPiece& piece : message.plainPieces()) {
    if (piece.insertion == 0 || piece.insertion > values.size()) {
      text->append(piece.text);
      continue;
    }
    const QString& value = values[piece.insertion - 1];
    // Not asked again once the parameters are resolved: a "%%" still there was left on purpose,
    // and a second Parameters answer would make ComposeResolved fail.
    if (!resolved && value.contains(u"%%")) {
      return Plain::Parameters;
    }
    if (piece.number) {
      // "42" and "0" are put in as they are; "007", "-1", an empty text and the ten digits of
      // "1234567890" are not, because formatting as a number could change them. DirectDescription
      // applies the same rule through IsPlainDecimal.
      const bool plainDecimal =
          !value.isEmpty() && value.size() <= 9 && !(value.size() > 1 && value[0] == u'0') &&
          std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
      if (!plainDecimal) {
        return Plain::Not;
      }
    }
    text->append(value);
  }
  while (text->endsWith(u'\n') || text->endsWith(u'\r')) {
    text->chop(1);
  }
  return Plain::Composed;
}

}  // namespace

// Writes the times and most messages over the slot's last text, which saves an allocation per
// event. False means that Compute has to make the Value, whatever was written so far.
bool EvtxEvent::FillInPlace(Property property, Value& slot) const {
  if (!m_record) {
    return false;
  }
  switch (property) {
    case Property::TimeWritten:
      m_writtenWriter.Write(m_record->writtenTime, &slot.MutableText());
      return true;
    case Property::TimeGenerated: {
      const Context& c = CurrentContext();
      const std::optional<quint64> time = c.plan ? SlotTime(c, c.plan->timeCreated) : std::nullopt;
      // Compute has no case for the times, so an event without a creation time ends up with an
      // empty Value.
      if (!time) {
        return false;
      }
      m_generatedWriter.Write(*time, &slot.MutableText());
      return true;
    }
    case Property::Message: {
      const Context& c = CurrentContext();
      if (!c.plan || c.plan->message.kind != SlotKind::None || m_metaData) {
        return false;
      }
      if (m_descriptions) {
        // A plain description is composed into the kept text; any other is made by Compute.
        LoadItems();
        const std::optional<messages::DescriptionResolver::Template> found = RecentTemplate(c);
        if (!found) {
          return false;
        }
        const Plain plain = ComposePlain(*found->message, m_items.values, &slot.MutableText());
        // Parameter references get a second try with their texts put in; what still cannot be
        // composed plainly goes to Compute and its full formatter.
        if (plain == Plain::Not ||
            (plain == Plain::Parameters && !ComposeResolved(*found, &slot.MutableText()))) {
          return false;
        }
        m_descriptionFile = found->file;
        m_origin = {MessageOrigin::Kind::MessageFile, found->file};
        m_origin.message = found->message;
        // Tells which insertions the text was made of: null for the items as they are, or the list
        // with the parameters resolved. That list is the object's own and changes with a later
        // event.
        m_origin.insertions = plain == Plain::Composed ? nullptr : &m_resolved;
        return true;
      }
      LoadItems();
      if (m_items.empty()) {
        return false;
      }
      m_origin = {m_descriptionsOff ? MessageOrigin::Kind::Off : MessageOrigin::Kind::Data, {}};
      ComposeMessage(&slot.MutableText());
      return true;
    }
    default:
      return false;
  }
}

// Makes a property as a new Value when it could not be filled in place. Logfile and CategoryString
// have an answer even without a record; everything else is then empty.
Value EvtxEvent::Compute(Property property) const {
  if (property == Property::Logfile) {
    return m_logfile;
  }
  if (property == Property::CategoryString) {
    return m_record && (m_metaData || m_descriptions) ? Names().category : QString();
  }
  if (!m_record) {
    return {};
  }
  const Context& c = CurrentContext();
  if (!c.plan) {
    return {};
  }
  const EventPlan& plan = *c.plan;
  switch (property) {
    case Property::RecordNumber:
    case Property::EventCode:
    case Property::EventIdentifier:
    case Property::Category: {
      const std::optional<qint64> number = IntegerProperty(c, *m_record, property);
      return number ? Value(*number) : Value();
    }
    case Property::SourceName: {
      std::optional<QString> name = SlotText(c, plan.eventSourceName);
      if (!name || name->isEmpty()) {
        name = SlotText(c, plan.providerName);
      }
      return name.value_or(QString());
    }
    case Property::ComputerName:
      return SlotText(c, plan.computer).value_or(QString());
    case Property::User: {
      // A binary SID goes through the slot's cached text, so a run of events by one user makes the
      // SID's text once. A SID in any other form is read as text, and an absent or empty one gives
      // a null User.
      const ValueRef* value = SlotValue(c, plan.userId);
      if (value && value->type == vt::kSid) {
        return AccountForSid(CachedText(plan.userId, *value));
      }
      const std::optional<QString> text = SlotText(c, plan.userId);
      return text && !text->isEmpty() ? Value(AccountForSid(*text)) : Value();
    }
    case Property::Type:
      switch (TypeOf(c)) {
        case EventType::AuditFailure:
          return QStringLiteral("audit failure");
        case EventType::AuditSuccess:
          return QStringLiteral("audit success");
        case EventType::Error:
          return QStringLiteral("error");
        case EventType::Warning:
          return QStringLiteral("warning");
        case EventType::Information:
          return QStringLiteral("information");
      }
      return {};
    case Property::Data:
      LoadItems();
      return m_hasBinary ? Value(m_binary) : Value();
    case Property::InsertionStrings:
      LoadItems();
      return m_items.empty() ? Value() : Value(m_items.values);
    case Property::Message: {
      m_descriptionFile = {};
      // The sources are tried in this order: the text rendered into the record, the LocaleMetaData
      // file, a message file's template, and last the data items as lines. m_origin is set along
      // with the choice, so OriginOfMessage can report it.
      if (std::optional<QString> message = SlotText(c, plan.message);
          message && !message->isEmpty()) {
        m_origin = {MessageOrigin::Kind::Record, {}};
        return *message;
      }
      // MetaDataOrigin has set m_origin.recordId when it answers true, and the next line depends
      // on that.
      if (MetaDataOrigin(c)) {
        return m_metaData->Description(m_origin.recordId).value_or(QString());
      }
      LoadItems();
      // Through the kinds of event met last: most events make no text and no hash to find it.
      if (const std::optional<messages::DescriptionResolver::Template> found =
              m_descriptions ? RecentTemplate(c) : std::nullopt) {
        m_descriptionFile = found->file;
        m_origin = {MessageOrigin::Kind::MessageFile, found->file};
        m_origin.message = found->message;
        QString text;
        const Plain plain = ComposePlain(*found->message, m_items.values, &text);
        if (plain == Plain::Composed) {
          return text;
        }
        if (plain == Plain::Parameters && ComposeResolved(*found, &text)) {
          m_origin.insertions = &m_resolved;
          return text;
        }
        // For templates that are not plain, or whose number insertions need real formatting. It
        // gets the unresolved values, so m_origin.insertions stays unset.
        return m_descriptions->Compose(*found, m_items.values, &m_memo);
      }
      m_origin = {m_descriptionsOff ? MessageOrigin::Kind::Off : MessageOrigin::Kind::Data, {}};
      if (m_items.empty()) {
        return {};
      }
      QString text;
      ComposeMessage(&text);
      return text;
    }
    default:
      return {};
  }
}

void EvtxEvent::SetDescriptions(std::shared_ptr<const messages::DescriptionResolver> resolver) {
  m_descriptions = std::move(resolver);
  // The entries hold templates found by the previous resolver, so none of them may match again.
  for (Recent& recent : m_recent) {
    recent.used = false;
  }
  m_recentOfRecord = nullptr;
}

namespace {

// One to nine decimal digits without a leading zero: the text a number format makes of it.
bool IsPlainDecimal(const TextPart& part) {
  if (part.kind == TextPart::Kind::LineEnd || part.length == 0 || part.length > 9) {
    return false;
  }
  for (quint32 i = 0; i < part.length; ++i) {
    const char16_t unit =
        part.kind == TextPart::Kind::Utf16 ? part.Utf16()[i].unicode() : char16_t(part.Ascii()[i]);
    // A lone "0" passes and "05" does not: a number format would print the latter as 5. The check
    // must agree with the one in ComposePlain, or the direct text and the Value of a message could
    // differ.
    if (unit < u'0' || unit > u'9' || (i == 0 && unit == u'0' && part.length > 1)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The description as parts: the template's literal runs and the items' own parts, when the
// template takes every insertion as it is and no item holds a parameter reference; else Other,
// to be read as a Value. Without a description, the "Name: value" lines.
DirectProperty EvtxEvent::DirectDescription(const Context& c) const {
  // Builds on the item parts, so LoadDirectItems must have succeeded. The pieces are chosen as in
  // ComposePlain, but as parts instead of one joined text.
  const std::optional<messages::DescriptionResolver::Template> found = RecentTemplate(c);
  if (!found) {
    return DirectMessage();
  }
  DirectProperty direct;
  if (!found->message->isPlain()) {
    return direct;
  }
  m_parts.clear();
  for (const messages::MessageTemplate::PlainPiece& piece : found->message->plainPieces()) {
    if (piece.insertion == 0 || size_t(piece.insertion) > m_itemValues.size()) {
      if (!piece.text.isEmpty()) {
        m_parts.push_back(TextPart{piece.text.utf16(), quint32(piece.text.size())});
      }
      continue;
    }
    const TextPart& value = m_itemValues[size_t(piece.insertion - 1)];
    // A number that passes holds nothing but digits and so no parameter reference; it is added as
    // it is below, whereas AddResolvedParts has added the parts of a text value by itself.
    if (piece.number ? !IsPlainDecimal(value) : !AddResolvedParts(value, *found)) {
      return direct;
    }
    if (piece.number) {
      m_parts.push_back(value);
    }
  }
  // The trailing line breaks are dropped, as Describe drops them.
  while (!m_parts.empty() && m_parts.back().kind == TextPart::Kind::Utf16) {
    QStringView text = m_parts.back().Utf16();
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
      text.chop(1);
    }
    if (!text.isEmpty()) {
      m_parts.back().length = quint32(text.size());
      break;
    }
    m_parts.pop_back();
  }
  direct.kind = DirectProperty::Kind::Text;
  direct.parts = m_parts;
  return direct;
}

namespace {

// Calls literal(run) for each run of `text` with its "%%N" references replaced by the texts
// `parameter(N)` gives, as ResolveParameters replaces them (a reference nothing knows as
// written).
template <typename Parameter, typename Literal>
void ResolveRuns(QStringView text, const Parameter& parameter, const Literal& literal) {
  // With 14 known as "X", "a%%14b" gives the runs "a", "X" and "b". The replacement is not
  // searched for further references. A run may be empty, as when the text starts with a reference.
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype at = text.indexOf(u"%%", i);
    if (at < 0) {
      literal(text.sliced(i));
      break;
    }
    literal(text.sliced(i, at - i));
    qsizetype end = at + 2;
    quint64 id = 0;
    // Ten digits are enough for the largest 32-bit number, 4294967295, and keep the sum far from
    // overflow; a greater id is treated as unknown.
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9' && end - at - 2 < 10) {
      id = id * 10 + (text[end].unicode() - u'0');
      ++end;
    }
    std::optional<QStringView> resolved;
    if (end > at + 2 && id <= 0xffffffffu) {
      resolved = parameter(quint32(id));
    }
    if (!resolved) {
      // An unknown reference is passed on whole. Where no digit follows, just one "%" is, so that
      // in "%%%5" the search goes on at the second sign and still finds "%%5".
      const qsizetype keep = end > at + 2 ? end : at + 1;
      literal(text.sliced(at, keep - at));
      i = keep;
      continue;
    }
    literal(*resolved);
    i = end;
  }
}

}  // namespace

// The value's parts with its "%%N" references replaced by their texts, as ResolveParameters
// replaces them; false when it must be read as a Value.
bool EvtxEvent::AddResolvedParts(const TextPart& value,
                                 const messages::DescriptionResolver::Template& message) const {
  // ASCII parts are taken as they are unless they hold "%%", in which case the whole description
  // is read as a Value. UTF-16 parts are split into views of the value and of the parameters'
  // texts, with no text copied.
  if (value.kind != TextPart::Kind::Utf16) {
    if (value.kind == TextPart::Kind::Ascii && value.Ascii().find("%%") != std::string_view::npos) {
      return false;
    }
    m_parts.push_back(value);
    return true;
  }
  ResolveRuns(
      value.Utf16(), [&](quint32 id) { return m_descriptions->Parameter(message, id, m_memo); },
      [this](QStringView run) {
        if (!run.isEmpty()) {
          m_parts.push_back(TextPart{run.utf16(), quint32(run.size())});
        }
      });
  return true;
}

bool EvtxEvent::ComposeResolved(const messages::DescriptionResolver::Template& message,
                                QString* text) const {
  // Makes a list as long as the items, with the references replaced, so the insertion numbers
  // still fit, and composes from it. False remains possible, as when a number insertion is not a
  // plain decimal.
  if (!message.message->isPlain()) {
    return false;
  }
  const QStringList& values = m_items.values;
  m_resolved.resize(values.size());
  for (qsizetype i = 0; i < values.size(); ++i) {
    QString& resolved = m_resolved[i];
    if (!values[i].contains(u"%%")) {
      resolved = values[i];
      continue;
    }
    resolved.resize(0);  // the buffer of the last event's text is kept
    ResolveRuns(
        values[i], [&](quint32 id) { return m_descriptions->Parameter(message, id, m_memo); },
        [&resolved](QStringView run) { resolved.append(run); });
  }
  return ComposePlain(*message.message, m_resolved, text, true) == Plain::Composed;
}

// The template of the event's description through the few kinds of event met last, compared
// by the record's own texts, so that most events make no text and no hash to find it.
std::optional<messages::DescriptionResolver::Template> EvtxEvent::RecentTemplate(
    const Context& c) const {
  // Finds the template by comparing numbers and names with a few kept entries, and asks the
  // resolver only when none fits. A kept entry may also say that there is no description, which
  // saves that search as well.
  if (m_recentOfRecord) {
    return m_recentOfRecord->found;  // found for this record already (its names need it too)
  }
  const EventPlan& plan = *c.plan;
  const Slot* const keySlots[] = {&plan.providerName, &plan.eventSourceName, &plan.providerGuid};
  // As DescribedEventOf takes them: 16 bits of id (or none), of qualifiers, 8 of version.
  const std::optional<quint64> id = SlotNumber(c, plan.eventId);
  // Packs the numbers without overlap: the id in bits 0 to 16, where 0x10000 stands for no id, the
  // qualifiers from bit 17 and the version from bit 33. Id 7036 with qualifiers 16384 and version
  // 0 gives 2147483648 + 7036 = 2147490684.
  const quint64 numbers = (id ? *id & 0xffff : 0x10000) |
                          (SlotNumber(c, plan.qualifiers).value_or(0) & 0xffff) << 17 |
                          (SlotNumber(c, plan.version).value_or(0) & 0xff) << 33;
  // One bit for each kept entry whose numbers agree, so the list can have at most 32 entries. The
  // loop below clears the bit of an entry when one of its three texts differs, and stops when none
  // is left.
  quint32 candidates = 0;
  for (size_t i = 0; i < m_recent.size(); ++i) {
    candidates |= quint32(m_recent[i].used && m_recent[i].numbers == numbers) << i;
  }
  for (size_t k = 0; k < 3 && candidates; ++k) {
    TextPart part;
    bool present = false;
    if (!SlotPart(c, *keySlots[k], &part, &present)) {
      candidates = 0;
      break;
    }
    for (size_t i = 0; i < m_recent.size(); ++i) {
      if (candidates & (1u << i)) {
        const QString& text = m_recent[i].texts[k];
        const bool same =
            !present ? text.isEmpty()
            : part.kind == TextPart::Kind::Utf16
                ? part.Utf16() == text
                : QLatin1StringView(part.Ascii().data(), qsizetype(part.Ascii().size())) == text;
        candidates &= ~(quint32(!same) << i);
      }
    }
  }
  if (candidates) {
    m_recentOfRecord = &m_recent[size_t(std::countr_zero(candidates))];
    return m_recentOfRecord->found;
  }
  // The entries are replaced in turn. The chosen one is marked unused before it is changed, so a
  // return halfway leaves nothing that could match with a mix of old and new texts.
  Recent& recent = m_recent[m_nextRecent++ % m_recent.size()];
  recent.used = false;
  recent.namesKey = 0;
  for (size_t k = 0; k < 3; ++k) {
    TextPart part;
    bool present = false;
    if (!SlotPart(c, *keySlots[k], &part, &present)) {
      // A name that cannot be read as a part cannot be compared with later events, so the answer
      // is given without keeping it, and m_recentOfRecord stays null.
      const std::optional<messages::DescribedEvent> event = DescribedEventOf(c);
      return event ? m_descriptions->FindTemplate(*event, &m_memo) : std::nullopt;
    }
    recent.texts[k] =
        !present ? QString()
        : part.kind == TextPart::Kind::Utf16
            ? part.Utf16().toString()
            : QString::fromLatin1(part.Ascii().data(), qsizetype(part.Ascii().size()));
  }
  const std::optional<messages::DescribedEvent> event = DescribedEventOf(c);
  recent.found = event ? m_descriptions->FindTemplate(*event, &m_memo) : std::nullopt;
  recent.numbers = numbers;
  recent.used = true;
  m_recentOfRecord = &recent;
  return recent.found;
}

namespace {

// The names with texts of this thread's own: the resolver's and the file's are shared by every
// thread of a load, and copying one text into each event's values would make the threads take
// turns at its count of users.
messages::DescriptionResolver::Names OwnNames(const messages::DescriptionResolver::Names& names) {
  const auto own = [](const QString& text) {
    // Building from the characters makes a separate copy, where copying the QString would share
    // its buffer. A null text stays null.
    return text.isNull() ? QString() : QString(text.constData(), text.size());
  };
  return {own(names.category), own(names.level)};
}

}  // namespace

// The names of the event's category and level, from the LocaleMetaData file when there is one and
// otherwise from the resolver. The reference is to a kept entry or to m_names, which reading later
// events can overwrite, so a caller that wants to keep it must copy.
const messages::DescriptionResolver::Names& EvtxEvent::Names() const {
  static const messages::DescriptionResolver::Names kNone;
  const Context& c = CurrentContext();
  if (!m_record || !c.plan) {
    return kNone;
  }
  const quint16 category = quint16(SlotNumber(c, c.plan->task).value_or(0));
  const quint8 level = quint8(SlotNumber(c, c.plan->level).value_or(0));
  if (m_metaData) {
    if (!m_namesKept) {
      // The names the log's LocaleMetaData file keeps for the provider; events mostly share
      // them with one of the last few, whose providers are compared without making a text.
      TextPart part;
      bool present = false;
      const bool read = SlotPart(c, c.plan->providerName, &part, &present);
      const auto same = [&](const MetaNames& known) {
        return read && known.file == m_metaData.get() && known.category == category &&
               known.level == level &&
               (!present ? known.provider.isEmpty()
                : part.kind == TextPart::Kind::Utf16
                    ? part.Utf16() == known.provider
                    : QLatin1StringView(part.Ascii().data(), qsizetype(part.Ascii().size())) ==
                          known.provider);
      };
      auto known = std::find_if(m_metaNames.begin(), m_metaNames.end(), same);
      if (known == m_metaNames.end()) {
        known = m_metaNames.begin() + m_nextMetaNames++ % m_metaNames.size();
        known->provider = SlotText(c, c.plan->providerName).value_or(QString());
        known->names = OwnNames({m_metaData->TaskName(known->provider, category),
                                 m_metaData->LevelName(known->provider, level)});
        // Left null when the provider could not be read as a part: the entry then serves this
        // record alone and does not match a later one.
        known->file = read ? m_metaData.get() : nullptr;
        known->category = category;
        known->level = level;
      }
      m_metaNamesOfRecord = &known->names;
      m_namesKept = true;
    }
    return *m_metaNamesOfRecord;
  }
  if (!m_descriptions) {
    return kNone;
  }
  // Bit 24 keeps the key from being 0, the mark of an entry whose names have not been read.
  // Category 12 and level 4 give 12 + 262144 + 16777216 = 17039372.
  const quint32 key = quint32(category) | quint32(level) << 16 | 1u << 24;
  if (!m_recentOfRecord) {
    // Called for what it leaves in m_recentOfRecord; the template itself is not needed here. It
    // stays null when a name of the event cannot be compared, and the names are then kept for this
    // record alone.
    RecentTemplate(c);
  }
  if (Recent* recent = m_recentOfRecord) {
    if (recent->namesKey != key) {
      const std::optional<messages::DescribedEvent> event = DescribedEventOf(c);
      recent->names = event ? OwnNames(m_descriptions->NamesOf(*event, category, level, &m_memo))
                            : messages::DescriptionResolver::Names();
      recent->namesKey = key;
    }
    return recent->names;
  }
  if (!m_namesKept) {
    const std::optional<messages::DescribedEvent> event = DescribedEventOf(c);
    m_names = event ? m_descriptions->NamesOf(*event, category, level, &m_memo)
                    : messages::DescriptionResolver::Names();
    m_namesKept = true;
  }
  return m_names;
}

QString EvtxEvent::LevelName() const {
  return m_metaData || m_descriptions ? Names().level : QString();
}

// Gathers what the resolver finds a description by. Without an event id there is nothing to look
// up. The numbers are cut to the same widths as the key in RecentTemplate; if they differed, two
// events could share an entry but not a description.
std::optional<messages::DescribedEvent> EvtxEvent::DescribedEventOf(const Context& c) const {
  const EventPlan& plan = *c.plan;
  messages::DescribedEvent event;
  event.providerName = SlotText(c, plan.providerName).value_or(QString());
  event.eventSourceName = SlotText(c, plan.eventSourceName).value_or(QString());
  if (const std::optional<QString> guid = SlotText(c, plan.providerGuid)) {
    event.providerGuid = QUuid::fromString(*guid);
  }
  event.log = m_logfile;
  const std::optional<quint64> id = SlotNumber(c, plan.eventId);
  if (!id) {
    return std::nullopt;
  }
  event.eventId = quint16(*id);
  event.qualifiers = quint16(SlotNumber(c, plan.qualifiers).value_or(0));
  event.version = quint8(SlotNumber(c, plan.version).value_or(0));
  return event;
}

void EvtxEvent::SetLocaleMetaData(std::shared_ptr<const messages::LocaleMetaData> metaData,
                                  QString fileName) {
  m_metaData = std::move(metaData);
  m_metaDataName = std::move(fileName);
  for (MetaNames& known : m_metaNames) {
    known.file = nullptr;  // another file may take the address of the last
  }
  m_namesKept = false;
  // A Message made before came from the earlier source, so it is made again when next asked for.
  m_have &= ~(1u << static_cast<int>(Property::Message));
}

// The conditions under which FillInPlace composes the Message from the items.
const std::vector<QStringView>* EvtxEvent::MessageDataNames(MessageOrigin::Kind* kind) const {
  // Gives the item names when the Message is just their "Name: value" lines, and null otherwise.
  // `kind` has a meaning only together with a result that is not null, though it can be set before
  // a null return.
  if (!m_record || m_metaData || m_descriptions) {
    return nullptr;
  }
  *kind = m_descriptionsOff ? MessageOrigin::Kind::Off : MessageOrigin::Kind::Data;
  const Context& c = CurrentContext();
  if (!c.plan || c.plan->message.kind != SlotKind::None) {
    return nullptr;
  }
  LoadItems();
  return m_items.empty() ? nullptr : &m_items.names;
}

// Says whether the LocaleMetaData file describes this record, and if so records that as the
// message's origin. When the answer is false m_origin is left as it was, so the caller can go on
// to the next source.
bool EvtxEvent::MetaDataOrigin(const Context& c) const {
  if (!m_metaData) return false;
  const std::optional<qint64> id = IntegerProperty(c, *m_record, Property::RecordNumber);
  if (!id || *id < 0 || !m_metaData->HasDescription(quint64(*id))) return false;
  m_origin = {MessageOrigin::Kind::LocaleMetaData, m_metaDataName};
  m_origin.metaData = &m_metaData;
  m_origin.recordId = quint64(*id);
  return true;
}

MessageOrigin EvtxEvent::OriginOfMessage() const {
  // A description of the LocaleMetaData file is known without reading its text, which a store
  // that keeps a reference to it never needs.
  if (!(m_have & (1u << static_cast<int>(Property::Message))) && m_metaData && m_record &&
      CurrentContext().plan) {
    const Context& c = CurrentContext();
    const std::optional<QString> rendered = SlotText(c, c.plan->message);
    if (!(rendered && !rendered->isEmpty()) && MetaDataOrigin(c)) return m_origin;
  }
  // Called for its side effect: making the Message is what sets m_origin, so the order of these
  // two lines matters.
  Kept(Property::Message);
  return m_origin;
}

QStringView EvtxEvent::DescriptionFile() const {
  // As with the origin, the file is known only once the Message has been made. The result is a
  // view that a later record can invalidate.
  Kept(Property::Message);
  return m_descriptionFile;
}

QString EvtxEvent::RawText() const {
  return m_record ? RenderXml(*m_record) : QString();
}

}  // namespace corvane::evtx

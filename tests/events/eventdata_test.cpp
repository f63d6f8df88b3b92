// The store keeps every event's named data items, whatever form its message has, and tells the
// names, their frequencies and each event's values without composing a message.
#include "events/eventstore.h"

#include "support/eventfixtures.h"

#include <map>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;
using Items = std::vector<std::pair<QString, QString>>;

// An event whose message is its items as "name: value" lines, as an EVTX event without a
// description gives it.
MemoryEvent ShapedEvent(const Items& items) {
  MemoryEvent e = MakeEvent(EventSpec{});
  QStringList strings, lines;
  for (const auto& [name, value] : items) {
    strings << value;
    lines << (name.isEmpty() ? value : name + QStringLiteral(": ") + value);
    if (!name.isEmpty()) e.AddData(name, value);
  }
  e.Set(Property::InsertionStrings, strings)
      .Set(Property::Message, lines.join(QStringLiteral("\r\n")));
  return e;
}

MemoryEvent PlainEvent(const QString& message, const Items& items) {
  MemoryEvent e =
      MakeEvent(EventSpec{2, "System", "error", "journal", 1, "20240101000000", message});
  for (const auto& [name, value] : items) e.AddData(name, value);
  return e;
}

Items ItemsOf(const EventStore& store, quint32 i) {
  Items items;
  store.VisitData(StoreIndex{i}, [&](QStringView name, QStringView value) {
    items.emplace_back(name.toString(), value.toString());
    return true;
  });
  return items;
}

QStringList ValuesOf(const EventStore& store, quint32 i, QStringView name) {
  QStringList values;
  const std::optional<quint32> id = store.DataNameId(name);
  if (!id) return values;
  std::vector<EventStore::DataValue> refs;
  store.DataValues(StoreIndex{i}, *id, refs);
  for (const EventStore::DataValue& v : refs) values << store.DataValueText(v);
  return values;
}

struct Case {
  const char* what;
  MemoryEvent event;
  Items items;
};

std::vector<Case> Cases() {
  const Items logon = {{"TargetUserName", "alice"}, {"IpAddress", "10.0.0.5"}, {"LogonType", "3"}};
  std::vector<Case> cases;
  cases.push_back({"a message made of its items", ShapedEvent(logon), logon});
  // The same shape again with other values takes the shape's way too.
  const Items other = {{"TargetUserName", "bob"}, {"IpAddress", "-"}, {"LogonType", "10"}};
  cases.push_back({"the same shape, other values", ShapedEvent(other), other});
  // A line without a name carries a value the items do not have.
  MemoryEvent nameless = ShapedEvent({{"", "loose"}, {"Image", "C:\\x.exe"}});
  cases.push_back({"a nameless line", nameless, {{"Image", "C:\\x.exe"}}});
  cases.push_back({"a message of its own",
                   PlainEvent("Started.", {{"_PID", "42"}, {"_EXE", "/bin/x"}}),
                   {{"_PID", "42"}, {"_EXE", "/bin/x"}}});
  cases.push_back({"a repeated name",
                   PlainEvent("", {{"Sid", "S-1"}, {"Sid", "S-2"}}),
                   {{"Sid", "S-1"}, {"Sid", "S-2"}}});
  // Items that differ from the message's lines are kept as the items say.
  MemoryEvent differs = ShapedEvent(logon);
  differs.AddData("Extra", "x");
  Items differsItems = logon;
  differsItems.emplace_back("Extra", "x");
  cases.push_back({"more items than lines", differs, differsItems});
  MemoryEvent empty = PlainEvent("no data", {});
  cases.push_back({"no items", empty, {}});
  cases.push_back({"an empty value", PlainEvent("", {{"Status", ""}}), {{"Status", ""}}});
  return cases;
}

TEST(EventDataTest, ItemsReadBackAsDeliveredInEveryForm) {
  const std::vector<Case> cases = Cases();
  EventStore store;
  for (const Case& c : cases) store.Append(c.event);
  store.FinishAppending();
  for (quint32 i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ItemsOf(store, i), cases[i].items) << cases[i].what;
  }
  // The message of a shaped event is still composed from the same values.
  EXPECT_EQ(store.Message(StoreIndex{0}),
            u"TargetUserName: alice\r\nIpAddress: 10.0.0.5\r\nLogonType: 3");
}

TEST(EventDataTest, NamesAreCountedOncePerEventMostFrequentFirst) {
  EventStore store;
  for (const Case& c : Cases()) store.Append(c.event);
  store.Append(PlainEvent("", {{"ipaddress", "::1"}}));  // another spelling, the same name
  store.FinishAppending();
  const std::vector<EventStore::DataName>& names = store.DataNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0].name, u"IpAddress");
  EXPECT_EQ(names[0].events, 4u);
  std::map<QString, quint32> counts;
  for (const auto& n : names) counts[n.name] = n.events;
  EXPECT_EQ(counts[QStringLiteral("Sid")], 1u);  // repeated in one event, counted once
  EXPECT_EQ(counts[QStringLiteral("Image")], 1u);
  EXPECT_EQ(ValuesOf(store, 4, u"SID"), (QStringList{"S-1", "S-2"}));
  EXPECT_EQ(ValuesOf(store, 8, u"IPADDRESS"), QStringList{"::1"});
  EXPECT_EQ(ValuesOf(store, 3, u"IpAddress"), QStringList{});
  EXPECT_FALSE(store.DataNameId(u"Nowhere"));
}

TEST(EventDataTest, PartsJoinedReadAsOneStore) {
  const std::vector<Case> cases = Cases();
  EventStore first;
  EventStore later{EventStore::Unindexed{}};
  for (size_t i = 0; i < cases.size(); ++i) (i < 3 ? first : later).Append(cases[i].event);
  later.FinishAppending();
  (void)later.DataNames();  // a catalogue made before the join is not carried over
  first.AppendStore(std::move(later));
  first.FinishAppending();
  for (quint32 i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ItemsOf(first, i), cases[i].items) << cases[i].what;
  }
  EXPECT_EQ(ValuesOf(first, 5, u"LogonType"), QStringList{"3"});
  EXPECT_EQ(first.DataNames()[0].events, 3u);
}

}  // namespace
}  // namespace corvane

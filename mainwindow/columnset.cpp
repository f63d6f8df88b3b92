// Column sets, their settings keys and the chooser's list logic.
#include "mainwindow/columnset.h"

#include "app/settingsstore.h"

#include <algorithm>

namespace corvane {
namespace {

ColumnSet MakeSet(std::initializer_list<FieldId> order) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[0] = 0;
  qint16 position = 0;
  for (FieldId field : order) {
    set.fieldColumn[field] = position++;
  }
  set.columnCount = position;
  return set;
}

const QString kModeKey = QStringLiteral("Mode");

}  // namespace

const QString* ColumnSet::DataAt(int position) const {
  const int k = position - columnCount;
  return k >= 0 && k < int(dataColumns.size()) ? &dataColumns[size_t(k)] : nullptr;
}

QString ColumnSet::CaptionAt(int position) const {
  if (const QString* data = DataAt(position)) return DataColumnCaption(*data);
  const FieldId field = FieldAt(position);
  return field != 0 ? FieldCaption(field) : QString();
}

QString DataColumnCaption(const QString& name) {
  return QStringLiteral("Data: ") + name;
}

std::optional<QString> DataNameOfCaption(const QString& caption) {
  static const QString kPrefix = QStringLiteral("Data: ");
  if (!caption.startsWith(kPrefix) || caption.size() == kPrefix.size()) return std::nullopt;
  return caption.sliced(kPrefix.size());
}

FieldId ColumnSet::FieldAt(int position) const {
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    if (fieldColumn[n] == position) {
      return n;
    }
  }
  return 0;
}

ColumnSet NormalColumnSet() {
  using namespace Field;
  return MakeSet({EventNumber, Type, TimeGenerated, SourceName, EventCode, Message, User, Logfile,
                  CategoryText, DataHex, DataText, InsertionStrings});
}

ColumnSet CaseNormalColumnSet() {
  using namespace Field;
  return MakeSet({EventNumber, Type, TimeGenerated, ComputerName, SourceName, EventCode, Message,
                  User, Logfile, CategoryText, DataHex, DataText, InsertionStrings});
}

ColumnSet FullColumnSet() {
  using namespace Field;
  return MakeSet({EventNumber, Type, TimeGenerated, TimeWritten, SourceName, EventCode,
                  EventIdentifier, Message, Logfile, User, ComputerName, Category, CategoryText,
                  DataHex, DataText, InsertionStrings});
}

QString ColumnKey(FieldId field) {
  return QStringLiteral("Col%1").arg(field, 2, 10, QLatin1Char('0'));
}

std::optional<ColumnMode> LoadColumnSet(const SettingsStore& settings, ColumnSet& set) {
  const QString section = QString::fromLatin1(kColumnSection);
  const QString mode = settings.GetSetting(section, kModeKey, QStringLiteral("0"));
  if (mode == u"0") {
    set = NormalColumnSet();
    return ColumnMode::Normal;
  }
  if (mode == u"1") {
    set = FullColumnSet();
    return ColumnMode::Full;
  }
  if (mode == u"2") {
    set.columnCount = 0;
    for (FieldId n = 1; n <= kFieldCount; ++n) {
      bool ok = false;
      const int value =
          settings.GetSetting(section, ColumnKey(n), QStringLiteral("-1")).trimmed().toInt(&ok);
      // A value that is no 16-bit number shows the field nowhere.
      set.fieldColumn[n] = ok && value >= -32768 && value <= 32767 ? qint16(value) : qint16(-1);
      if (set.fieldColumn[n] != -1) {
        ++set.columnCount;
      }
    }
    set.dataColumns.clear();
    const QString names = settings.GetSetting(section, QString::fromLatin1(kDataColumnsKey), {});
    for (const QString& name : names.split(u',', Qt::SkipEmptyParts)) {
      const QString trimmed = name.trimmed();
      if (!trimmed.isEmpty() && std::find(set.dataColumns.begin(), set.dataColumns.end(),
                                          trimmed) == set.dataColumns.end()) {
        set.dataColumns.push_back(trimmed);
      }
    }
    return ColumnMode::Custom;
  }
  return std::nullopt;
}

void SaveColumnMode(SettingsStore& settings, ColumnMode mode) {
  settings.SaveSetting(QString::fromLatin1(kColumnSection), kModeKey,
                       QString::number(static_cast<int>(mode)));
}

ColumnChooser::ColumnChooser(const ColumnSet& set,
                             const std::optional<std::vector<int>>& displayOrder,
                             const QStringList& dataNames) {
  for (int p = 0; p <= 15; ++p) {
    const FieldId n = set.FieldAt(p);
    if (n != 0) {
      m_yes.push_back({FieldCaption(n)});
    }
  }
  // Field positions a custom set leaves unused do not stand between the fields and the data.
  const int firstData = int(m_yes.size());
  for (const QString& name : set.dataColumns) {
    m_yes.push_back({DataColumnCaption(name)});
  }
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    if (set.fieldColumn[n] == -1) {
      m_no.push_back({FieldCaption(n)});
    }
  }
  for (const QString& name : dataNames) {
    const bool shown =
        std::any_of(set.dataColumns.begin(), set.dataColumns.end(),
                    [&](const QString& d) { return d.compare(name, Qt::CaseInsensitive) == 0; });
    if (!shown) m_no.push_back({DataColumnCaption(name)});
  }
  if (displayOrder) {
    // The display order counts the data columns from the set's column count on.
    std::vector<int> order = *displayOrder;
    for (int& from : order) {
      if (from >= set.columnCount) from = from - set.columnCount + firstData;
    }
    const std::vector<Item> scratch = m_yes;
    for (size_t s = 0; s < order.size() && s < m_yes.size(); ++s) {
      const int from = order[s];
      if (from >= 0 && from < static_cast<int>(scratch.size())) {
        m_yes[s] = scratch[from];
      }
    }
  }
}

bool ColumnChooser::IsAvailableShown(int index) const {
  return m_filter.isEmpty() || m_no[size_t(index)].caption.contains(m_filter, Qt::CaseInsensitive);
}

void ColumnChooser::Add() {
  std::vector<Item> keep;
  bool any = false;
  for (int i = 0; i < int(m_no.size()); ++i) {
    any = any || (m_no[size_t(i)].selected && IsAvailableShown(i));
  }
  if (any) {
    for (int i = 0; i < int(m_no.size()); ++i) {
      const Item& item = m_no[size_t(i)];
      if (item.selected && IsAvailableShown(i)) {
        m_yes.push_back({item.caption});
      } else {
        keep.push_back({item.caption});
      }
    }
    m_no = std::move(keep);
  }
  m_buttonsEnabled = true;
}

void ColumnChooser::Remove() {
  bool any = false;
  for (const Item& item : m_yes) {
    any = any || item.selected;
  }
  if (any) {
    std::vector<Item> keep;
    for (const Item& item : m_yes) {
      if (item.selected) {
        m_no.push_back({item.caption});
      } else {
        keep.push_back({item.caption});
      }
    }
    m_yes = std::move(keep);
  }
  if (m_yes.empty()) {
    m_buttonsEnabled = false;
  }
}

void ColumnChooser::MoveUp() {
  for (size_t i = 1; i < m_yes.size(); ++i) {
    if (m_yes[i].selected) {
      std::swap(m_yes[i].caption, m_yes[i - 1].caption);
      m_yes[i - 1].selected = true;
      m_yes[i].selected = false;
      return;
    }
  }
}

void ColumnChooser::MoveDown() {
  for (size_t i = 0; i + 1 < m_yes.size(); ++i) {
    if (m_yes[i].selected) {
      std::swap(m_yes[i].caption, m_yes[i + 1].caption);
      m_yes[i].selected = false;
      m_yes[i + 1].selected = true;
      return;
    }
  }
}

void ColumnChooser::PressOK(SettingsStore& settings) const {
  std::array<int, kFieldCount + 1> position;
  position.fill(-1);
  QStringList data;
  int k = 0;
  for (const Item& item : m_yes) {
    const FieldId n = FieldFromCaption(item.caption);
    if (n != 0) {
      position[n] = k++;
    } else if (const std::optional<QString> name = DataNameOfCaption(item.caption)) {
      data << *name;
    }
  }
  const QString section = QString::fromLatin1(kColumnSection);
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    settings.SaveSetting(section, ColumnKey(n), QString::number(position[n]));
  }
  settings.SaveSetting(section, QString::fromLatin1(kDataColumnsKey), data.join(u','));
}

}  // namespace corvane
